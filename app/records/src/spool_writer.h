// The recorder's writer side, on the writer thread: the open series' spools, their buffers and
// flushes, and the completion of the record file. It is driven by decoded messages and tells
// what happened through `post`; it never touches the ring or the producer's state.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "recorder_messages.h"
#include "records/log_recorder.h"

namespace korvex::records {

class SpoolWriter {
public:
    using Event = LogRecorder::Event;

    SpoolWriter(std::chrono::milliseconds flushInterval, std::chrono::milliseconds syncInterval,
                std::function<void(Event)> post);
    ~SpoolWriter();
    SpoolWriter(const SpoolWriter&) = delete;
    SpoolWriter& operator=(const SpoolWriter&) = delete;

    void Begin(const messages::Begin& m);
    void Row(std::span<const std::byte> payload);
    void Complete(const messages::Complete& m);
    // Buffered rows of the open series to the disk now.
    void Sync();
    // Buffered rows to the system when the flush interval has passed, and to the disk when the
    // sync interval has.
    void SyncIfDue();
    void SyncIfDirty();
    // When the writer wants to wake for its next flush or sync; `idle` when no series is open.
    std::chrono::steady_clock::time_point NextSync(
        std::chrono::steady_clock::time_point idle) const;
    // Leaves the open series, durable, as spools for recovery.
    void Leave();

    long long RowsDiscarded() const { return m_discarded.load(std::memory_order_relaxed); }

private:
    struct Series;

    bool Dirty() const;
    // The buffered rows of channel `only` (of every channel when negative) to the row spool in
    // one write, a block per channel; false when the write failed, which fails the series.
    bool WriteBlocks(int only);
    // Buffered rows to the system; with `toDisk`, every spool to the disk too.
    void Flush(bool toDisk);
    void FailSeries(const std::filesystem::path& path, const std::string& reason);
    void Post(Event e) { m_post(std::move(e)); }
    void RecoverFolder(const std::filesystem::path& folder);

    std::chrono::milliseconds m_flushInterval;
    std::chrono::milliseconds m_syncInterval;
    std::function<void(Event)> m_post;
    std::unique_ptr<Series> m_series;
    std::filesystem::path m_recoveredFolder;
    std::filesystem::path m_lastFolder;
    int m_nextNumber = 0;
    std::chrono::steady_clock::time_point m_lastFlush;
    std::chrono::steady_clock::time_point m_lastSync;
    std::atomic<long long> m_discarded{0};  // read by the producer
};

}  // namespace korvex::records
