// What the instruments of the family are: the capacities every layer sizes its buffers by, the
// kind codes a device answers to 'K', and what each code stands for. The library gates its
// exports on these, the model interprets frames by them and the virtual instruments answer as
// them, so all three read them from here.
#pragma once

#include <array>
#include <cstdint>

namespace korvex::family {

// ---- Capacities ----

// Device indices 0..9, one per library slot.
inline constexpr int kDeviceSlots = 10;
// Every head is handled as 288 pixel slots; 256-pixel sensors leave the last 32 unfilled.
inline constexpr int kPixelSlots = 288;
inline constexpr int kShortSensorPixels = 256;
// Pixels in one 'D' block of a head's frame.
inline constexpr int kPixelBlock = 32;
// The widest 1-nm grid (340..850 nm); every spectrum buffer is this long.
inline constexpr int kGridCapacity = 511;
// A command frame never exceeds this; an EEPROM write thus carries at most 60 data bytes.
inline constexpr int kMaxFrame = 64;
// A kind-33 real-valued frame: one little-endian float per pixel slot.
inline constexpr int kRealFrameBytes = kPixelSlots * 4;
// The heads' sensors give 12-bit counts: a frame word above this was never measured.
inline constexpr int kMaxCount = 4095;

// Head memory: the serial text at address 0, then the calibration record of six little-endian
// doubles A0..A5 at address 16; an erased head reads 0xFF everywhere.
inline constexpr int kSerialAddress = 0;
inline constexpr int kCalibrationAddress = 16;
inline constexpr int kCoefficientCount = 6;
inline constexpr int kCalibrationRecordBytes = kCoefficientCount * 8;
// The serial field ends where the record begins: 15 characters and a NUL.
inline constexpr int kMaxSerialText = kCalibrationAddress - kSerialAddress - 1;
inline constexpr std::uint8_t kErasedByte = 0xFF;

// The longest exposure, in microseconds, that the program sets (100 s). A head that reports a
// longer one is not believed further than this.
inline constexpr std::int32_t kMaxExposureUs = 100'000'000;

// ---- Kind codes ----

inline constexpr int kIoBoard = 9;
inline constexpr int kLoadCell = 12;
inline constexpr int kLedSource16 = 13;
inline constexpr int kMotorController = 15;
inline constexpr int kBldcController = 17;
inline constexpr int kRsDevice = 18;
inline constexpr int kGDataDevice = 20;
inline constexpr int kLedSource32 = 22;
inline constexpr int kLedSource96 = 23;
inline constexpr int kLoadCell64 = 24;
inline constexpr int kSParameterDevice = 25;
inline constexpr int kDroneDevice = 26;
inline constexpr int kLedSourceNamed = 29;
inline constexpr int kRealDataHead = 33;
// Kind codes are one byte.
inline constexpr int kMaxKind = 255;

enum class Family : std::uint8_t {
    None,  // a code no device of the family answers
    Head,
    LedSource,
    IoBoard,
    LoadCell,
    Motor,
    Bldc,
    Rs,
    GData,
    SParameter,
    Drone,
};

// The line sensor a head is built around.
enum class Sensor : std::uint8_t { None, C12666MA, C10988MA, C11708MA, C12880MA };

// The LED bank of a light source: levels are one byte per LED, the switch mask one bit per LED.
struct LedBlock {
    int leds = 0;
    int levelBytes = 0;
    int maskBytes = 0;
    int banks = 0;      // the 96-LED source keeps three banks of 32, each with its own letter
    int nameBytes = 0;  // an opaque block of names; 0 when the source keeps none
    bool voltageCurrent = false;

