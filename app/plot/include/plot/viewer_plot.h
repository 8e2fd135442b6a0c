// The record viewer's plot of one row of a record series: its own geometry (top 20, value
// labels at x 15, nothing scaled, client area blanked every time) and layer 0's pens, with the
// measurement graph's value mapping and drawing steps.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plot/axis_scale.h"
#include "plot/plot_area.h"
#include "plot/steps.h"
#include "records/log_data.h"

namespace korvex::plot {

// One channel of the row shown: values in single precision as the series holds them.
struct ViewerChannel {
    int firstWavelength = 340;  // nm of value 0
    int pointCount = 0;         // 0..511; the spans below must hold at least this many
    int kindCode = 0;
    std::span<const float> spectrum;  // the row's spectrum
    std::span<const float> white;
    std::span<const float> dark;
};

struct ViewerPlotInput {
    int clientWidth = 0;
    int clientHeight = 0;
    int mode = 0;  // 0..7, as the measurement graph's display modes
    // Channel 0 also gives the axis: the plot's width and the wavelength of its first point.
    std::span<const ViewerChannel> channels;
    std::string_view caption;  // ViewerCaption
    // The part of each axis shown (grid points of channel 0 across, counts up); absent, all.
    std::optional<AxisSpan> gridView;
    std::optional<AxisSpan> countView;
};

// The grid axis's full span for channel 0's `pointCount` points: what a view zooms into.
AxisSpan ViewerFullGrid(int pointCount);
// Where the plot lies in a client area `clientHeight` pixels tall, with the views applied.
PlotArea ViewerPlotArea(int clientHeight, int pointCount, const std::optional<AxisSpan>& grid,
                        const std::optional<AxisSpan>& counts);

// Clears `steps` and appends the plot.
void DrawViewerPlot(const ViewerPlotInput& in, StepList& steps);

// The channels of row `row` of a series (its first m_channelCount channels); returns how many
// were filled. The spans point into `log`. `row` must lie in 0..kLogRows-1.
int ViewerChannelsOf(const records::CLogData& log, int row,
                     std::span<ViewerChannel, records::kLogChannels> out);

// "開始時刻 %4d/%02d/%02d %02d:%02d:%02d  データ %5d/%d  経過 %8d ms" (UTF-8, in the window's
// language) of the series' local start time, the row shown (0-based, printed from 1), the row
// count and the row's elapsed milliseconds.
std::string ViewerCaption(const std::tm& startLocal, int index, int rowCount, int elapsedMs);

}  // namespace korvex::plot
