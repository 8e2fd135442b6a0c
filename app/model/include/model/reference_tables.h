// Constant tables indexed by wavelength: the two sensitivity curves, the colour of each
// wavelength for the graph's colour bar, and the reference weight from which a kind-33 head's
// pixel weights are made.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "model/kind_table.h"
#include "model/model_types.h"

namespace korvex::model {

inline constexpr int kC12666maRows = 441;  // 340..780 nm
inline constexpr int kC12880maRows = 511;  // 340..849 nm, then 851 nm (no row for 850)
inline constexpr int kColourRows = 72;     // 340..1050 nm in 10-nm steps
inline constexpr int kWeightRows = 501;    // 350..850 nm

struct CurveRow {
    double wavelength;  // nm
    double value;       // percent for sensitivity curves, a relative weight for the weight table
};

struct ColourRow {
    double wavelength;        // nm
    double red, green, blue;  // fractions 0..1
};

struct Rgb {
    std::uint8_t red, green, blue;
};

std::span<const CurveRow, kC12666maRows> C12666maSensitivity();
std::span<const CurveRow, kC12880maRows> C12880maSensitivity();
// The rows of a curve; empty for SensitivityCurve::None.
std::span<const CurveRow> SensitivityRows(SensitivityCurve curve);

// Sensitivity in percent of row `row`. Curves are read by row, not by wavelength: grid point k
// of a 340-nm grid uses row k, so 850 nm takes the C12880MA row labelled 851. nullopt when the
// curve has no such row.
std::optional<double> SensitivityPercent(SensitivityCurve curve, int row);

std::span<const ColourRow, kColourRows> ColourTable();
// Colour of a row: each fraction times 255, truncated, low 8 bits kept. nullopt outside the table.
std::optional<Rgb> ColourOfRow(int row);

std::span<const CurveRow, kWeightRows> WeightTable();

// Weight of each pixel from its wavelength, scaled so the largest is 1. Wavelengths at or above
// 850 nm (and NaN) weigh 0; below 350 nm the first segment is extended. When no weight is
// positive there is nothing to scale by, and every weight is set to 0.
void ComputePixelWeight(std::span<const float, kPixelSlots> wavelength,
                        std::span<float, kPixelSlots> weight);

}  // namespace korvex::model
