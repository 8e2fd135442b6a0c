#include "plot/graph_steps.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "draw_common.h"
#include "model/kind_table.h"
#include "model/reference_tables.h"
#include "plot/palette.h"

namespace korvex::plot {
namespace {

using records::CMeasureData;

constexpr int kWeightCurveKind = 33;
// Pixel wavelengths are placed on the plot from 340 nm whatever the range.
constexpr float kWeightOriginNm = 340.0f;
constexpr float kWeightSpanNm = 511.0f;
constexpr int kCursorCount = 2;
constexpr int kReadoutSideMargin = 100;
constexpr int kReadoutRow = 20;
constexpr int kColourCell = 10;
constexpr int kColourFirstNm = 340;
constexpr int kStampRise = 20;
constexpr int kStampFromRight = 200;
// The legend stands in the plot's top right corner, one row per overlay: its file name, then
// a sample of its pen.
constexpr int kLegendInset = 4;
constexpr int kLegendRow = 16;
constexpr int kLegendSample = 16;
constexpr int kLegendTextGap = 4;
constexpr int kLegendSampleRise = 7;
// The peak marker: a triangle pointing down at the highest point, a bar across the width at
// half maximum with short ends, and its label above, all inside the plot.
constexpr Colour kPeakColour = kBlack;
constexpr int kPeakMarkHalf = 4;
constexpr int kPeakMarkHeight = 8;
constexpr int kPeakMarkGap = 2;
constexpr int kPeakBarEnd = 3;
constexpr int kPeakTextGap = 6;
constexpr int kPeakTextRise = 28;
// Room above the highest curve an autoscaled axis keeps, as a share of its span, and the
// largest counts it shows (a normalised value against a white near zero can be any size).
constexpr double kAutoscaleHeadroom = 0.05;
constexpr double kLargestCounts = 1e9;

const CMeasureData& DefaultRecord() {
    static const CMeasureData record;
    return record;
}

int PointsOf(const CMeasureData& r) {
    return std::clamp(r.m_count, 0, records::kMaxPoints);
}

int DrawnDevices(const GraphInput& in) {
    const int held = static_cast<int>(std::min<std::size_t>(in.live.size(), model::kDeviceSlots));
    return std::clamp(in.deviceCount, 0, held);
}

int DrawnOverlays(const GraphInput& in) {
    return std::clamp(in.compareCount, 0, kLayerCount - 1);
}

const CMeasureData& LiveRecord(const GraphInput& in, int slot) {
    const auto i = static_cast<std::size_t>(slot);
    return i < in.live.size() ? in.live[i] : DefaultRecord();
}

const CMeasureData& OverlayRecord(const GraphInput& in, int layer, int slot) {
    const auto i = static_cast<std::size_t>((layer - 1) + model::kDeviceSlots * slot);
    return i < in.compare.size() ? in.compare[i] : DefaultRecord();
}

// The last live record drawn, or record 0 when none is.
const CMeasureData& LastLiveRecord(const GraphInput& in) {
    const int devices = DrawnDevices(in);
    return LiveRecord(in, devices > 0 ? devices - 1 : 0);
}

// The record the cursors read: the current head's, or the last drawn when the current head is
// not among them (record 0 when none is drawn).
const CMeasureData& ReadoutRecord(const GraphInput& in) {
    const int devices = DrawnDevices(in);
    if (in.curDevice >= 0 && in.curDevice < devices) {
        return LiveRecord(in, in.curDevice);
    }
    return LastLiveRecord(in);
}

std::span<const double> Values(const std::array<double, records::kMaxPoints>& a, int points) {
    return std::span<const double>(a).first(static_cast<std::size_t>(points));
}

// The current head's weight per pixel slot; false when no weight is positive, for then there
// is no curve to draw.
bool PixelWeights(const GraphInput& in, model::PixelWeights& weights) {
    model::WavelengthTable wavelength{};
    const std::size_t n = std::min(in.wavelength.size(), wavelength.size());
    std::copy_n(in.wavelength.begin(), n, wavelength.begin());
    model::ComputePixelWeight(wavelength, weights);
    return std::any_of(weights.begin(), weights.end(), [](float w) { return w != 0.0f; });
}

void AddWeightCurve(const GraphInput& in, const PlotArea& a, const model::PixelWeights& weights,
                    StepList& steps) {
    const int pixels = std::clamp(in.pixelCount, 0, model::kPixelSlots);
    const auto h = static_cast<float>(a.height());
    steps.BeginPolyline(PenColour(PenRole::Highlight));
    for (int p = 0; p < pixels; ++p) {
        const auto slot = static_cast<std::size_t>(p);
        const float nm = slot < in.wavelength.size() ? in.wavelength[slot] : 0.0f;
        const float d = nm - kWeightOriginNm;
        if (!(d >= 0.0f && d <= kWeightSpanNm)) {
            continue;
        }
        const float v = h * weights[slot];
        steps.AddPoint(Point{a.XOf(model::TruncateToInt(d)), a.bottom - model::TruncateToInt(v)});
    }
    steps.EndPolyline();
}

void AddLiveCurves(const GraphInput& in, const PlotArea& a, const CMeasureData& r,
                   const model::PixelWeights* weights, StepList& steps) {
    const ModeCurves curves = CurvesOfMode(in.displayMode);
    const int points = PointsOf(r);
    if (curves.data) {
        detail::AddValueCurve(a, Values(r.m_data, points), PenColour(PenRole::Data), steps);
    }
    if (weights != nullptr) {
        AddWeightCurve(in, a, *weights, steps);
    }
    if (curves.white) {
        detail::AddValueCurve(a, Values(r.m_white, points), PenColour(PenRole::White), steps);
    }
    if (curves.sensitivity) {
        detail::AddSensitivityCurve(a, model::SensitivityCurveOf(in.headKind), points,
                                    PenColour(PenRole::Sensitivity), steps);
    }
    if (curves.dark) {
        detail::AddValueCurve(a, Values(r.m_dark, points), PenColour(PenRole::Dark), steps);
    }
    if (curves.normalised) {
        detail::AddValueCurve(a, Values(r.m_normal, points), PenColour(PenRole::Normalised), steps);
    }
}

// Calls `fn` with each of the record's own curves the mode shows, in drawing order.
template <typename Fn>
void ForEachRecordCurve(const ModeCurves& curves, const CMeasureData& r, Fn&& fn) {
    if (curves.data) {
        fn(r.m_data);
    }
    if (curves.white) {
        fn(r.m_white);
    }
    if (curves.dark) {
        fn(r.m_dark);
    }
    if (curves.normalised) {
        fn(r.m_normal);
    }
}

// An overlay's own spectra in its hue; the weight and sensitivity curves belong to the current
// head, not to a file, and are drawn with the live spectra only. Points past the plot's width
// are left out, so that nothing is drawn beside the plot.
void AddOverlayCurves(const GraphInput& in, const PlotArea& a, int width, int layer,
                      StepList& steps) {
    const ModeCurves curves = CurvesOfMode(in.displayMode);
    const Colour hue = OverlayColour(layer).value_or(kBlack);
    const int pen = layer == in.compareSel ? kHighlightPenWidth : 1;
    const int devices = DrawnDevices(in);
    for (int g = 0; g < devices; ++g) {
        const CMeasureData& r = OverlayRecord(in, layer, g);
        const int points = std::min(PointsOf(r), width);
        ForEachRecordCurve(curves, r, [&](const std::array<double, records::kMaxPoints>& values) {
            detail::AddValueCurve(a, Values(values, points), hue, steps, pen);
        });
    }
}

// The lines are drawn over every layer's curves, the read-outs over the lines; the values are
// those of the current head's live record, the wavelength under them.
void AddCursors(const GraphInput& in, const PlotArea& a, int width, StepList& steps) {
    // A cursor off the grid has no values to read out.
    const auto shown = [&](int c) {
        const auto ci = static_cast<std::size_t>(c);
        const int p = in.cursorPos[ci];
        return in.cursorOn[ci] && p >= 0 && p < records::kMaxPoints;
    };
    // In a zoomed view a cursor out of sight has neither line nor read-out.
    const auto inSight = [&](int c) {
        const int x = a.XOf(in.cursorPos[static_cast<std::size_t>(c)]);
        return shown(c) && (!a.gridZoomed || (x >= a.left && x < a.right));
    };
    for (int c = 0; c < kCursorCount; ++c) {
        if (inSight(c)) {
            const int x = a.XOf(in.cursorPos[static_cast<std::size_t>(c)]);
            steps.BeginPolyline(PenColour(PenRole::Cursor));
            steps.AddPoint(Point{x, a.top});
            steps.AddPoint(Point{x, a.bottom});
            steps.EndPolyline();
        }
    }
    const CMeasureData& r = ReadoutRecord(in);
    for (int c = 0; c < kCursorCount; ++c) {
        if (!inSight(c)) {
            continue;
        }
        const int p = in.cursorPos[static_cast<std::size_t>(c)];
        const int x = a.XOf(p);
        // Left of the line near the plot's right end, but never out of the plot on its left.
        const bool right =
            a.gridZoomed ? x < a.right - kReadoutSideMargin : p < width - kReadoutSideMargin;
        const int textX = right ? x + 5 : std::max(x - 50, a.left + 1);
        const auto i = static_cast<std::size_t>(p);
        int y = a.top + 3;
        detail::AddReadoutText(Point{textX, y}, 'R', r.m_data[i], steps);
        detail::AddReadoutText(Point{textX, y += kReadoutRow}, 'W', r.m_white[i], steps);
        detail::AddReadoutText(Point{textX, y += kReadoutRow}, 'D', r.m_dark[i], steps);
        detail::AddReadoutText(Point{textX, y += kReadoutRow}, 'N', r.m_normal[i], steps);
        detail::AddWavelengthText(Point{textX, y += kReadoutRow}, in.rangeMin + p, steps);
    }
}

void AddLegend(const GraphInput& in, const PlotArea& a, StepList& steps) {
    const int sampleRight = a.right - 1 - kLegendInset;
    const int sampleLeft = sampleRight - kLegendSample;
    for (int k = 1; k <= DrawnOverlays(in); ++k) {
        const Colour hue = OverlayColour(k).value_or(kBlack);
        const bool selected = k == in.compareSel;
        const int y = a.top + kLegendInset + (k - 1) * kLegendRow;
        const auto n = static_cast<std::size_t>(k - 1);
        const std::string_view name =
            n < in.compareNames.size() ? std::string_view(in.compareNames[n]) : std::string_view();
        // The selected file stands out as the list shows a selection: reversed.
        steps.AddText(Point{sampleLeft - kLegendTextGap, y}, name, selected ? kWhite : hue,
                      selected ? hue : kWhite, TextAlign::Right);
        steps.BeginPolyline(hue, selected ? kHighlightPenWidth : 1);
        steps.AddPoint(Point{sampleLeft, y + kLegendSampleRise});
        steps.AddPoint(Point{sampleRight, y + kLegendSampleRise});
        steps.EndPolyline();
    }
}

void AddColourBar(const GraphInput& in, const PlotArea& a, const CMeasureData& r, StepList& steps) {
    const int points = PointsOf(r);
    for (int j = 0; j < points - 1; j += kColourCell) {
        const int nm = in.rangeMin + j;
        if (nm < kColourFirstNm) {
            continue;
        }
        const auto colour = model::ColourOfRow((nm - kColourFirstNm) / kColourCell);
        if (!colour) {
            continue;
        }
        const int y = a.bottom + 20;
        int from = a.XOf(j);
        int to = a.XOf(j + kColourCell);
        if (a.gridZoomed) {
            // Under the plot only: the cells out of sight are left out, the edge ones cut.
            from = std::max(from, a.left);
            to = std::min(to, a.right);
            if (from >= to) {
                continue;
            }
        }
        steps.AddCell(Rect{from, y, to, y + kColourCell},
                      Colour{colour->red, colour->green, colour->blue});
    }
}

// Blanks what a redraw draws outside the plot frame: the band above it (the time stamp), the
// column right of it (cursors past the plot's width), the row under it (values of 0 lie there)
// and what the wide pen of a highlighted curve reaches beyond the frame on the left and below.
// The client's own outline, the axis labels and the colour bar are left alone.
void ClearAroundPlot(const GraphInput& in, const PlotArea& a, StepList& steps) {
    constexpr int kReach = kHighlightPenWidth / 2;
    const int inner = in.clientWidth - 1;
    steps.AddCell(Rect{1, 1, inner, a.top}, kWhite);
    steps.AddCell(Rect{a.left - kReach, a.top, a.left, a.bottom}, kWhite);
    steps.AddCell(Rect{a.right, a.top, inner, a.bottom}, kWhite);
    steps.AddCell(Rect{a.left - kReach, a.bottom, inner, a.bottom + 1 + kReach}, kWhite);
}

}  // namespace

int PlotWidth(const GraphInput& in) {
    const int devices = DrawnDevices(in);
    if (devices == 0) {
        return PointsOf(LiveRecord(in, 0));
    }
    int width = 0;
    for (int g = 0; g < devices; ++g) {
        width = std::max(width, PointsOf(LiveRecord(in, g)));
    }
    return width;
}

namespace {

// The plot at full view.
PlotArea FullArea(const GraphInput& in) {
    const int width = PlotWidth(in);
    if (in.baseWidth > kPlotLeft && in.clientWidth > in.baseWidth) {
        return PlotAreaOf(in.clientHeight, width, kGraphTop, in.clientWidth - kPlotLeft,
                          in.baseWidth - kPlotLeft);
    }
    return PlotAreaOf(in.clientHeight, width, kGraphTop);
}

// The input with its autoscaled view filled in once, for the parts that read it.
GraphInput Resolved(const GraphInput& in) {
    GraphInput out = in;
    ResolveAutoscale(out);
    return out;
}

// Grid points [from, to) in sight of a record of `points` points.
std::pair<int, int> PointsInSight(const GraphInput& in, int points) {
    if (!in.gridView) {
        return {0, points};
    }
    const double lo = std::ceil(in.gridView->lo);
    const double hi = std::floor(in.gridView->hi) + 1.0;
    return {static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(points))),
            static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(points)))};
}

}  // namespace

