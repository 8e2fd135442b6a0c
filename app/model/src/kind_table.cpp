#include "model/kind_table.h"

#include <array>

#include "korvex/family.h"

namespace korvex::model {
namespace {

constexpr std::array<std::string_view, 34> kModelNames = [] {
    std::array<std::string_view, 34> names{};
    names[1] = "C12666MA";
    names[2] = "C10988MA";
    names[3] = "C11708MA";
    names[4] = "C12880MA";
    names[5] = "C12666MAU";
    names[6] = "C10988MAU";
    names[7] = "C11708MAU";
    names[8] = "C12880MAU";
    names[28] = "C12880MA";
    names[30] = "C12666MA";
    names[33] = "C12880MA";
    return names;
}();

// Rows of the built-in sensor table that hold each model's default calibration.
constexpr int kRowC11708 = 0;   // 911U0064
constexpr int kRowC10988 = 2;   // B12W0131
constexpr int kRowC12666 = 14;  // 13L00020
constexpr int kRowC12880 = 27;  // 14J00004

using family::Sensor;

// What the sensor of a head decides: its range, its default row and its curve.
struct SensorRow {
    DisplayRange range;
    int defaultRow;
    SensitivityCurve curve;
};

constexpr SensorRow SensorRowOf(Sensor sensor) {
    switch (sensor) {
        case Sensor::C12666MA:
            return {{340, 780}, kRowC12666, SensitivityCurve::C12666MA};
        case Sensor::C10988MA:
            return {{340, 750}, kRowC10988, SensitivityCurve::None};
        case Sensor::C11708MA:
            return {{640, 1050}, kRowC11708, SensitivityCurve::None};
        case Sensor::C12880MA:
        case Sensor::None:
            break;
    }
    return {{340, 850}, kRowC12880, SensitivityCurve::C12880MA};
}

constexpr Capabilities MakeCapabilities(int kind) {
    const family::KindFacts f = family::FactsOf(kind);
    Capabilities c;
    c.modelName = kind >= 0 && kind < static_cast<int>(kModelNames.size())
                      ? kModelNames[static_cast<std::size_t>(kind)]
                      : std::string_view{};
    // The program's controls and documents hold 16 levels and a 16-bit switch mask, so it
    // takes up the 16-LED sources only.
    c.ledSource = f.family == family::Family::LedSource && f.led.leds == 16;
    c.ledNames = f.led.nameBytes > 0;
    if (f.family != family::Family::Head) {
        return c;
    }
    const SensorRow sensor = SensorRowOf(f.sensor);
    c.head = true;
    c.onboardTables = f.realData;
    // A head with on-board tables reports its temperature differently; the program shows the
    // thermometers of the plain heads only.
    c.showsTemperature = f.thermometer && !f.realData;
    c.filledPixels =
        f.pixels == family::kShortSensorPixels ? family::kShortSensorPixels : family::kPixelSlots;
    c.range = sensor.range;
    // A head with on-board tables carries its own calibration; no built-in row stands in.
    c.defaultSensorRow = f.realData ? std::nullopt : std::optional<int>(sensor.defaultRow);
    c.sensitivity = f.realData ? SensitivityCurve::None : sensor.curve;
    // Only the first head of each curve is corrected: spectra of the later ones stay as
    // measured, so that their files compare with earlier recordings.
    c.correction = kind == 1 || kind == 4 ? sensor.curve : SensitivityCurve::None;
    return c;
}

constexpr int kTableSize = family::kMaxKind + 1;

// The whole table, one row per one-byte kind code; row 0 (and every unknown code) takes up
// nothing.
const std::array<Capabilities, kTableSize> kCapabilities = [] {
    std::array<Capabilities, kTableSize> rows{};
    for (int k = 0; k < kTableSize; ++k) {
        rows[static_cast<std::size_t>(k)] = MakeCapabilities(k);
    }
    return rows;
}();

const Capabilities kNothing{};

}  // namespace

const Capabilities& CapabilitiesOf(int kind) {
    return kind >= 0 && kind < kTableSize ? kCapabilities[static_cast<std::size_t>(kind)]
                                          : kNothing;
}

std::string_view ModelName(int kind) {
    return CapabilitiesOf(kind).modelName;
}

bool IsHead(int kind) {
    return CapabilitiesOf(kind).head;
}

bool IsLedSource(int kind) {
    return CapabilitiesOf(kind).ledSource;
}

bool StoresLedNames(int kind) {
    return CapabilitiesOf(kind).ledNames;
}

bool ShowsTemperature(int kind) {
    return CapabilitiesOf(kind).showsTemperature;
}

bool HasOnboardTables(int kind) {
    return CapabilitiesOf(kind).onboardTables;
}

int FilledPixels(int kind) {
    const int n = CapabilitiesOf(kind).filledPixels;
    return n == 0 ? family::kPixelSlots : n;
}

std::optional<DisplayRange> DisplayRangeOf(int kind) {
    return CapabilitiesOf(kind).range;
}

std::optional<int> DefaultSensorRow(int kind) {
    return CapabilitiesOf(kind).defaultSensorRow;
}

SensitivityCurve SensitivityCurveOf(int kind) {
    return CapabilitiesOf(kind).sensitivity;
}

SensitivityCurve CorrectionCurve(int kind) {
    return CapabilitiesOf(kind).correction;
}

}  // namespace korvex::model
