#include "plot/palette.h"

#include <gtest/gtest.h>

#include <tuple>

#include "step_helpers.h"

namespace korvex::plot {
namespace {

struct PenCase {
    PenRole role;
    int layer;
    Colour colour;
};

// Layer 0 and 1 of every role, the layers the graph's description names (3 with a = 150, 6
// with a = 44 after wrapping 300), and layer 9 (a = 194) where 128 - a and 192 - a wrap.
const PenCase kPenCases[] = {
    {PenRole::Highlight, 0, {255, 0, 0}},
    {PenRole::Highlight, 1, {205, 0, 0}},
    {PenRole::White, 0, {255, 128, 0}},
    {PenRole::White, 1, {205, 78, 0}},
    {PenRole::Data, 0, {0, 255, 0}},
    {PenRole::Data, 1, {0, 205, 0}},
    {PenRole::Normalised, 0, {60, 60, 255}},
    {PenRole::Normalised, 1, {60, 60, 205}},
    {PenRole::Cursor, 0, {128, 0, 255}},
    {PenRole::Cursor, 1, {78, 0, 205}},
    {PenRole::Grid, 0, {192, 192, 192}},
    {PenRole::Grid, 1, {142, 142, 142}},
    {PenRole::Sensitivity, 0, {255, 128, 255}},
    {PenRole::Sensitivity, 1, {205, 78, 205}},
    {PenRole::Dark, 0, {0, 0, 0}},
    {PenRole::Dark, 1, {0, 0, 0}},
    {PenRole::White, 3, {105, 234, 0}},
    {PenRole::Grid, 3, {42, 42, 42}},
    {PenRole::Highlight, 2, {155, 0, 0}},
    {PenRole::Highlight, 6, {211, 0, 0}},
    {PenRole::Cursor, 6, {84, 0, 211}},
    {PenRole::Data, 9, {0, 61, 0}},
    {PenRole::Cursor, 9, {190, 0, 61}},
    {PenRole::Grid, 9, {254, 254, 254}},
    {PenRole::Sensitivity, 5, {5, 134, 5}},
    {PenRole::Dark, 9, {0, 0, 0}},
};

TEST(Palette, ColoursByRoleAndLayerWrapInEightBits) {
    for (const PenCase& c : kPenCases) {
        const auto colour = PenColour(c.role, c.layer);
        ASSERT_TRUE(colour.has_value()) << "layer " << c.layer;
        EXPECT_EQ(*colour, c.colour) << "role " << static_cast<int>(c.role) << " layer " << c.layer;
    }
}

TEST(Palette, LayersOutsideZeroToNineHaveNoPens) {
    for (const int layer : {-1, 10, 11, 100}) {
        EXPECT_FALSE(PenColour(PenRole::Grid, layer).has_value()) << layer;
        EXPECT_FALSE(PenColour(PenRole::Highlight, layer).has_value()) << layer;
    }
    EXPECT_TRUE(PenColour(PenRole::Grid, 9).has_value());
}

TEST(Palette, SelectedLayerDrawsEveryCurveInItsHighlightButTheDarkInLayerZeros) {
    const PenRole curves[] = {PenRole::Data, PenRole::White, PenRole::Normalised,
                              PenRole::Sensitivity, PenRole::Cursor};
    for (const PenRole role : curves) {
        EXPECT_EQ(CurvePen(role, 2, 2), (Colour{155, 0, 0}));
        EXPECT_EQ(CurvePen(role, 2, 3), *PenColour(role, 2));
        EXPECT_EQ(CurvePen(role, 2, -1), *PenColour(role, 2));
    }
    EXPECT_EQ(CurvePen(PenRole::Dark, 2, 2), (Colour{255, 0, 0}));
    EXPECT_EQ(CurvePen(PenRole::Dark, 2, -1), (Colour{0, 0, 0}));
}

}  // namespace
}  // namespace korvex::plot
