/*
 * Reads a record file's headers when it is opened and leaves the rows on disk, to be fetched by
 * offset. ReadLogHeaders walks the channel blocks in file order and notes where each one's rows
 * begin; LogFileView keeps that result and answers requests for a single row from it. LogRowCursor
 * goes through one channel in order, reading many rows at a time into its own window. Rows missing
 * since the file was opened surface as a LoadError.
 */
#include "records/log_file_view.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "korvex/sys/file_io.h"
#include "records/archive.h"
#include "records/errors.h"
#include "records/input_file.h"

namespace korvex::records {

namespace {

// Enough for one channel's prefix of 511 values in one read.
constexpr std::size_t kHeaderWindow = 8192;

// Rows asked for that the file no longer holds: the read stopped at `at`.
[[noreturn]] void RowsUnreadable(const std::filesystem::path& path, const char* what, int err,
                                 std::uint64_t at) {
    // An err of 0 means the read met the end of the file, so there is no errno to describe.
    throw LoadError(path,
                    err != 0
                        ? std::string("read failed (") + what + "): " + std::strerror(err)
                        : std::string("file became shorter since it was opened (") + what + ")",
                    static_cast<std::int64_t>(at), LoadError::Cause::Unreadable);
}

}  // namespace

LogHeaders ReadLogHeaders(int fd, std::uint64_t size, const std::filesystem::path& name) {
    ArchiveReader in(fd, size, name, kHeaderWindow);
    LogHeaders h;
    const int rows = in.GetCount("row count", 0, kLogRows);
    h.m_rowCount = rows;
    // The start time is 32 bits wide unless it equals the marker, which announces a 64-bit value
    // after it. The cast through int32 keeps a negative 32-bit time negative.
    const std::uint32_t marker = in.GetU32("start time");
    h.m_startTime =
        marker == kStartTimeMarker ? in.GetI64("start time") : static_cast<std::int32_t>(marker);
    const int channels = in.GetCount("channel count", 0, kLogChannels);
    h.m_channelCount = channels;
    for (int c = 0; c < channels; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        h.blockOffset[ci] = in.Offset();
        h.m_exposureTime[ci] = in.GetF64("channel exposure");
        const int n = in.GetCount("channel point count", 0, kMaxPoints);
        h.m_pointCount[ci] = n;
        h.m_firstWavelength[ci] = in.GetI32("channel first wavelength");
        h.m_kindCode[ci] = in.GetI32("channel kind code");
        h.m_headSerial[ci] = in.GetString("channel serial");
        // Two references of 4-byte floats take 8 bytes a point: 511 points need 4,088, and 100
        // rows of 2,048 bytes another 204,800. Checking the sum before reading makes a truncated
        // file fail at this channel's start, with the shortage spelled out.
        const std::uint64_t refs = 8ull * static_cast<std::uint64_t>(n);
        const std::uint64_t rowBytes = static_cast<std::uint64_t>(rows) * h.RowBytes(c);
        if (refs + rowBytes > in.Remaining()) {
            in.Fail("channel " + std::to_string(c) + " needs " + std::to_string(refs + rowBytes) +
                        " bytes of references and rows, the file has " +
                        std::to_string(in.Remaining()) + " left",
                    h.blockOffset[ci]);
        }
        const auto un = static_cast<std::size_t>(n);
        in.GetF32Array(h.m_whiteRef[ci].data(), un, "channel white reference");
        in.GetF32Array(h.m_darkRef[ci].data(), un, "channel dark reference");
        h.rowsOffset[ci] = in.Offset();
        in.Skip(rowBytes, "rows");
    }
    h.neededSize = in.Offset();
    return h;
}

// The headers are built in place (40 KB of references): no copy of them is made.
LogFileView::LogFileView(const std::filesystem::path& path)
    : m_path(path),
      m_file(path),
      m_headers(ReadLogHeaders(m_file.Descriptor(), m_file.Size(), path)) {}

void LogFileView::ReadExactly(void* out, std::size_t n, std::uint64_t at, const char* what) const {
    int err = 0;
    const std::size_t got = ReadAt(m_file.Descriptor(), out, n, at, err);
    if (got != n) {
        RowsUnreadable(m_path, what, err, at + got);
    }
}

// The 4 skips the elapsed time that leads each row. A short `out` gets the leading values: 100
// floats for a 511-point channel read 400 bytes and return 100.
std::size_t LogFileView::Spectrum(int channel, int row, std::span<float> out) const {
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(PointCount(channel)));
    ReadExactly(out.data(), n * sizeof(float), m_headers.RowOffset(channel, row) + 4, "row values");
    return n;
}

