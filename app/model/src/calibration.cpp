/*
 * Turns six polynomial coefficients into a per-pixel wavelength table, tests whether such a table
 * is plausible, and converts the coefficients to and from their byte record. The two record
 * functions are exact inverses, bit for bit. The title builder stands apart and uses none of this
 * data.
 */
#include "model/calibration.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

#include "korvex/local_time.h"
#include "model/kind_table.h"
#include "model/sensor_table.h"

namespace korvex::model {
namespace {}  // namespace

double PixelWavelength(const Coefficients& coef, int pixelNumber) {
    const double x = pixelNumber;
    return coef[0] + coef[1] * x + coef[2] * x * x + coef[3] * x * x * x + coef[4] * x * x * x * x +
           coef[5] * x * x * x * x * x;
}

void ComputeWavelengths(const Coefficients& coef, std::span<float, kPixelSlots> wavelength) {
    for (int p = 0; p < kPixelSlots; ++p) {
        // The sum stays in double until this cast; slot 0 takes pixel 1, slot 287 pixel 288.
        wavelength[static_cast<std::size_t>(p)] = static_cast<float>(PixelWavelength(coef, p + 1));
    }
}

bool WavelengthsRise(std::span<const float, kPixelSlots> wavelength, int pixels) {
    // Clamping keeps first() within the span; with 0 or 1 slots no pair exists, so finite input
    // passes.
    const auto used =
        wavelength.first(static_cast<std::size_t>(std::clamp(pixels, 0, kPixelSlots)));
    // Finiteness needs its own test because NaN compares false and would slip past the pair
    // search. Equal neighbours fail too.
    return std::all_of(used.begin(), used.end(), [](float w) { return std::isfinite(w); }) &&
           std::adjacent_find(used.begin(), used.end(), std::greater_equal<float>()) == used.end();
}

void EncodeCalibrationRecord(const Coefficients& coef,
                             std::span<unsigned char, kCalibrationRecordBytes> record) {
    for (std::size_t i = 0; i < coef.size(); ++i) {
        const auto bits = std::bit_cast<std::uint64_t>(coef[i]);
        for (std::size_t b = 0; b < 8; ++b) {
            // Shifting fixes the byte order on any host: 1.0 (0x3FF0000000000000) puts 0xF0 in
            // byte 6 and 0x3F in byte 7.
            record[i * 8 + b] = static_cast<unsigned char>((bits >> (8 * b)) & 0xFF);
        }
    }
}

Coefficients DecodeCalibrationRecord(
    std::span<const unsigned char, kCalibrationRecordBytes> record) {
    Coefficients coef{};
    for (std::size_t i = 0; i < coef.size(); ++i) {
        std::uint64_t bits = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            // Widen before shifting: a promoted int cannot be shifted by 32 or more.
            bits |= static_cast<std::uint64_t>(record[i * 8 + b]) << (8 * b);
        }
        coef[i] = std::bit_cast<double>(bits);
    }
    return coef;
}

bool CalibrationRecordPresent(std::span<const unsigned char, kCalibrationRecordBytes> record) {
    return record[0] != 0xFF;
}

std::string MakeDocumentTitle(std::string_view serial, std::time_t when) {
    std::string title(serial);
    std::tm local{};
    if (!ToLocalTime(static_cast<std::int64_t>(when), local)) {
        return title;
    }
    std::array<char, 32> suffix{};
    // The suffix takes 16 characters for a four-digit year; strftime returns 0 if it does not fit,
    // leaving the serial alone.
    const std::size_t n = std::strftime(suffix.data(), suffix.size(), "_%Y%m%d_%H%M%S", &local);
    title.append(suffix.data(), n);
    return title;
}

}  // namespace korvex::model
