#include "plot/palette.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvex::plot {
namespace {

constexpr std::size_t kRoles = 8;

// Each layer darkens its colours by a = 50 k (mod 256); the components wrap around in 8 bits,
// so the later layers cycle through lighter shades again (layer 3's white curve is (105, 234, 0)).
constexpr std::uint8_t Wrap(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

constexpr std::array<Colour, kRoles> LayerColours(int layer) {
    const int a = (50 * layer) % 256;
    std::array<Colour, kRoles> c{};
    c[static_cast<std::size_t>(PenRole::Highlight)] = {Wrap(255 - a), 0, 0};
    c[static_cast<std::size_t>(PenRole::White)] = {Wrap(255 - a), Wrap(128 - a), 0};
    c[static_cast<std::size_t>(PenRole::Data)] = {0, Wrap(255 - a), 0};
    c[static_cast<std::size_t>(PenRole::Normalised)] = {60, 60, Wrap(255 - a)};
    c[static_cast<std::size_t>(PenRole::Cursor)] = {Wrap(128 - a), 0, Wrap(255 - a)};
    c[static_cast<std::size_t>(PenRole::Grid)] = {Wrap(192 - a), Wrap(192 - a), Wrap(192 - a)};
    c[static_cast<std::size_t>(PenRole::Sensitivity)] = {Wrap(255 - a), Wrap(128 - a),
                                                         Wrap(255 - a)};
    c[static_cast<std::size_t>(PenRole::Dark)] = {0, 0, 0};
    return c;
}

constexpr auto kPalette = [] {
    std::array<std::array<Colour, kRoles>, kLayerCount> p{};
    for (int k = 0; k < kLayerCount; ++k) {
        p[static_cast<std::size_t>(k)] = LayerColours(k);
    }
    return p;
}();

}  // namespace

std::optional<Colour> PenColour(PenRole role, int layer) {
    const auto r = static_cast<std::size_t>(role);
    if (layer < 0 || layer >= kLayerCount || r >= kRoles) {
        return std::nullopt;
    }
    return kPalette[static_cast<std::size_t>(layer)][r];
}

Colour CurvePen(PenRole role, int layer, int selectedLayer) {
    if (layer == selectedLayer) {
        return PenColour(PenRole::Highlight, role == PenRole::Dark ? 0 : layer).value_or(kBlack);
    }
    return PenColour(role, layer).value_or(kBlack);
}

}  // namespace korvex::plot
