/*
 * Checks the arithmetic behind a plot axis: round tick steps and tick positions, ranges fitted to
 * the drawn values, and the mapping between values and pixels. AxisZoom keeps a view inside a full
 * span and no narrower than a least width. The zoom tests change one object call after call, so an
 * expected view builds on the one before unless Reset comes between.
 */
#include "plot/axis_scale.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace korvex::plot {
namespace {

TEST(AxisScaleTest, RoundStepIsOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        double width;
        int intervals;
        double step;
    };
    // The width of one interval is rounded up to the next round step: 4096 / 5 = 819.2 gives 1000,
    // and 511 / 10 = 51.1 gives 100. A width or interval count that cannot be used gives 1.
    const Case cases[] = {
        {4096, 5, 1000}, {1000, 5, 200},   {1000, 4, 500}, {511, 10, 100}, {30, 6, 5},  {7, 10, 1},
        {0.37, 4, 0.1},  {1e6, 3, 500000}, {0, 5, 1},      {-10, 5, 1},    {NAN, 5, 1}, {100, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(RoundStep(c.width, c.intervals), c.step)
            << c.width << " in " << c.intervals;
    }
}

TEST(AxisScaleTest, TicksAreTheMultiplesWithinTheSpan) {
    std::array<double, 8> out{};
    ASSERT_EQ(TickValues({-130, 320}, 100, out.data(), 8), 5);
    EXPECT_EQ((std::vector<double>(out.begin(), out.begin() + 5)),
              (std::vector<double>{-100, 0, 100, 200, 300}));
    EXPECT_EQ(TickValues({0, 1000}, 200, out.data(), 8), 6);  // both ends
    EXPECT_EQ(out[5], 1000);
    EXPECT_EQ(TickValues({0, 1000}, 1, out.data(), 8), 8);  // no more than asked
    EXPECT_EQ(TickValues({0, 1000}, 0, out.data(), 8), 0);
    EXPECT_EQ(TickValues({-0.5, 0.5}, 1, out.data(), 8), 1);
    // Negative zero compares equal to 0 but can be printed with a minus sign, so the sign is
    // checked separately.
    EXPECT_FALSE(std::signbit(out[0]));
}

TEST(AxisScaleTest, AutoscaleFitsWhatIsDrawnWithRoundEnds) {
    struct Case {
        const char* what;
        std::vector<double> values;
        AxisSpan expected;
    };
    // With five intervals, 0 to 1234 needs a step of 500 (246.8 rounded up), so the top is 1500.
    // From 0 to 1000 the step is 200, and the highest value lies on a step, so one more makes
    // 1200.
    const Case cases[] = {
        {"from zero to above the highest", {12, 730, 1234}, {0, 1500}},
        {"a dip below zero", {-30, 400, 950}, {-200, 1000}},
        {"highest on a step gets one more", {0, 1000}, {0, 1200}},
        {"not finite values are passed over", {NAN, 90, INFINITY}, {0, 100}},
        {"nothing drawn: full scale", {}, {0, 4096}},
        {"all zero: full scale", {0, 0}, {0, 4096}},
    };
    for (const auto& c : cases) {
        Extent e;
        e.Add(c.values);
        EXPECT_EQ(AutoscaleCounts(e, 5, 4096), c.expected) << c.what;
    }
}

TEST(AxisScaleTest, RectangleZoomIsHeldInsideAndNeverTooNarrow) {
    AxisZoom z({0, 510}, 10);
    EXPECT_FALSE(z.zoomed());
    z.ZoomInto(300, 100);
    EXPECT_EQ(z.view(), (AxisSpan{100, 300}));
    z.ZoomInto(200, 201);  // a click without a drag
    EXPECT_EQ(z.view(), (AxisSpan{195.5, 205.5}));
    z.ZoomInto(505, 520);  // past the end
    // The selection is 15 wide and is moved back by 10 rather than cut off at 510, so its width
    // survives.
    EXPECT_EQ(z.view(), (AxisSpan{495, 510}));
    z.ZoomInto(-50, 600);
    EXPECT_FALSE(z.zoomed());
    z.ZoomInto(100, 200);
    z.Reset();
    EXPECT_EQ(z.view(), (AxisSpan{0, 510}));
}

TEST(AxisScaleTest, WheelKeepsTheValueUnderThePointer) {
    AxisZoom z({0, 4096}, 16);
    z.ZoomAround(1000, 0.5);
    // The distances from 1000 are halved: 1000 below becomes 500, and 3096 above becomes 1548.
    EXPECT_EQ(z.view(), (AxisSpan{500, 2548}));
    z.ZoomAround(1000, 0.5);
    EXPECT_EQ(z.view(), (AxisSpan{750, 1774}));
    z.Reset();
    z.ZoomAround(100, 0.5);
    EXPECT_EQ(z.view(), (AxisSpan{50, 2098}));
    // Out past the bottom: held at zero, its width kept.
    z.ZoomAround(2000, 1.5);
    EXPECT_EQ(z.view(), (AxisSpan{0, 3072}));
    z.ZoomAround(0, 4);
    EXPECT_FALSE(z.zoomed());
    for (int i = 0; i < 40; ++i) {
        z.ZoomAround(2000, 0.5);
    }
    EXPECT_DOUBLE_EQ(z.view().width(), 16);
    z.ZoomAround(2000, 0);  // ignored
    EXPECT_DOUBLE_EQ(z.view().width(), 16);
}

TEST(AxisScaleTest, NewFullSpanHoldsTheView) {
    AxisZoom z({0, 510}, 10);
    z.ZoomInto(400, 500);
    z.SetFull({0, 300});
    // The view keeps its width of 100 and moves down to end at 300. The next full span is narrower
    // than that, so the view shrinks to it.
    EXPECT_EQ(z.view(), (AxisSpan{200, 300}));
    z.SetFull({0, 50});
    EXPECT_EQ(z.view(), (AxisSpan{0, 50}));
}

TEST(AxisScaleTest, PanningStaysWithinTheFullSpan) {
    AxisZoom z({0, 510}, 10);
    z.PanBy(50);  // the full view does not move
    EXPECT_FALSE(z.zoomed());
    z.ZoomInto(100, 200);
    z.PanBy(30.5);
    EXPECT_EQ(z.view(), (AxisSpan{130.5, 230.5}));
    z.PanBy(-1000);
    EXPECT_EQ(z.view(), (AxisSpan{0, 100}));
    z.PanBy(1000);
    EXPECT_EQ(z.view(), (AxisSpan{410, 510}));
    z.PanBy(NAN);
    EXPECT_EQ(z.view(), (AxisSpan{410, 510}));
}

TEST(AxisScaleTest, PixelsAndValuesMapBothWays) {
    const AxisSpan counts{0, 4096};
    // Upwards: pixel 530 is the bottom, 30 the top.
    EXPECT_DOUBLE_EQ(PixelOfValue(counts, 530, 30, 2048), 280);
    EXPECT_DOUBLE_EQ(ValueAtPixel(counts, 530, 30, 280), 2048);
    EXPECT_DOUBLE_EQ(ValueAtPixel({340, 850}, 50, 560, 50), 340);
    // An axis without pixels, and below it a span without width, leave nothing to divide by; the
    // start of the span or of the axis is the answer.
    EXPECT_DOUBLE_EQ(ValueAtPixel({340, 850}, 50, 50, 99), 340);
    EXPECT_DOUBLE_EQ(PixelOfValue({5, 5}, 50, 560, 7), 50);
}

}  // namespace
}  // namespace korvex::plot