PlotArea GraphArea(const GraphInput& in) {
    if (in.autoscale && !in.countView) {
        return WithView(FullArea(in), in.gridView, AutoscaledCounts(in));
    }
    return WithView(FullArea(in), in.gridView, in.countView);
}

std::optional<AxisSpan> AutoscaledCounts(const GraphInput& in) {
    if (!in.autoscale || in.countView) {
        return std::nullopt;
    }
    const ModeCurves curves = CurvesOfMode(in.displayMode);
    const int width = PlotWidth(in);
    // A plain loop the compiler can run several values at a time: a redraw reads up to 200
    // curves here. Values not finite or beyond the largest counts shown are passed over.
    double lo = kLargestCounts;
    double hi = -kLargestCounts;
    const auto add = [&](const CMeasureData& r) {
        const auto [from, to] = PointsInSight(in, std::min(PointsOf(r), width));
        const auto part = [&, from = from,
                           to = to](const std::array<double, records::kMaxPoints>& v) {
            for (int i = from; i < to; ++i) {
                const double x = v[static_cast<std::size_t>(i)];
                const bool shown = std::abs(x) <= kLargestCounts;
                lo = shown && x < lo ? x : lo;
                hi = shown && x > hi ? x : hi;
            }
        };
        ForEachRecordCurve(curves, r, part);
    };
    const int devices = DrawnDevices(in);
    for (int g = 0; g < devices; ++g) {
        add(LiveRecord(in, g));
        for (int k = 1; k <= DrawnOverlays(in); ++k) {
            add(OverlayRecord(in, k, g));
        }
    }
    Extent extent;
    if (lo <= hi) {
        extent.Add(lo);
        extent.Add(hi + kAutoscaleHeadroom * (hi - std::min(0.0, lo)));
    }
    return AutoscaleCounts(extent, CountsIntervals(FullArea(in).height()), kFullScale);
}

