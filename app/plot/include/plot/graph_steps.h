// The measurement graph as drawing steps: layer 0 shows the live records, layers 1..9 the
// comparison overlays drawn over it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "plot/plot_area.h"
#include "plot/steps.h"
#include "records/measure_data.h"

namespace korvex::plot {

// Everything the graph reads, filled by the caller; the graph keeps nothing of it.
struct GraphInput {
    int clientWidth = 0;
    int clientHeight = 0;

    // The document's records, one per device slot; the first deviceCount are drawn.
    std::span<const records::CMeasureData> live;
    int deviceCount = 0;

    // Comparison records: overlay (layer) k of device slot g is compare[(k - 1) + 10 g]. A
    // record the span does not hold draws as a default record.
    std::span<const records::CMeasureData> compare;
    int compareCount = 0;
    int compareSel = -1;  // highlighted layer, -1 none
    // Changes whenever the comparison records, their count or the highlight change; 0 when the
    // caller does not keep one, and then nothing of the overlays is kept between redraws.
    std::uint64_t compareVersion = 0;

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
    // Blank the whole client area and draw the colour bar. Only the first layer of a redraw
    // honours it; the caller clears its own flag once a redraw has been made.
    bool repaintAll = false;
};

// Width of the plot in grid points: the largest count among the drawn live records (record 0's
// when none is drawn).
int PlotWidth(const GraphInput& in);
PlotArea GraphArea(const GraphInput& in);

// Appends the steps of one layer. A layer outside 0..9 has no pens and adds nothing.
void DrawGraph(const GraphInput& in, int layer, StepList& steps);

// Clears `steps`, then draws layer 0 and the overlays 1..compareCount (at most 9) in order.
void RedrawAll(const GraphInput& in, StepList& steps);

// The redraw in two parts for a caller that keeps the overlays' pixels between redraws: what
// lies under the overlays and changes every tick (the live layer), and the overlays, which
// change only with what OverlayKey holds. Executing the first and laying the pixels of the
// second over it gives the picture of RedrawAll. Each clears `steps` first.
void DrawUnderOverlays(const GraphInput& in, StepList& steps);
void DrawOverlays(const GraphInput& in, StepList& steps);

// Everything the overlay part depends on; equal keys draw equal overlays. Empty when there is
// nothing to keep (no overlay, or no compareVersion).
struct OverlayKey {
    int clientWidth = 0;
    int clientHeight = 0;
    int plotWidth = 0;
    int gridPoints = 0;
    int deviceCount = 0;
    int displayMode = 0;
    int rangeMin = 0;
    int headKind = 0;
    int compareCount = 0;
    int compareSel = 0;
    std::uint64_t compareVersion = 0;
    std::array<bool, 2> cursorOn{};
    std::array<int, 2> cursorPos{};
    // The weight curve of a kind-33 head, drawn in every layer, follows its wavelength table.
    std::uint64_t wavelengthHash = 0;
    int pixelCount = 0;
    friend bool operator==(const OverlayKey&, const OverlayKey&) = default;
};
std::optional<OverlayKey> OverlayKeyOf(const GraphInput& in);

// Room for a full redraw (ten layers of ten records, two curves each), so that a list reserved
// once never grows.
void ReserveForRedraw(StepList& steps);

}  // namespace korvex::plot
