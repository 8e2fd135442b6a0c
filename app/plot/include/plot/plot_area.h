// Where values land on a plot: the rectangle, grid points across (one pixel each unless the
// axis is stretched), counts up to full scale 4096 from the bottom. The measurement graph and
// the record viewer share this mapping and differ only in their top margin.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/model_types.h"

namespace korvex::plot {

inline constexpr int kFullScale = 4096;
inline constexpr int kPlotLeft = 50;
inline constexpr int kGraphTop = 30;
inline constexpr int kViewerTop = 20;
inline constexpr int kPlotBottomMargin = 40;

struct PlotArea {
    int left = kPlotLeft;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Pixels per grid point, as the fraction xNum / xDen (at least 1).
    int xNum = 1;
    int xDen = 1;

    int height() const { return bottom - top; }
    int XOf(int gridIndex) const {
        return left + static_cast<int>(std::int64_t{gridIndex} * xNum / xDen);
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
        const int h = height();
        const int t = model::TruncateToInt(static_cast<T>(h) * v / static_cast<T>(kFullScale));
        return Held(t);
    }
    template <typename T>
    int YOf(T v) const {
        return bottom - CountsOffset(v);
    }

    // A sensitivity in percent: 100 % is the full height.
    int YOfPercent(double percent) const {
        return bottom - Held(model::TruncateToInt(height() * percent / 100.0));
    }

    // y of a horizontal grid line, whole counts, not held.
    int YOfGridValue(int v) const { return bottom - height() * v / kFullScale; }

private:
    int Held(int t) const {
        const int lifted = t > 0 ? t : 0;
        return lifted < height() ? lifted : height();
    }
};

// Plot of `width` grid points in a client area `clientHeight` pixels tall, its top at `top`,
// `xNum` / `xDen` pixels per grid point.
inline PlotArea PlotAreaOf(int clientHeight, int width, int top, int xNum = 1, int xDen = 1) {
    PlotArea a{kPlotLeft, top, 0, clientHeight - kPlotBottomMargin, xNum, xDen};
    a.right = a.XOf(width);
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
