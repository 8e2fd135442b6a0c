// The physics a virtual head needs: its sensor model's response, its factory calibration, the
// steady lamp of the bench and the emission bands of the LEDs.
#pragma once

#include <array>
#include <string_view>

#include "korvex/family.h"

namespace korvex::sim {

using SensorModel = family::Sensor;

// A head's factory calibration: its serial and the six polynomial coefficients A0..A5 that put
// pixel number x (from 1) at A0 + A1 x + ... + A5 x^5 nm.
struct CalibrationRow {
    std::string_view serial;
    std::array<double, 6> coefficients;
};
const CalibrationRow& DefaultCalibration(SensorModel model);

double WavelengthOfPixel(const std::array<double, 6>& coefficients, int pixelNumber);

// Relative sensitivity of the sensor model at a wavelength, 0 to 1 (smooth, peak near 1).
double sensitivity(SensorModel model, double nm);

// Spectral power of the bench's steady broadband lamp, in the head's light units.
double LampEmission(double nm);

// Spectral power of LED number `led` (from 0) at full level (127); sources with more LEDs than
// nominal wavelengths repeat them.
double LedEmission(int led, double nm);

// Nominal wavelength of an LED, 0 for the white one.
int LedNominal(int led);

}  // namespace korvex::sim
