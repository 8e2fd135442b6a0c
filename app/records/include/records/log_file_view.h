// A record file read in place: its headers parsed and bounded through a small read window,
// its rows reached through a read-only map of the file, never copied into memory as a whole.
// Opening a file of any size costs the headers only; the pages of a row are read when that
// row is first looked at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "records/log_data.h"

namespace korvex::records {

// Everything of a record file but its rows, under CLogData's names.
struct LogHeaders {
    std::int32_t m_rowCount = 0;
    std::int32_t m_channelCount = 0;
    std::int64_t m_startTime = 0;
    std::array<double, kLogChannels> m_exposureTime{};
    std::array<std::int32_t, kLogChannels> m_pointCount{};
    std::array<std::int32_t, kLogChannels> m_firstWavelength{};
    std::array<std::int32_t, kLogChannels> m_kindCode{};
    std::array<std::string, kLogChannels> m_headSerial;
    std::array<std::array<float, kMaxPoints>, kLogChannels> m_whiteRef{};
    std::array<std::array<float, kMaxPoints>, kLogChannels> m_darkRef{};

    // Where each channel's block begins and where its rows begin, in bytes from the file's
    // start; rows are 4 + 4N bytes each (elapsed time, then N values).
    std::array<std::uint64_t, kLogChannels> blockOffset{};
    std::array<std::uint64_t, kLogChannels> rowsOffset{};
    // Bytes the file must hold for these counts.
    std::uint64_t neededSize = 0;

    std::size_t RowBytes(int channel) const {
        return 4u + 4u * static_cast<std::size_t>(m_pointCount[static_cast<std::size_t>(channel)]);
    }
};

// Parses the headers of the record file open at `fd` (`size` bytes, `name` for messages) with
// small reads, each count checked against the series' capacity (10 channels, 32000 rows, 511
// values) before it is used and every block checked against the file's size. Throws LoadError.
LogHeaders ReadLogHeaders(int fd, std::uint64_t size, const std::filesystem::path& name);

class LogFileView {
public:
    // Opens and checks the file, then maps it. Throws LoadError (a file that cannot be opened,
    // is not a regular file, holds counts beyond capacity or ends before its counts are met);
    // nothing is mapped for a file that is refused.
    explicit LogFileView(const std::filesystem::path& path);
    ~LogFileView();
    LogFileView(LogFileView&& other) noexcept;
    LogFileView& operator=(LogFileView&& other) noexcept;
    LogFileView(const LogFileView&) = delete;
    LogFileView& operator=(const LogFileView&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    const LogHeaders& Headers() const { return headers_; }
    int RowCount() const { return headers_.m_rowCount; }
    int ChannelCount() const { return headers_.m_channelCount; }
    int PointCount(int channel) const {
        return headers_.m_pointCount[static_cast<std::size_t>(channel)];
    }
    std::uint64_t FileSize() const { return size_; }

    // Row `row` of `channel` as stored: the elapsed time (int32) and PointCount(channel)
    // float32 values, little-endian and not aligned. Indices must be in range.
    const std::byte* RowBytes(int channel, int row) const;
    // The channel's values of `row` into `out` (at most out.size() of them); returns how many.
    std::size_t Spectrum(int channel, int row, std::span<float> out) const;
    // Elapsed time of `row` as a load gives it (the last channel's block holds the one kept);
    // 0 for a series without channels.
    std::int32_t ElapsedMs(int row) const;

    // The headers into a series, as a load would set them, without its rows: for a viewer
    // that draws rows from this view. Channels at or above the file's count keep theirs.
    void CopyHeadersTo(CLogData& log) const;

    // Tells the system the rows will be read front to back (read-ahead), or at random.
    void AdviseSequential() const;
    void AdviseRandom() const;

    // Maps made by this class in this process (for tests of what is refused before mapping).
    static std::uint64_t MapsMade();

private:
    void Unmap() noexcept;
    std::filesystem::path path_;
    LogHeaders headers_;
    const std::byte* map_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace korvex::records
