// The measurement graph as drawing steps: the live records, with the comparison overlays drawn
// over them, the cursors and their read-outs, and a legend naming the overlays.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/peak.h"
#include "plot/axis_scale.h"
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
    // Changes whenever the comparison records, their count or the highlight change; 0 when the
    // caller does not keep one, and then nothing of the overlays is kept between redraws.
    std::uint64_t compareVersion = 0;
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

    // The part of each axis shown: grid points across (0 to PlotWidth at full view), counts up.
    // Absent, the axis shows all of it as it always has.
    std::optional<AxisSpan> gridView;
    std::optional<AxisSpan> countView;
    // Without a countView, fit the counts axis to the curves in sight at every redraw.
    bool autoscale = false;
    // Mark the highest point of the current head's spectrum in sight (PeakOf) with its width at
    // half maximum, labelled with peakText (UTF-8).
    bool peak = false;
    std::string_view peakText;
};

// Puts `from`'s live data in `to`: the live records, the heads, the current one and its kind,
// the range, the wavelengths and the time stamp; the view and the overlays stay `to`'s.
void TakeLiveData(const GraphInput& from, GraphInput& to);

// Width of the plot in grid points: the largest count among the drawn live records (record 0's
// when none is drawn).
int PlotWidth(const GraphInput& in);
// The plot with the input's views applied (autoscale resolved).
PlotArea GraphArea(const GraphInput& in);

// The counts axis fitted to the curves in sight (live and overlays, in the display mode's
// curves, over the grid view), with a little room above the highest and round steps; nullopt
// when autoscale is off or a countView is given.
std::optional<AxisSpan> AutoscaledCounts(const GraphInput& in);
// Fills in the autoscaled countView, so that the parts of a redraw and whoever maps the
// pointer agree on it without fitting it again.
void ResolveAutoscale(GraphInput& in);

// The highest point in sight of the current head's live spectrum: its measured data, or in a
// mode that does not show it the normalised, white or dark curve (the first the mode shows);
// the width at half maximum is measured on the whole curve. Nullopt when no head is drawn.
// Found whether or not `peak` is set.
std::optional<model::Peak> PeakOf(const GraphInput& in);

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
    // The labels and the colour bar follow the views.
    std::optional<AxisSpan> gridView;
    std::optional<AxisSpan> countView;
    friend bool operator==(const GraphFrame&, const GraphFrame&) = default;
};
GraphFrame FrameOf(const GraphInput& in);

// Clears `steps`, then draws the graph: on a repaint-all the client blank first and the colour
// bar last; every time the plot and everything around it that changes from one redraw to the
// next, so that a redraw over the previous picture of the same frame gives the picture a
// repaint-all would.
void RedrawAll(const GraphInput& in, StepList& steps);

// The redraw in four parts for a caller that keeps pixels between redraws. The background is
// what only the frame decides (the client blank and the colour bar on a repaint-all, the plot
// frame, the clears around it, the grid and its labels), so one drawn picture of it serves
// every redraw of the same frame. Over it the live curves and the time stamp, which change
// every tick; then the overlays, which change only with what OverlayKey holds; then what lies
// over them (legend, peak marker, cursors and their read-outs). Executing the four in this
// order (or laying the overlays' kept pixels in the third place) gives the picture of
// RedrawAll: the colour bar lies clear of everything drawn after the background. Each clears
// `steps`.
void DrawBackground(const GraphInput& in, StepList& steps);
void DrawLive(const GraphInput& in, StepList& steps);
void DrawOverlays(const GraphInput& in, StepList& steps);
void DrawOverOverlays(const GraphInput& in, StepList& steps);

// Everything the overlay part depends on; equal keys draw equal overlays. Empty when there is
// nothing to keep (no overlay, or no compareVersion).
struct OverlayKey {
    GraphFrame frame;  // where the plot lies and how wide it is
    int deviceCount = 0;
    int displayMode = 0;
    int compareCount = 0;
    int compareSel = 0;
    std::uint64_t compareVersion = 0;
    friend bool operator==(const OverlayKey&, const OverlayKey&) = default;
};
std::optional<OverlayKey> OverlayKeyOf(const GraphInput& in);

// Room for a full redraw (ten layers of ten records, two curves each), so that a list reserved
// once never grows.
void ReserveForRedraw(StepList& steps);

}  // namespace korvex::plot
