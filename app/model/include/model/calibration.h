// A head's calibration: the serial and polynomial record in its memory, the per-pixel
// wavelengths derived from them, and the steps detection runs to establish both.
//
// The functions work on one device's entries of the caller's state (the session keeps ten of
// each), so the model holds no per-device state of its own. Functions that take a device
// index talk to the head through the library; the rest are pure.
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
// No check that the result rises: a bad record shows up as a bad table, not as an error.
void ComputeWavelengths(const Coefficients& coef, std::span<float, kPixelSlots> wavelength);

// The head's serial: the text before the first NUL of the 64 bytes at memory address 0, cut to
// its first 9 characters. A head that does not answer reads as an empty serial.
std::string ReadSerial(int device);

// Writes `serial` and its terminating NUL to memory address 0. A serial longer than 15
// characters would overwrite the calibration record, so it is refused and nothing is sent.
// Returns the library's acknowledgement count, 0 when refused.
int WriteSerial(int device, std::string_view serial);

// The 48-byte record as six little-endian doubles, A0 first, and back.
void EncodeCalibrationRecord(const Coefficients& coef,
                             std::span<unsigned char, kCalibrationRecordBytes> record);
Coefficients DecodeCalibrationRecord(
    std::span<const unsigned char, kCalibrationRecordBytes> record);

// An erased record reads 0xFF; only its first byte decides, the rest is taken as it is.
bool CalibrationRecordPresent(std::span<const unsigned char, kCalibrationRecordBytes> record);

// Reads the record into `coef` and says whether it is present. Bytes the head does not send
// keep the encoding of `coef`'s previous values, so a silent head changes nothing.
bool ReadCalibrationRecord(int device, Coefficients& coef);

// Writes `coef` as the head's record. Returns the library's acknowledgement count.
int WriteCalibrationRecord(int device, const Coefficients& coef);

// Where the coefficients of a head came from; the document is titled after the head only
// when its own record was used.
enum class CalibrationSource { HeadRecord, KindDefault, Unchanged };

// The steps run at detection for a head of `kind` at `device`: reads the serial, then the
// record when the serial has 8 characters; takes the kind's default row when the record is
// absent or not read; fills the wavelengths from the polynomial, or for a head with on-board
// tables from its own wavelength table.
CalibrationSource EstablishCalibration(int device, int kind, std::string& serial,
                                       Coefficients& coef,
                                       std::span<float, kPixelSlots> wavelength);

// Document title for a head: the serial followed by the local time "_%Y%m%d_%H%M%S"; the suffix
// is empty when the time cannot be converted.
std::string MakeDocumentTitle(std::string_view serial, std::time_t when);

}  // namespace korvex::model
