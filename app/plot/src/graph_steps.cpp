#include "plot/graph_steps.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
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
constexpr int kColourCell = 10;
constexpr int kColourFirstNm = 340;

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

const CMeasureData& LiveRecord(const GraphInput& in, int slot) {
    const auto i = static_cast<std::size_t>(slot);
    return i < in.live.size() ? in.live[i] : DefaultRecord();
}

const CMeasureData& LayerRecord(const GraphInput& in, int layer, int slot) {
    if (layer == 0) {
        return LiveRecord(in, slot);
    }
    const auto i = static_cast<std::size_t>((layer - 1) + model::kDeviceSlots * slot);
    return i < in.compare.size() ? in.compare[i] : DefaultRecord();
}

// The last live record drawn, or record 0 when none is.
const CMeasureData& LastLiveRecord(const GraphInput& in) {
    const int devices = DrawnDevices(in);
    return LiveRecord(in, devices > 0 ? devices - 1 : 0);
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
                    Colour pen, StepList& steps) {
    const int pixels = std::clamp(in.pixelCount, 0, model::kPixelSlots);
    const auto h = static_cast<float>(a.height());
    steps.BeginPolyline(pen);
    for (int p = 0; p < pixels; ++p) {
        const auto slot = static_cast<std::size_t>(p);
        const float nm = slot < in.wavelength.size() ? in.wavelength[slot] : 0.0f;
        const float d = nm - kWeightOriginNm;
        if (!(d >= 0.0f && d <= kWeightSpanNm)) {
            continue;
        }
        const float v = h * weights[slot];
        steps.AddPoint(Point{a.left + model::TruncateToInt(d), a.bottom - model::TruncateToInt(v)});
    }
    steps.EndPolyline();
}

void AddRecordCurves(const GraphInput& in, int layer, const PlotArea& a, const CMeasureData& r,
                     const model::PixelWeights* weights, StepList& steps) {
    const ModeCurves curves = CurvesOfMode(in.displayMode);
    const int points = PointsOf(r);
    const auto pen = [&](PenRole role) { return CurvePen(role, layer, in.compareSel); };
    if (curves.data) {
        detail::AddValueCurve(a, Values(r.m_data, points), pen(PenRole::Data), steps);
    }
    if (weights != nullptr) {
        AddWeightCurve(in, a, *weights, *PenColour(PenRole::Highlight, layer), steps);
    }
    if (curves.white) {
        detail::AddValueCurve(a, Values(r.m_white, points), pen(PenRole::White), steps);
    }
    if (curves.sensitivity) {
        detail::AddSensitivityCurve(a, model::sensitivityCurve(in.headKind), points,
                                    pen(PenRole::Sensitivity), steps);
    }
    if (curves.dark) {
        detail::AddValueCurve(a, Values(r.m_dark, points), pen(PenRole::Dark), steps);
    }
    if (curves.normalised) {
        detail::AddValueCurve(a, Values(r.m_normal, points), pen(PenRole::Normalised), steps);
    }
}

