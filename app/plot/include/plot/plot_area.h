// Where values land on a plot: the rectangle, grid points across (one pixel each unless the
// axis is stretched), counts up to full scale 4096 from the bottom; or, for an axis zoomed into
// a part of it, that part across the same rectangle. The measurement graph and the record viewer
// share this mapping and differ only in their top margin.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "model/model_types.h"
#include "plot/axis_scale.h"

namespace korvex::plot {

inline constexpr int kFullScale = 4096;
inline constexpr int kPlotLeft = 50;
inline constexpr int kGraphTop = 30;
inline constexpr int kViewerTop = 20;
inline constexpr int kPlotBottomMargin = 40;
// A zoomed or fitted counts axis cuts a plot this tall into parts of at least this many pixels,
// one label each.
inline constexpr int kCountsLabelSpacing = 70;
inline int CountsIntervals(int plotHeight) {
    return std::max(2, plotHeight / kCountsLabelSpacing);
}

struct PlotArea {
    int left = kPlotLeft;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Pixels per grid point, as the fraction xNum / xDen (at least 1).
    int xNum = 1;
    int xDen = 1;

    // A zoomed axis shows only its view: grid points gridView.lo..hi across the plot's width,
    // counts countView.lo..hi up its height. What lies outside is placed where it falls, not held
    // at the edges: the drawing clips it to the plot.
    bool gridZoomed = false;
    bool countsZoomed = false;
    AxisSpan gridView;
    AxisSpan countView;

    bool zoomed() const { return gridZoomed || countsZoomed; }
    // Grid points [first, last) of `points` worth drawing: all at full view; in a zoomed one
    // those in sight and one beyond each edge, whose lines reach into the plot.
    std::pair<int, int> DrawnPoints(int points) const {
        if (!gridZoomed) {
            return {0, points};
        }
        const double first = std::floor(gridView.lo) - 1.0;
        const double last = std::ceil(gridView.hi) + 2.0;
        const auto held = [points](double v) {
            return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(points)));
        };
        return {held(first), held(last)};
    }
    int height() const { return bottom - top; }
    int XOf(int gridIndex) const {
        if (gridZoomed) {
            return XOfExact(gridIndex);
        }
        return left + static_cast<int>(std::int64_t{gridIndex} * xNum / xDen);
    }
    // XOf(first), XOf(first + 1), ... one after the other: a curve's points without a division
    // each.
    class XWalk {
    public:
        XWalk(const PlotArea& a, int first)
            : m_area(a), m_index(first), m_walks(!a.gridZoomed && first >= 0) {
            if (m_walks) {
                const std::int64_t n = std::int64_t{first} * a.xNum;
                m_x = a.left + static_cast<int>(n / a.xDen);
                m_rest = static_cast<int>(n % a.xDen);
                m_whole = a.xNum / a.xDen;
                m_part = a.xNum % a.xDen;
            }
        }
        // The index only grows: a walk that starts walking never needs XOf.
        int x() const { return m_walks ? m_x : m_area.XOf(m_index); }
        void next() {
            ++m_index;
            m_x += m_whole;
            m_rest += m_part;
            if (m_rest >= m_area.xDen) {
                m_rest -= m_area.xDen;
                ++m_x;
            }
        }

    private:
        const PlotArea& m_area;
        int m_index;
        bool m_walks;
        int m_x = 0;
        int m_rest = 0;   // of the division by xDen
        int m_whole = 0;  // xNum / xDen: pixels added by every step
        int m_part = 0;   // and the rest, added to m_rest
    };

    // x of a place between grid points, to the nearest pixel.
    int XOfExact(double gridIndex) const {
        const double x = gridZoomed ? (gridIndex - gridView.lo) * (right - left) / gridView.width()
                                    : gridIndex * xNum / xDen;
        return left + Bounded(std::floor(x + 0.5));
    }

    // Height above the bottom of a value in counts: truncated toward zero, then held inside the
    // plot. The arithmetic stays in the value's own precision (the viewer's series are single
    // precision), as the values were always drawn. A value that is not finite (a zero white
    // makes a normalised value so) lies on the bottom edge.
    template <typename T>
    int CountsOffset(T v) const {
        if (!std::isfinite(v)) {
            return 0;
        }
        if (countsZoomed) {
            return Bounded(
                std::trunc(height() * (static_cast<double>(v) - countView.lo) / countView.width()));
        }
        const int h = height();
        const int t = model::TruncateToInt(static_cast<T>(h) * v / static_cast<T>(kFullScale));
        return Held(t);
    }
    template <typename T>
    int YOf(T v) const {
        return bottom - CountsOffset(v);
    }
    // YOf of every value, into ys: nine heads' curves every tick. At the full counts axis the
    // same arithmetic is written without branches, so that the compiler does several values at
    // once: holding the quotient in 0..height before truncating it gives what truncating and
    // then holding does, as the height is whole.
    template <typename T>
    void YsOf(const T* values, int* ys, std::size_t n) const {
        const int h = height();
        if (countsZoomed || h < 0) {
            for (std::size_t k = 0; k < n; ++k) {
                ys[k] = YOf(values[k]);
            }
            return;
        }
        const T th = static_cast<T>(h);
        const T full = static_cast<T>(kFullScale);
        for (std::size_t k = 0; k < n; ++k) {
            const T v = values[k];
            const T q = th * v / full;
            T held = q > T(0) ? q : T(0);
            held = held < th ? held : th;
            // Not finite (NaN or infinite): on the bottom edge.
            held = std::abs(v) <= std::numeric_limits<T>::max() ? held : T(0);
            ys[k] = bottom - static_cast<int>(held);
        }
    }

    // A sensitivity in percent: 100 % is the full height.
    int YOfPercent(double percent) const {
        return bottom - Held(model::TruncateToInt(height() * percent / 100.0));
    }

    // y of a horizontal grid line, whole counts, not held.
    int YOfGridValue(int v) const { return bottom - height() * v / kFullScale; }

