// Drawing routines the measurement graph and the record viewer share: the grid with its axis
// labels, a curve of values, the sensitivity curve and the number texts.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "model/kind_table.h"
#include "plot/plot_area.h"
#include "plot/steps.h"

namespace korvex::plot::detail {

// Vertical lines and wavelength labels where firstWavelength + i is a multiple of 50
// (i < points), then the horizontal lines of 1000..4000 counts with labels 0..4000 at
// valueLabelX.
void AddGrid(const PlotArea& a, int firstWavelength, int points, int valueLabelX, Colour pen,
             StepList& steps);

// Polyline through (x(i), y(values[i])).
template <typename T>
void AddValueCurve(const PlotArea& a, std::span<const T> values, Colour pen, StepList& steps,
                   int penWidth = 1) {
    const auto [first, last] = a.DrawnPoints(static_cast<int>(values.size()));
    steps.BeginPolyline(pen, penWidth);
    if (last > first) {
        // Nine heads' curves every tick: the points are written in place.
        const std::span<Point> points = steps.AddPoints(static_cast<std::size_t>(last - first));
        // The heights a chunk at a time, all together, then the points with them.
        std::array<int, 256> ys;
        PlotArea::XWalk x(a, first);
        for (std::size_t done = 0; done < points.size(); done += ys.size()) {
            const std::size_t n = std::min(ys.size(), points.size() - done);
            a.YsOf(values.data() + first + done, ys.data(), n);
            for (std::size_t k = 0; k < n; ++k, x.next()) {
                points[done + k] = Point{x.x(), ys[k]};
            }
        }
    }
    steps.EndPolyline();
}

// Polyline of `points` grid points of a sensitivity curve read by row index. Rows the curve
// does not have (past its end, or every row of SensitivityCurve::None) count as 0 %, on the
// bottom edge.
void AddSensitivityCurve(const PlotArea& a, model::SensitivityCurve curve, int points, Colour pen,
                         StepList& steps);

// "%d" of v, right-aligned in `width` characters.
void AddNumberText(Point at, int v, int width, StepList& steps);

// `letter` then "%6.1f" of v.
void AddReadoutText(Point at, char letter, double v, StepList& steps);

// "%d nm" of a wavelength.
void AddWavelengthText(Point at, int nm, StepList& steps);

}  // namespace korvex::plot::detail
