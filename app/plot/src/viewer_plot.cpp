/*
 * Turns the channels of one record row into a list of drawing steps for the viewer's plot, and
 * prepares the inputs for that drawing. ViewerChannelsOf lays spans over a series' storage, and
 * DrawViewerPlot turns such channels into frame, grid, curves and caption. The first channel alone
 * sets the wavelength axis and the plot's width for all of them. Point counts are clamped before
 * they size a plot or cut a span, so a count out of range shortens the drawing instead of reading
 * past the data.
 */
#include "plot/viewer_plot.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

#include "draw_common.h"
#include "model/kind_table.h"
#include "plot/palette.h"
#include "plot/plot_area.h"
#include "view/translate.h"

namespace korvex::plot {
namespace {

constexpr int kValueLabelX = 15;
constexpr float kNormalisedWhite = 2048.0f;

// The shortest of the three spans limits the count, so first(n) stays in bounds for whichever
// curve is drawn. A pointCount of 400 with only 256 dark values gives 256, and a negative count
// gives 0.
int PointsOf(const ViewerChannel& c) {
    const std::size_t held = std::min({c.spectrum.size(), c.white.size(), c.dark.size(),
                                       static_cast<std::size_t>(records::kMaxPoints)});
    return std::clamp(c.pointCount, 0, static_cast<int>(held));
}

void AddChannelCurves(const ViewerPlotInput& in, const PlotArea& a, const ViewerChannel& c,
                      StepList& steps) {
    const ModeCurves curves = CurvesOfMode(in.mode);
    const int points = PointsOf(c);
    const auto n = static_cast<std::size_t>(points);
    const auto pen = [](PenRole role) { return PenColour(role); };
    if (curves.data) {
        detail::AddValueCurve(a, c.spectrum.first(n), pen(PenRole::Data), steps);
    }
    if (curves.white) {
        detail::AddValueCurve(a, c.white.first(n), pen(PenRole::White), steps);
    }
    if (curves.sensitivity) {
        // The viewer knows the curves of the corrected kinds only.
        detail::AddSensitivityCurve(a, model::CorrectionCurve(c.kindCode), points,
                                    pen(PenRole::Sensitivity), steps);
    }
    if (curves.dark) {
        detail::AddValueCurve(a, c.dark.first(n), pen(PenRole::Dark), steps);
    }
    if (curves.normalised) {
        std::array<float, records::kMaxPoints> normalised{};
        for (std::size_t k = 0; k < n; ++k) {
            // Scales the ratio to white so that a value equal to its reference plots at 2048; a
            // spectrum value of 512 over a white of 1024 gives 1024.
            normalised[k] = c.spectrum[k] * kNormalisedWhite / c.white[k];
        }
        detail::AddValueCurve(a, std::span<const float>(normalised).first(n),
                              pen(PenRole::Normalised), steps);
    }
}

}  // namespace

void DrawViewerPlot(const ViewerPlotInput& in, StepList& steps) {
    steps.Clear();
    // With no channels a default one stands in, so the frame, grid and caption are still added.
    const ViewerChannel axis = in.channels.empty() ? ViewerChannel{} : in.channels.front();
    const int width = std::clamp(axis.pointCount, 0, records::kMaxPoints);
    const PlotArea a = ViewerPlotArea(in.clientHeight, width, in.gridView, in.countView);

    steps.AddRectangle(Rect{0, 0, in.clientWidth, in.clientHeight}, kBlack, kWhite);
    steps.AddRectangle(Rect{a.left, a.top, a.right, a.bottom}, kBlack, kWhite);
    detail::AddGrid(a, axis.firstWavelength, width, kValueLabelX, PenColour(PenRole::Grid), steps);
    const std::size_t channels =
        std::min(in.channels.size(), static_cast<std::size_t>(records::kLogChannels));
    if (a.zoomed()) {
        steps.AddClip(Rect{a.left, a.top, a.right, a.bottom + 1});
    }
    for (std::size_t c = 0; c < channels; ++c) {
        AddChannelCurves(in, a, in.channels[c], steps);
    }
    // Must test the same condition as the AddClip above, so that the clip ends before the caption
    // is added.
    if (a.zoomed()) {
        steps.AddUnclip();
    }
    steps.AddText(Point{a.left + 10, a.top + 10}, in.caption);
}

AxisSpan ViewerFullGrid(int pointCount) {
    return {0.0, static_cast<double>(std::clamp(pointCount, 0, records::kMaxPoints))};
}

PlotArea ViewerPlotArea(int clientHeight, int pointCount, const std::optional<AxisSpan>& grid,
                        const std::optional<AxisSpan>& counts) {
    return WithView(
        PlotAreaOf(clientHeight, std::clamp(pointCount, 0, records::kMaxPoints), kViewerTop), grid,
        counts);
}

// The spans point into `log`, so it must outlive them and keep its storage in place. `row` must be
// in range, as Spectrum requires. Entries of `out` from the returned count on are left as they
// were.
int ViewerChannelsOf(const records::CLogData& log, int row,
                     std::span<ViewerChannel, records::kLogChannels> out) {
    const int channels = std::clamp(log.m_channelCount, 0, records::kLogChannels);
    for (int c = 0; c < channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        out[i] = ViewerChannel{log.m_firstWavelength[i],
                               log.m_pointCount[i],
                               log.m_kindCode[i],
                               std::span<const float>(log.Spectrum(c, row), records::kMaxPoints),
                               log.m_whiteRef[i],
                               log.m_darkRef[i]};
    }
    return channels;
}

std::string ViewerCaption(const std::tm& startLocal, int index, int rowCount, int elapsedMs) {
    // The numbers keep their field widths in every language, so the line does not jitter as the
    // user steps through the rows.
    std::array<char, 80> start{};
    std::array<char, 16> row{};
    std::array<char, 16> rows{};
    std::array<char, 16> elapsed{};
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; `index` is zero-based too,
    // so index 0 shows as row 1. A formatting error in one part gives an empty caption rather than
    // a partial one.
    if (std::snprintf(start.data(), start.size(), "%4d/%02d/%02d %02d:%02d:%02d",
                      startLocal.tm_year + 1900, startLocal.tm_mon + 1, startLocal.tm_mday,
                      startLocal.tm_hour, startLocal.tm_min, startLocal.tm_sec) < 0 ||
        std::snprintf(row.data(), row.size(), "%5d", index + 1) < 0 ||
        std::snprintf(rows.data(), rows.size(), "%d", rowCount) < 0 ||
        std::snprintf(elapsed.data(), elapsed.size(), "%8d", elapsedMs) < 0) {
        return {};
    }
    return view::Arg(view::Tr("RecordViewer", "開始時刻 %1  データ %2/%3  経過 %4 ms"),
                     {start.data(), row.data(), rows.data(), elapsed.data()});
}

}  // namespace korvex::plot
