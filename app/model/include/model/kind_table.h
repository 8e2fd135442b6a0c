// What the program makes of a device's kind code: model name, display range, default
// calibration and the few behaviours that differ between head kinds.
#pragma once

#include <optional>
#include <string_view>

namespace korvex::model {

// Inclusive integer wavelength range in nm that a head's spectra cover.
struct DisplayRange {
    int min = 340;
    int max = 850;
    // Grid points from min to max inclusive.
    constexpr int count() const { return max - min + 1; }
};

// Which reference sensitivity curve a head's sensor follows.
enum class SensitivityCurve { None, C12666MA, C12880MA };

// Everything the program does differently for one kind code, in one row: the family's facts
// as the program reads them. A slot's row is picked once, when the slot is detected, and the
// steps ask the row, not the kind code.
struct Capabilities {
    bool head = false;           // taken up as a spectrometer head
    bool ledSource = false;      // taken up as the LED light source (16 LEDs)
    bool ledNames = false;       // an LED source that stores its LED names
    bool onboardTables = false;  // a head with its own wavelength table, dark offsets and
                                 // factors, sending real-valued frames
    bool showsTemperature = false;
    int filledPixels = 0;                 // heads: pixel slots the library fills
    std::optional<DisplayRange> range;    // heads: the range shown; else keep the current
    std::optional<int> defaultSensorRow;  // built-in row standing in for a calibration
    SensitivityCurve sensitivity = SensitivityCurve::None;  // drawn beside the spectrum
    SensitivityCurve correction = SensitivityCurve::None;   // divided by when correction is on
    std::string_view modelName;
};

// The row of `kind`; an all-false row for every code the program does not take up.
const Capabilities& CapabilitiesOf(int kind);

// Name shown for a kind code (34 entries, 0..33); empty for kinds without a name or out of range.
std::string_view ModelName(int kind);

// Kinds the program takes up as spectrometer heads: 1, 2, 3, 4, 28, 30, 33.
bool IsHead(int kind);

// Kinds the program takes up as LED light sources: 13 and 29.
bool IsLedSource(int kind);

// LED sources whose LED names can be read and written (kind 29).
bool StoresLedNames(int kind);

// Heads whose temperature the program shows (kinds 28 and 30, version "1.1" only).
bool ShowsTemperature(int kind);

// Heads that keep their own wavelength table, dark offsets and factors and send real-valued
// frames (kind 33).
bool HasOnboardTables(int kind);

// Pixel slots the library fills in a head's frame: 256 for kinds 1, 2, 3 and 30, else 288.
int FilledPixels(int kind);

// Display range of a head kind; nullopt for kinds that keep whatever range is current.
std::optional<DisplayRange> DisplayRangeOf(int kind);

// Row of the built-in sensor table whose coefficients stand in for an absent calibration;
// nullopt for kinds without a default (kind 33 and every non-head kind).
std::optional<int> DefaultSensorRow(int kind);

// The curve drawn beside a head's spectrum (kinds 1 and 30, 4 and 28).
SensitivityCurve SensitivityCurveOf(int kind);

// The curve a head's spectra are divided by when correction is on. Only kinds 1 and 4: spectra
// of the other heads stay as measured, so that their files compare with earlier recordings.
SensitivityCurve CorrectionCurve(int kind);

}  // namespace korvex::model
