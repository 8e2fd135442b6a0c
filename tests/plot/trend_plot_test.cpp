#include "plot/trend_plot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "step_helpers.h"

namespace korvex::plot {
namespace {

using namespace std::chrono_literals;

std::vector<const Step*> PolylinesIn(const StepList& list, Colour pen) {
    std::vector<const Step*> out;
    for (const Step& s : list.steps()) {
        if (s.kind == StepKind::Polyline && s.pen == pen) {
            out.push_back(&s);
        }
    }
    return out;
}

bool HasText(const StepList& list, std::string_view text, Colour pen) {
    for (const Step& s : list.steps()) {
        if (s.kind == StepKind::Text && list.text(s) == text && s.pen == pen) {
            return true;
        }
    }
    return false;
}

// 400 x 300: the plot runs from x 60 to 387 and from y 24 (top) to 275 (bottom).
TEST(TrendPlotTest, NewestAtTheRightEdgeAndGapsBreakTheLine) {
    model::TrendBuffer trend(10s);
    trend.Add(0, 1000, NAN);
    trend.Add(5000, 2000, 100);
    trend.Add(6000, NAN, 200);
    trend.Add(10000, 3000, 300);
    StepList steps;
    DrawTrendPlot({400, 300, &trend, {true, true}, {"カーソル1 500nm", "カーソル2 600nm"}}, steps);

    const auto first = PolylinesIn(steps, kTrendPens[0]);
    ASSERT_EQ(first.size(), 2u);  // broken at 6 s
    const auto a = steps.points(*first[0]);
    ASSERT_EQ(a.size(), 3u);  // two samples and the point that draws the last one
    EXPECT_EQ(a[0].x, 60);    // 10 s before the newest: the left edge
    EXPECT_EQ(a[1].x, 224);   // 5 s before: the middle
    const auto b = steps.points(*first[1]);
    EXPECT_EQ(b[0].x, 387);
    EXPECT_EQ(b.back().x, 388);
    // Values 0..3000 autoscale to 0..3500 (steps of 500): 3000 lies 6/7 up.
    EXPECT_EQ(b[0].y, 275 - static_cast<int>(std::lround(251.0 * 6 / 7)));

    const auto second = PolylinesIn(steps, kTrendPens[1]);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(steps.points(*second[0]).size(), 4u);
    EXPECT_TRUE(HasText(steps, "カーソル1 500nm", kTrendPens[0]));
    EXPECT_TRUE(HasText(steps, "カーソル2 600nm", kTrendPens[1]));
    EXPECT_TRUE(HasText(steps, "-10", kBlack));
    EXPECT_TRUE(HasText(steps, "3500", kBlack));
}

TEST(TrendPlotTest, HiddenCursorAndEmptyTrendDrawNoCurve) {
    model::TrendBuffer trend(1min);
    StepList steps;
    DrawTrendPlot({400, 300, &trend, {true, false}, {"a", "b"}}, steps);
    EXPECT_TRUE(PolylinesIn(steps, kTrendPens[0]).empty());
    EXPECT_TRUE(HasText(steps, "4000", kBlack));  // the full scale's labels
    EXPECT_FALSE(HasText(steps, "b", kTrendPens[1]));

    trend.Add(0, 5, 5);
    DrawTrendPlot({400, 300, &trend, {false, true}, {"a", "b"}}, steps);
    EXPECT_TRUE(PolylinesIn(steps, kTrendPens[0]).empty());
    EXPECT_EQ(PolylinesIn(steps, kTrendPens[1]).size(), 1u);

    DrawTrendPlot({30, 20, &trend, {true, true}, {"a", "b"}}, steps);  // no room for a plot
    EXPECT_EQ(steps.size(), 1u);
}

}  // namespace
}  // namespace korvex::plot
