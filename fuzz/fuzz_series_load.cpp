// Record files from anywhere: loading must either succeed and round-trip at the size the
// format predicts, or fail with a LoadError and leave the series unchanged. The in-place
// reader must accept exactly what a load accepts and read the same rows from it.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "records/errors.h"
#include "records/log_data.h"
#include "records/log_file_view.h"

using korvex::records::CLogData;
using korvex::records::LoadError;
using korvex::records::LogFileView;
using korvex::records::LogRowCursor;

namespace {

// The bytes as a file for the reader, which reads through a descriptor.
class MemoryFile {
public:
    explicit MemoryFile(std::span<const std::byte> bytes)
        : m_fd(::memfd_create("fuzz.lvlog", MFD_CLOEXEC)) {
        if (m_fd < 0 ||
            ::write(m_fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            std::abort();
        }
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

// Every row of every channel through the cursor, and some through the view's own reads,
// against the loaded series.
void CompareView(const LogFileView& view, const CLogData& log, std::size_t window) {
    if (view.RowCount() != log.m_rowCount || view.ChannelCount() != log.m_channelCount) {
        std::abort();
    }
    std::array<float, korvex::records::kMaxPoints> row{};
    for (int c = 0; c < view.ChannelCount(); ++c) {
        LogRowCursor rows(view, c, window);
        while (rows.Next()) {
            const int r = rows.Row();
            const auto values = rows.Values();
            if (values.size() != static_cast<std::size_t>(view.PointCount(c)) ||
                std::memcmp(values.data(), log.Spectrum(c, r), values.size_bytes()) != 0) {
                std::abort();
            }
            if (c == view.ChannelCount() - 1 && rows.ElapsedMs() != log.ElapsedMs(r)) {
                std::abort();
            }
        }
        if (view.RowCount() > 0) {
            const int r = view.RowCount() - 1;
            const std::size_t n = view.Spectrum(c, r, row);
            if (std::memcmp(row.data(), log.Spectrum(c, r), n * sizeof(float)) != 0 ||
                view.ElapsedMs(r) != log.ElapsedMs(r)) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    CLogData log;
    log.m_startTime = 0;
    log.m_channelCount = 1;  // so the comparison covers a channel header and its references
    const std::vector<std::byte> pristine = log.ToBytes();
    bool loaded = true;
    try {
        log.LoadFromBytes(bytes, "fuzz.lvlog");
    } catch (const LoadError&) {
        if (log.ToBytes() != pristine) {
            std::abort();
        }
        loaded = false;
    }

    const MemoryFile file(bytes);
    try {
        const LogFileView view(file.Path());
        if (!loaded) {
            std::abort();  // the reader took a file a load refuses
        }
        // A window of a few rows, from the input's last byte, so refills at odd places are met.
        const std::size_t window = size == 0 ? 1 : 1 + data[size - 1] * std::size_t{64};
        CompareView(view, log, window);
    } catch (const LoadError&) {
        if (loaded) {
            std::abort();
        }
    }
    if (!loaded) {
        return 0;
    }

    const std::vector<std::byte> saved = log.ToBytes();
    if (static_cast<std::int64_t>(saved.size()) != log.StoredSize()) {
        std::abort();
    }
    CLogData again;
    again.LoadFromBytes(saved, "again.lvlog");
    if (again.ToBytes() != saved) {
        std::abort();
    }
    return 0;
}
