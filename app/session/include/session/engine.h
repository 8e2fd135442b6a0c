// The acquisition engine: owns the measurement session and every call into the instruments on
// one thread of its own. Callers post typed commands and read immutable snapshots; nothing a
// caller's thread does waits on a device.
//
// Timers 1 and 3 are armed exactly as the session asks (one-shot, re-armed only by a tick that
// acquired), so the order of the loop is the session's. Stop and Release take effect between
// two frame reads: posting either raises a flag the running tick looks at before each read.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "device/device_access.h"
#include "session/clock.h"
#include "session/measurement_session.h"
#include "session/snapshot.h"

namespace korvex::session {

namespace cmd {
struct InitialUpdate {};
struct Detect {};
struct Start {
    int exposureUs = 0;
    int averageCount = 1;
    bool record = false;
};
struct Stop {};
struct SelectHead {
    int position = 0;
};
struct SetChecks {
    ProcessingChecks checks;
};
struct SetSubtractDark {
    bool checked = false;
};
struct SetRecording {
    bool checked = false;
};
struct RegisterWhite {};
struct RegisterDark {};
struct SetRecordFolder {
    std::filesystem::path folder;
    int firstNumber = 1;
};
struct LedSwitch {
    bool checked = false;
};
struct LedRequestCode {
    LedRequest code = kLedNone;
};
struct SetLedLevels {
    std::vector<std::uint8_t> levels;
};
struct SetLedMask {
    std::uint16_t mask = 0;
};
struct SetLedNames {
    std::vector<std::string> names;  // code page 932
};
struct ReadLedNames {};
struct ReadBoardTemperature {};
struct SelectLedSource {
    int device = 0;
};
struct ReadLedBlock {};
struct WriteLedBlock {
    device::LedBlock block;
};
struct NewDocument {};
struct OpenDocument {
    std::filesystem::path path;
};
struct SaveDocument {
    std::filesystem::path path;
};
struct ApplyDocumentSettings {
    std::filesystem::path path;
};
// The record viewer opened (see SeriesRecorder::EndLogSeries).
struct EndLogSeries {};
// Spools a crashed recorder left in the record folder become record files.
struct RecoverRecordings {};
// A headless run that ticks as fast as the instruments allow lets the disk set the pace rather
// than leave rows out (see MeasurementSession::SetRecordingWaitsForDisk).
struct SetRecordingWaitsForDisk {
    bool wait = false;
};
struct SetDocumentModified {
    bool modified = false;
};
// Writes serial, calibration record and (kind 33) wavelength table to a head; the outcome's
// reading says how far it went.
struct RegisterCalibration {
    int device = 0;
    std::string serial;  // code page 932
    model::Coefficients coefficients{};
    model::WavelengthTable wavelengths{};
    int kind = 0;
};
// The calibration editor closed with OK: its coefficients become the head's.
struct SetCoefficients {
    int device = 0;
    model::Coefficients coefficients{};
};
// Does nothing: its outcome arrives once every command posted before it has run, so the
// snapshot then holds all they changed (a dialog that opens on the state its opener left).
struct Sync {};
// Fires an armed timer now (engines without their own timers, such as tests, step with it).
struct FireTimer {
    int id = 0;
};
// Runs a function on the engine's thread with the session: for tests and benchmarks only, which
// stage states no command reaches. Clients post the commands above.
struct Invoke {
    std::function<void(MeasurementSession&)> fn;
};
}  // namespace cmd

using Command =
    std::variant<cmd::InitialUpdate, cmd::Detect, cmd::Start, cmd::Stop, cmd::SelectHead,
                 cmd::SetChecks, cmd::SetSubtractDark, cmd::SetRecording, cmd::RegisterWhite,
                 cmd::RegisterDark, cmd::SetRecordFolder, cmd::LedSwitch, cmd::LedRequestCode,
                 cmd::SetLedLevels, cmd::SetLedMask, cmd::SetLedNames, cmd::ReadLedNames,
                 cmd::ReadBoardTemperature, cmd::SelectLedSource, cmd::ReadLedBlock,
                 cmd::WriteLedBlock, cmd::NewDocument, cmd::OpenDocument, cmd::SaveDocument,
                 cmd::ApplyDocumentSettings, cmd::EndLogSeries, cmd::RecoverRecordings,
                 cmd::SetRecordingWaitsForDisk, cmd::SetDocumentModified, cmd::RegisterCalibration,
                 cmd::SetCoefficients, cmd::Sync, cmd::FireTimer, cmd::Invoke>;

// What a command read, for the one who posted it.
struct BoardTemperature {
    std::optional<double> celsius;  // nullopt: the source's reply was short
};
using Reading = std::variant<std::monostate, BoardTemperature, device::LedBlock, CalibrationWrite>;

// How one posted command ended. It reaches its poster once, after the snapshot that shows the
// session as the command left it has been published; no other client sees its errors.
struct Outcome {
    std::uint64_t id = 0;
    // The snapshot published right after the command; Latest() is at least this new by the time
    // the outcome arrives.
    std::uint64_t sequence = 0;
    // Everything asked was done. False: refused or failed, and `errors` says why (a file step
    // that did not read or write its file, a device that did not answer).
    bool done = true;
    std::vector<Error> errors;
    std::vector<Notice> notices;
    Reading reading;
};
using OutcomeHandler = std::function<void(const Outcome&)>;
using SnapshotHandler = std::function<void(const SnapshotRef&)>;

class Engine {
public:
    struct Options {
        // False: timers never fire by themselves; FireTimer commands step them (tests).
        bool ownTimers = true;
    };

