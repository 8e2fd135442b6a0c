// The graph's pens. The live spectra (and the record viewer) draw each role in its own colour;
// each comparison overlay draws all its curves in one hue of its own, so that overlays can be
// told from the live curves and from each other, and the grid stays one light grey whatever is
// loaded.
#pragma once

#include <optional>

#include "plot/steps.h"

namespace korvex::plot {

// Layer 0 is the live spectra, layers 1..9 the comparison overlays.
inline constexpr int kLayerCount = 10;

enum class PenRole {
    Highlight,  // the kind-33 weight curve
    White,
    Data,
    Normalised,
    Cursor,
    Grid,
    Sensitivity,
    Dark,
};

// Colour of a role of the live spectra.
Colour PenColour(PenRole role);

// The hue of overlay `layer` (1..9); nullopt for any other layer, which the graph does not
// draw.
std::optional<Colour> OverlayColour(int layer);

// Width in pixels of the pen that draws the selected overlay's curves; every other pen is one
// pixel wide.
inline constexpr int kHighlightPenWidth = 3;

}  // namespace korvex::plot
