// Recording that streams to disk: the rows of a series go, as they are recorded, to spool files
// beside the record files (see log_numbering.h for their names), and the record file is
// assembled from them when the series is complete. Memory stays constant whatever the length of
// a recording; a crash of the program loses at most the rows of the last second, a power cut
// those of the last five: RecoverSpools turns what a recorder that is gone left behind into its
// record file.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "records/log_data.h"

namespace korvex::records {

class MessageRing;
class SpoolWriter;
namespace messages {
enum class Type : std::uint32_t;
}

// The recorder: a writer thread that appends rows to the spools and completes record files,
// fed through a preallocated ring by one producer (the session's tick), which never waits on
// a disk and allocates nothing per row.
class LogRecorder {
public:
    struct Event {
        enum class Kind {
            Reserved,        // a series began; `number` is its record file's number
            Written,         // a record file is complete at `path`
            Recovered,       // a spool left by a recorder that is gone became the file at `path`
            RecoveryFailed,  // such a spool could not be made into its file (`reason`)
            Failed,          // spooling or completing failed (`path`, `reason`); the series ended
                             // and what was spooled stays recoverable
        };
        Kind kind = Kind::Failed;
        std::filesystem::path path;
        int number = -1;
        std::int32_t rows = 0;
        long long note = 0;        // Written: the value given to Complete
        std::uint64_t series = 0;  // which Begin of this recorder it concerns (see SeriesBegun())
        std::string reason;
    };

    struct Options {
        std::size_t ringBytes = std::size_t{8} << 20;  // about 400 rows of ten 511-point channels
        // Spooled rows reach the system this often, so that a crash of the program loses no more
        // than the rows of this interval.
        std::chrono::milliseconds flushInterval{1000};
        // ... and the disk itself this often, so that a power cut loses no more than the rows of
        // this one. Each spool's flush to the disk costs more than the rest of recording
        // together, hence the longer interval.
        std::chrono::milliseconds syncInterval{5000};
    };

    LogRecorder();
    explicit LogRecorder(Options options);
    // Handles what is queued, then ends the writer. A series still open stays as spools, which
    // RecoverSpools turns into its record file.
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // ---- Producer side (one thread) --------------------------------------------------------

    // Begins a series with `log`'s headers and references in `folder`, its number the first
    // free one from `firstNumber` on. The first series in a folder recovers that folder's
    // spools first. False when the ring has no room (nothing queued).
    bool Begin(const CLogData& log, const std::filesystem::path& folder, int firstNumber);
    // One complete row: channel c's first N_c values of `values[c]` (N_c the point count given
    // at Begin), rounded to single precision. False, queuing nothing, when no series is open
    // or the ring has no room: the row is not recorded.
    bool AppendRow(std::int32_t elapsedMs, std::span<const std::span<const double>> values);
    // Completes the open series into its record file, with `log`'s headers and `rows` rows
    // (the rows appended since Begin). `note` comes back in the Written event. False when no
    // series is open; waits for room in the ring when there is none.
    bool Complete(const CLogData& log, std::int32_t rows, long long note = 0);
    // Forgets the open series on the producer side after a Failed event.
    void Abandon() { m_open = false; }
    bool Open() const { return m_open; }
    // Counts the Begins made so far: the series an event concerns, compared with this, tells
    // whether it is the open one.
    std::uint64_t SeriesBegun() const { return series_count_; }

    // Waits until the writer has handled everything queued so far.
    void Wait();
    // The oldest event not yet taken; false when there is none. Never blocks on the disk.
    bool TakeEvent(Event& out);

    // Rows handled by the writer that did not reach a spool (the series had failed).
    long long RowsDiscarded() const;

private:
    bool Push(messages::Type type, std::span<const std::byte> payload);
    void PushWaiting(messages::Type type, std::span<const std::byte> payload);
    void Run();
    void Handle(messages::Type type, std::span<const std::byte> payload);
    void Post(Event e);

    Options m_options;
    std::unique_ptr<MessageRing> m_ring;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    bool m_stop = false;
    std::uint64_t m_barrierIssued = 0;
    std::uint64_t m_barrierDone = 0;  // under m_wakeMutex

    // Producer state.
    bool m_open = false;
    std::array<std::int32_t, kLogChannels> m_points{};
    int m_channels = 0;
    std::uint64_t series_count_ = 0;
    std::vector<std::byte> m_scratch;  // preallocated: headers and rows are encoded here

    // Writer state.
    std::vector<std::byte> m_payload;
    std::unique_ptr<SpoolWriter> m_spools;

    std::mutex m_eventMutex;
    std::deque<Event> m_events;

    std::thread m_writer;
};

}  // namespace korvex::records
