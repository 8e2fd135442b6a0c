// A head's calibration: the serial and polynomial record in its memory, the per-pixel
// wavelengths derived from them, and the steps detection runs to establish both.
//
// The functions work on one device's entries of the caller's state (the session keeps ten of
// each), so the model holds no per-device state of its own. All of them are pure: the reads and
// writes of a head's memory live with the device access.
#pragma once

#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "model/model_types.h"

namespace korvex::model {

// Longest serial the head's 16-byte serial field holds before its terminating NUL.
inline constexpr int kMaxSerialLength = 15;
// Serials longer than this are cut when read; a calibrated head's serial has 8 characters.
inline constexpr int kSerialReadLimit = 9;
inline constexpr int kCalibratedSerialLength = 8;

// Wavelength of pixel number x (1-based) under the polynomial, in double precision.
double PixelWavelength(const Coefficients& coef, int pixelNumber);

// Evaluates the polynomial for pixel numbers 1..288 into slots 0..287, rounded to float.
void ComputeWavelengths(const Coefficients& coef, std::span<float, kPixelSlots> wavelength);

// True when the first `pixels` slots hold finite wavelengths that strictly rise: what any
// sensor's table looks like, and what random or half-read coefficients almost never give.
bool WavelengthsRise(std::span<const float, kPixelSlots> wavelength, int pixels);

// The 48-byte record as six little-endian doubles, A0 first, and back.
void EncodeCalibrationRecord(const Coefficients& coef,
                             std::span<unsigned char, kCalibrationRecordBytes> record);
Coefficients DecodeCalibrationRecord(
    std::span<const unsigned char, kCalibrationRecordBytes> record);

// An erased record reads 0xFF; only its first byte decides, the rest is taken as it is.
bool CalibrationRecordPresent(std::span<const unsigned char, kCalibrationRecordBytes> record);

// Where the coefficients of a head came from; the document is titled after the head only
// when its own record was used.
enum class CalibrationSource { HeadRecord, KindDefault, Unchanged };

// Document title for a head: the serial followed by the local time "_%Y%m%d_%H%M%S"; the suffix
// is empty when the time cannot be converted.
std::string MakeDocumentTitle(std::string_view serial, std::time_t when);

}  // namespace korvex::model
