// What one KORVEX_SIM entry asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/family.h"

namespace korvex::sim {

// The library has this many device slots; later devices could never be reached.
inline constexpr std::size_t kMaxDevices = family::kDeviceSlots;
// The longest name or version text a device answers with.
inline constexpr std::size_t kMaxIdentityText = 32;
inline constexpr std::size_t kMaxSerialText = family::kMaxSerialText;
// A head's own calibration record is its serial's built-in row with A0 moved by this much
// (nm), so a program that reads the record and one that takes the built-in row disagree.
inline constexpr double kDefaultCalibrationOffsetNm = 0.4;
// Offsets beyond this are not a calibration of the same sensor.
inline constexpr double kMaxCalibrationOffsetNm = 50.0;

struct DeviceConfig {
    int kind = 0;
    std::string entry;  // the entry as written, for messages
    std::optional<std::string> serial;
    std::optional<std::string> version;
    std::optional<std::string> name;
    bool erased = false;
    std::optional<std::uint64_t> seed;
    bool noise = true;
    std::optional<std::uint64_t> unplugAfter;
    std::optional<std::uint64_t> stallAfter;
    bool paceReal = false;
    // Probability (0..1) that a reply is replaced by one of random length and bytes.
    double garble = 0.0;
    // A0 of the head's own record minus A0 of its built-in row, in nm.
    double calibrationOffsetNm = kDefaultCalibrationOffsetNm;
    // The exposure a head holds when first asked, in microseconds (unset: 100000), as a real
    // head keeps the one last set.
    std::optional<std::int32_t> exposureUs;
};

// The exposures a virtual head takes, in microseconds.
inline constexpr std::int32_t kMinHeadExposureUs = 1;
inline constexpr std::int32_t kMaxHeadExposureUs = 60'000'000;

using family::Family;

// Splits a description into device entries ("demo" stands for an LED source and a 288-pixel
// head; "none" alone is a bench without instruments). Every malformed entry adds one line to
// `errors`, and then the whole description is refused (no devices), so indices never shift; devices
// beyond the tenth are left out with one line for all of them.
std::vector<DeviceConfig> ParseDescription(std::string_view description, std::string& errors);

}  // namespace korvex::sim