// Each channel's rows start with the elapsed time; the last channel's copy is the one read.
std::int32_t LogFileView::ElapsedMs(int row) const {
    if (m_headers.m_channelCount == 0) {
        return 0;
    }
    std::int32_t v = 0;
    ReadExactly(&v, sizeof v, m_headers.RowOffset(m_headers.m_channelCount - 1, row),
                "elapsed time");
    return v;
}

// Entries of `log` past a channel's point count, and channels past the channel count, keep what
// they held.
void LogFileView::CopyHeadersTo(CLogData& log) const {
    const LogHeaders& h = m_headers;
    log.m_rowCount = h.m_rowCount;
    log.m_channelCount = h.m_channelCount;
    log.m_startTime = h.m_startTime;
    for (std::size_t c = 0; c < static_cast<std::size_t>(h.m_channelCount); ++c) {
        log.m_exposureTime[c] = h.m_exposureTime[c];
        log.m_pointCount[c] = h.m_pointCount[c];
        log.m_firstWavelength[c] = h.m_firstWavelength[c];
        log.m_kindCode[c] = h.m_kindCode[c];
        log.m_headSerial[c] = h.m_headSerial[c];
        const auto n = static_cast<std::ptrdiff_t>(h.m_pointCount[c]);
        std::copy_n(h.m_whiteRef[c].begin(), n, log.m_whiteRef[c].begin());
        std::copy_n(h.m_darkRef[c].begin(), n, log.m_darkRef[c].begin());
    }
}

// The cursor keeps a pointer, so the view must outlive it. A 65,536-byte window over 2,048-byte
// rows holds 32 rows; a window smaller than a row still gets one, and the inner max keeps the
// clamp's bounds in order for a file with no rows.
LogRowCursor::LogRowCursor(const LogFileView& view, int channel, std::size_t windowBytes)
    : m_view(&view),
      m_channel(channel),
      m_rowBytes(view.Headers().RowBytes(channel)),
      m_rowsPerWindow(static_cast<int>(std::clamp<std::size_t>(
          windowBytes / m_rowBytes, 1, static_cast<std::size_t>(std::max(view.RowCount(), 1))))),
      m_window(std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(m_rowsPerWindow) *
                                                       m_rowBytes / sizeof(float))) {
    if (view.Descriptor() >= 0 && view.RowCount() > 0) {
        // Read-ahead of the whole channel's extent, not the default few pages.
        const LogHeaders& h = view.Headers();
        sys::AdviseSequential(view.Descriptor(), h.rowsOffset[static_cast<std::size_t>(channel)],
                              static_cast<std::uint64_t>(view.RowCount()) * m_rowBytes);
    }
}

// Parks m_row at the row count when the rows end, so further calls keep returning false.
bool LogRowCursor::Next() {
    if (m_row + 1 >= m_view->RowCount()) {
        m_row = m_view->RowCount();
        return false;
    }
    ++m_row;
    if (m_row >= m_windowFirst + m_windowRows) {
        Fill();
    }
    return true;
}

void LogRowCursor::Fill() {
    m_windowFirst = m_row;
    m_windowRows = std::min(m_rowsPerWindow, m_view->RowCount() - m_row);
    const std::uint64_t at = m_view->Headers().RowOffset(m_channel, m_row);
    const std::size_t n = static_cast<std::size_t>(m_windowRows) * m_rowBytes;
    int err = 0;
    // 5,000 bytes read of 2,048-byte rows leave two whole rows; Next then comes back here for the
    // third, and a read that yields no whole row throws.
    const std::size_t got = ReadAt(m_view->Descriptor(), m_window.get(), n, at, err);
    // A file cut short after it was opened still gives every whole row it holds.
    m_windowRows = static_cast<int>(got / m_rowBytes);
    if (m_windowRows == 0) {
        RowsUnreadable(m_view->Path(), "rows", err, at + got);
    }
}

// The slot before the values holds an int32 inside a float array; memcpy moves its bits without a
// conversion.
std::int32_t LogRowCursor::ElapsedMs() const {
    std::int32_t v = 0;
    std::memcpy(&v, Values().data() - 1, sizeof v);
    return v;
}

// Row 3 of a window with 2,048-byte rows starts at float 1,536 and its values at 1,537. The span
// points into the window, so the next Fill overwrites what it shows.
std::span<const float> LogRowCursor::Values() const {
    // Rows are 4 + 4N bytes, so each row's elapsed time and values fall on whole floats.
    const std::size_t first = static_cast<std::size_t>(m_row - m_windowFirst) * m_rowBytes / 4;
    return {m_window.get() + first + 1, static_cast<std::size_t>(m_view->PointCount(m_channel))};
}

}  // namespace korvex::records
