// The record series: up to 10 channels (device indices) of up to 32000 rows (acquisition
// ticks) of up to 511 single-precision values, with each channel's header and references, and
// the ".lvlog" record file format.
//
// Storage: the header fields and references live in the object; the spectra (65,536,000 bytes
// per channel) and the elapsed-time table are reserved when a channel is first begun, loaded or
// written to, never at construction and never per added spectrum. The per-tick calls
// (AddSpectrum, IsFull) neither allocate nor throw. Spectra storage that a series gives up (a
// load replacing it, the object's end) is kept for reuse, up to two channels' worth per
// process, so that loading file after file does not map and clear 65 MB each time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/log_numbering.h"
#include "records/measure_data.h"

namespace korvex::records {

inline constexpr int kLogChannels = 10;
inline constexpr int kLogRows = 32000;
// Written in place of a 32-bit start time to announce the 64-bit one that follows.
inline constexpr std::uint32_t kStartTimeMarker = 0x8000000Au;

class ArchiveReader;
class ArchiveWriter;

namespace detail {
struct SpectraBlock;
struct SpectraBlockRelease {
    void operator()(SpectraBlock* block) const noexcept;
};
}  // namespace detail

class CLogData {
public:
    CLogData();
    ~CLogData();
    CLogData(CLogData&&) noexcept;
    CLogData& operator=(CLogData&&) noexcept;
    CLogData(const CLogData&) = delete;
    CLogData& operator=(const CLogData&) = delete;
    void swap(CLogData& other) noexcept;

    std::array<double, kLogChannels> m_exposureTime;           // microseconds
    std::array<std::int32_t, kLogChannels> m_firstWavelength;  // nm of value 0
    std::array<std::int32_t, kLogChannels> m_pointCount;       // values per spectrum, 0 to 511
    std::array<std::int32_t, kLogChannels> m_kindCode;
    std::array<std::string, kLogChannels> m_headSerial;  // code page 932 bytes
    std::int32_t m_rowCount = 0;                         // complete rows, 0 to kLogRows
    std::int32_t m_channelCount = 0;                     // 0 to kLogChannels
    std::array<std::array<float, kMaxPoints>, kLogChannels> m_whiteRef;
    std::array<std::array<float, kMaxPoints>, kLogChannels> m_darkRef;
    std::uint32_t m_baseTick = 0;  // millisecond tick count when the series began
    // Seconds since 1970-01-01 UTC when the series began; set by BeginChannel from the caller's
    // clock, 0 for a series never begun.
    std::int64_t m_startTime = 0;

    // Row `row` of channel `channel`: kMaxPoints values, the first m_pointCount[channel] of
    // them meaningful. A channel never reserved reads as zeros. Indices must be in range.
    const float* Spectrum(int channel, int row) const;
    std::int32_t ElapsedMs(int row) const;  // 0 before any channel is reserved

    // Writable access for tools and tests; reserves the channel (may throw std::bad_alloc).
    float* MutableSpectrum(int channel, int row);
    void SetElapsedMs(int row, std::int32_t ms);

    bool IsReserved(int channel) const;
    // Reserves the channel's spectra and the elapsed table if not yet done; throws
    // std::bad_alloc. Pages are zero until written.
    void ReserveChannel(int channel);

    // Header of one channel; the first wavelength becomes 340. pointCount is bounded to
    // 0..kMaxPoints. Ignores a channel outside 0..9.
    void SetChannelHeader(int channel, int pointCount, std::int64_t startTime, int exposure,
                          int kindCode, std::string_view serial);

    // Begins the series for one device index: clears the row count, takes the base tick and
    // start time, sets the channel count, the channel's header from `m` and its references
    // from m.m_white and m.m_dark rounded to single precision. Reserves the channel.
    void BeginChannel(int channel, int channelCount, const CMeasureData& m, int exposure,
                      int kindCode, std::string_view serial, std::int64_t startTime,
                      std::uint32_t tickMs);

    // Stores one spectrum (the first m_pointCount[channel] of `values`) into the current row
    // with its elapsed time; the row completes when `channel` is the last channel. Returns
    // false, storing nothing, when the series is full or the channel is out of range or has
    // no storage and none can be had.
    bool AddSpectrum(int channel, std::span<const double> values, std::uint32_t tickMs);
    // Counts one complete row whose spectra went to disk (a recording's spool) instead of into
    // this object: stores its elapsed time only. False when the series is full.
    bool AddSpooledRow(std::uint32_t tickMs);
    bool IsFull() const { return m_rowCount >= kLogRows; }

    // All or nothing: a LoadError leaves *this unchanged. Channels at or above the loaded
    // count keep their headers, references and spectra.
    void Load(const std::filesystem::path& path);
    void LoadFromBytes(std::span<const std::byte> bytes, const std::filesystem::path& name);
    // Throws SaveError; the previous file at `path` survives any failure.
    void Save(const std::filesystem::path& path) const;
    std::vector<std::byte> ToBytes() const;

    // Bytes Save writes: 20 + the sum over channels of 20 + S + 8N + R(4 + 4N).
    std::int64_t StoredSize() const;

private:
    void LoadFrom(ArchiveReader& in);
    void NoteWritten(int channel, int row);
    void ReserveBlockForLoad(int channel);
    void ReserveElapsed();
    std::array<std::unique_ptr<detail::SpectraBlock, detail::SpectraBlockRelease>, kLogChannels>
        m_spectra;
    std::unique_ptr<std::int32_t[], void (*)(std::int32_t*)> m_elapsed;
};

// The record file's parts that are not rows, as Save writes them, so that a file assembled from
// spooled rows is the same bytes. The series header (row count `rows`, start time, channel
// count) is 20 bytes; a channel's prefix (exposure, point count, first wavelength, kind, serial,
// white, dark) comes before that channel's rows. Throw std::invalid_argument for counts the
// format cannot hold.
void StoreLogHeader(const CLogData& log, std::int32_t rows, ArchiveWriter& out);
void StoreChannelPrefix(const CLogData& log, int channel, ArchiveWriter& out);
inline constexpr std::size_t kLogHeaderBytes = 20;

// Writes the series once, aside, and gives it the first record file name from `firstNumber`
// on (negative counts as 0) that no entry in `folder` holds and no recording has reserved. The name
// is taken with a rename that refuses to replace, so savers racing for one folder each get a file
// of their own and no file is ever overwritten. Throws SaveError (nothing left behind) when the
// series cannot be written or no number is free.
NumberedFile SaveLogNumbered(const CLogData& log, const std::filesystem::path& folder,
                             int firstNumber);

}  // namespace korvex::records