    // Starts the engine's thread. `dev` and `clock` must outlive the engine.
    Engine(device::DeviceAccess& dev, Clock& clock, Options options);
    Engine(device::DeviceAccess& dev, Clock& clock) : Engine(dev, clock, Options{}) {}
    // Commands still queued are dropped: their outcomes never arrive.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Queues a command; returns its id. Never waits on a device. `onOutcome` (may be empty) is
    // called once on the engine's thread with the command's outcome; keep it short (hand the
    // outcome to your own thread).
    std::uint64_t Post(Command command, OutcomeHandler onOutcome = {});
    // Posts and hands the outcome over through a future: for the command line and tests, which
    // may block; never for a window's thread.
    std::future<Outcome> Submit(Command command);

    // The newest snapshot.
    //
    // The pool's rule: a client holds the snapshot it shows and, briefly, the one replacing it.
    // The pool starts with slots for two such clients besides the newest. A client may hold more
    // (a test keeping several to compare); a publish that finds every other slot held then adds
    // a slot instead of skipping, so no snapshot is ever lost and nothing waits. Slots added
    // stay, so memory follows the most snapshots ever held at once.
    SnapshotRef Latest() const;

    // Adds a subscriber, called on the engine's thread after every snapshot with that snapshot,
    // in the order they subscribed; keep it short (a queued signal). Returns its token.
    std::uint64_t Subscribe(SnapshotHandler handler);
    // Once this returns, the subscriber is not running and is never called again. Not from
    // inside a subscriber.
    void Unsubscribe(std::uint64_t token);

    // Blocks the calling thread until the command with `id` has run and its outcome has been
    // handed over (or the timeout passes); for command-line clients and tests, never for a
    // window's thread. Returns the newest snapshot.
    std::optional<SnapshotRef> WaitFor(std::uint64_t id,
                                       std::chrono::milliseconds timeout = std::chrono::hours(24));

    // Slots the snapshot pool has now (kPoolSize, more while clients held more).
    std::size_t PoolSlots() const;
    static constexpr int kPoolSize = 4;

private:
    struct Slot {
        Snapshot snapshot;
        std::atomic<int> refs{0};
    };
    struct Queued {
        std::uint64_t id = 0;
        Command command;
        OutcomeHandler onOutcome;
    };

    void Run();
    void RunCommand(Queued& queued);
    void Execute(Command& command);
    void Fire(int id);
    void Arm(const std::optional<TimerRequest>& request);
    void Publish(Step step);
    Slot& FreeSlot();
    // A new slot in the pool: the first by the constructor, every later one on the engine's thread.
    Slot& AddSlot();

    MeasurementSession m_session;
    Options m_options;

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // the engine's thread: commands or quit
    std::condition_variable
        m_published;  // waiting callers: a command done, its outcome handed over
    std::deque<Queued> m_queue;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_doneId = 0;  // every command up to this id has run; guarded by m_mutex
    bool m_quit = false;
    std::atomic<bool> m_interrupt{false};

    // Held while subscribers are called, so that Unsubscribe can wait for a call under way.
    std::mutex m_subscriberMutex;
    std::vector<std::pair<std::uint64_t, SnapshotHandler>> m_subscribers;
    std::uint64_t m_nextToken = 1;

    // Engine thread only.
    std::uint64_t m_completed = 0;
    std::uint64_t m_sequence = 0;
    using TimePoint = std::chrono::steady_clock::time_point;
    std::optional<TimePoint> m_tickDue;
    std::optional<TimePoint> m_darkPollDue;
    bool m_tickArmed = false;
    bool m_darkPollArmed = false;
    std::optional<double> m_boardTemperature;
    TickOutcome m_tickOutcome = TickOutcome::Idle;
    // The command running, whose outcome collects what its steps raise; null between commands.
    Outcome* m_current = nullptr;
    std::vector<Error> m_stepErrors;
    std::vector<Notice> m_stepNotices;

    // Slots are only added, by the engine's thread; readers reach them through m_latest.
    std::vector<std::unique_ptr<Slot>> m_pool;
    std::atomic<Slot*> m_latest{nullptr};
    std::atomic<std::size_t> m_poolSlots{0};
};

}  // namespace korvex::session
