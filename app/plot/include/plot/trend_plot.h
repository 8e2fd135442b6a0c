// The trend window's plot: the cursor values over the chosen span, the newest at the right
// edge, time in seconds before it along the bottom and the values fitted to round steps up the
// left side.
#pragma once

#include <array>
#include <string_view>

#include "model/trend.h"
#include "plot/steps.h"

namespace korvex::plot {

struct TrendPlotInput {
    int clientWidth = 0;
    int clientHeight = 0;
    const model::TrendBuffer* trend = nullptr;
    // Which cursors have a curve, and the legend text of each (UTF-8, e.g. "カーソル1 500nm").
    std::array<bool, 2> shown{};
    std::array<std::string_view, 2> legend;
};

// Pens of the two curves: cursor 1 and cursor 2.
inline constexpr std::array<Colour, 2> kTrendPens{Colour{255, 0, 0}, Colour{0, 0, 255}};

// Clears `steps` and appends the plot.
void DrawTrendPlot(const TrendPlotInput& in, StepList& steps);

}  // namespace korvex::plot
