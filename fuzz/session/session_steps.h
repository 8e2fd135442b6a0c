// The steps a window or a script can drive a session through, chosen by the bytes of `steps`,
// over whatever the library serves at the time. Aborts when the session keeps something no
// instrument can have sent: a wavelength table that does not rise, or a 12-bit count out of range.
#pragma once

#include <cstdint>
#include <span>

namespace korvex::fuzz {

// One byte of the step list each (modulo the count); some take the following bytes as arguments.
enum Step : std::uint8_t {
    kDetect,
    kInitialUpdate,
    kStart,
    kTick,
    kStop,
    kRegisterWhite,
    kRegisterDark,
    kDarkCaptureTimer,
    kSubtractDark,
    kSelectHead,
    kLedLevels,
    kLedMask,
    kLedNames,
    kReadLedNames,
    kBoardTemperature,
    kReadLedBlock,
    kRequestLed,
    kLedSwitch,
    kRegisterCalibration,
    kChecks,
    kTakeErrors,
    kStepCount,
};

void RunSessionSteps(std::span<const std::uint8_t> steps);

}  // namespace korvex::fuzz
