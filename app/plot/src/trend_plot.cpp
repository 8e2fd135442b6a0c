/*
 * Turns a buffer of timed value pairs into drawing steps: background, frame, grid with labels,
 * then one curve and legend per shown channel. Time runs from minus the buffer's span on the left
 * to 0, the newest sample, on the right. The value axis is fitted to the shown channels before the
 * grid or the curves are placed, as both use it.
 */
#include "plot/trend_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "plot/axis_scale.h"

namespace korvex::plot {
namespace {

// The margins hold text: value labels on the left, the legend on top, time labels below.
constexpr int kLeft = 60;
constexpr int kRight = 12;
constexpr int kTop = 24;
constexpr int kBottom = 24;
constexpr int kMaxTicks = 12;
constexpr Colour kGridPen{192, 192, 192};

// "%g" of a tick value, short enough for the axis.
std::string_view Label(double v, std::array<char, 32>& buf) {
    // snprintf returns the length it wanted, which may be negative or exceed the buffer, hence the
    // clamp. The view points into `buf`, so it lasts only until the next call; AddText copies the
    // bytes, which lets one buffer serve each label.
    const int n = std::snprintf(buf.data(), buf.size(), "%g", v);
    return std::string_view(buf.data(), static_cast<std::size_t>(std::clamp(n, 0, 31)));
}

}  // namespace

void DrawTrendPlot(const TrendPlotInput& in, StepList& steps) {
    steps.Clear();
    steps.AddRectangle(Rect{0, 0, in.clientWidth, in.clientHeight}, kWhite, kWhite);
    const Rect plot{kLeft, kTop, in.clientWidth - kRight, in.clientHeight - kBottom};
    // A client 81 wide leaves 81 - 12 - 60 = 9 columns, so only the white background is drawn.
    if (plot.right - plot.left < 10 || plot.bottom - plot.top < 10 || in.trend == nullptr) {
        return;
    }
    const model::TrendBuffer& trend = *in.trend;
    const double spanSeconds = static_cast<double>(trend.span().count()) / 1000.0;
    const AxisSpan time{-spanSeconds, 0.0};

    Extent extent;
    // A hidden channel does not stretch the axis.
    for (std::size_t i = 0; i < trend.size(); ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            if (in.shown[c]) {
                extent.Add(trend[i].value[c]);
            }
        }
    }
    // Cursor values are counts; an empty trend shows the full scale.
    const AxisSpan values = AutoscaleCounts(extent, 6, 4096.0);

    steps.AddRectangle(plot, kBlack, kWhite);
    std::array<double, kMaxTicks> ticks{};
    std::array<char, 32> buf{};
    const int xTicks =
        TickValues(time, RoundStep(spanSeconds, 6), ticks.data(), static_cast<int>(ticks.size()));
    for (int k = 0; k < xTicks; ++k) {
        const int x = static_cast<int>(std::lround(
            PixelOfValue(time, plot.left, plot.right - 1, ticks[static_cast<std::size_t>(k)])));
        steps.BeginPolyline(kGridPen);
        steps.AddPoint(Point{x, plot.top + 1});
        steps.AddPoint(Point{x, plot.bottom - 1});
        steps.EndPolyline();
        steps.AddText(Point{x - 10, plot.bottom + 4},
                      Label(ticks[static_cast<std::size_t>(k)], buf));
    }
    steps.AddText(Point{4, plot.bottom + 4}, "(s)");
    const int yTicks = TickValues(values, RoundStep(values.width(), 8), ticks.data(),
                                  static_cast<int>(ticks.size()));
    for (int k = 0; k < yTicks; ++k) {
        // The bottom row is passed first, so larger values lie higher up.
        const int y = static_cast<int>(std::lround(
            PixelOfValue(values, plot.bottom - 1, plot.top, ticks[static_cast<std::size_t>(k)])));
        steps.BeginPolyline(kGridPen);
        steps.AddPoint(Point{plot.left + 1, y});
        steps.AddPoint(Point{plot.right - 1, y});
        steps.EndPolyline();
        steps.AddText(Point{4, y - 6}, Label(ticks[static_cast<std::size_t>(k)], buf));
    }

    // The empty check keeps size() - 1 from wrapping round. A sample 2500 ms older than the newest
    // is placed at -2.5.
    const std::int64_t newest = trend.empty() ? 0 : trend[trend.size() - 1].timeMs;
    for (std::size_t c = 0; c < 2; ++c) {
        if (!in.shown[c]) {
            continue;
        }
        bool open = false;
        Point last;
        // A polyline leaves out its last point; one more a pixel on draws it.
        const auto close = [&] {
            steps.AddPoint(Point{last.x + 1, last.y});
            steps.EndPolyline();
            open = false;
        };
        for (std::size_t i = 0; i < trend.size(); ++i) {
            const double v = trend[i].value[c];
            // A tick without a value breaks the line rather than bridging the gap.
            if (!std::isfinite(v)) {
                if (open) {
                    close();
                }
                continue;
            }
            const double t = static_cast<double>(trend[i].timeMs - newest) / 1000.0;
            last = Point{
                static_cast<int>(std::lround(PixelOfValue(time, plot.left, plot.right - 1, t))),
                static_cast<int>(std::lround(PixelOfValue(values, plot.bottom - 1, plot.top, v)))};
            if (!open) {
                steps.BeginPolyline(kTrendPens[c]);
                open = true;
            }
            steps.AddPoint(last);
        }
        // A run that reaches the newest sample is still open here and must end before the legend
        // text is added, or its count would stay 0.
        if (open) {
            close();
        }
        // Each channel keeps its own place, x 64 or 224, even when the other is hidden.
        steps.AddText(Point{plot.left + 4 + static_cast<int>(c) * 160, 4}, in.legend[c],
                      kTrendPens[c], kWhite);
    }
}

}  // namespace korvex::plot