void AddCursors(const GraphInput& in, int layer, const PlotArea& a, int width,
                const CMeasureData& r, StepList& steps) {
    const Colour pen = layer == in.compareSel ? *PenColour(PenRole::Highlight, layer)
                                              : *PenColour(PenRole::Cursor, layer);
    for (int c = 0; c < kCursorCount; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        const int p = in.cursorPos[ci];
        // A cursor off the grid has no values to read out.
        if (!in.cursorOn[ci] || p < 0 || p >= records::kMaxPoints) {
            continue;
        }
        const int x = a.XOf(p);
        steps.BeginPolyline(pen);
        steps.AddPoint(Point{x, a.top});
        steps.AddPoint(Point{x, a.bottom});
        steps.EndPolyline();
        const int textX = p < width - kReadoutSideMargin ? x + 5 : x - 50;
        const auto i = static_cast<std::size_t>(p);
        detail::AddReadoutText(Point{textX, a.top + 3}, 'R', r.m_data[i], steps);
        detail::AddReadoutText(Point{textX, a.top + 23}, 'W', r.m_white[i], steps);
        detail::AddReadoutText(Point{textX, a.top + 43}, 'D', r.m_dark[i], steps);
        detail::AddReadoutText(Point{textX, a.top + 63}, 'N', r.m_normal[i], steps);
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
        const int x = a.XOf(j);
        const int y = a.bottom + 20;
        steps.AddCell(Rect{x, y, x + kColourCell, y + kColourCell},
                      Colour{colour->red, colour->green, colour->blue});
    }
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

PlotArea GraphArea(const GraphInput& in) {
    return PlotAreaOf(in.clientHeight, PlotWidth(in), kGraphTop);
}

void DrawGraph(const GraphInput& in, int layer, StepList& steps) {
    if (!PenColour(PenRole::Grid, layer)) {
        return;
    }
    const int width = PlotWidth(in);
    const PlotArea a = PlotAreaOf(in.clientHeight, width, kGraphTop);

    if (in.repaintAll) {
        steps.AddRectangle(Rect{0, 0, in.clientWidth, in.clientHeight}, kBlack, kWhite);
    }
    if (layer == 0) {
        steps.AddRectangle(Rect{a.left, a.top, a.right, a.bottom}, kBlack, kWhite);
    }
    detail::AddGrid(a, in.rangeMin, PointsOf(LastLiveRecord(in)), a.left - 35,
                    *PenColour(PenRole::Grid, layer), steps);

    model::PixelWeights weights{};
    const bool drawWeights = in.headKind == kWeightCurveKind && PixelWeights(in, weights);
    const int devices = DrawnDevices(in);
    for (int g = 0; g < devices; ++g) {
        AddRecordCurves(in, layer, a, LayerRecord(in, layer, g), drawWeights ? &weights : nullptr,
                        steps);
        if (g == 0) {
            steps.AddText(Point{a.right - 200, a.top - 20}, in.timeStamp);
        }
    }

    const CMeasureData& last =
        devices > 0 ? LayerRecord(in, layer, devices - 1) : LiveRecord(in, 0);
    AddCursors(in, layer, a, width, last, steps);
    if (in.repaintAll) {
        AddColourBar(in, a, last, steps);
    }
}

void RedrawAll(const GraphInput& in, StepList& steps) {
    steps.Clear();
    DrawGraph(in, 0, steps);
    GraphInput overlays = in;
    overlays.repaintAll = false;
    const int layers = std::min(in.compareCount, kLayerCount - 1);
    for (int k = 1; k <= layers; ++k) {
        DrawGraph(overlays, k, steps);
    }
}

void DrawUnderOverlays(const GraphInput& in, StepList& steps) {
    steps.Clear();
    DrawGraph(in, 0, steps);
}

void DrawOverlays(const GraphInput& in, StepList& steps) {
    steps.Clear();
    GraphInput overlays = in;
    overlays.repaintAll = false;
    // Every layer writes the time stamp, the same text at the same place as layer 0, where
    // nothing else draws; layer 0's stands for all, so the kept overlays hold no time.
    overlays.timeStamp = {};
    const int layers = std::min(in.compareCount, kLayerCount - 1);
    for (int k = 1; k <= layers; ++k) {
        DrawGraph(overlays, k, steps);
    }
}

std::optional<OverlayKey> OverlayKeyOf(const GraphInput& in) {
    const int layers = std::min(in.compareCount, kLayerCount - 1);
    if (layers <= 0 || in.compareVersion == 0) {
        return std::nullopt;
    }
    OverlayKey k;
    k.clientWidth = in.clientWidth;
    k.clientHeight = in.clientHeight;
    k.plotWidth = PlotWidth(in);
    k.gridPoints = PointsOf(LastLiveRecord(in));
    k.deviceCount = DrawnDevices(in);
    k.displayMode = in.displayMode;
    k.rangeMin = in.rangeMin;
    k.headKind = in.headKind;
    k.compareCount = layers;
    k.compareSel = in.compareSel;
    k.compareVersion = in.compareVersion;
    k.cursorOn = in.cursorOn;
    k.cursorPos = in.cursorPos;
    if (in.headKind == kWeightCurveKind) {
        // FNV-1a over the table's bytes: it changes only with a head's calibration.
        std::uint64_t h = 14695981039346656037ull;
        for (const float f : in.wavelength) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
        k.wavelengthHash = h;
        k.pixelCount = in.pixelCount;
    }
    return k;
}

void ReserveForRedraw(StepList& steps) {
    // Per layer: two rectangles, 21 grid lines, 8 readouts and up to 3 curves of 511 points
    // (or 288 weight points) for each of 10 records, with about 30 texts.
    constexpr std::size_t kStepsPerLayer = 2 + 21 + 30 + 8 + 10 * 3 + 2 + 60;
    constexpr std::size_t kPointsPerLayer =
        2 * 21 + 4 + 10 * (2 * records::kMaxPoints + model::kPixelSlots);
    constexpr std::size_t kTextPerLayer = 30 * 16 + 256;
    steps.Reserve(kLayerCount * kStepsPerLayer, kLayerCount * kPointsPerLayer,
                  kLayerCount * kTextPerLayer);
}

}  // namespace korvex::plot
