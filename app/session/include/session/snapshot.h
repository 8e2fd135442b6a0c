// What the engine hands its callers after each step: an immutable picture of the session, taken
// into a slot of a small preallocated pool so that publishing one allocates nothing once the
// pool is warm.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/model_types.h"
#include "records/document.h"
#include "session/errors.h"
#include "session/measurement_session.h"

namespace korvex::session {

// The step that produced a snapshot.
enum class Step {
    None,
    Command,   // a posted command ran
    Tick,      // timer 1: an acquisition tick (or the redraw while stopped)
    DarkPoll,  // timer 3
};

struct Snapshot {
    std::uint64_t sequence = 0;
    Step step = Step::None;
    // How the last acquisition tick ended.
    TickOutcome tickOutcome = TickOutcome::Idle;
    // Ticks that read their heads since the program began: a client that reads only the newest
    // snapshot (a command's may follow a tick's before it looks) still sees each new spectrum.
    std::uint64_t acquiredTicks = 0;
    // Every command with an id up to this one has run.
    std::uint64_t completedCommand = 0;

    // Connection and devices found.
    bool specFound = false;
    bool ledFound = false;
    bool running = false;
    bool initialised = false;
    int curDevice = 0;
    int ledDevice = 0;
    int deviceCount = 0;
    std::array<int, model::kDeviceSlots> deviceKind{};
    std::array<std::string, model::kDeviceSlots> serial;
    std::array<std::string, model::kDeviceSlots> version;
    std::array<std::string, model::kDeviceSlots> name;
    std::vector<HeadEntry> heads;
    int headSelection = -1;
    Description description;

    // Acquisition.
    int rangeMin = 340;
    int rangeMax = 850;
    double exposure = 0.0;  // current head's, microseconds
    int averageCount = 1;
    ProcessingChecks checks;
    Temperature temperature;
    std::array<char, model::kTimeStampCapacity> timeStamp{};
    std::int64_t frameTime = 0;  // calendar time of the last processed frame, 0 before any
    Controls controls;
    bool darkCaptureActive = false;
    int pendingLed = kLedNone;
    std::int16_t ledSwitchState = 0;

    // What the graph draws.
    std::array<records::CMeasureData, model::kDeviceSlots> measure;
    int pixelCount = model::kPixelSlots;
    model::WavelengthTable curWavelength{};
    model::PixelWeights pixelWeight{};

    // Document.
    std::array<std::uint8_t, 16> ledLevel{};
    std::array<std::string, 16> ledName;
    std::uint16_t ledSwitch = 0;
    device::LedBlock ledBlock;  // the LED source's whole block, as last read
    std::string documentTitle;
    int documentTitleChanges = 0;
    bool documentModified = false;

    // Recording.
    std::filesystem::path recordFolder;
    int nextLogNumber = 1;
    int logRows = 0;
    std::int32_t logElapsedMs = 0;  // of the series' last row
    int fillingNumber = -1;         // the record file being filled, -1 when none
    int logChannels = 0;
    long long droppedRows = 0;
    long long rejectedFrames = 0;  // frame replies no head could have measured
    std::vector<std::filesystem::path> writtenLogFiles;

    // Timers as the session left them armed.
    bool tickArmed = false;
    bool darkPollArmed = false;

    // The current head's coefficients, and how the last registration of a calibration went.
    model::Coefficients curCoef{};
    CalibrationWrite calibrationWrite;

    // The current head's largest raw count over the frames of its last spectrum (4095: the
    // head saturated).
    int rawPeak = 0;
    // The exposures (microseconds) the current head's white and dark were registered at; none
    // when not registered since the document was made or opened. The counts go up by one at
    // each registration of any head, so a client hears of one registration once.
    std::optional<int> whiteExposure;
    std::optional<int> darkExposure;
    int whiteRegistrations = 0;
    int darkRegistrations = 0;

    // What a timer step (a tick, a dark-capture poll) raised: nobody posted it, so every
    // subscriber hears of it, each once, in the snapshot of its step. A posted command's own
    // errors and notices go to its poster in its outcome instead.
    std::vector<Error> errors;
    std::vector<Notice> notices;
    // The LED source's board temperature of the last read, when one was asked for.
    std::optional<double> boardTemperature;
};

// Whether `after`, a tick's snapshot, differs from `before` only in what every acquisition tick
// moves: the spectra and their time stamp, the counters of ticks and frames, the head's largest
// raw count while it stays below full scale, the temperature and the recording's row counts.
// Commands, timer steps other than the tick, errors and notices, and every state a tick can
// change besides (connection, running, outcome, controls, checks, heads, range, saturation,
// record files, registrations) make it false. A viewer that draws the spectra by other means
// can let such a snapshot pass unread for a moment without anything it shows going stale
// but those values.
bool OnlyDataMoved(const Snapshot& before, const Snapshot& after);

// A reader's hold on one snapshot of the pool; the engine does not reuse the slot while held.
class SnapshotRef {
public:
    SnapshotRef() = default;
    SnapshotRef(const Snapshot* s, std::atomic<int>* refs) : m_snapshot(s), m_refs(refs) {}
    SnapshotRef(const SnapshotRef& o) : m_snapshot(o.m_snapshot), m_refs(o.m_refs) {
        if (m_refs != nullptr) {
            m_refs->fetch_add(1);
        }
    }
    SnapshotRef(SnapshotRef&& o) noexcept : m_snapshot(o.m_snapshot), m_refs(o.m_refs) {
        o.m_snapshot = nullptr;
        o.m_refs = nullptr;
    }
    SnapshotRef& operator=(SnapshotRef o) noexcept {
        std::swap(m_snapshot, o.m_snapshot);
        std::swap(m_refs, o.m_refs);
        return *this;
    }
    ~SnapshotRef() {
        if (m_refs != nullptr) {
            m_refs->fetch_sub(1);
        }
    }
    const Snapshot* operator->() const { return m_snapshot; }
    const Snapshot& operator*() const { return *m_snapshot; }
    explicit operator bool() const { return m_snapshot != nullptr; }

private:
    const Snapshot* m_snapshot = nullptr;
    std::atomic<int>* m_refs = nullptr;
};

}  // namespace korvex::session
