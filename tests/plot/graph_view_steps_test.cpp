// The graph's viewing aids as drawing steps: a zoomed view of either axis, autoscale of the counts
// axis and the peak marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plot/graph_steps.h"
#include "plot/palette.h"
#include "plot/viewer_plot.h"
#include "step_helpers.h"

namespace korvex::plot {
namespace {

using records::CMeasureData;
using namespace testing_support;

// The default form's plot: x 50..561, y 30..530 (h = 500).
constexpr int kLeft = 50;
constexpr int kRight = 561;
constexpr int kTop = 30;
constexpr int kBottom = 530;

// Label texts on the row under the plot (wavelengths) and in the column left of it (counts).
std::vector<std::string> WavelengthLabels(const StepList& steps) {
    std::vector<std::string> out;
    for (const PlacedText& t : Texts(steps)) {
        if (t.at.y == kBottom + 2) {
            out.push_back(t.text);
        }
    }
    return out;
}

std::vector<std::string> CountLabels(const StepList& steps) {
    std::vector<std::string> out;
    for (const PlacedText& t : Texts(steps)) {
        if (t.at.x == kLeft - 35) {
            out.push_back(t.text);
        }
    }
    return out;
}

class GraphViewSteps : public ::testing::Test {
protected:
    GraphViewSteps() : live(2) {
        // A Gaussian of 2000 counts at grid point 200 (540 nm) over a floor of 100.
        for (CMeasureData& r : live) {
            for (std::size_t i = 0; i < r.m_data.size(); ++i) {
                const double x = (static_cast<double>(i) - 200.0) / 10.0;
                r.m_data[i] = 100.0 + 2000.0 * std::exp(-x * x / 2.0);
                r.m_normal[i] = 50.0;
            }
        }
    }

    GraphInput Input() const {
        GraphInput in;
        in.clientWidth = 782;
        in.clientHeight = 570;
        in.live = live;
        in.deviceCount = 1;
        in.rangeMin = 340;
        in.timeStamp = "12:00:00";
        return in;
    }

