// What one KORVEX_SIM entry asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::sim {

// The library has this many device slots; later devices could never be reached.
inline constexpr std::size_t kMaxDevices = 10;
// The longest name or version text a device answers with.
inline constexpr std::size_t kMaxIdentityText = 32;
// The serial field ends where the calibration record begins.
inline constexpr std::size_t kMaxSerialText = 15;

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
};

// Device families, as the kinds are grouped by what they answer.
enum class Family { Head, LedSource, IoBoard, LoadCell, Motor, Bldc, Rs, GData, SParameter, Drone };

// The family of a kind the virtual instruments can stand in for; nullopt for any other code.
std::optional<Family> familyOf(int kind);

// Splits a description into device entries ("demo" stands for an LED source and a 288-pixel
// head). Every malformed entry adds one line to `errors` and is left out, and so are devices
// beyond the tenth (with one line for all of them).
std::vector<DeviceConfig> parseDescription(std::string_view description, std::string& errors);

}  // namespace korvex::sim
