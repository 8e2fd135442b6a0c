/*
 * Supplies the sensor sensitivity, pixel weight and colour tables, and derives a weight for each
 * pixel from its wavelength. The curves are stored as a few knots; at compile time CurveThrough
 * gets slopes from MonotoneSlopes and evaluates MonotoneAt once per row label. The accessors hand
 * out views of these constants or single rows by index, where an index counts rows and is not a
 * wavelength. ComputePixelWeight is the one step that works on caller data, interpolating the
 * weight table and scaling the result to a maximum of 1.
 */
#include "model/reference_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace korvex::model {
namespace {

struct Knot {
    double x;
    double y;
};

// Needed because the standard library's floating-point absolute value is not guaranteed to work in
// constant expressions before C++23.
constexpr double absolute(double v) {
    return v < 0 ? -v : v;
}

// Slopes of a monotone cubic (Fritsch-Carlson) through the knots: zero at every local extremum
// and limited elsewhere, so the curve never overshoots the rows it passes through.
template <std::size_t N>
constexpr std::array<double, N> MonotoneSlopes(const std::array<Knot, N>& k) {
    // The end slopes draw on two neighbouring intervals, so three knots are the minimum. Their x
    // values must rise strictly, as each interval width is a divisor below.
    static_assert(N >= 3);
    std::array<double, N - 1> h{};
    std::array<double, N - 1> d{};
    for (std::size_t i = 0; i + 1 < N; ++i) {
        h[i] = k[i + 1].x - k[i].x;
        d[i] = (k[i + 1].y - k[i].y) / h[i];
    }
    std::array<double, N> m{};
    for (std::size_t i = 1; i + 1 < N; ++i) {
        // A change of direction or a flat interval gets slope 0, which makes the knot itself the
        // extremum: the C12666MA curve tops out at exactly 99.99 at 488 nm. It also keeps zero
        // slopes out of the divisions in the other branch.
        if (d[i - 1] * d[i] <= 0) {
            m[i] = 0;
        } else {
            const double w1 = 2 * h[i] + h[i - 1];
            const double w2 = h[i] + 2 * h[i - 1];
            // This weighted harmonic mean leans towards the gentler side. For equal spacing and
            // interval slopes 1 and 3 it gives 1.5, where a plain mean would give 2.
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
        }
    }
    // One-sided estimate for an outer knot from the two nearest intervals. It becomes 0 if it
    // points against the outer interval, and is held to three times that interval's slope if the
    // next one turns the other way: widths 1 and 1 with slopes 1 and -5 give 4, limited to 3.
    const auto end = [](double h0, double h1, double d0, double d1) {
        const double v = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (v * d0 <= 0) {
            return 0.0;
        }
        if (d0 * d1 < 0 && absolute(v) > 3 * absolute(d0)) {
            return 3 * d0;
        }
        return v;
    };
    m[0] = end(h[0], h[1], d[0], d[1]);
    // The arguments run from the outer interval inwards, mirroring the call for the first knot.
    m[N - 1] = end(h[N - 2], h[N - 3], d[N - 2], d[N - 3]);
    return m;
}

template <std::size_t N>
constexpr double MonotoneAt(const std::array<Knot, N>& k, const std::array<double, N>& m,
                            double t) {
    std::size_t i = 0;
    // The bound on i keeps the last interval for any t beyond it, so i + 1 stays a valid knot. A t
    // equal to an inner knot is handled by the interval to its left, with s = 1.
    while (i + 2 < N && t > k[i + 1].x) {
        ++i;
    }
    const double h = k[i + 1].x - k[i].x;
    const double s = (t - k[i].x) / h;
    // Cubic Hermite weights. At s = 0 only h00 is 1 and at s = 1 only h01 is, so knots are
    // reproduced; the slopes are per nanometre and need the factor h because s runs from 0 to 1.
    const double h00 = (1 + 2 * s) * (1 - s) * (1 - s);
    const double h10 = s * (1 - s) * (1 - s);
    const double h01 = s * s * (3 - 2 * s);
    const double h11 = s * s * (s - 1);
    return h00 * k[i].y + h10 * h * m[i] + h01 * k[i + 1].y + h11 * h * m[i + 1];
}

// One row per wavelength in `labels`, each passing exactly through the knot of its wavelength.
template <std::size_t Rows, std::size_t N>
constexpr std::array<CurveRow, Rows> CurveThrough(const std::array<Knot, N>& knots,
                                                  const std::array<double, Rows>& labels) {
    const auto m = MonotoneSlopes(knots);
    std::array<CurveRow, Rows> rows{};
    for (std::size_t r = 0; r < Rows; ++r) {
        rows[r] = {labels[r], MonotoneAt(knots, m, labels[r])};
    }
    return rows;
}

template <std::size_t Rows>
constexpr std::array<double, Rows> OneNanometreLabels(double first) {
    std::array<double, Rows> labels{};
    for (std::size_t r = 0; r < Rows; ++r) {
        labels[r] = first + static_cast<double>(r);
    }
    return labels;
}

// Moving one knot changes rows up to two intervals away on either side, because each slope depends
// on the neighbouring intervals.
constexpr std::array<Knot, 17> kC12666maKnots{{
    {340, 40.01},
    {360, 48.88},
    {380, 61.31},
    {400, 74.18},
    {420, 81.64},
    {440, 86.36},
    {460, 92.48},
    {480, 98.97},
    {488, 99.99},
    {500, 98.92},
    {540, 82.07},
    {580, 78.33},
    {620, 70.96},
    {660, 62.95},
    {700, 56.67},
    {740, 45.71},
    {780, 35.8},
}};

constexpr std::array<Knot, 15> kC12880maKnots{{
    {340, 54.63},
    {360, 69.3},
    {390, 91.2},
    {440, 93.56},
    {490, 99.36},
    {494, 99.41},
    {540, 80.54},
    {590, 78.34},
    {640, 68.21},
    {690, 51.67},
    {740, 34.73},
    {790, 21.73},
    {840, 11.65},
    {849, 10.16},
    {851, 9.5},
}};

// The C12880MA curve skips 850 nm: its last row is labelled 851.
constexpr std::array<double, kC12880maRows> kC12880maLabels = [] {
    auto labels = OneNanometreLabels<kC12880maRows>(340);
    // The label is replaced before the curve is evaluated, so this row carries the value of the
    // 851 nm knot, 9.5.
    labels[kC12880maRows - 1] = 851;
    return labels;
}();

// The reference weight dips just after 350 nm, peaks just before 850 nm and wobbles slightly
// between 600 and 690 nm; these rows carry those features and the curve runs through them.
constexpr std::array<Knot, 35> kWeightKnots{{
    {350, 5.7e-05},     {357, 4.64e-05},    {400, 0.000186088}, {450, 0.000486997},
    {500, 0.000959991}, {550, 0.001589735}, {600, 0.002338452}, {602, 0.002327053},
    {606, 0.002471309}, {610, 0.002448458}, {614, 0.002593613}, {618, 0.002570652},
    {622, 0.0027163},   {626, 0.002693293}, {630, 0.002839029}, {634, 0.00281604},
    {638, 0.002961457}, {642, 0.002938551}, {646, 0.003083244}, {650, 0.003102136},
    {654, 0.00320444},  {658, 0.003181701}, {662, 0.003325735}, {666, 0.003303011},
    {670, 0.003446778}, {674, 0.003424123}, {678, 0.003567283}, {682, 0.003544751},
    {686, 0.00368696},  {690, 0.003664605}, {700, 0.003853217}, {750, 0.004569184},
    {800, 0.005168002}, {846, 0.005676},    {850, 0.005672839},
}};

// These constants live as long as the program, so the spans returned by the accessors stay valid.
constexpr auto kC12666ma = CurveThrough(kC12666maKnots, OneNanometreLabels<kC12666maRows>(340));
constexpr auto kC12880ma = CurveThrough(kC12880maKnots, kC12880maLabels);
constexpr auto kWeight = CurveThrough(kWeightKnots, OneNanometreLabels<kWeightRows>(350));

// Rows from 380 to 770 nm; the rest of the 340..1050 nm table is black.
constexpr std::array<ColourRow, 40> kVisibleColours{{
    {380, 0.06076, 0.0, 0.11058}, {390, 0.087, 0.0, 0.1679},    {400, 0.13772, 0.0, 0.26354},
    {410, 0.20707, 0.0, 0.39852}, {420, 0.31129, 0.0, 0.60684}, {430, 0.3993, 0.0, 0.80505},
    {440, 0.40542, 0.0, 0.87684}, {450, 0.34444, 0.0, 0.8808},  {460, 0.11139, 0.0, 0.86037},
    {470, 0.0, 0.15233, 0.77928}, {480, 0.0, 0.3855, 0.65217},  {490, 0.0, 0.49412, 0.51919},
    {500, 0.0, 0.59271, 0.40008}, {510, 0.0, 0.69549, 0.25749}, {520, 0.0, 0.77773, 0.0},
    {530, 0.0, 0.81692, 0.0},     {540, 0.0, 0.82625, 0.0},     {550, 0.0, 0.81204, 0.0},
    {560, 0.47369, 0.77626, 0.0}, {570, 0.70174, 0.71523, 0.0}, {580, 0.84922, 0.62468, 0.0},
    {590, 0.94726, 0.49713, 0.0}, {600, 0.99803, 0.31072, 0.0}, {610, 1.0, 0.0, 0.0},
    {620, 0.9552, 0.0, 0.0},      {630, 0.8662, 0.0, 0.0},      {640, 0.7617, 0.0, 0.0},
    {650, 0.64495, 0.0, 0.0},     {660, 0.52857, 0.0, 0.0},     {670, 0.41817, 0.0, 0.0},
    {680, 0.33202, 0.0, 0.0},     {690, 0.25409, 0.0, 0.0},     {700, 0.19695, 0.0, 0.0},
    {710, 0.15326, 0.0, 0.0},     {720, 0.11902, 0.0, 0.0},     {730, 0.09063, 0.0, 0.0},
    {740, 0.06898, 0.0, 0.0},     {750, 0.0515, 0.0, 0.0},      {760, 0.04264, 0.0, 0.0},
    {770, 0.03666, 0.0, 0.00794},
}};

constexpr std::array<ColourRow, kColourRows> kColours = [] {
    std::array<ColourRow, kColourRows> rows{};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        rows[r] = {340.0 + 10.0 * static_cast<double>(r), 0.0, 0.0, 0.0};
    }
    constexpr std::size_t kFirstVisible = 4;  // 380 nm
    // Black rows are already in place; the 40 visible ones overwrite indices 4 to 43, which are
    // 380 to 770 nm.
    for (std::size_t r = 0; r < kVisibleColours.size(); ++r) {
        rows[kFirstVisible + r] = kVisibleColours[r];
    }
    return rows;
}();