    std::vector<CMeasureData> live;
    StepList steps;
};

// A curve's x positions are walked one grid point after the other: the walk lands where XOf
// puts each point, for every scale the plot is made at and from any first point.
TEST(PlotAreaXWalk, LandsWhereXOfPutsEachPoint) {
    const struct {
        int xNum, xDen, first;
        bool zoomed;
    } cases[] = {{1, 1, 0, false},     {2, 1, 0, false},   {3, 2, 7, false}, {511, 782, 0, false},
                 {782, 511, 5, false}, {5, 3, 100, false}, {7, 7, 1, false}, {1, 1, 0, true}};
    for (const auto& c : cases) {
        PlotArea a = PlotAreaOf(570, 511, kTop, c.xNum, c.xDen);
        if (c.zoomed) {
            a.gridZoomed = true;
            a.gridView = AxisSpan{100.5, 200.25};
        }
        PlotArea::XWalk walk(a, c.first);
        for (int i = c.first; i < c.first + 600; ++i, walk.next()) {
            ASSERT_EQ(walk.x(), a.XOf(i))
                << c.xNum << "/" << c.xDen << " from " << c.first << " at " << i;
        }
    }
}

TEST_F(GraphViewSteps, AZoomedViewLabelsItsRangeInRoundStepsAndClipsTheCurves) {
    GraphInput in = Input();
    RedrawAll(in, steps);
    EXPECT_EQ(WavelengthLabels(steps).front(), "350");
    EXPECT_EQ(CountLabels(steps),
              (std::vector<std::string>{"   0", "1000", "2000", "3000", "4000"}));
    EXPECT_TRUE(StepsOf(steps, StepKind::Clip).empty());

    in.gridView = AxisSpan{100.0, 200.0};  // 440..540 nm across 511 pixels
    in.countView = AxisSpan{1000.0, 2000.0};
    RedrawAll(in, steps);
    EXPECT_EQ(WavelengthLabels(steps),
              (std::vector<std::string>{"440", "450", "460", "470", "480", "490", "500", "510",
                                        "520", "530", "540"}));
    EXPECT_EQ(CountLabels(steps),
              (std::vector<std::string>{"1000", "1200", "1400", "1600", "1800", "2000"}));

    // The curve passes through the zoom's mapping, inside a clip of the plot (left while the
    // time stamp above the plot is written).
    const auto clips = StepsOf(steps, StepKind::Clip);
    ASSERT_FALSE(clips.empty());
    for (const Step* c : clips) {
        EXPECT_EQ(c->rect, (Rect{kLeft, kTop, kRight, kBottom + 1}));
    }
    EXPECT_EQ(StepsOf(steps, StepKind::Unclip).size(), clips.size());
    const auto curves = Curves(steps);
    ASSERT_EQ(curves.size(), 1u);
    // Only the points in sight and one beyond each edge: grid points 99..201.
    const auto points = steps.points(*curves[0]);
    ASSERT_EQ(points.size(), 103u);
    const PlotArea a = GraphArea(in);
    EXPECT_EQ(points[150 - 99].x, a.XOf(150));
    EXPECT_EQ(a.XOf(100), kLeft);
    EXPECT_EQ(a.XOf(200), kRight);
    EXPECT_EQ(a.XOf(150), (kLeft + kRight) / 2 + 1);  // 255.5 pixels rounded up
    // 2100 counts lies above the view: placed where it falls, the clip keeps it out.
    EXPECT_LT(points[200 - 99].y, kTop);
    EXPECT_EQ(a.YOf(1500.0), (kTop + kBottom) / 2);
    // The point out of sight on the left lies left of the plot, the one on the right right of it.
    EXPECT_LT(points.front().x, kLeft);
    EXPECT_GT(points.back().x, kRight);

    // Only the wavelengths zoomed: the counts axis keeps its own labels and holds its values.
    in.countView.reset();
    RedrawAll(in, steps);
    EXPECT_EQ(CountLabels(steps),
              (std::vector<std::string>{"   0", "1000", "2000", "3000", "4000"}));
    EXPECT_EQ(GraphArea(in).YOf(5000.0), kTop);
}

TEST_F(GraphViewSteps, TheFrameFollowsTheViewsSoAZoomRepaintsAll) {
    GraphInput in = Input();
    const GraphFrame full = FrameOf(in);
    in.gridView = AxisSpan{100.0, 200.0};
    EXPECT_NE(FrameOf(in), full);
    const GraphFrame zoomed = FrameOf(in);
    in.countView = AxisSpan{0.0, 1000.0};
    EXPECT_NE(FrameOf(in), zoomed);
    in.gridView.reset();
    in.countView.reset();
    EXPECT_EQ(FrameOf(in), full);
    // Autoscale is resolved into the frame: its span is what the labels show.
    in.autoscale = true;
    EXPECT_EQ(FrameOf(in).countView, AutoscaledCounts(in));
}

TEST_F(GraphViewSteps, CursorsOutOfAZoomedViewAreLeftOutAndTheOthersMapThroughIt) {
    GraphInput in = Input();
    in.cursorOn = {true, true};
    in.cursorPos = {150, 300};
    in.gridView = AxisSpan{100.0, 200.0};
    RedrawAll(in, steps);
    std::vector<int> lines;
    for (const Step& s : steps.steps()) {
        if (IsVerticalLine(steps, s) && s.pen == PenColour(PenRole::Cursor)) {
            lines.push_back(steps.points(s)[0].x);
        }
    }
    EXPECT_EQ(lines, (std::vector<int>{GraphArea(in).XOf(150)}));
    int wavelengths = 0;
    for (const PlacedText& t : Texts(steps)) {
        wavelengths += t.text == "490 nm" ? 1 : 0;
        EXPECT_NE(t.text, "640 nm");
    }
    EXPECT_EQ(wavelengths, 1);
}

TEST_F(GraphViewSteps, AutoscaleFitsTheCurvesInSightWithHeadroomAndRoundSteps) {
    GraphInput in = Input();
    EXPECT_FALSE(AutoscaledCounts(in));
    in.autoscale = true;
    // The Gaussian's 2100 counts, with room above, on steps of 500 (5 parts of 500 pixels).
    EXPECT_EQ(AutoscaledCounts(in), (AxisSpan{0.0, 2500.0}));

    // A small signal: steps of 10.
    for (double& v : live[0].m_data) {
        v = std::min(v / 60.0, 37.0);
    }
    EXPECT_EQ(AutoscaledCounts(in), (AxisSpan{0.0, 40.0}));
    RedrawAll(in, steps);
    EXPECT_EQ(CountLabels(steps),
              (std::vector<std::string>{"   0", "  10", "  20", "  30", "  40"}));

    // Only what is in sight counts: out on the floor the highest is 100 / 60.
    in.gridView = AxisSpan{400.0, 500.0};
    EXPECT_EQ(AutoscaledCounts(in), (AxisSpan{0.0, 2.0}));
    // The mode's curves: the normalised curve (50) joins in mode 5.
    in.displayMode = 5;
    EXPECT_EQ(AutoscaledCounts(in), (AxisSpan{0.0, 60.0}));
    // A view of the counts axis set by hand wins.
    in.countView = AxisSpan{0.0, 1000.0};
    EXPECT_FALSE(AutoscaledCounts(in));
    EXPECT_EQ(GraphArea(in).countView, (AxisSpan{0.0, 1000.0}));
}

TEST_F(GraphViewSteps, ThePeakOfTheCurrentHeadsCurveInSight) {
    GraphInput in = Input();
    live[1].m_data.fill(0.0);
    live[1].m_data[300] = 3000.0;
    in.deviceCount = 2;
    in.curDevice = 0;
    auto p = PeakOf(in);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->wavelength, 540.0);
    // Half of 2100 over the floor of 100.
    EXPECT_NEAR(*p->fwhm, 2.0 * 10.0 * std::sqrt(-2.0 * std::log(950.0 / 2000.0)), 0.1);
    in.curDevice = 1;
    EXPECT_EQ(PeakOf(in)->wavelength, 640.0);
    // The first curve the mode shows: mode 4 shows the normalised one only.
    in.curDevice = 0;
    in.displayMode = 4;
    EXPECT_EQ(PeakOf(in)->value, 50.0);
    in.displayMode = 0;
    // Zoomed away from the peak: the highest point in sight.
    in.gridView = AxisSpan{250.0, 260.0};
    EXPECT_EQ(PeakOf(in)->index, 250);
    in.deviceCount = 0;
    EXPECT_FALSE(PeakOf(in));
}

TEST_F(GraphViewSteps, ThePeakMarkerItsWidthAndLabelInsideThePlot) {
    GraphInput in = Input();
    RedrawAll(in, steps);
    const std::size_t without = steps.size();
    in.peak = true;
    in.peakText = "peak";
    RedrawAll(in, steps);
    EXPECT_GT(steps.size(), without);
    const PlotArea a = GraphArea(in);
    const auto p = *PeakOf(in);
    // Clipped inside the plot's frame.
    const auto clips = StepsOf(steps, StepKind::Clip);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0]->rect, (Rect{a.left + 1, a.top + 1, a.right - 1, a.bottom}));
    const int x = a.XOf(200);
    const int y = a.YOf(p.value);
    bool tip = false;
    bool bar = false;
    for (const Step& s : steps.steps()) {
        if (s.kind != StepKind::Polyline || s.pen != kBlack) {
            continue;
        }
        const auto pts = steps.points(s);
        tip = tip || (pts.size() == 4 && pts[2] == (Point{x, y - 2}));
        if (IsHorizontalLine(steps, s)) {
            bar = pts[0] == (Point{a.XOfExact(*p.leftNm - 340), a.YOf(p.value / 2)}) &&
                  pts[1].x == a.XOfExact(*p.rightNm - 340) + 1;
        }
    }
    EXPECT_TRUE(tip);
    EXPECT_TRUE(bar);
    const auto texts = Texts(steps);
    const auto label = std::find_if(texts.begin(), texts.end(),
                                    [](const PlacedText& t) { return t.text == "peak"; });
    ASSERT_NE(label, texts.end());
    // In the plot's left half: right of the marker, 28 pixels above the peak.
    EXPECT_EQ(label->at, (Point{x + 6, y - 28}));
}

