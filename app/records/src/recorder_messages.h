// What the recorder's producer tells its writer, as bytes in the ring: a series begins, a row,
// the series completes, a barrier. Encoded into a buffer the producer reserved, so a row costs
// no allocation; decoded by the writer into views of the message's own bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "records/log_data.h"

namespace korvex::records::messages {

enum class Type : std::uint32_t { Begin = 1, Row, Complete, Barrier };

// The series header (20 bytes) and each channel's prefix, as the record file holds them.
struct HeaderParts {
    std::span<const std::byte> series;
    std::array<std::span<const std::byte>, kLogChannels> prefix{};
};

struct Begin {
    int firstNumber = 0;
    std::uint64_t series = 0;
    std::filesystem::path folder;
    int channels = 0;
    std::array<std::size_t, kLogChannels> rowBytes{};  // elapsed time and values, per channel
    HeaderParts parts;
};

struct Complete {
    std::int32_t rows = 0;
    long long note = 0;
    int channels = 0;
    HeaderParts parts;
};

// Each Encode replaces `out`'s contents; the header ones throw std::invalid_argument for
// counts the record file cannot hold.
void EncodeBegin(const CLogData& log, const std::filesystem::path& folder, int firstNumber,
                 std::uint64_t series, std::vector<std::byte>& out);
// One row: the elapsed time, then channel c's first points[c] values in single precision,
// zero where `values` has fewer.
void EncodeRow(std::int32_t elapsedMs, std::span<const std::span<const double>> values,
               std::span<const std::int32_t> points, std::vector<std::byte>& out);
void EncodeComplete(const CLogData& log, std::int32_t rows, long long note,
                    std::vector<std::byte>& out);

// Decoding trusts the producer of the same process; a message shorter than its fields is a
// fault of this code and throws std::logic_error.
Begin DecodeBegin(std::span<const std::byte> payload);
Complete DecodeComplete(std::span<const std::byte> payload);

}  // namespace korvex::records::messages
