#include "records/log_file_view.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>

#include "records/archive.h"
#include "records/errors.h"
#include "records/input_file.h"

namespace korvex::records {

namespace {

std::atomic<std::uint64_t> g_mapsMade{0};

// Enough for one channel's prefix of 511 values in one read.
constexpr std::size_t kHeaderWindow = 8192;

}  // namespace

LogHeaders ReadLogHeaders(int fd, std::uint64_t size, const std::filesystem::path& name) {
    ArchiveReader in(fd, size, name, kHeaderWindow);
    LogHeaders h;
    const int rows = in.GetCount("row count", 0, kLogRows);
    h.m_rowCount = rows;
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

LogFileView::LogFileView(const std::filesystem::path& path) : path_(path) {
    InputFile file(path);
    size_ = file.Size();
    headers_ = ReadLogHeaders(file.Descriptor(), size_, path);
    if (headers_.neededSize == 0 || headers_.m_rowCount == 0) {
        return;  // no rows: nothing to map
    }
    const auto bytes = static_cast<std::size_t>(headers_.neededSize);
    void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, file.Descriptor(), 0);
    if (p == MAP_FAILED) {
        throw LoadError(path, std::string("cannot map the file: ") + std::strerror(errno), -1);
    }
    g_mapsMade.fetch_add(1, std::memory_order_relaxed);
    map_ = static_cast<const std::byte*>(p);
    size_ = headers_.neededSize;
}

LogFileView::~LogFileView() {
    Unmap();
}

LogFileView::LogFileView(LogFileView&& other) noexcept
    : path_(std::move(other.path_)),
      headers_(std::move(other.headers_)),
      map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

LogFileView& LogFileView::operator=(LogFileView&& other) noexcept {
    if (this != &other) {
        Unmap();
        path_ = std::move(other.path_);
        headers_ = std::move(other.headers_);
        map_ = std::exchange(other.map_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void LogFileView::Unmap() noexcept {
    if (map_ != nullptr) {
        ::munmap(const_cast<std::byte*>(map_), static_cast<std::size_t>(size_));
        map_ = nullptr;
    }
}

const std::byte* LogFileView::RowBytes(int channel, int row) const {
    const auto c = static_cast<std::size_t>(channel);
    return map_ + headers_.rowsOffset[c] +
           static_cast<std::uint64_t>(row) * headers_.RowBytes(channel);
}

std::size_t LogFileView::Spectrum(int channel, int row, std::span<float> out) const {
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(PointCount(channel)));
    std::memcpy(out.data(), RowBytes(channel, row) + 4, n * sizeof(float));
    return n;
}

std::int32_t LogFileView::ElapsedMs(int row) const {
    if (headers_.m_channelCount == 0) {
        return 0;
    }
    std::int32_t v = 0;
    std::memcpy(&v, RowBytes(headers_.m_channelCount - 1, row), 4);
    return v;
}

void LogFileView::CopyHeadersTo(CLogData& log) const {
    const LogHeaders& h = headers_;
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

void LogFileView::AdviseSequential() const {
    if (map_ != nullptr) {
        auto* p = const_cast<std::byte*>(map_);
        ::madvise(p, static_cast<std::size_t>(size_), MADV_SEQUENTIAL);
#if defined(MADV_POPULATE_READ)
        // One call maps every page instead of one fault per page as the rows are read.
        if (::madvise(p, static_cast<std::size_t>(size_), MADV_POPULATE_READ) == 0) {
            return;
        }
#endif
        ::madvise(p, static_cast<std::size_t>(size_), MADV_WILLNEED);
    }
}

void LogFileView::AdviseRandom() const {
    if (map_ != nullptr) {
        ::madvise(const_cast<std::byte*>(map_), static_cast<std::size_t>(size_), MADV_RANDOM);
    }
}

std::uint64_t LogFileView::MapsMade() {
    return g_mapsMade.load(std::memory_order_relaxed);
}

}  // namespace korvex::records
