// Sizes and value types shared by every part of the spectral model, so buffers sized by the
// session, the records and the view agree with what the model fills.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace korvex::model {

// Every head is handled as 288 pixel slots; 256-pixel sensors leave the last 32 unfilled.
inline constexpr int kPixelSlots = 288;
// Device indices 0..9, one per library slot.
inline constexpr int kDeviceSlots = 10;
// The widest 1-nm grid (340..850 nm); every spectrum buffer is this long.
inline constexpr int kGridCapacity = 511;
// A0..A5 of the pixel-to-wavelength polynomial.
inline constexpr int kCoefficientCount = 6;
// Bytes of the calibration record in head memory (six little-endian doubles).
inline constexpr int kCalibrationRecordBytes = 48;

using Coefficients = std::array<double, kCoefficientCount>;
using WavelengthTable = std::array<float, kPixelSlots>;  // nm per pixel slot
using RawFrame = std::array<std::int16_t, kPixelSlots>;  // counts as the head sends them
using AveragedFrame = std::array<float, kPixelSlots>;    // averaged or real-valued counts
using PixelWeights = std::array<float, kPixelSlots>;

}  // namespace korvex::model
