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
struct OnboardDark {
    enum class Op { Reset, WriteDark, WriteGain } op = Op::Reset;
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
struct SetDocumentModified {
    bool modified = false;
};
// Writes serial, calibration record and (kind 33) wavelength table to a head; the outcome
// arrives as the snapshot's calibrationWrite.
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
// Fires an armed timer now (engines without their own timers, such as tests, step with it).
struct FireTimer {
    int id = 0;
};
// Runs a function on the engine's thread with the session; for steps without a command of
// their own (dialog cores) and for tests.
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
                 cmd::WriteLedBlock, cmd::OnboardDark, cmd::NewDocument, cmd::OpenDocument,
                 cmd::SaveDocument, cmd::ApplyDocumentSettings, cmd::EndLogSeries,
                 cmd::RecoverRecordings, cmd::SetDocumentModified, cmd::RegisterCalibration,
                 cmd::SetCoefficients, cmd::FireTimer, cmd::Invoke>;

class Engine {
public:
    struct Options {
        // False: timers never fire by themselves; FireTimer commands step them (tests).
        bool ownTimers = true;
    };

    // Starts the engine's thread. `dev` and `clock` must outlive the engine.
    Engine(device::DeviceAccess& dev, Clock& clock, Options options);
    Engine(device::DeviceAccess& dev, Clock& clock) : Engine(dev, clock, Options{}) {}
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Queues a command; returns its id. Never waits on a device.
    std::uint64_t Post(Command command);

    // The newest snapshot.
    SnapshotRef Latest() const;

    // Called on the engine's thread after each new snapshot; keep it short (a queued signal).
    void SetListener(std::function<void()> listener);

    // Blocks the calling thread until the command with `id` has run (or the timeout passes);
    // for command-line clients and tests, never for a window's thread. Returns the snapshot.
    std::optional<SnapshotRef> WaitFor(std::uint64_t id,
                                       std::chrono::milliseconds timeout = std::chrono::hours(24));
    // Blocks until a snapshot newer than `sequence` exists (or the timeout passes).
    std::optional<SnapshotRef> WaitNewer(std::uint64_t sequence, std::chrono::milliseconds timeout);

    // Errors of every step since the last call, oldest first (for clients that do not look at
    // every snapshot); the newest 1000 at most.
    std::vector<Error> TakeErrors();

private:
    static constexpr int kPoolSize = 4;
    static constexpr std::size_t kPendingErrorLimit = 1000;
    struct Slot {
        Snapshot snapshot;
        std::atomic<int> refs{0};
    };

    void Run();
    void Execute(Command& command);
    void Fire(int id);
    void Arm(const std::optional<TimerRequest>& request);
    void Publish(Step step);
    int FreeSlot();

    MeasurementSession m_session;
    Options m_options;

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;       // the engine's thread: commands or quit
    std::condition_variable m_published;  // waiting callers: a new snapshot
    std::deque<std::pair<std::uint64_t, Command>> m_queue;
    std::uint64_t m_nextId = 1;
    bool m_quit = false;
    std::atomic<bool> m_interrupt{false};
    std::shared_ptr<const std::function<void()>> m_listener;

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
    std::vector<Error> m_stepErrors;

    // Readers take references from const members; the counts they touch are theirs to change.
    mutable std::array<Slot, kPoolSize> m_pool;
    std::atomic<int> m_latest{0};
    std::vector<Error> m_pendingErrors;  // guarded by m_mutex
};

}  // namespace korvex::session
