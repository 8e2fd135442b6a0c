// A record file read in place: its headers parsed and bounded through a small read window,
// its rows read from the file when they are asked for, never loaded as a whole. Opening a
// file of any size costs the headers only.
//
// Rows are read with pread rather than through a map of the file: a file cut short while it
// is open (another program truncating it) then gives a read error, where a map would kill the
// process with SIGBUS, and a pass over every row runs at the speed of a plain read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "records/input_file.h"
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
    // Where row `row` of `channel` begins in the file.
    std::uint64_t RowOffset(int channel, int row) const {
        return rowsOffset[static_cast<std::size_t>(channel)] +
               static_cast<std::uint64_t>(row) * RowBytes(channel);
    }
};

// Parses the headers of the record file open at `fd` (`size` bytes, `name` for messages) with
// small reads, each count checked against the series' capacity (10 channels, 32000 rows, 511
// values) before it is used and every block checked against the file's size. Throws LoadError.
LogHeaders ReadLogHeaders(int fd, std::uint64_t size, const std::filesystem::path& name);

class LogFileView {
public:
    // Opens the file and checks its headers. Throws LoadError (a file that cannot be opened,
    // is not a regular file, holds counts beyond capacity or ends before its counts are met);
    // no row is read from a file that is refused.
    explicit LogFileView(const std::filesystem::path& path);
    LogFileView(LogFileView&&) noexcept = default;
    LogFileView& operator=(LogFileView&&) noexcept = default;
    LogFileView(const LogFileView&) = delete;
    LogFileView& operator=(const LogFileView&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    const LogHeaders& Headers() const { return m_headers; }
    int RowCount() const { return m_headers.m_rowCount; }
    int ChannelCount() const { return m_headers.m_channelCount; }
    int PointCount(int channel) const {
        return m_headers.m_pointCount[static_cast<std::size_t>(channel)];
    }
    // The file as open (its descriptor stays valid for the view's life), for LogRowCursor.
    int Descriptor() const { return m_file.Descriptor(); }

    // One row, read when asked (any thread; a view keeps no read state). Indices must be in
    // range. Both throw LoadError when the file no longer holds the row: it was cut short
    // after it was opened, or the read failed.
    //
    // The channel's values of `row` into `out` (at most out.size() of them); returns how many.
    std::size_t Spectrum(int channel, int row, std::span<float> out) const;
    // Elapsed time of `row` as a load gives it (the last channel's block holds the one kept);
    // 0 for a series without channels.
    std::int32_t ElapsedMs(int row) const;

    // The headers into a series, as a load would set them, without its rows: for a viewer
    // that draws rows from this view. Channels at or above the file's count keep theirs.
    void CopyHeadersTo(CLogData& log) const;

private:
    void ReadExactly(void* out, std::size_t n, std::uint64_t at, const char* what) const;
    std::filesystem::path m_path;
    InputFile m_file;
    LogHeaders m_headers;  // after m_file: read from it
};

// The rows of one channel front to back, read through a window of whole rows: for passes
// over a whole series (an export, a scan). One large read brings in many rows, the system's
// read-ahead keeps the disk busy, and the window is reused, so it stays in the processor's
// cache however long the file.
class LogRowCursor {
public:
    static constexpr std::size_t kDefaultWindowBytes = std::size_t{128} * 1024;

    // The view must outlive the cursor. `windowBytes` is rounded to whole rows (at least one).
    LogRowCursor(const LogFileView& view, int channel,
                 std::size_t windowBytes = kDefaultWindowBytes);

    // Steps to the next row (the first on the first call); false past the last. Throws
    // LoadError when the file no longer holds the row.
    bool Next();

    int Row() const { return m_row; }
    // The row's elapsed time as its own channel stores it.
    std::int32_t ElapsedMs() const;
    // The row's values, in place in the window until the next step.
    std::span<const float> Values() const;

private:
    void Fill();
    const LogFileView* m_view;
    int m_channel;
    std::size_t m_rowBytes;
    int m_rowsPerWindow;
    // Floats, so the values can be read where they lie: every row starts 4-aligned in it.
    std::unique_ptr<float[]> m_window;
    int m_windowFirst = 0;
    int m_windowRows = 0;
    int m_row = -1;
};

}  // namespace korvex::records
