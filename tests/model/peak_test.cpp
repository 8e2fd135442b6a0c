#include "model/peak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace korvex::model {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PeakTest, HighestPointAndWidthBetweenGridPoints) {
    struct Case {
        const char* what;
        std::vector<double> values;
        int index;
        std::optional<double> left;  // nm, from 400
        std::optional<double> right;
    };
    const Case cases[] = {
        {"crossings on grid points", {0, 2, 4, 8, 4, 2, 0}, 3, 402.0, 404.0},
        // half of 10 is 5: left between 3 (at 402) and 10, right between 6 and 2.
        {"crossings between points", {0, 1, 3, 10, 6, 2, 0}, 3, 403.0 - 5.0 / 7.0, 404.25},
        {"first of equal highs", {0, 9, 1, 9, 0}, 1, 400.5, 401.0 + 4.5 / 8.0},
        {"not a number is passed over",
         {0, 4, kNaN, 8, kNaN, 2},
         3,
         401.0,
         405.0 - 2.0 / 6.0 * 2.0},
        {"peak on the edge: no width", {8, 4, 2, 0}, 0, std::nullopt, std::nullopt},
        {"never half on the right", {0, 2, 8, 6, 5}, 2, std::nullopt, std::nullopt},
        {"nothing above zero", {-5, -1, -3}, 1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto p = FindPeak(c.values, 400);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->index, c.index) << c.what;
        EXPECT_EQ(p->wavelength, 400.0 + c.index) << c.what;
        EXPECT_EQ(p->value, c.values[static_cast<std::size_t>(c.index)]) << c.what;
        if (c.left && c.right) {
            ASSERT_TRUE(p->fwhm) << c.what;
            EXPECT_NEAR(*p->leftNm, *c.left, 1e-12) << c.what;
            EXPECT_NEAR(*p->rightNm, *c.right, 1e-12) << c.what;
            EXPECT_NEAR(*p->fwhm, *c.right - *c.left, 1e-12) << c.what;
        } else {
            EXPECT_FALSE(p->fwhm) << c.what;
        }
    }
}

// Shapes whose width is known in closed form: a triangle's half maximum falls exactly between
// grid points, a Gaussian's width is 2 sqrt(2 ln 2) sigma (the straight lines between grid
// points make it a little wider, by far less than a point at this sigma).
TEST(PeakTest, WidthOfKnownShapes) {
    std::vector<double> triangle(101, 0.0);
    for (int i = 30; i <= 70; ++i) {
        triangle[static_cast<std::size_t>(i)] = 1000.0 - 50.0 * std::abs(i - 50);
    }
    auto p = FindPeak(triangle, 340);
    ASSERT_TRUE(p && p->fwhm);
    EXPECT_EQ(p->wavelength, 390.0);
    EXPECT_DOUBLE_EQ(*p->leftNm, 380.0);
    EXPECT_DOUBLE_EQ(*p->rightNm, 400.0);
    EXPECT_DOUBLE_EQ(*p->fwhm, 20.0);

    constexpr double kSigma = 6.5;
    std::vector<double> gauss(511);
    for (std::size_t i = 0; i < gauss.size(); ++i) {
        const double x = static_cast<double>(i) - 212.3;
        gauss[i] = 100.0 + 3000.0 * std::exp(-x * x / (2 * kSigma * kSigma));
    }
    p = FindPeak(gauss, 340);
    ASSERT_TRUE(p && p->fwhm);
    EXPECT_EQ(p->index, 212);
    // The floor lifts the half level: the width is measured at half of the highest value.
    const double level = (p->value / 2.0 - 100.0) / 3000.0;
    const double expected = 2.0 * kSigma * std::sqrt(-2.0 * std::log(level));
    EXPECT_NEAR(*p->fwhm, expected, 0.1);
    EXPECT_NEAR((*p->leftNm + *p->rightNm) / 2.0, 340.0 + 212.3, 0.1);
}

TEST(PeakTest, EdgesFlatLinesAndBadValues) {
    // At the right edge: the maximum is found, its width would run off the grid.
    const std::vector<double> rising{0, 1, 2, 4, 8, 16};
    auto p = FindPeak(rising, 340);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->index, 5);
    EXPECT_FALSE(p->fwhm);
    // A flat line: its first point, no half maximum to reach.
    const std::vector<double> flat(20, 700.0);
    p = FindPeak(flat, 340);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->index, 0);
    EXPECT_FALSE(p->fwhm);
    // All zero: a peak of 0, no width.
    p = FindPeak(std::vector<double>(10, 0.0), 340);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->value, 0.0);
    EXPECT_FALSE(p->fwhm);
    // Negative values around a positive peak are below its half: the crossing lies between.
    const std::vector<double> dips{-50, -20, 40, -20, -50};
    p = FindPeak(dips, 400);
    ASSERT_TRUE(p && p->fwhm);
    EXPECT_DOUBLE_EQ(*p->leftNm, 402.0 - 20.0 / 60.0);
    EXPECT_DOUBLE_EQ(*p->rightNm, 402.0 + 20.0 / 60.0);
    // NaN and infinities around the peak are stepped over.
    const std::vector<double> holes{0, kNaN, 6, std::numeric_limits<double>::infinity(), 2, 0};
    p = FindPeak(holes, 400);
    ASSERT_TRUE(p && p->fwhm);
    EXPECT_EQ(p->index, 2);
    EXPECT_DOUBLE_EQ(*p->leftNm, 401.0);
    EXPECT_DOUBLE_EQ(*p->rightNm, 403.5);
}

TEST(PeakTest, AWindowChoosesTheHighestInSightAndMeasuresBeyondIt) {
    std::vector<double> two(200, 0.0);
    for (int i = 0; i < 200; ++i) {
        const double a = (i - 50) / 5.0;
        const double b = (i - 150) / 5.0;
        two[static_cast<std::size_t>(i)] = 1000.0 * std::exp(-a * a) + 400.0 * std::exp(-b * b);
    }
    EXPECT_EQ(FindPeak(two, 340)->index, 50);
    const auto p = FindPeak(two, 340, 120, 200);
    ASSERT_TRUE(p && p->fwhm);
    EXPECT_EQ(p->index, 150);
    // The window cuts the peak's left half, the width does not.
    const auto cut = FindPeak(two, 340, 150, 200);
    ASSERT_TRUE(cut && cut->fwhm);
    EXPECT_DOUBLE_EQ(*cut->fwhm, *p->fwhm);
    // Windows past either end are held to the values; an empty one finds nothing.
    EXPECT_EQ(FindPeak(two, 340, -20, 1000)->index, 50);
    EXPECT_FALSE(FindPeak(two, 340, 90, 90));
    EXPECT_FALSE(FindPeak(two, 340, 500, 600));
}

TEST(PeakTest, NoFiniteValueHasNoPeak) {
    EXPECT_FALSE(FindPeak({}, 340));
    const std::vector<double> none{kNaN, std::numeric_limits<double>::infinity(), kNaN};
    EXPECT_FALSE(FindPeak(none, 340));
}

}  // namespace
}  // namespace korvex::model