TEST(ViewerPlotView, ZoomedViewerPlotClipsAndLabelsItsView) {
    std::vector<float> spectrum(511, 1000.0f);
    std::vector<float> white(511, 4095.0f);
    std::vector<float> dark(511, 0.0f);
    const ViewerChannel channel{340, 511, 4, spectrum, white, dark};
    ViewerPlotInput in;
    in.clientWidth = 700;
    in.clientHeight = 500;
    in.channels = std::span<const ViewerChannel>(&channel, 1);
    StepList steps;
    DrawViewerPlot(in, steps);
    EXPECT_TRUE(StepsOf(steps, StepKind::Clip).empty());

    in.gridView = AxisSpan{0.0, 100.0};
    in.countView = AxisSpan{500.0, 1500.0};
    DrawViewerPlot(in, steps);
    const PlotArea a = ViewerPlotArea(500, 511, in.gridView, in.countView);
    ASSERT_EQ(StepsOf(steps, StepKind::Clip).size(), 1u);
    EXPECT_EQ(StepsOf(steps, StepKind::Clip)[0]->rect,
              (Rect{a.left, a.top, a.right, a.bottom + 1}));
    const auto curves = Curves(steps);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(steps.points(*curves[0])[0].y, (a.top + a.bottom) / 2);
    std::vector<std::string> labels;
    for (const PlacedText& t : Texts(steps)) {
        if (t.at.x == 15) {
            labels.push_back(t.text);
        }
    }
    EXPECT_EQ(labels.front(), " 600");  // steps of 200 over 440 pixels
    EXPECT_EQ(labels.back(), "1400");
}

}  // namespace
}  // namespace korvex::plot
