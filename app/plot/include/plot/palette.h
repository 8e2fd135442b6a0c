// The graph's pens: ten layers (0 live, 1..9 comparison overlays), one colour per role.
#pragma once

#include <optional>

#include "plot/steps.h"

namespace korvex::plot {

inline constexpr int kLayerCount = 10;

enum class PenRole {
    Highlight,  // the selected overlay; also the kind-33 weight curve
    White,
    Data,
    Normalised,
    Cursor,
    Grid,
    Sensitivity,
    Dark,
};

// Colour of a role in layer 0..9; nullopt for any other layer, which has no pens (the graph
// does not draw such layers at all).
std::optional<Colour> PenColour(PenRole role, int layer);

// Pen of one curve of `layer`: the layer's highlight pen when the layer is the selected one,
// except that a selected dark curve (black in every layer) takes layer 0's highlight so it
// stands out. `layer` must lie in 0..9.
Colour CurvePen(PenRole role, int layer, int selectedLayer);

}  // namespace korvex::plot