constexpr double kWeightFirstNm = 350.0;

std::uint8_t ColourByte(double fraction) {
    // The fraction is cut, not rounded: 1.0 gives 255 and 0.5 gives 127. Fractions must stay
    // within 0 to 1, since the mask would wrap a larger result.
    return static_cast<std::uint8_t>(static_cast<int>(fraction * 255.0) & 0xFF);
}

}  // namespace

std::span<const CurveRow, kC12666maRows> C12666maSensitivity() {
    return kC12666ma;
}
std::span<const CurveRow, kC12880maRows> C12880maSensitivity() {
    return kC12880ma;
}

std::span<const CurveRow> SensitivityRows(SensitivityCurve curve) {
    switch (curve) {
        case SensitivityCurve::C12666MA:
            return kC12666ma;
        case SensitivityCurve::C12880MA:
            return kC12880ma;
        // None yields an empty span, so SensitivityPercent finds no row for it.
        case SensitivityCurve::None:
            break;
    }
    return {};
}

std::optional<double> SensitivityPercent(SensitivityCurve curve, int row) {
    const auto rows = SensitivityRows(curve);
    // The sign is tested before the cast, which would turn -1 into a huge index. Row 0 is 340 nm,
    // so row 20 of the C12666MA curve is 360 nm and gives 48.88.
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) {
        return std::nullopt;
    }
    return rows[static_cast<std::size_t>(row)].value;
}