void ResolveAutoscale(GraphInput& in) {
    if (in.autoscale && !in.countView) {
        in.countView = AutoscaledCounts(in);
    }
}

std::optional<model::Peak> PeakOf(const GraphInput& in) {
    if (DrawnDevices(in) == 0) {
        return std::nullopt;
    }
    const CMeasureData& r = ReadoutRecord(in);
    const ModeCurves curves = CurvesOfMode(in.displayMode);
    const std::array<double, records::kMaxPoints>* values = curves.data         ? &r.m_data
                                                            : curves.normalised ? &r.m_normal
                                                            : curves.white      ? &r.m_white
                                                            : curves.dark       ? &r.m_dark
                                                                                : nullptr;
    if (values == nullptr) {
        return std::nullopt;
    }
    const int points = PointsOf(r);
    const auto [from, to] = PointsInSight(in, points);
    return model::FindPeak(Values(*values, points), in.rangeMin, from, to);
}

GraphFrame FrameOf(const GraphInput& input) {
    const GraphInput in = Resolved(input);
    return GraphFrame{in.clientWidth, in.clientHeight, in.baseWidth,
                      in.rangeMin,    PlotWidth(in),   PointsOf(LastLiveRecord(in)),
                      in.headKind,    in.gridView,     in.countView};
}

