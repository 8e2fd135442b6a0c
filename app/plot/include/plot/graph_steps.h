// The measurement graph as drawing steps: the live records, with the comparison overlays drawn
// over them, the cursors and their read-outs, and a legend naming the overlays.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "plot/plot_area.h"
#include "plot/steps.h"
#include "records/measure_data.h"

namespace korvex::plot {

// Everything the graph reads, filled by the caller; the graph keeps nothing of it.
struct GraphInput {
    int clientWidth = 0;
    int clientHeight = 0;
    // The client width at which one grid point is one pixel. A wider client stretches the
    // wavelength axis by the width it gains; 0 never stretches it.
    int baseWidth = 0;

    // The document's records, one per device slot; the first deviceCount are drawn.
    std::span<const records::CMeasureData> live;
    int deviceCount = 0;
    // The current head's slot: the cursors read its values.
    int curDevice = 0;

    // Comparison records: overlay (layer) k of device slot g is compare[(k - 1) + 10 g]. A
    // record the span does not hold draws as a default record.
    std::span<const records::CMeasureData> compare;
    int compareCount = 0;
    int compareSel = -1;  // highlighted layer, -1 none
    // The legend's name of overlay k is compareNames[k - 1] (UTF-8).
    std::span<const std::string> compareNames;

    int displayMode = 0;  // 0..7
    int rangeMin = 340;   // nm of grid point 0
    int headKind = 0;     // kind code of the current head

    std::array<bool, 2> cursorOn{};
    std::array<int, 2> cursorPos{};  // grid indices

    // The current head's wavelength of each pixel slot (288 entries; missing ones count as 0)
    // and how many slots it fills; used for the weight curve of a kind-33 head.
    std::span<const float> wavelength;
    int pixelCount = 0;

    std::string_view timeStamp;
    // Blank the whole client area and draw the colour bar.
    bool repaintAll = false;
};

// Width of the plot in grid points: the largest count among the drawn live records (record 0's
// when none is drawn).
int PlotWidth(const GraphInput& in);
PlotArea GraphArea(const GraphInput& in);

// What only a repaint-all draws or moves: the client blank, the colour bar and the axis labels
// depend on nothing else. Whoever keeps the picture between redraws repaints all whenever this
// changes, so that nothing of an earlier range or size stays behind.
struct GraphFrame {
    int clientWidth = 0;
    int clientHeight = 0;
    int baseWidth = 0;
    int rangeMin = 0;
    int plotWidth = 0;
    int gridPoints = 0;  // of the last live record: the grid's and the colour bar's extent
    int headKind = 0;
    friend bool operator==(const GraphFrame&, const GraphFrame&) = default;
};
GraphFrame FrameOf(const GraphInput& in);

// Clears `steps`, then draws the graph: on a repaint-all the client blank first and the colour
// bar last; every time the plot and everything around it that changes from one redraw to the
// next, so that a redraw over the previous picture of the same frame gives the picture a
// repaint-all would.
void RedrawAll(const GraphInput& in, StepList& steps);

// Room for a full redraw (ten layers of ten records, two curves each), so that a list reserved
// once never grows.
void ReserveForRedraw(StepList& steps);

}  // namespace korvex::plot