std::span<const ColourRow, kColourRows> ColourTable() {
    return kColours;
}

std::optional<Rgb> ColourOfRow(int row) {
    if (row < 0 || row >= kColourRows) {
        return std::nullopt;
    }
    // Row 27 is 610 nm and gives 255, 0, 0. Rows outside the visible part return black, not
    // nullopt.
    const ColourRow& c = kColours[static_cast<std::size_t>(row)];
    return Rgb{ColourByte(c.red), ColourByte(c.green), ColourByte(c.blue)};
}

std::span<const CurveRow, kWeightRows> WeightTable() {
    return kWeight;
}

void ComputePixelWeight(std::span<const float, kPixelSlots> wavelength,
                        std::span<float, kPixelSlots> weight) {
    for (std::size_t p = 0; p < weight.size(); ++p) {
        const double w = wavelength[p];
        // j is the smallest of 1..500 with 350 + j > w; none at or above 850 nm, nor for NaN.
        if (!(w < kWeightFirstNm + (kWeightRows - 1))) {
            weight[p] = 0.0f;
            continue;
        }
        const double offset = w - kWeightFirstNm;
        // Wavelengths below 350 nm also take j = 1, extending the line through the first two rows.
        // For 400.5 nm the offset is 50.5 and j is 51, so the result lies halfway between the rows
        // for 400 and 401 nm.
        const std::size_t j = offset < 1.0 ? 1 : static_cast<std::size_t>(std::floor(offset)) + 1;
        const double v0 = kWeight[j - 1].value;
        const double v1 = kWeight[j].value;
        weight[p] = static_cast<float>(v0 + (w - (kWeightFirstNm - 1.0 + static_cast<double>(j))) *
                                                (v1 - v0));
    }
    float largest = 0.0f;
    for (const float v : weight) {
        if (v > largest) {
            largest = v;
        }
    }
    // Without a positive weight there is nothing to scale by, and dividing would give NaN, so the
    // whole output is set to zero.
    if (largest == 0.0f) {
        std::fill(weight.begin(), weight.end(), 0.0f);
        return;
    }
    for (float& v : weight) {
        v = v / largest;
    }
}

}  // namespace korvex::model
