/*
 * Guards the built-in tables for sensitivity, colour and weight, and the lookups and per-pixel
 * weights derived from them. Selected rows are pinned to exact values, and the rows between are
 * checked by shape: bands between pinned neighbours, hue order, or the number of falls. Lookups go
 * by row number and not by wavelength, which matters where a row's label and its position
 * disagree. The pixel weight tests then interpolate the weight table at chosen wavelengths and
 * scale the result so that the largest weight is 1.
 */
#include "model/reference_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

namespace korvex::model {
namespace {

// A table row whose value is pinned exactly; lists of these must rise in wavelength, as neighbours
// are used as the ends of a band.
struct Telling {
    double nm;
    double value;
};

// Exact comparison works because the wavelengths looked up are whole numbers. A missing row
// records a failure and returns NaN, which then also fails the caller's equality check.
double valueAt(std::span<const CurveRow> rows, double nm) {
    for (const CurveRow& r : rows) {
        if (r.wavelength == nm) {
            return r.value;
        }
    }
    ADD_FAILURE() << "no row for " << nm;
    return std::numeric_limits<double>::quiet_NaN();
}

// Between two consecutive telling rows the curve stays within their values and moves one way,
// unless one of them is a peak or dip, in which case it still stays inside the band.
void expectShapePreserving(std::span<const CurveRow> rows, const std::vector<Telling>& telling) {
    for (std::size_t t = 0; t + 1 < telling.size(); ++t) {
        const double lo = std::min(telling[t].value, telling[t + 1].value);
        const double hi = std::max(telling[t].value, telling[t + 1].value);
        for (const CurveRow& r : rows) {
            // The ends themselves are left out, as they are checked for equality elsewhere.
            // Between 340 nm at 40.01 and 360 nm at 48.88, for example, rows 341 to 359 must stay
            // within those two values.
            if (r.wavelength > telling[t].nm && r.wavelength < telling[t + 1].nm) {
                EXPECT_GE(r.value, lo) << r.wavelength;
                EXPECT_LE(r.value, hi) << r.wavelength;
            }
        }
    }
}

// The peak at 488 nm has to be listed: a band from 480 to 500 nm would end at 98.97 and reject the
// true maximum of 99.99.
const std::vector<Telling> kC12666Telling = {
    {340, 40.01}, {360, 48.88}, {380, 61.31}, {400, 74.18}, {420, 81.64}, {440, 86.36},
    {460, 92.48}, {480, 98.97}, {488, 99.99}, {500, 98.92}, {540, 82.07}, {580, 78.33},
    {620, 70.96}, {660, 62.95}, {700, 56.67}, {740, 45.71}, {780, 35.8}};
// The steps are uneven so that the peak at 494 nm and the last two rows, 849 and 851 nm, are
// pinned as well.
const std::vector<Telling> kC12880Telling = {{340, 54.63}, {360, 69.3},  {390, 91.2},  {440, 93.56},
                                             {490, 99.36}, {494, 99.41}, {540, 80.54}, {590, 78.34},
                                             {640, 68.21}, {690, 51.67}, {740, 34.73}, {790, 21.73},
                                             {840, 11.65}, {849, 10.16}, {851, 9.5}};

TEST(Sensitivity, TellingRowsAreExactAndTheCurveBetweenIsShapePreserving) {
    for (const auto& [rows, telling] :
         {std::pair{SensitivityRows(SensitivityCurve::C12666MA), kC12666Telling},
          std::pair{SensitivityRows(SensitivityCurve::C12880MA), kC12880Telling}}) {
        for (const Telling& t : telling) {
            EXPECT_EQ(valueAt(rows, t.nm), t.value) << t.nm;
        }
        expectShapePreserving(rows, telling);
    }
}

TEST(Sensitivity, RowsAndPeaks) {
    const auto a = C12666maSensitivity();
    EXPECT_EQ(a.front().wavelength, 340);
    EXPECT_EQ(a.back().wavelength, 780);
    const auto peakA =
        std::max_element(a.begin(), a.end(), [](auto& x, auto& y) { return x.value < y.value; });
    EXPECT_EQ(peakA->wavelength, 488);
    EXPECT_EQ(peakA->value, 99.99);

    const auto b = C12880maSensitivity();
    // Rows 0 to 509 run without a gap from 340 to 849 nm, then the last row jumps to 851, so no
    // row is labelled 850.
    for (std::size_t r = 0; r < 510; ++r) {
        ASSERT_EQ(b[r].wavelength, 340.0 + static_cast<double>(r));
    }
    EXPECT_EQ(b[510].wavelength, 851);
    const auto peakB =
        std::max_element(b.begin(), b.end(), [](auto& x, auto& y) { return x.value < y.value; });
    EXPECT_EQ(peakB->wavelength, 494);
    EXPECT_EQ(peakB->value, 99.41);
}

TEST(Sensitivity, LookedUpByRowSo850nmUsesTheRowLabelled851) {
    // Row 510 is where a grid starting at 340 nm has 850 nm. A search by wavelength would find
    // nothing there.
    EXPECT_EQ(SensitivityPercent(SensitivityCurve::C12880MA, 510), 9.5);
    EXPECT_EQ(SensitivityPercent(SensitivityCurve::C12880MA, 150), 99.36);  // 490 nm
    EXPECT_EQ(SensitivityPercent(SensitivityCurve::C12666MA, 148), 99.99);  // 488 nm
    // The curves have 511 and 441 rows, so these are the first rows past the end; they and
    // negative rows yield no value instead of reading outside the table.
    EXPECT_FALSE(SensitivityPercent(SensitivityCurve::C12880MA, 511).has_value());
    EXPECT_FALSE(SensitivityPercent(SensitivityCurve::C12666MA, 441).has_value());
    EXPECT_FALSE(SensitivityPercent(SensitivityCurve::C12666MA, -1).has_value());
    EXPECT_FALSE(SensitivityPercent(SensitivityCurve::None, 0).has_value());
}

TEST(Colours, TableAndTruncatedBytes) {
    const auto table = ColourTable();
    for (std::size_t r = 0; r < table.size(); ++r) {
        const ColourRow& c = table[r];
        ASSERT_EQ(c.wavelength, 340.0 + 10.0 * static_cast<double>(r));
        // Visible light covers rows 4 to 43, that is 380 to 770 nm. The channels are not negative,
        // so a sum of 0 means black.
        if (c.wavelength < 380 || c.wavelength >= 780) {
            EXPECT_EQ(c.red + c.green + c.blue, 0.0) << c.wavelength;
        }
    }
    EXPECT_EQ(table[4].red, 0.06076);
    EXPECT_EQ(table[4].blue, 0.11058);
    EXPECT_EQ(table[22].red, 0.47369);  // 560 nm
    EXPECT_EQ(table[22].green, 0.77626);
    EXPECT_EQ(table[43].blue, 0.00794);  // 770 nm

    struct Case {
        int row;
        int r, g, b;
    };
    // Bytes are the channel times 255 with the fraction dropped: row 4 has red 0.06076, or 15.49,
    // giving 15, and blue 0.11058, or 28.2, giving 28.
    for (const Case& c : {Case{4, 15, 0, 28}, Case{27, 255, 0, 0}, Case{0, 0, 0, 0},
                          Case{43, 9, 0, 2}, Case{20, 0, 210, 0}}) {
        const auto rgb = ColourOfRow(c.row);
        ASSERT_TRUE(rgb.has_value());
        EXPECT_EQ(rgb->red, c.r) << c.row;
        EXPECT_EQ(rgb->green, c.g) << c.row;
        EXPECT_EQ(rgb->blue, c.b) << c.row;
    }
    EXPECT_FALSE(ColourOfRow(72).has_value());
    EXPECT_FALSE(ColourOfRow(-1).has_value());
}

// Hue in degrees (HSV) of a colour with some light in it; red's tail past 700 nm, which takes a
// touch of blue, counts as just below 0 rather than just below 360.
double Hue(const ColourRow& c) {
    // The largest channel chooses the sector, centred on 0 for red, 120 for green and 240 for
    // blue, and the other two shift the hue by up to 60 degrees. The channels must not all be
    // equal, because the spread between them is the divisor.
    const double top = std::max({c.red, c.green, c.blue});
    const double low = std::min({c.red, c.green, c.blue});
    const double chroma = top - low;
    double h = 0.0;
    if (top == c.red) {
        // With more blue than green this is already negative: red 1, green 0 and blue 0.1 give -6
        // degrees.
        h = 60.0 * (c.green - c.blue) / chroma;
    } else if (top == c.green) {
        h = 120.0 + 60.0 * (c.blue - c.red) / chroma;
    } else {
        h = 240.0 + 60.0 * (c.red - c.green) / chroma;
    }
    return h > 300.0 ? h - 360.0 : h;
}

// The colour bar shows the spectrum: every visible row has light, its hue runs from violet
// through blue, green and yellow to red as the wavelength rises, and a few rows are pinned
// where the bar's look depends on them.
TEST(Colours, VisibleRowsRunFromVioletToRedThroughTheHues) {
    const auto table = ColourTable();
    std::optional<double> previous;
    for (const ColourRow& c : table) {
        if (c.wavelength < 380 || c.wavelength >= 780) {
            continue;
        }
        // Checked before the hue is taken, since a black row would make it divide zero by zero.
        ASSERT_GT(std::max({c.red, c.green, c.blue}), 0.0) << c.wavelength;
        const double h = Hue(c);
        // The first visible row has no predecessor to compare with.
        if (previous) {
            // Falling, but for tabled wiggles of a fraction of a degree in the violet.
            EXPECT_LE(h, *previous + 0.5) << c.wavelength;
        }
        previous = h;
    }
    struct Anchor {
        double nm;
        double hueLow, hueHigh;
    };
    // Valid only for multiples of 10 from 340 nm up: 470 gives row 13.
    const auto row = [&](double nm) { return table[static_cast<std::size_t>((nm - 340) / 10)]; };
    // The order check alone would accept a bar shifted as a whole, so these bounds tie hues to
    // wavelengths, such as pure green near 120 degrees at 530 nm.
    for (const Anchor& a : {Anchor{380, 260, 300}, Anchor{470, 200, 250}, Anchor{530, 110, 130},
                            Anchor{580, 30, 60}, Anchor{620, -1, 1}}) {
        const double h = Hue(row(a.nm));
        EXPECT_GE(h, a.hueLow) << a.nm;
        EXPECT_LE(h, a.hueHigh) << a.nm;
    }
    // Bytes as the bar paints them: full red at 610 nm, (194, 0, 0) at 640 nm.
    for (const auto& [nm, r, g, b] : {std::tuple{610, 255, 0, 0}, std::tuple{640, 194, 0, 0}}) {
        // Whole-number division: 610 nm is row 27 and 640 nm is row 30.
        const auto rgb = ColourOfRow((nm - 340) / 10);
        ASSERT_TRUE(rgb.has_value());
        EXPECT_EQ(rgb->red, r) << nm;
        EXPECT_EQ(rgb->green, g) << nm;
        EXPECT_EQ(rgb->blue, b) << nm;
    }
    // Brightest in the middle of the visible range, fading to either end.
    const auto brightness = [](const ColourRow& c) { return c.red + c.green + c.blue; };
    EXPECT_LT(brightness(row(380)), brightness(row(550)));
    EXPECT_LT(brightness(row(770)), brightness(row(650)));
}

TEST(Weights, TableShape) {
    const auto w = WeightTable();
    const std::vector<Telling> telling = {
        {350, 5.7e-05},     {400, 0.000186088}, {450, 0.000486997}, {500, 0.000959991},
        {550, 0.001589735}, {600, 0.002338452}, {650, 0.003102136}, {700, 0.003853217},
        {750, 0.004569184}, {800, 0.005168002}, {850, 0.005672839}};
    for (const Telling& t : telling) {
        EXPECT_EQ(valueAt(w, t.nm), t.value) << t.nm;
    }
    int falls = 0;
    double lo = w[0].value, hi = w[0].value;
    for (std::size_t r = 0; r < w.size(); ++r) {
        ASSERT_EQ(w[r].wavelength, 350.0 + static_cast<double>(r));
        EXPECT_GT(w[r].value, 0.0);
        lo = std::min(lo, w[r].value);
        hi = std::max(hi, w[r].value);
        // Row 0 has nothing before it, and the test on r keeps the index from wrapping below zero.
        if (r > 0 && w[r].value < w[r - 1].value) {
            ++falls;
        }
    }
    EXPECT_EQ(lo, 0.0000464);
    EXPECT_EQ(hi, 0.005676);
    // The weights rise overall but not steadily. Pinning the number of falls catches a table that
    // was smoothed or sorted, which the pinned rows alone could miss.
    EXPECT_EQ(falls, 53);
}

class PixelWeight : public ::testing::Test {
protected:
    // Every slot at 846 nm (the table's peak) unless a test places it elsewhere.
    void SetUp() override { wl.fill(846.0f); }
    // Weight rows start at 350 nm in 1 nm steps, so row 0 is 350 nm and row 496 is the peak at 846
    // nm.
    double v(int row) const { return WeightTable()[static_cast<std::size_t>(row)].value; }
    float expected(double raw) const {
        // Both values are narrowed to float before the division, as equality depends on the same
        // rounding. The divisor holds only while at least one slot sits at 846 nm.
        return static_cast<float>(raw) / static_cast<float>(v(496));
    }
    WavelengthTable wl{};
    PixelWeights weight{};
};

TEST_F(PixelWeight, EdgeCases) {
    wl[0] = 351.0f;  // takes row 351 exactly
    // Half a nanometre below the table the first segment is continued backwards, giving v(0) - 0.5
    // * (v(1) - v(0)) instead of 0 or v(0).
    wl[1] = 349.5f;  // extends the first segment
    // The upper end is exclusive: 850 nm has a row of its own, yet a pixel there weighs nothing,
    // like one beyond it.
    wl[2] = 850.0f;  // at the end: 0
    wl[3] = 900.0f;
    wl[4] = std::numeric_limits<float>::quiet_NaN();
    // Halfway between rows 250 and 251, so the weight is the mean of the two.
    wl[5] = 600.5f;
    ComputePixelWeight(wl, weight);
    EXPECT_EQ(weight[0], expected(v(1)));
    EXPECT_EQ(weight[1], expected(v(0) - 0.5 * (v(1) - v(0))));
    EXPECT_EQ(weight[2], 0.0f);
    EXPECT_EQ(weight[3], 0.0f);
    EXPECT_EQ(weight[4], 0.0f);
    EXPECT_EQ(weight[5], expected(v(250) + 0.5 * (v(251) - v(250))));
    // Slots 6 and up still sit at 846 nm and supply the largest weight.
    EXPECT_EQ(*std::max_element(weight.begin(), weight.end()), 1.0f);
}

TEST_F(PixelWeight, LargestIsExactlyOneForARealHead) {
    for (std::size_t p = 0; p < wl.size(); ++p) {
        // The wavelengths run from 355.3 to about 843.2 nm, so no slot sits on the table's peak.
        // The scale must come from the largest weight found among the pixels, which divided by
        // itself is exactly 1.
        wl[p] = 355.3f + 1.7f * static_cast<float>(p);
    }
    ComputePixelWeight(wl, weight);
    EXPECT_EQ(*std::max_element(weight.begin(), weight.end()), 1.0f);
    EXPECT_GT(weight[0], 0.0f);
}

TEST_F(PixelWeight, NothingPositiveGivesZerosNotNaN) {
    // Past the table each raw weight is 0, and so is the largest; dividing by it would give NaN.
    wl.fill(900.0f);
    ComputePixelWeight(wl, weight);
    for (float x : weight) {
        ASSERT_EQ(x, 0.0f);
    }
}

}  // namespace
}  // namespace korvex::model
