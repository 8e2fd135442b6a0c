// The values the session's steps take and hand out, shared by its parts and by the snapshot.
#pragma once

#include <optional>
#include <string>

#include "model/model_types.h"

namespace korvex::session {

inline constexpr int kDeviceSlots = model::kDeviceSlots;
inline constexpr int kPixelSlots = model::kPixelSlots;
inline constexpr int kGridCapacity = model::kGridCapacity;

// A device index as an index into the per-slot tables; out-of-range indices land on an edge.
std::size_t SlotOf(int device);

// Timer ids of the view.
inline constexpr int kAcquisitionTimer = 1;
inline constexpr int kDarkCaptureTimer = 3;
inline constexpr int kFirstTickMs = 10;
inline constexpr int kTickPeriodMs = 100;
inline constexpr int kDarkPollMs = 100;

// A request to arm one of the view's timers (one-shot: a timer is stopped before the step it
// triggers runs, and armed again only when told).
struct TimerRequest {
    int id = 0;
    int periodMs = 0;
    bool operator==(const TimerRequest&) const = default;
};

// Deferred LED request codes.
enum LedRequest : int {
    kLedNone = 0,
    kLedReadLevels = 1,
    kLedWriteLevels = 2,
    kLedReadSwitches = 3,
    kLedWriteSwitches = 4,
};

// One entry of the head selector.
struct HeadEntry {
    std::string serial;  // code page 932 bytes as the head holds them
    int device = 0;
    bool operator==(const HeadEntry&) const = default;
};

// What the description line says: nothing yet, released, the last instrument found, or the
// head the user selected since.
struct Description {
    enum class State { Initial, Released, Instrument };
    State state = State::Initial;
    std::string name;  // device texts, code page 932
    std::string version;
    int kind = 0;
    bool head = false;                      // a head: the model name follows the version
    std::optional<int> darkOffsetPixel250;  // kind 33: the on-board dark of pixel 250
    bool builtInCalibration = false;        // the head's own calibration was not believable
    bool operator==(const Description&) const = default;
};

// The head temperature line: its start-up text, "none" for heads without a sensor, or degrees.
struct Temperature {
    enum class State { Initial, None, Celsius, Unknown };  // Unknown: the reply was cut short
    State state = State::Initial;
    double celsius = 0.0;
    bool operator==(const Temperature&) const = default;
};

// How one acquisition tick ended.
enum class TickOutcome {
    Idle,         // nothing to acquire: the caller redraws only
    Acquired,     // every step ran; re-arm timer 1
    Interrupted,  // a Stop or Release arrived between two frame reads; the tick was dropped
};

// How the last registration of a head's calibration went. Writes stop at the first one the
// head does not take, so `result` names the write that failed and nothing after it was sent.
struct CalibrationWrite {
    enum class Result {
        None,                // nothing registered yet
        Written,             // serial, record and (kind 33) wavelength table all acknowledged
        NoHead,              // the device is not a connected head: nothing sent
        SerialTooLong,       // more than 15 bytes would run into the record: nothing sent
        SerialFailed,        // the serial write was not acknowledged
        CoefficientsFailed,  // the serial was written, the record was not
        WavelengthsFailed,   // serial and record written, the on-board table only in part
    };
    int count = 0;  // registrations run so far; a new one shows as a new count
    Result result = Result::None;
    int device = -1;
    int pixelsWritten = 0;  // entries of the on-board wavelength table acknowledged
    bool operator==(const CalibrationWrite&) const = default;
};

}  // namespace korvex::session