private:
    // Far enough out to leave any plot, near enough that line arithmetic cannot overflow.
    static int Bounded(double pixels) {
        constexpr double kFar = 1 << 26;
        return static_cast<int>(std::clamp(std::isnan(pixels) ? 0.0 : pixels, -kFar, kFar));
    }
    int Held(int t) const {
        const int lifted = t > 0 ? t : 0;
        return lifted < height() ? lifted : height();
    }
};

// Plot of `width` grid points in a client area `clientHeight` pixels tall, its top at `top`,
// `xNum` / `xDen` pixels per grid point.
inline PlotArea PlotAreaOf(int clientHeight, int width, int top, int xNum = 1, int xDen = 1) {
    PlotArea a;
    a.top = top;
    a.bottom = clientHeight - kPlotBottomMargin;
    a.xNum = xNum;
    a.xDen = xDen;
    a.right = a.XOf(width);
    return a;
}

// The plot `a` with its axes zoomed into the views given (an absent view leaves that axis as it
// is). A view without width is ignored.
inline PlotArea WithView(PlotArea a, const std::optional<AxisSpan>& grid,
                         const std::optional<AxisSpan>& counts) {
    if (grid && grid->width() > 0.0) {
        a.gridZoomed = true;
        a.gridView = *grid;
    }
    if (counts && counts->width() > 0.0) {
        a.countsZoomed = true;
        a.countView = *counts;
    }
    return a;
}

// Curves a display mode 0..7 shows, in the order they are drawn for each record. Modes outside
// 0..7 show none.
struct ModeCurves {
    bool data = false;
    bool white = false;
    bool sensitivity = false;
    bool dark = false;
    bool normalised = false;
};

constexpr ModeCurves CurvesOfMode(int mode) {
    ModeCurves c;
    c.data = mode == 0 || mode == 3 || mode == 5 || mode == 7;
    c.white = mode == 1 || mode == 3 || mode == 6;
    c.sensitivity = mode == 7;
    c.dark = mode == 2;
    c.normalised = mode == 4 || mode == 5 || mode == 6;
    return c;
}

}  // namespace korvex::plot
