#include "plot/palette.h"

#include <array>
#include <cstddef>

namespace korvex::plot {
namespace {

constexpr std::array<Colour, 8> kLive = {
    Colour{255, 0, 0},      // highlight: the weight curve
    Colour{255, 128, 0},    // white
    Colour{0, 255, 0},      // data
    Colour{60, 60, 255},    // normalised
    Colour{128, 0, 255},    // cursor
    Colour{192, 192, 192},  // grid
    Colour{255, 128, 255},  // sensitivity
    Colour{0, 0, 0},        // dark
};

// Dark enough to read as text on white, apart from one another, and none of them the live
// curves' bright green, orange, blue or the grid's grey.
constexpr std::array<Colour, kLayerCount - 1> kOverlays = {
    Colour{31, 119, 180},   // blue
    Colour{214, 39, 40},    // red
    Colour{148, 103, 189},  // violet
    Colour{140, 86, 75},    // brown
    Colour{200, 50, 150},   // magenta
    Colour{0, 140, 120},    // teal
    Colour{135, 135, 0},    // olive
    Colour{34, 120, 34},    // forest green
    Colour{0, 0, 128},      // navy
};

}  // namespace

Colour PenColour(PenRole role) {
    const auto r = static_cast<std::size_t>(role);
    return r < kLive.size() ? kLive[r] : kBlack;
}

std::optional<Colour> OverlayColour(int layer) {
    if (layer < 1 || layer >= kLayerCount) {
        return std::nullopt;
    }
    return kOverlays[static_cast<std::size_t>(layer - 1)];
}

}  // namespace korvex::plot
