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

}  // namespace

std::string_view modelName(int kind) {
    if (kind < 0 || kind >= static_cast<int>(kModelNames.size())) {
        return {};
    }
    return kModelNames[static_cast<std::size_t>(kind)];
}

bool isHead(int kind) {
    return family::isHead(kind);
}

// The program's controls and documents hold 16 levels and a 16-bit switch mask, so it takes up
// the 16-LED sources only.
bool isLedSource(int kind) {
    return family::isLedSource(kind) && family::ledBlock(kind).leds == 16;
}

bool storesLedNames(int kind) {
    return family::ledBlock(kind).nameBytes > 0;
}

bool showsTemperature(int kind) {
    return kind == 28 || kind == 30;
}

bool hasOnboardTables(int kind) {
    return family::isRealDataHead(kind);
}

int filledPixels(int kind) {
    return family::headPixels(kind) == family::kShortSensorPixels ? family::kShortSensorPixels
                                                                  : family::kPixelSlots;
}

std::optional<DisplayRange> displayRange(int kind) {
    switch (kind) {
        case 1:
        case 30:
            return DisplayRange{340, 780};
        case 2:
            return DisplayRange{340, 750};
        case 3:
            return DisplayRange{640, 1050};
        case 4:
        case 28:
        case 33:
            return DisplayRange{340, 850};
        default:
            return std::nullopt;
    }
}

std::optional<int> defaultSensorRow(int kind) {
    switch (kind) {
        case 1:
        case 30:
            return kRowC12666;
        case 2:
            return kRowC10988;
        case 3:
            return kRowC11708;
        case 4:
        case 28:
            return kRowC12880;
        default:
            return std::nullopt;
    }
}

SensitivityCurve sensitivityCurve(int kind) {
    switch (kind) {
        case 1:
        case 30:
            return SensitivityCurve::C12666MA;
        case 4:
        case 28:
            return SensitivityCurve::C12880MA;
        default:
            return SensitivityCurve::None;
    }
}

SensitivityCurve correctionCurve(int kind) {
    switch (kind) {
        case 1:
            return SensitivityCurve::C12666MA;
        case 4:
            return SensitivityCurve::C12880MA;
        default:
            return SensitivityCurve::None;
    }
}

}  // namespace korvex::model