namespace {

// Curves out of a zoomed view's sight are cut at the plot's edges; a value at the bottom of the
// view lies one row under the frame, as a zero does at full view.
void ClipToPlot(const PlotArea& a, StepList& steps) {
    if (a.zoomed()) {
        steps.AddClip(Rect{a.left, a.top, a.right, a.bottom + 1});
    }
}

void Unclip(const PlotArea& a, StepList& steps) {
    if (a.zoomed()) {
        steps.AddUnclip();
    }
}

void AddPeak(const GraphInput& in, const PlotArea& a, StepList& steps) {
    const auto peak = PeakOf(in);
    if (!peak) {
        return;
    }
    steps.AddClip(Rect{a.left + 1, a.top + 1, a.right - 1, a.bottom});
    const int x = a.XOf(peak->index);
    const int y = a.YOf(peak->value);
    const int tip = y - kPeakMarkGap;
    steps.BeginPolyline(kPeakColour);
    steps.AddPoint(Point{x - kPeakMarkHalf, tip - kPeakMarkHeight});
    steps.AddPoint(Point{x + kPeakMarkHalf, tip - kPeakMarkHeight});
    steps.AddPoint(Point{x, tip});
    steps.AddPoint(Point{x - kPeakMarkHalf, tip - kPeakMarkHeight});
    steps.EndPolyline();
    if (peak->leftNm && peak->rightNm) {
        const int half = a.YOf(peak->value / 2.0);
        const int from = a.XOfExact(*peak->leftNm - in.rangeMin);
        const int to = a.XOfExact(*peak->rightNm - in.rangeMin);
        steps.BeginPolyline(kPeakColour);
        steps.AddPoint(Point{from, half});
        steps.AddPoint(Point{to + 1, half});
        steps.EndPolyline();
        for (const int end : {from, to}) {
            steps.BeginPolyline(kPeakColour);
            steps.AddPoint(Point{end, half - kPeakBarEnd});
            steps.AddPoint(Point{end, half + kPeakBarEnd + 1});
            steps.EndPolyline();
        }
    }
    if (!in.peakText.empty()) {
        // Beside the marker, towards the middle of the plot, and never above the plot's top.
        const bool leftHalf = x < (a.left + a.right) / 2;
        const Point at{leftHalf ? x + kPeakTextGap : x - kPeakTextGap,
                       std::max(a.top + 3, y - kPeakTextRise)};
        steps.AddText(at, in.peakText, kPeakColour, kWhite,
                      leftHalf ? TextAlign::Left : TextAlign::Right);
    }
    steps.AddUnclip();
}

// The parts of a redraw, in drawing order; each appends.
void AddBackground(const GraphInput& in, StepList& steps) {
    const PlotArea a = GraphArea(in);
    if (in.repaintAll) {
        steps.AddRectangle(Rect{0, 0, in.clientWidth, in.clientHeight}, kBlack, kWhite);
    }
    steps.AddRectangle(Rect{a.left, a.top, a.right, a.bottom}, kBlack, kWhite);
    ClearAroundPlot(in, a, steps);
    detail::AddGrid(a, in.rangeMin, PointsOf(LastLiveRecord(in)), a.left - 35,
                    PenColour(PenRole::Grid), steps);
}

void AddLive(const GraphInput& in, StepList& steps) {
    const PlotArea a = GraphArea(in);
    model::PixelWeights weights{};
    const bool drawWeights = in.headKind == kWeightCurveKind && PixelWeights(in, weights);
    const int devices = DrawnDevices(in);
    ClipToPlot(a, steps);
    for (int g = 0; g < devices; ++g) {
        AddLiveCurves(in, a, LiveRecord(in, g), drawWeights ? &weights : nullptr, steps);
        if (g == 0) {
            Unclip(a, steps);
            steps.AddText(Point{a.right - kStampFromRight, a.top - kStampRise}, in.timeStamp);
            ClipToPlot(a, steps);
        }
    }
    Unclip(a, steps);
}

void AddOverlays(const GraphInput& in, StepList& steps) {
    const int width = PlotWidth(in);
    const PlotArea a = GraphArea(in);
    // The highlighted overlay last, over the others.
    const int overlays = DrawnOverlays(in);
    if (overlays == 0) {
        return;
    }
    ClipToPlot(a, steps);
    for (int k = 1; k <= overlays; ++k) {
        if (k != in.compareSel) {
            AddOverlayCurves(in, a, width, k, steps);
        }
    }
    if (in.compareSel >= 1 && in.compareSel <= overlays) {
        AddOverlayCurves(in, a, width, in.compareSel, steps);
    }
    Unclip(a, steps);
}

void AddOverOverlays(const GraphInput& in, StepList& steps) {
    const int width = PlotWidth(in);
    const PlotArea a = GraphArea(in);
    AddLegend(in, a, steps);
    if (in.peak) {
        AddPeak(in, a, steps);
    }
    AddCursors(in, a, width, steps);
}

void AddColourBarOnRepaintAll(const GraphInput& in, StepList& steps) {
    if (in.repaintAll) {
        AddColourBar(in, GraphArea(in), LastLiveRecord(in), steps);
    }
}

}  // namespace

