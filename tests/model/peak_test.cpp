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

TEST(PeakTest, NoFiniteValueHasNoPeak) {
    EXPECT_FALSE(FindPeak({}, 340));
    const std::vector<double> none{kNaN, std::numeric_limits<double>::infinity(), kNaN};
    EXPECT_FALSE(FindPeak(none, 340));
}

}  // namespace
}  // namespace korvex::model
