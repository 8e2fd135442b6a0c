// Recording that streams to disk: the rows of a series go, as they are recorded, to spool files
// beside the record files, and the record file is assembled from them when the series is
// complete. Memory stays constant whatever the length of a recording, and a crash loses at
// most the rows of the last second.
//
// Spools of series number n in the record folder:
//   .log<n>.lvlog.spool      the series as a record file with no rows: its header, and each
//                            channel's header and references. Created exclusively: it reserves
//                            number n, and its recorder holds a lock on it while it lives.
//   .log<n>.lvlog.spool<c>   channel c's rows as the record file holds them (elapsed time, then
//                            the values), appended as they come.
// <n> has at least five digits, as in the record file's name. A number held by a record file
// or by a spool is never given to another series.
//
// A spool whose lock is free belongs to a recorder that is gone: RecoverSpools turns it into
// the record file it would have become, with every complete row it holds.
#pragma once

#include <atomic>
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
#include <string_view>
#include <thread>
#include <vector>

#include "records/log_data.h"

namespace korvex::records {

// Bare file names of the spools of series `number`; channel -1 names the header spool.
std::string SpoolName(int number, int channel);
// Recognises a spool name; `channel` becomes -1 for the header spool.
bool ParseSpoolName(std::string_view name, int* number, int* channel);
// True when `folder` holds a spool (header or channel) of series `number`.
bool SpoolHoldsNumber(const std::filesystem::path& folder, int number);

struct RecoveredFile {
    std::filesystem::path path;   // the record file made
    std::filesystem::path spool;  // the header spool it was made from
    int number = 0;
    std::int32_t rows = 0;
};

struct RecoveryReport {
    std::vector<RecoveredFile> recovered;
    int live = 0;                       // spools whose recorder still runs: left alone
    std::vector<std::string> failures;  // spools that could not be recovered: left as they are
};

// Turns every spool in `folder` whose recorder is gone into its record file (under its reserved
// number, or the next free one when that name was taken meanwhile), then removes the spool. A
// spool whose record file was already complete is only removed. A spool locked by a live
// recorder is never touched.
RecoveryReport RecoverSpools(const std::filesystem::path& folder);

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
        std::chrono::milliseconds syncInterval{1000};  // spooled rows reach the disk this often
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
    void Abandon() { open_ = false; }
    bool Open() const { return open_; }
    // Counts the Begins made so far: the series an event concerns, compared with this, tells
    // whether it is the open one.
    std::uint64_t SeriesBegun() const { return series_count_; }

    // Waits until the writer has handled everything queued so far.
    void Wait();
    // The oldest event not yet taken; false when there is none. Never blocks on the disk.
    bool TakeEvent(Event& out);

    // Rows handled by the writer that did not reach a spool (the series had failed).
    long long RowsDiscarded() const { return discarded_.load(std::memory_order_relaxed); }

private:
    enum class Type : std::uint32_t { Begin = 1, Row, Complete, Barrier };
    struct Series;

    bool Push(Type type, std::span<const std::byte> a, std::span<const std::byte> b = {});
    void PushWaiting(Type type, std::span<const std::byte> a, std::span<const std::byte> b = {});
    std::size_t Free() const;
    void RingWrite(std::uint64_t at, const void* data, std::size_t n);
    void RingRead(std::uint64_t at, void* data, std::size_t n) const;
    void EncodeHeader(const CLogData& log, std::int32_t rows);

    void Run();
    void Handle(Type type, std::span<const std::byte> payload);
    void HandleBegin(std::span<const std::byte> payload);
    void HandleRow(std::span<const std::byte> payload);
    void HandleComplete(std::span<const std::byte> payload);
    void Sync();
    void FailSeries(const std::filesystem::path& path, const std::string& reason);
    void Post(Event e);

    Options options_;
    std::unique_ptr<std::byte[]> ring_;
    std::atomic<std::uint64_t> head_{0};  // bytes ever queued (producer)
    std::atomic<std::uint64_t> tail_{0};  // bytes ever handled (writer)
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    bool stop_ = false;
    std::uint64_t barrierIssued_ = 0;
    std::uint64_t barrierDone_ = 0;  // under wakeMutex_

    // Producer state.
    bool open_ = false;
    std::array<std::int32_t, kLogChannels> points_{};
    int channels_ = 0;
    std::uint64_t series_count_ = 0;
    std::vector<std::byte> scratch_;  // preallocated: headers and rows are encoded here

    // Writer state.
    std::vector<std::byte> payload_;
    std::unique_ptr<Series> series_;
    std::filesystem::path recoveredFolder_;
    std::filesystem::path lastFolder_;
    int nextNumber_ = 0;
    std::chrono::steady_clock::time_point lastSync_;
    std::atomic<long long> discarded_{0};

    std::mutex eventMutex_;
    std::deque<Event> events_;

    std::thread writer_;
};

}  // namespace korvex::records