void TakeLiveData(const GraphInput& from, GraphInput& to) {
    to.live = from.live;
    to.deviceCount = from.deviceCount;
    to.curDevice = from.curDevice;
    to.rangeMin = from.rangeMin;
    to.headKind = from.headKind;
    to.wavelength = from.wavelength;
    to.pixelCount = from.pixelCount;
    to.timeStamp = from.timeStamp;
}

void RedrawAll(const GraphInput& input, StepList& steps) {
    const GraphInput in = Resolved(input);
    steps.Clear();
    AddBackground(in, steps);
    AddLive(in, steps);
    AddOverlays(in, steps);
    AddOverOverlays(in, steps);
    AddColourBarOnRepaintAll(in, steps);
}

void DrawBackground(const GraphInput& input, StepList& steps) {
    const GraphInput in = Resolved(input);
    steps.Clear();
    AddBackground(in, steps);
    AddColourBarOnRepaintAll(in, steps);
}

void DrawLive(const GraphInput& input, StepList& steps) {
    steps.Clear();
    AddLive(Resolved(input), steps);
}

void DrawOverlays(const GraphInput& input, StepList& steps) {
    steps.Clear();
    AddOverlays(Resolved(input), steps);
}

void DrawOverOverlays(const GraphInput& input, StepList& steps) {
    steps.Clear();
    AddOverOverlays(Resolved(input), steps);
}