    friend constexpr bool operator==(const LedBlock&, const LedBlock&) = default;
};

inline constexpr int kLedBankSize = 32;
inline constexpr int kLedNamesBytes = 48;

struct KindFacts {
    Family family = Family::None;
    Sensor sensor = Sensor::None;  // heads only
    int pixels = 0;                // heads: pixel slots the frame fills
    bool thermometer = false;      // answers 'T' with tenths of a degree
    bool realData = false;         // frames in one transfer, real-valued frames, on-board tables
    LedBlock led{};                // LED sources only
    int loadBytes = 0;             // load cells: bytes of one data read
};

namespace detail {

constexpr KindFacts head(Sensor sensor, int pixels, bool thermometer = false,
                         bool realData = false) {
    return {Family::Head, sensor, pixels, thermometer, realData, {}, 0};
}

constexpr KindFacts LedSourceFacts(int leds, int banks, bool names, bool thermometer,
                                   bool voltageCurrent) {
    KindFacts f{};
    f.family = Family::LedSource;
    f.thermometer = thermometer;
    f.led = {leds, leds, leds / 8, banks, names ? kLedNamesBytes : 0, voltageCurrent};
    return f;
}

constexpr KindFacts of(Family family, int loadBytes = 0) {
    KindFacts f{};
    f.family = family;
    f.loadBytes = loadBytes;
    return f;
}

}  // namespace detail

// The one table of kind codes; every code not listed is Family::None.
constexpr KindFacts FactsOf(int kind) {
    using enum Sensor;
    switch (kind) {
        case 1:
            return detail::head(C12666MA, kShortSensorPixels);
        case 2:
            return detail::head(C10988MA, kShortSensorPixels);
        case 3:
            return detail::head(C11708MA, kShortSensorPixels);
        case 4:
            return detail::head(C12880MA, kPixelSlots);
        case 28:
            return detail::head(C12880MA, kPixelSlots, true);
        case 30:
            return detail::head(C12666MA, kShortSensorPixels, true);
        case kRealDataHead:
            return detail::head(C12880MA, kPixelSlots, true, true);
        case kLedSource16:
            return detail::LedSourceFacts(16, 1, false, false, false);
        case kLedSourceNamed:
            return detail::LedSourceFacts(16, 1, true, true, false);
        case kLedSource32:
            return detail::LedSourceFacts(32, 1, false, false, false);
        case kLedSource96:
            return detail::LedSourceFacts(96, 3, false, false, true);
        case kIoBoard:
            return detail::of(Family::IoBoard);
        case kLoadCell:
            return detail::of(Family::LoadCell, 4);
        case kLoadCell64:
            return detail::of(Family::LoadCell, 64);
        case kMotorController:
            return detail::of(Family::Motor);
        case kBldcController:
            return detail::of(Family::Bldc);
        case kRsDevice:
            return detail::of(Family::Rs);
        case kGDataDevice:
            return detail::of(Family::GData);
        case kSParameterDevice:
            return detail::of(Family::SParameter);
        case kDroneDevice:
            return detail::of(Family::Drone);
        default:
            return {};
    }
}

constexpr Family FamilyOf(int kind) {
    return FactsOf(kind).family;
}
constexpr bool IsHead(int kind) {
    return FamilyOf(kind) == Family::Head;
}
constexpr bool IsLedSource(int kind) {
    return FamilyOf(kind) == Family::LedSource;
}
constexpr bool IsThermometer(int kind) {
    return FactsOf(kind).thermometer;
}
constexpr bool IsRealDataHead(int kind) {
    return FactsOf(kind).realData;
}
// Pixel slots a head's frame fills; 0 for every other kind.
constexpr int HeadPixels(int kind) {
    return FactsOf(kind).pixels;
}
constexpr Sensor SensorOf(int kind) {
    return FactsOf(kind).sensor;
}
// The LED bank of a light source; all zero for every other kind.
constexpr LedBlock LedBlockOf(int kind) {
    return FactsOf(kind).led;
}

// Every kind code (1..255) for which `Pred` holds, in increasing order, as a fixed array.
template <bool (*Pred)(int)>
constexpr auto KindsWhere() {
    constexpr int n = [] {
        int count = 0;
        for (int k = 1; k <= kMaxKind; ++k) {
            count += Pred(k) ? 1 : 0;
        }
        return count;
    }();
    std::array<int, n> kinds{};
    std::size_t at = 0;
    for (int k = 1; k <= kMaxKind; ++k) {
        if (Pred(k)) {
            kinds[at++] = k;
        }
    }
    return kinds;
}

namespace detail {
constexpr bool known(int kind) {
    return FamilyOf(kind) != Family::None;
}
}  // namespace detail

inline constexpr auto kHeadKinds = KindsWhere<IsHead>();
inline constexpr auto kLedSourceKinds = KindsWhere<IsLedSource>();
inline constexpr auto kThermometerKinds = KindsWhere<IsThermometer>();
// Every code a device of the family answers.
inline constexpr auto kKnownKinds = KindsWhere<detail::known>();

}  // namespace korvex::family
