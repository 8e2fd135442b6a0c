/*
 * Pins the live pen roles to exact colours, then measures the overlay hues against white, against
 * one another and against live curve colours. The hues are fetched once through OverlayColour and
 * both kinds of measurement run on that list, so a changed hue can fail on legibility or likeness
 * although its exact value is pinned nowhere here.
 */
#include "plot/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "step_helpers.h"

namespace korvex::plot {
namespace {

TEST(Palette, LiveRolesKeepTheirColours) {
    const struct {
        PenRole role;
        Colour colour;
    } cases[] = {
        {PenRole::Highlight, {255, 0, 0}},
        {PenRole::White, {255, 128, 0}},
        {PenRole::Data, {0, 255, 0}},
        {PenRole::Normalised, {60, 60, 255}},
        {PenRole::Cursor, {128, 0, 255}},
        {PenRole::Grid, {192, 192, 192}},
        {PenRole::Sensitivity, {255, 128, 255}},
        {PenRole::Dark, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PenColour(c.role), c.colour) << static_cast<int>(c.role);
    }
}

// WCAG's relative luminance and contrast ratio against white.
double Linear(std::uint8_t c) {
    // Dividing by 255.0 keeps the fraction; an integer division would give 0 for every channel
    // below 255.
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double ContrastWithWhite(Colour c) {
    const double l = 0.2126 * Linear(c.red) + 0.7152 * Linear(c.green) + 0.0722 * Linear(c.blue);
    // White has luminance 1, hence 1.05 on top: black gives 1.05 / 0.05 = 21, white itself 1.
    return 1.05 / (l + 0.05);
}
double Distance(Colour a, Colour b) {
    const double dr = a.red - b.red;
    const double dg = a.green - b.green;
    const double db = a.blue - b.blue;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

TEST(Palette, OverlayHuesReadOnWhiteAndApartFromEachOtherAndFromTheLiveCurves) {
    EXPECT_FALSE(OverlayColour(0).has_value());
    EXPECT_FALSE(OverlayColour(10).has_value());
    EXPECT_FALSE(OverlayColour(-1).has_value());
    std::vector<Colour> hues;
    for (int k = 1; k <= 9; ++k) {
        // Stops the test before the dereference below, since reading an empty optional is
        // undefined.
        ASSERT_TRUE(OverlayColour(k).has_value()) << k;
        hues.push_back(*OverlayColour(k));
    }
    for (std::size_t i = 0; i < hues.size(); ++i) {
        // Graphics on white want a contrast of at least 3:1.
        EXPECT_GE(ContrastWithWhite(hues[i]), 3.0) << hues[i];
        // Starting at i + 1 meets each pair once and never sets a hue against itself, which would
        // be distance 0.
        for (std::size_t j = i + 1; j < hues.size(); ++j) {
            EXPECT_GE(Distance(hues[i], hues[j]), 70.0) << hues[i] << " " << hues[j];
        }
        for (const PenRole live : {PenRole::White, PenRole::Data, PenRole::Normalised,
                                   PenRole::Grid, PenRole::Sensitivity, PenRole::Dark}) {
            EXPECT_GE(Distance(hues[i], PenColour(live)), 90.0) << hues[i];
        }
    }
}

}  // namespace
}  // namespace korvex::plot