std::optional<OverlayKey> OverlayKeyOf(const GraphInput& in) {
    const int overlays = DrawnOverlays(in);
    if (overlays <= 0 || in.compareVersion == 0) {
        return std::nullopt;
    }
    return OverlayKey{FrameOf(in), DrawnDevices(in), in.displayMode,
                      overlays,    in.compareSel,    in.compareVersion};
}

void ReserveForRedraw(StepList& steps) {
    // Per layer: up to three curves of 511 points (or 288 weight points) for each of 10
    // records; once: the frame, the clears, 21 grid lines with labels, the cursors, the legend,
    // the peak marker, the clips and the colour bar.
    constexpr std::size_t kOnce = 2 + 3 + 2 * 21 + 2 * 6 + 2 * kLayerCount + 52 + 8 + 6;
    constexpr std::size_t kStepsPerLayer = 10 * 4;
    constexpr std::size_t kPointsPerLayer = 10 * (2 * records::kMaxPoints + model::kPixelSlots);
    constexpr std::size_t kText = 60 * 16 + kLayerCount * 256 + 256 + 256;
    steps.Reserve(kOnce + kLayerCount * kStepsPerLayer, 2 * 32 + 16 + kLayerCount * kPointsPerLayer,
                  kText);
}

}  // namespace korvex::plot
