// Sizes and value types shared by every part of the spectral model, so buffers sized by the
// session, the records and the view agree with what the model fills.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "korvex/family.h"

namespace korvex::model {

// Every head is handled as 288 pixel slots; 256-pixel sensors leave the last 32 unfilled.
inline constexpr int kPixelSlots = family::kPixelSlots;
// Device indices 0..9, one per library slot.
inline constexpr int kDeviceSlots = family::kDeviceSlots;
// The widest 1-nm grid (340..850 nm); every spectrum buffer is this long.
inline constexpr int kGridCapacity = family::kGridCapacity;
// A0..A5 of the pixel-to-wavelength polynomial.
inline constexpr int kCoefficientCount = family::kCoefficientCount;
// Bytes of the calibration record in head memory (six little-endian doubles).
inline constexpr int kCalibrationRecordBytes = family::kCalibrationRecordBytes;

// What an acquisition accepts: an exposure in whole microseconds up to the longest the program
// sets, and a number of frames averaged per tick. The window's boxes and lvtool refuse the rest.
inline constexpr int kMinExposureUs = 0;
inline constexpr int kMaxExposureUs = family::kMaxExposureUs;
inline constexpr int kMinAverageCount = 1;
inline constexpr int kMaxAverageCount = 10000;

using Coefficients = std::array<double, kCoefficientCount>;
using WavelengthTable = std::array<float, kPixelSlots>;  // nm per pixel slot
using RawFrame = std::array<std::int16_t, kPixelSlots>;  // counts as the head sends them
using AveragedFrame = std::array<float, kPixelSlots>;    // averaged or real-valued counts
using PixelWeights = std::array<float, kPixelSlots>;

// Floating point to int truncates toward zero; NaN gives 0 and values beyond int saturate, so
// a device's or a file's value can never make the conversion undefined.
inline int TruncateToInt(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v);
}

}  // namespace korvex::model
