/*
 * Checks the list of drawing steps that a graph redraw produces, rather than pixels. A test fills
 * records in the GraphSteps fixture, takes a GraphInput from Input, changes what matters and calls
 * RedrawAll, which replaces the content of the StepList; helpers then pick out curves, texts or
 * lines to compare with expected coordinates. The order of steps is part of what is checked, since
 * later steps paint over earlier ones. Pointers taken from the list refer to its own storage, so
 * they are read before the next redraw. The PlotAreaMapping tests cover the coordinate arithmetic,
 * and the StepList test the container itself.
 */
#include "plot/graph_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/reference_tables.h"
#include "plot/palette.h"
#include "step_helpers.h"

namespace korvex::plot {
namespace {

using records::CMeasureData;
using namespace testing_support;

// Client area of the default form: the plot spans x 50..561 and y 30..530 (h = 500).
constexpr int kClientWidth = 782;
constexpr int kClientHeight = 570;
constexpr int kLeft = 50;
constexpr int kTop = 30;
constexpr int kBottom = 530;

Colour Pen(PenRole role) {
    return PenColour(role);
}
// The result is dereferenced without a check, so the layer must be one that has a hue. The tests
// ask for layers 1 to 9; layer 0, the live records, uses the pens of Pen instead.
Colour Hue(int layer) {
    return *OverlayColour(layer);
}

// GoogleTest builds a new fixture for each test, so changed records do not leak into the next one.
// Within a test they stay changed from redraw to redraw, which matters in tests that loop over
// cases.
class GraphSteps : public ::testing::Test {
protected:
    // There is one live record per device slot. The compare records are laid out by slot first:
    // layer k (from 1) of slot g is at (k - 1) + 10 * g, so layer 2 of slot 2 is record 21 and
    // layer 9 of slot 9 is record 98.
    GraphSteps() : live(10), compare(100) {}

    // Gives a plain redraw at the default client size; cursors, overlays, base width and the
    // repaint-all flag keep the defaults of GraphInput. The live and compare records are views
    // into the fixture's vectors, so a record changed after this call still shows in the next
    // redraw, and the vectors must not be resized while an input is in use.
    GraphInput Input(int devices, int mode) const {
        GraphInput in;
        in.clientWidth = kClientWidth;
        in.clientHeight = kClientHeight;
        in.live = live;
        in.deviceCount = devices;
        in.compare = compare;
        in.displayMode = mode;
        in.rangeMin = 340;
        in.headKind = 1;
        in.wavelength = wavelength;
        in.pixelCount = 256;
        in.timeStamp = "2024/05/06 07:08:09";
        return in;
    }

    // Pens of the curves (polylines of more than two points), in drawing order.
    std::vector<Colour> CurvePens() const {
        std::vector<Colour> pens;
        for (const Step* s : Curves(steps)) {
            pens.push_back(s->pen);
        }
        return pens;
    }

    std::vector<CMeasureData> live;
    std::vector<CMeasureData> compare;
    std::array<float, model::kPixelSlots> wavelength{};
    StepList steps;
};

TEST(PlotAreaMapping, CountsPercentAndGridValuesLandInsideThePlot) {
    const PlotArea a = PlotAreaOf(kClientHeight, 511, kGraphTop);
    EXPECT_EQ(a.left, 50);
    EXPECT_EQ(a.top, 30);
    EXPECT_EQ(a.right, 561);
    EXPECT_EQ(a.bottom, 530);
    EXPECT_EQ(a.XOf(10), 60);

    const double inf = std::numeric_limits<double>::infinity();
    // A height is the whole part of counts * 500 / 4096, taken upwards from 530: 8.2 gives about
    // 1.001 and so 529, while 8.19 gives 0.9998 and stays on 530. Finite values are held to the
    // plot, so 1e300 lands on the top edge, but an infinity of either sign goes to the bottom edge
    // as NaN does.
    const struct {
        double counts;
        int y;
    } counts[] = {{0, 530},    {4095, 31},  {4096, 30},          {5000, 30},
                  {1e300, 30}, {-1, 530},   {-1e300, 530},       {2048, 280},
                  {8.2, 529},  {8.19, 530}, {std::nan(""), 530}, {inf, 530},
                  {-inf, 530}};
    for (const auto& c : counts) {
        EXPECT_EQ(a.YOf(c.counts), c.y) << c.counts;
    }
    // Single precision stays single precision: 4096.0f is full height, NaN the bottom edge.
    EXPECT_EQ(a.YOf(4096.0f), 30);
    EXPECT_EQ(a.YOf(2048.0f), 280);
    EXPECT_EQ(a.YOf(std::numeric_limits<float>::quiet_NaN()), 530);

    // Percent uses the same rounding and limits with 100 as full height: 9.5 % of 500 is 47.5, cut
    // to 47, which gives 483.
    const struct {
        double percent;
        int y;
    } percents[] = {{100, 30}, {40.01, 330}, {9.5, 483}, {150, 30}, {-3, 530}};
    for (const auto& p : percents) {
        EXPECT_EQ(a.YOfPercent(p.percent), p.y) << p.percent;
    }
    EXPECT_EQ(a.YOfGridValue(0), 530);
    EXPECT_EQ(a.YOfGridValue(1000), 408);
    EXPECT_EQ(a.YOfGridValue(4000), 42);

    // A stretched axis: 3 pixels per 2 grid points, rounded down.
    const PlotArea wide = PlotAreaOf(kClientHeight, 411, kGraphTop, 3, 2);
    EXPECT_EQ(wide.XOf(0), 50);
    EXPECT_EQ(wide.XOf(1), 51);
    EXPECT_EQ(wide.XOf(3), 54);
    // The right edge is rounded down like any other point: 411 * 3 / 2 = 616.5 becomes 616.
    EXPECT_EQ(wide.right, 50 + 616);
}

// A curve's heights are worked out all together; each must be the one YOf gives, whatever the
// value (not finite, beyond full scale, below zero, on a pixel's edge) and whatever the plot.
template <typename T>
void ExpectBulkHeightsAsSingle(const PlotArea& a, const char* what) {
    const T inf = std::numeric_limits<T>::infinity();
    const T big = std::numeric_limits<T>::max();
    std::vector<T> values{0,
                          4095,
                          4096,
                          5000,
                          big,
                          -1,
                          -big,
                          2048,
                          T(8.2),
                          T(8.19),
                          T(-0.5),
                          T(0.5),
                          inf,
                          -inf,
                          std::numeric_limits<T>::quiet_NaN(),
                          std::numeric_limits<T>::denorm_min(),
                          T(4095.999)};
    // And a noisy spectrum's worth around and past full scale, more than one chunk of them.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 700; ++i) {
        // Unsigned arithmetic wraps by definition, and the fixed seed gives the same 700 values on
        // every run, so a failure can be repeated. The remainder of 0 to 4999 less 200 brings in
        // negative values, and the division by 1.3 brings in fractions.
        seed = seed * 1664525u + 1013904223u;
        values.push_back(static_cast<T>(static_cast<int>(seed >> 16) % 5000 - 200) / T(1.3));
    }
    // Filled with -1 so that a slot YsOf leaves unwritten does not pass for a height.
    std::vector<int> ys(values.size(), -1);
    a.YsOf(values.data(), ys.data(), values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        EXPECT_EQ(ys[k], a.YOf(values[k])) << what << ": value " << values[k];
    }
}

TEST(PlotAreaMapping, HeightsOfACurveAllTogetherAreEachValuesOwn) {
    const PlotArea full = PlotAreaOf(kClientHeight, 511, kGraphTop);
    // Only the vertical view is narrowed, to 100..1900 counts; the missing first span leaves the
    // wavelength axis as it is. Values below 100 and above 1900 now lie outside the view, so both
    // limits are met by many of the samples.
    const PlotArea zoomed = WithView(full, std::nullopt, AxisSpan{100.0, 1900.0});
    // The next two plots have heights of 0 and -7, where a limit taken in the wrong order would
    // show. Only agreement between the bulk and the single form is asked of them, not a particular
    // row.
    PlotArea flat = full;
    flat.bottom = flat.top;
    PlotArea upsideDown = full;
    upsideDown.bottom = upsideDown.top - 7;
    const std::pair<const PlotArea*, const char*> plots[] = {
        {&full, "full"}, {&zoomed, "zoomed"}, {&flat, "no height"}, {&upsideDown, "negative"}};
    for (const auto& [plot, what] : plots) {
        // Both precisions are run because YOf takes either type without widening first, and the
        // bulk form has to round as the single form of the same type does.
        ExpectBulkHeightsAsSingle<double>(*plot, what);
        ExpectBulkHeightsAsSingle<float>(*plot, what);
    }
}

// The width comes from the records that are drawn, not from those that are present: with three
// devices the 511 of record 3 has no say and 411 wins. Without devices, record 0 alone decides,
// which gives 300.
TEST_F(GraphSteps, WidthIsTheLongestDrawnLiveRecordOrRecordZero) {
    live[0].m_count = 300;
    live[1].m_count = 411;
    live[2].m_count = 200;
    live[3].m_count = 511;  // not drawn with three devices
    EXPECT_EQ(PlotWidth(Input(3, 0)), 411);
    EXPECT_EQ(PlotWidth(Input(0, 0)), 300);
    live[1].m_count = 9999;  // a hostile count is held to the grid
    EXPECT_EQ(PlotWidth(Input(3, 0)), 511);
    EXPECT_EQ(GraphArea(Input(3, 0)).right, 561);
    // More devices than records given: only the records given are drawn.
    GraphInput in = Input(3, 0);
    in.live = std::span<const CMeasureData>(live).first(1);
    EXPECT_EQ(PlotWidth(in), 300);
}

// The stretch is the ratio of the room right of the plot's left edge at 50: (1514 - 50) / (782 -
// 50) = 1464 / 732 = 2. The 511 points then take 1022 pixels and end at 1072, and point 100 moves
// from 150 to 250. A ratio below 1, or no base width, leaves one pixel per point.
TEST_F(GraphSteps, AWiderClientThanTheBaseStretchesTheWavelengthAxis) {
    const struct {
        int client;
        int base;
        int right;
        int x100;  // of grid point 100
    } cases[] = {
        {782, 782, 561, 150},    // the base size: one pixel per point
        {600, 782, 561, 150},    // narrower: never squeezed
        {1514, 782, 1072, 250},  // twice the plot's room: two pixels per point
        {1000, 0, 561, 150},     // no base: never stretched
    };
    for (const auto& c : cases) {
        GraphInput in = Input(1, 0);
        in.clientWidth = c.client;
        in.baseWidth = c.base;
        const PlotArea a = GraphArea(in);
        EXPECT_EQ(a.right, c.right) << c.client;
        EXPECT_EQ(a.XOf(100), c.x100) << c.client;
        RedrawAll(in, steps);
        // The frame and the 850-nm grid line follow the stretched axis.
        EXPECT_EQ(steps[0].rect, (Rect{50, 30, c.right, 530})) << c.client;
        std::vector<int> xs;
        for (const Step& s : steps.steps()) {
            if (IsVerticalLine(steps, s)) {
                xs.push_back(steps.points(s)[0].x);
            }
        }
        ASSERT_FALSE(xs.empty());
        // The last vertical line is the one for 850 nm, which is grid point 510 of a range that
        // starts at 340.
        EXPECT_EQ(xs.back(), a.XOf(510)) << c.client;
    }
}

TEST_F(GraphSteps, TheFrameChangesWithWhatOnlyARepaintAllDraws) {
    // Changing the device count leaves this frame equal only because the records all have the same
    // default count here; the check after the loop shows that a record's count does matter.
    const GraphFrame base = FrameOf(Input(2, 0));
    struct Case {
        const char* what;
        std::function<void(GraphInput&)> change;
        bool changes;
    };
    const Case cases[] = {
        {"range", [](GraphInput& in) { in.rangeMin = 640; }, true},
        {"height", [](GraphInput& in) { in.clientHeight = 400; }, true},
        {"width", [](GraphInput& in) { in.clientWidth = 900; }, true},
        {"base", [](GraphInput& in) { in.baseWidth = 700; }, true},
        {"head kind", [](GraphInput& in) { in.headKind = 33; }, true},
        {"devices", [](GraphInput& in) { in.deviceCount = 0; }, false},
        {"mode", [](GraphInput& in) { in.displayMode = 4; }, false},
        {"cursor",
         [](GraphInput& in) {
             in.cursorOn = {true, true};
         },
         false},
        {"overlays", [](GraphInput& in) { in.compareCount = 5; }, false},
        {"stamp", [](GraphInput& in) { in.timeStamp = "x"; }, false},
    };
    for (const Case& c : cases) {
        GraphInput in = Input(2, 0);
        c.change(in);
        // The comparison has to fail in both directions: a missed change would leave an old grid
        // or colour bar on the screen, and a false one would ask for a full repaint when only
        // curves, cursors or overlays moved.
        EXPECT_EQ(FrameOf(in) != base, c.changes) << c.what;
    }
    // A count change of the records decides the plot's width and the grid's extent.
    live[1].m_count = 411;
    EXPECT_NE(FrameOf(Input(2, 0)), base);
}

// One step per letter: R rectangle, L polyline, T text, C cell, K clip, U unclip.
std::string Shape(const StepList& list) {
    // One comparison of this string checks the kind, the number and the order of the steps. Their
    // places, pens and texts are not in it and need checks of their own.
    std::string shape;
    for (const Step& s : list.steps()) {
        switch (s.kind) {
            case StepKind::Rectangle:
                shape += 'R';
                break;
            case StepKind::Polyline:
                shape += 'L';
                break;
            case StepKind::Text:
                shape += 'T';
                break;
            case StepKind::Cell:
                shape += 'C';
                break;
            case StepKind::Clip:
                shape += 'K';
                break;
            case StepKind::Unclip:
                shape += 'U';
                break;
        }
    }
    return shape;
}

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

TEST_F(GraphSteps, RepaintAllBlanksClearsDrawsGridCurvesStampCursorsAndColourBar) {
    // Mode 5 draws two curves per record, data and normalised, so the two devices give the two LL
    // groups in the expected string, with the stamp between them.
    GraphInput in = Input(2, 5);
    in.repaintAll = true;
    in.cursorOn = {true, false};
    in.cursorPos = {100, 0};
    RedrawAll(in, steps);

    // Client blank, plot frame, four clears around the plot, 11 vertical lines with labels, 4
    // lines and 5 labels across, per record data and normalised with the stamp after record 0,
    // one cursor line with its four read-outs and its wavelength, 51 colour cells.
    const std::string grid = Repeat("LT", 11) + "T" + Repeat("LT", 4);
    const std::string expected =
        "RRCCCC" + grid + "LL" + "T" + "LL" + "L" + "TTTTT" + Repeat("C", 51);
    EXPECT_EQ(Shape(steps), expected);
    EXPECT_EQ(steps[0].rect, (Rect{0, 0, kClientWidth, kClientHeight}));
    EXPECT_EQ(steps[1].rect, (Rect{50, 30, 561, 530}));
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}}) {
        EXPECT_EQ(steps[i].pen, kBlack);
        EXPECT_EQ(steps[i].fill, kWhite);
    }
    // The band above the plot, a column left of it and the column right of it, the rows
    // under it, inside the client's outline.
    EXPECT_EQ(steps[2].rect, (Rect{1, 1, kClientWidth - 1, 30}));
    EXPECT_EQ(steps[3].rect, (Rect{49, 30, 50, 530}));
    EXPECT_EQ(steps[4].rect, (Rect{561, 30, kClientWidth - 1, 530}));
    EXPECT_EQ(steps[5].rect, (Rect{49, 530, kClientWidth - 1, 532}));
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(steps[i].fill, kWhite);
    }
}

TEST_F(GraphSteps, WithoutRepaintAllNoClientBlankNorColourBar) {
    RedrawAll(Input(1, 0), steps);
    // Built by appending: gcc 12 warns falsely (-Wrestrict) on a chain of + over temporaries.
    std::string expected = "RCCCC";
    expected += Repeat("LT", 11);
    expected += "T";
    expected += Repeat("LT", 4);
    // The closing L is the one data curve of mode 0, and the T is the time stamp that follows
    // record 0.
    expected += "LT";
    EXPECT_EQ(Shape(steps), expected);
    // The clears around the plot are cells too, so four is the count without a colour bar.
    EXPECT_EQ(StepsOf(steps, StepKind::Cell).size(), 4u);
}

TEST_F(GraphSteps, GridLinesAndLabelsFollowTheRangeAndTheLastLiveRecord) {
    struct Case {
        int rangeMin;
        int lastCount;
        int firstIndex;
        int lines;
    };
    // 340..850: lines at 350..850; 640..1050: 650..1050; a shorter last record cuts the grid.
    const Case cases[] = {{340, 511, 10, 11}, {640, 411, 10, 9}, {340, 200, 10, 4}};
    for (const Case& c : cases) {
        // Record 0 keeps the plot 511 points wide in each case, so only the count of the last
        // drawn record, record 1, can shorten the grid. With 200 points the lines at 10, 60, 110
        // and 160 remain, and 210 falls away.
        live[0].m_count = 511;
        live[1].m_count = c.lastCount;
        GraphInput in = Input(2, 0);
        in.rangeMin = c.rangeMin;
        RedrawAll(in, steps);

        std::vector<int> xs;
        for (const Step& s : steps.steps()) {
            if (IsVerticalLine(steps, s)) {
                const auto p = steps.points(s);
                EXPECT_EQ(p[0].y, kTop);
                EXPECT_EQ(p[1].y, kBottom);
                EXPECT_EQ(s.pen, Pen(PenRole::Grid));
                xs.push_back(p[0].x);
            }
        }
        ASSERT_EQ(static_cast<int>(xs.size()), c.lines) << c.rangeMin << " " << c.lastCount;
        const auto texts = Texts(steps);
        // Lines are 50 points apart from the first round wavelength on: range 340 starts at point
        // 10 with the label 350. Labels start 10 pixels left of their line and 2 below the plot.
        // The lines and the first texts come in the same order, so one index serves both.
        for (int n = 0; n < c.lines; ++n) {
            const int i = c.firstIndex + 50 * n;
            EXPECT_EQ(xs[static_cast<std::size_t>(n)], kLeft + i);
            const PlacedText label{Point{kLeft + i - 10, kBottom + 2},
                                   std::to_string(c.rangeMin + i)};
            EXPECT_EQ(texts[static_cast<std::size_t>(n)], label);
        }
    }
}

TEST_F(GraphSteps, HorizontalGridLinesAndValueLabels) {
    RedrawAll(Input(1, 0), steps);
    std::vector<int> ys;
    for (const Step& s : steps.steps()) {
        if (IsHorizontalLine(steps, s)) {
            const auto p = steps.points(s);
            EXPECT_EQ(p[0].x, kLeft);
            EXPECT_EQ(p[1].x, 561);
            ys.push_back(p[0].y);
        }
    }
    EXPECT_EQ(ys, (std::vector<int>{408, 286, 164, 42}));
    const auto texts = Texts(steps);
    // The first 11 texts are wavelength labels, and the next five are the value labels from the
    // bottom up. Each starts 10 pixels above its line, as in 408 - 10 = 398, and is padded to four
    // characters so that the digits line up on the right.
    const std::vector<PlacedText> labels(texts.begin() + 11, texts.begin() + 16);
    EXPECT_EQ(labels, (std::vector<PlacedText>{{{15, 520}, "   0"},
                                               {{15, 398}, "1000"},
                                               {{15, 276}, "2000"},
                                               {{15, 154}, "3000"},
                                               {{15, 32}, "4000"}}));
}

TEST_F(GraphSteps, DisplayModesChooseCurvesInDrawingOrder) {
    const Colour data = Pen(PenRole::Data);
    const Colour white = Pen(PenRole::White);
    const Colour sens = Pen(PenRole::Sensitivity);
    const Colour dark = Pen(PenRole::Dark);
    const Colour normal = Pen(PenRole::Normalised);
    const Colour weight = Pen(PenRole::Highlight);
    struct Case {
        int mode;
        int kind;
        std::vector<Colour> perRecord;
    };
    // The order inside a row is the drawing order for one record. A mode outside the known ones,
    // such as 8 or -1, draws no curve at all, but it still gets the frame and the grid.
    const Case cases[] = {
        {0, 1, {data}},
        {1, 1, {white}},
        {2, 1, {dark}},
        {3, 1, {data, white}},
        {4, 1, {normal}},
        {5, 1, {data, normal}},
        {6, 1, {white, normal}},
        {7, 1, {data, sens}},
        {8, 1, {}},
        {-1, 1, {}},
        // A kind-33 head adds its weight curve after the data curve in every mode.
        {0, 33, {data, weight}},
        {2, 33, {weight, dark}},
        {6, 33, {weight, white, normal}},
        {7, 33, {data, weight, sens}},
    };
    // The wavelengths run from 340 nm in steps of 1.5 nm, which puts the 256 pixels in use inside
    // the plot. Without that the kind-33 head would have no weight curve to draw.
    for (std::size_t w = 0; w < wavelength.size(); ++w) {
        wavelength[w] = 340.0f + 1.5f * static_cast<float>(w);
    }
    for (const Case& c : cases) {
        GraphInput in = Input(2, c.mode);
        in.headKind = c.kind;
        RedrawAll(in, steps);
        // All the curves of record 0 come before those of record 1, so the expected pens are one
        // record's row written twice.
        std::vector<Colour> expected = c.perRecord;
        expected.insert(expected.end(), c.perRecord.begin(), c.perRecord.end());
        EXPECT_EQ(CurvePens(), expected) << "mode " << c.mode << " kind " << c.kind;
    }
}

TEST_F(GraphSteps, CurvesPlotEachValueOfTheRecord) {
    live[0].m_count = 5;
    live[0].m_data = {};
    live[0].m_data[0] = 0;
    live[0].m_data[1] = 4095;
    live[0].m_data[2] = 6000;
    live[0].m_data[3] = -20;
    live[0].m_data[4] = 2048;
    live[0].m_data[5] = 4000;  // beyond the count: not drawn
    RedrawAll(Input(1, 0), steps);
    // Grid lines are polylines as well, so the data curve is found by its place: with one device,
    // mode 0, no overlay and no cursor it is the last polyline. It has exactly five points, one
    // per counted value; 6000 is held to the top edge and -20 to the bottom edge.
    const auto curves = StepsOf(steps, StepKind::Polyline);
    const Step* data = curves.back();
    const auto points = steps.points(*data);
    EXPECT_EQ(std::vector<Point>(points.begin(), points.end()),
              (std::vector<Point>{{50, 530}, {51, 31}, {52, 30}, {53, 530}, {54, 280}}));
}

// Level of overlay k's slot g, one pixel per step of the height of 500.
double Level(int k, int g) {
    // At 4096 counts for 500 pixels, one pixel is 8.192 counts. The extra 4 counts, about half a
    // pixel, keep the level away from a pixel's edge where rounding could go either way: overlay 2
    // in slot 1 gives 176.03 counts, or 21.49 pixels, and so row 530 - 21 = 509.
    return 8.192 * (10 * k + g) + 4.0;
}

TEST_F(GraphSteps, OverlaysDrawTheirRecordsPerDeviceSlotInTheirOwnHueOverTheLiveCurves) {
    for (int k = 1; k <= 9; ++k) {
        for (int g = 0; g < 10; ++g) {
            compare[static_cast<std::size_t>((k - 1) + 10 * g)].m_data.fill(Level(k, g));
        }
    }
    // Counts outside 0 to 9 are held to that range: 12 draws nine overlays and -2 draws none.
    for (const int count : {0, 1, 3, 9, 12, -2}) {
        GraphInput in = Input(3, 0);
        in.compareCount = count;
        RedrawAll(in, steps);
        const int overlays = std::clamp(count, 0, 9);
        const auto curves = Curves(steps);
        ASSERT_EQ(static_cast<int>(curves.size()), 3 * (overlays + 1)) << count;
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(curves[static_cast<std::size_t>(g)]->pen, Pen(PenRole::Data));
        }
        for (int k = 1; k <= overlays; ++k) {
            for (int g = 0; g < 3; ++g) {
                // The three live curves come first, then three per overlay, so overlay k's slot g
                // is at 3 * k + g. Each level differs from all the others, so a record read from
                // the wrong layer or slot shows up as a wrong row.
                const Step& s = *curves[static_cast<std::size_t>(3 * k + g)];
                EXPECT_EQ(s.pen, Hue(k)) << k;
                EXPECT_EQ(s.width, 1) << k;
                EXPECT_EQ(steps.points(s)[0].y, kBottom - (10 * k + g)) << k << " " << g;
            }
        }
        // One grid, in its own grey, however many overlays lie over it.
        std::size_t gridLines = 0;
        for (const Step& s : steps.steps()) {
            // A legend entry holds a horizontal sample line of two points, which would pass for a
            // grid line; its pen tells them apart. What is left has to be the 11 vertical and 4
            // horizontal grid lines.
            const bool legendSample =
                s.kind == StepKind::Polyline && s.pen != Pen(PenRole::Grid) && s.count == 2;
            if ((IsHorizontalLine(steps, s) || IsVerticalLine(steps, s)) && !legendSample) {
                EXPECT_EQ(s.pen, Pen(PenRole::Grid));
                ++gridLines;
            }
        }
        EXPECT_EQ(gridLines, 15u) << count;
    }
}

TEST_F(GraphSteps, OverlaysShowTheCurvesOfTheModeButNotTheHeadsOwnCurves) {
    wavelength.fill(500.0f);
    const struct {
        int mode;
        std::size_t perRecord;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 1}, {5, 2}, {6, 2}, {7, 1}};
    // Mode 7 gives 1 rather than 2 because the sensitivity curve belongs to the head and is drawn
    // for the live layer only, like the weight curve. Modes 3, 5 and 6 combine two curves of the
    // record, and an overlay repeats both.
    for (const auto& c : cases) {
        GraphInput in = Input(1, c.mode);
        in.headKind = 33;  // the weight curve belongs to the live layer only
        in.compareCount = 1;
        RedrawAll(in, steps);
        std::size_t inHue = 0;
        for (const Step* s : Curves(steps)) {
            // The curves of one overlay share a single hue whatever they show, so counting that
            // hue counts the overlay's curves.
            inHue += s->pen == Hue(1) ? 1 : 0;
        }
        EXPECT_EQ(inHue, c.perRecord) << "mode " << c.mode;
    }
}

TEST_F(GraphSteps, OverlayRecordsMissingFromTheSpanDrawAsDefaultRecords) {
    GraphInput in = Input(2, 3);
    // Layer 1 of slot 1 would be record 10, past the end of this span, so a default record has to
    // stand in for it. The span looks into the vector, so the fills below still reach the redraw.
    in.compare = std::span<const CMeasureData>(compare).first(5);  // holds slot 0 of layers 1..5
    in.compareCount = 1;
    compare[0].m_data.fill(2048);
    compare[0].m_white.fill(2048);
    RedrawAll(in, steps);
    const auto curves = Curves(steps);
    ASSERT_EQ(curves.size(), 8u);  // live data and white of two slots, then the overlay's
    EXPECT_EQ(steps.points(*curves[4])[0].y, 280);  // slot 0 data
    EXPECT_EQ(steps.points(*curves[5])[0].y, 280);  // slot 0 white
    EXPECT_EQ(steps.points(*curves[6])[0].y, 530);  // default data 0
    EXPECT_EQ(steps.points(*curves[7])[0].y, 31);   // default white 4095
}

TEST_F(GraphSteps, OverlayPointsPastThePlotsWidthAreLeftOut) {
    for (CMeasureData& r : live) {
        r.m_count = 411;  // a 640..1050 nm head
    }
    GraphInput in = Input(1, 0);
    in.rangeMin = 640;
    in.compareCount = 1;  // a 511-point overlay
    RedrawAll(in, steps);
    const auto curves = Curves(steps);
    ASSERT_EQ(curves.size(), 2u);
    // The live records make the plot 411 points wide, so the last 100 points of the overlay would
    // lie right of the frame.
    EXPECT_EQ(steps.points(*curves[1]).size(), 411u);
}

TEST_F(GraphSteps, TheSelectedOverlayIsDrawnLastWithAWidePenAndReversedInTheLegend) {
    for (int mode = 0; mode <= 7; ++mode) {
        GraphInput in = Input(1, mode);
        in.compareCount = 3;
        in.compareSel = 2;
        RedrawAll(in, steps);
        std::vector<Colour> order;
        for (const Step* s : Curves(steps)) {
            // Neighbouring curves with the same pen are merged into one entry. A count of 1 for a
            // hue therefore means that the curves of that overlay were drawn in one run, and the
            // last entry is the overlay on top. The sensitivity pen of mode 7 is left out because
            // it belongs to the live layer.
            if (s->pen != Pen(PenRole::Sensitivity) && (order.empty() || order.back() != s->pen)) {
                order.push_back(s->pen);
            }
            EXPECT_EQ(s->width, s->pen == Hue(2) ? kHighlightPenWidth : 1) << "mode " << mode;
        }
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.back(), Hue(2)) << "mode " << mode;
        EXPECT_EQ(std::count(order.begin(), order.end(), Hue(1)), 1) << "mode " << mode;
        EXPECT_EQ(std::count(order.begin(), order.end(), Hue(3)), 1) << "mode " << mode;
    }
}

TEST_F(GraphSteps, TheLegendNamesEachOverlayInItsHueAtThePlotsTopRight) {
    const std::vector<std::string> names = {"b.lvtdata", "a.lvtdata", "比較.lvtdata"};
    GraphInput in = Input(1, 0);
    in.compareCount = 3;
    in.compareSel = 2;
    in.compareNames = names;
    RedrawAll(in, steps);
    std::vector<const Step*> entries;
    for (const Step& s : steps.steps()) {
        // Only legend names are aligned to the right, which sets them apart from labels, stamp and
        // read-outs.
        if (s.kind == StepKind::Text && s.align == TextAlign::Right) {
            entries.push_back(&s);
        }
    }
    ASSERT_EQ(entries.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        const Step& t = *entries[static_cast<std::size_t>(k - 1)];
        // Rows are 16 pixels high and start 4 below the frame's top: 34, 50 and 66. They follow
        // the order of the overlays even though the selected one is drawn last among the curves.
        const int y = kTop + 4 + 16 * (k - 1);
        // Names end left of a pen sample that ends inside the frame's right edge.
        EXPECT_EQ(t.rect.left, 561 - 1 - 4 - 16 - 4) << k;
        EXPECT_EQ(t.rect.top, y) << k;
        EXPECT_EQ(steps.text(t), names[static_cast<std::size_t>(k - 1)]);
        const bool selected = k == 2;
        // The selected entry swaps its colours, white letters on the overlay's hue, while the
        // others have coloured letters on white.
        EXPECT_EQ(t.pen, selected ? kWhite : Hue(k)) << k;
        EXPECT_EQ(t.fill, selected ? Hue(k) : kWhite) << k;
        // The pen sample is the step right after its name, and steps lie next to each other in the
        // list, so the next element can be reached from the name's address.
        const Step& sample = *(&t + 1);
        ASSERT_EQ(sample.kind, StepKind::Polyline);
        EXPECT_EQ(sample.pen, Hue(k));
        EXPECT_EQ(sample.width, selected ? kHighlightPenWidth : 1);
        EXPECT_EQ(steps.points(sample)[0], (Point{561 - 1 - 4 - 16, y + 7}));
        EXPECT_EQ(steps.points(sample)[1], (Point{561 - 1 - 4, y + 7}));
    }
    // No overlay, no legend; names missing from the span show as blanks.
    in.compareCount = 0;
    RedrawAll(in, steps);
    for (const Step& s : steps.steps()) {
        EXPECT_NE(s.align, TextAlign::Right);
    }
    // Five overlays with only three names still give five entries, so the number of rows follows
    // the overlay count and not the length of the name list.
    in.compareCount = 5;
    RedrawAll(in, steps);
    std::size_t right = 0;
    for (const Step& s : steps.steps()) {
        right += s.align == TextAlign::Right ? 1 : 0;
    }
    EXPECT_EQ(right, 5u);
}

TEST_F(GraphSteps, TimeStampOnceAboveThePlotWhenAnyDeviceIsDrawn) {
    GraphInput in = Input(3, 0);
    in.compareCount = 2;
    RedrawAll(in, steps);
    int stamps = 0;
    for (const PlacedText& t : Texts(steps)) {
        if (t.text == in.timeStamp) {
            // The stamp is placed from the right edge of the plot, not of the client, so it moves
            // when the records are shorter or the axis is stretched.
            EXPECT_EQ(t.at, (Point{561 - 200, 10}));
            ++stamps;
        }
    }
    EXPECT_EQ(stamps, 1);

    RedrawAll(Input(0, 0), steps);
    for (const PlacedText& t : Texts(steps)) {
        EXPECT_NE(t.text, in.timeStamp);
    }
}

TEST_F(GraphSteps, NoDevicesDrawsFrameGridLabelsAndCursorsFromRecordZero) {
    live[0].m_count = 411;
    live[0].m_data[20] = 12.24;
    live[0].m_white[20] = 4095;
    live[0].m_dark[20] = 2;
    live[0].m_normal[20] = -3.26;
    GraphInput in = Input(0, 5);
    // With the range from 640 and the cursor at point 20 the wavelength read-out is 660 nm. The
    // plot has 411 points and ends at 50 + 411 = 461.
    in.rangeMin = 640;
    in.cursorOn = {true, false};
    in.cursorPos = {20, 0};
    RedrawAll(in, steps);
    EXPECT_TRUE(Curves(steps).empty());
    EXPECT_EQ(steps[0].rect, (Rect{50, 30, 461, 530}));
    const auto texts = Texts(steps);
    // The cursor's texts come last, so they are counted back from the end. Values are rounded to
    // one decimal and padded to six characters after their letter: 12.24 becomes 12.2 and -3.26
    // becomes -3.3.
    const std::vector<PlacedText> readouts(texts.end() - 5, texts.end());
    EXPECT_EQ(readouts, (std::vector<PlacedText>{{{75, 33}, "R  12.2"},
                                                 {{75, 53}, "W4095.0"},
                                                 {{75, 73}, "D   2.0"},
                                                 {{75, 93}, "N  -3.3"},
                                                 {{75, 113}, "660 nm"}}));
}

TEST_F(GraphSteps, CursorReadoutsOnceOverAllCurvesWithTheCurrentHeadsValues) {
    struct Case {
        int pos;
        int textX;
    };
    // W = 511: read-outs go right of the line while the position is below 411.
    const Case cases[] = {{400, 455}, {410, 465}, {411, 411}, {420, 420}, {0, 55}, {510, 510}};
    // Right of the line the text starts 5 pixels after it: 50 + 400 + 5 = 455. From 511 - 100 =
    // 411 on it starts 50 pixels before the line, so position 411 gives 50 + 411 - 50 = 411, and
    // the text does not run over the right edge.
    for (const Case& c : cases) {
        const auto p = static_cast<std::size_t>(c.pos);
        live[1].m_data[p] = 1234.56;
        live[2].m_data[p] = 55.0;
        // This is layer 2 of slot 2. It lies under the cursor too, and its 77.0 must not show up,
        // because the read-out takes the live record of the current device.
        compare[1 + 20].m_data[p] = 77.0;
        GraphInput in = Input(3, 0);
        in.curDevice = 1;
        in.compareCount = 2;
        in.cursorOn = {false, true};
        // Only the second cursor is on; the first one's position of 5 must leave no line and no
        // text.
        in.cursorPos = {5, c.pos};
        RedrawAll(in, steps);
        std::vector<const Step*> cursors;
        std::size_t lastCurve = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (IsVerticalLine(steps, steps[i]) && steps[i].pen == Pen(PenRole::Cursor)) {
                cursors.push_back(&steps[i]);
            }
            if (Curves(steps).back() == &steps[i]) {
                lastCurve = i;
            }
        }
        ASSERT_EQ(cursors.size(), 1u) << c.pos;
        // Both pointers refer to the same list, so the greater address is the later step: the
        // cursor is painted over the live curves and the overlays.
        EXPECT_GT(cursors[0], &steps[lastCurve]);
        EXPECT_EQ(steps.points(*cursors[0])[0], (Point{kLeft + c.pos, kTop}));
        EXPECT_EQ(steps.points(*cursors[0])[1], (Point{kLeft + c.pos, kBottom}));
        const auto texts = Texts(steps);
        ASSERT_GE(texts.size(), 5u);
        const std::vector<PlacedText> readouts(texts.end() - 5, texts.end());
        EXPECT_EQ(readouts[0], (PlacedText{{c.textX, 33}, "R1234.6"})) << c.pos;
        EXPECT_EQ(readouts[1], (PlacedText{{c.textX, 53}, "W4095.0"}));
        EXPECT_EQ(readouts[2].at, (Point{c.textX, 73}));
        EXPECT_EQ(readouts[3].at, (Point{c.textX, 93}));
        EXPECT_EQ(readouts[4], (PlacedText{{c.textX, 113}, std::to_string(340 + c.pos) + " nm"}));
        std::size_t readoutTexts = 0;
        for (const PlacedText& t : texts) {
            // R begins the data read-out only. The other texts here begin with another letter, a
            // digit or a blank, so one match means one set of read-outs.
            readoutTexts += t.text.front() == 'R' ? 1 : 0;
        }
        EXPECT_EQ(readoutTexts, 1u) << "one read-out whatever the overlays";
    }
    // A current head outside the drawn slots: the last slot drawn is read.
    GraphInput in = Input(3, 0);
    in.curDevice = 7;
    in.cursorOn = {true, false};
    in.cursorPos = {400, 0};
    RedrawAll(in, steps);
    const auto texts = Texts(steps);
    // Slot 2 is the last of the three drawn. Its value at position 400 is the 55.0 left there by
    // the first case of the loop above, so this check depends on that loop.
    EXPECT_EQ(texts[texts.size() - 5].text, "R  55.0");
}

TEST_F(GraphSteps, CursorReadoutsStayInsideAShortPlot) {
    for (CMeasureData& r : live) {
        r.m_count = 60;
    }
    GraphInput in = Input(1, 0);
    in.cursorOn = {true, false};
    in.cursorPos = {20, 0};  // past W - 100: left of the line, but not left of the plot
    RedrawAll(in, steps);
    const auto texts = Texts(steps);
    // With 60 points the limit W - 100 is negative, so the text goes to the left side: 50 + 20 -
    // 50 = 20. That is outside the plot, and it is held one pixel inside the frame instead.
    EXPECT_EQ(texts.back().at.x, kLeft + 1);
}

TEST_F(GraphSteps, CursorsOffOrOffTheGridDrawNothing) {
    GraphInput in = Input(1, 0);
    in.cursorOn = {false, false};
    in.cursorPos = {100, 200};
    RedrawAll(in, steps);
    const std::size_t plain = steps.size();
    // The last grid point is 510, so 511 is the first position past the end. A cursor off the grid
    // is left out altogether, with no line and no text, rather than moved to the edge.
    for (const int pos : {-1, 511, 100000}) {
        in.cursorOn = {true, true};
        in.cursorPos = {pos, pos};
        RedrawAll(in, steps);
        EXPECT_EQ(steps.size(), plain) << pos;
    }
}

TEST_F(GraphSteps, ColourBarCellsFollowTheRangeWithTheTableColours) {
    struct Case {
        int rangeMin;
        int count;
        int cells;
        int clientWidth;  // with the base 782
        int cellWidth;
        std::vector<Colour> first;  // leading cells
    };
    // A cell covers ten grid points: 511 points give 51 cells, 411 give 41, and a single point is
    // too short for any. At twice the base room the number of cells stays the same and their width
    // doubles to 20.
    const Case cases[] = {
        {340, 511, 51, 782, 10, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {15, 0, 28}}},
        {640, 411, 41, 782, 10, {{194, 0, 0}}},
        {640, 411, 41, 1514, 20, {{194, 0, 0}}},
        {340, 1, 0, 782, 10, {}},
    };
    for (const Case& c : cases) {
        for (CMeasureData& r : live) {
            r.m_count = c.count;
        }
        GraphInput in = Input(2, 0);
        in.rangeMin = c.rangeMin;
        in.clientWidth = c.clientWidth;
        in.baseWidth = kClientWidth;
        in.repaintAll = true;
        RedrawAll(in, steps);
        const auto all = StepsOf(steps, StepKind::Cell);
        // The four clears around the plot are cells as well and come first, so they are skipped to
        // reach the colour bar.
        const std::vector<const Step*> cells(all.begin() + 4, all.end());  // after the clears
        ASSERT_EQ(static_cast<int>(cells.size()), c.cells) << c.rangeMin;
        for (std::size_t j = 0; j < cells.size(); ++j) {
            const int x = kLeft + c.cellWidth * static_cast<int>(j);
            EXPECT_EQ(cells[j]->rect, (Rect{x, kBottom + 20, x + c.cellWidth, kBottom + 30}));
            // Table rows are 10 nm apart with 340 nm as row 0, so a range from 640 starts at row
            // 30 and each cell takes the next row.
            const auto rgb = model::ColourOfRow((c.rangeMin - 340) / 10 + static_cast<int>(j));
            EXPECT_EQ(cells[j]->fill, (Colour{rgb->red, rgb->green, rgb->blue}));
        }
        for (std::size_t j = 0; j < c.first.size(); ++j) {
            EXPECT_EQ(cells[j]->fill, c.first[j]) << c.rangeMin << " cell " << j;
        }
    }
}

TEST_F(GraphSteps, SensitivityCurveByKindReadsRowsAndCountsMissingRowsAsZero) {
    struct Case {
        int kind;
        std::vector<std::pair<int, int>> pointY;  // grid index, y
    };
    // The y values come from the percent scale: 9.5 % is row 483, and a row of 530 means zero.
    // Kinds 2 and 3 have nothing above zero at the points checked, yet the curve is still drawn
    // along the bottom edge at its full length.
    const Case cases[] = {
        // C12666MA: 441 rows; a 511-point record's points 441..510 lie on the bottom edge.
        {1, {{0, 330}, {148, 31}, {400, 302}, {441, 530}, {510, 530}}},
        {30, {{0, 330}, {441, 530}}},
        // C12880MA: point 510 (850 nm) takes the row labelled 851 nm, 9.5 %.
        {4, {{154, 33}, {510, 483}}},
        {28, {{510, 483}}},
        {2, {{0, 530}, {200, 530}, {510, 530}}},
        {3, {{0, 530}, {510, 530}}},
    };
    for (const Case& c : cases) {
        GraphInput in = Input(1, 7);
        in.headKind = c.kind;
        RedrawAll(in, steps);
        // Mode 7 with one device gives the data curve first and the sensitivity curve second.
        const auto curves = Curves(steps);
        ASSERT_EQ(curves.size(), 2u) << c.kind;
        const Step& sens = *curves[1];
        EXPECT_EQ(sens.pen, Pen(PenRole::Sensitivity));
        const auto points = steps.points(sens);
        ASSERT_EQ(points.size(), 511u);
        for (const auto& [i, y] : c.pointY) {
            EXPECT_EQ(points[static_cast<std::size_t>(i)], (Point{kLeft + i, y}))
                << "kind " << c.kind << " point " << i;
        }
    }
}

TEST_F(GraphSteps, WeightCurveOfKind33PlacesPixelsByWavelengthFrom340) {
    // Pixels from 330 nm in 2-nm steps: those below 340 or above 851 nm are skipped.
    for (std::size_t p = 0; p < wavelength.size(); ++p) {
        // Pixel 5 is at 340 nm and pixel 260 at 850 nm. Pixel 261 would be at 852 nm, past the
        // limit, so 256 pixels remain.
        wavelength[p] = 330.0f + 2.0f * static_cast<float>(p);
    }
    model::PixelWeights weights{};
    model::ComputePixelWeight(wavelength, weights);

    GraphInput in = Input(2, 4);
    in.headKind = 33;
    in.pixelCount = 288;
    in.compareCount = 2;
    RedrawAll(in, steps);
    const auto curves = Curves(steps);
    // Weight and normalised for each live slot, then the overlays' normalised curves only.
    ASSERT_EQ(curves.size(), 8u);
    // The live slots draw weight, normalised, weight, normalised, so the weight curves are at 0
    // and 2. The other four curves are two overlays in two slots.
    for (const std::size_t c : {std::size_t{0}, std::size_t{2}}) {
        const Step& w = *curves[c];
        EXPECT_EQ(w.pen, Pen(PenRole::Highlight));
        const auto points = steps.points(w);
        ASSERT_EQ(points.size(), 256u);  // pixels 5 (340 nm) to 260 (850 nm)
        int top = kBottom;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::size_t p = i + 5;
            // The curve starts with pixel 5 at 340 nm, the left edge, and each pixel lies 2 nm and
            // so two grid points further right.
            EXPECT_EQ(points[i].x, kLeft + static_cast<int>(2 * i));
            EXPECT_EQ(points[i].y, kBottom - static_cast<int>(500.0f * weights[p]));
            top = std::min(top, points[i].y);
        }
        EXPECT_EQ(top, kTop);  // the largest weight is 1: full height
    }

    // Only the filled pixels count.
    in = Input(1, 4);
    in.headKind = 33;
    in.pixelCount = 10;
    RedrawAll(in, steps);
    // Pixels 0 to 9 count now; 0 to 4 lie below 340 nm, which leaves the five from 340 to 348 nm.
    EXPECT_EQ(steps.points(*Curves(steps)[0]).size(), 5u);
}

TEST_F(GraphSteps, WeightCurveWithoutAnyPositiveWeightDrawsNothing) {
    // At or above 850 nm every weight is 0, yet these pixels lie inside the plot.
    wavelength.fill(850.5f);
    GraphInput in = Input(1, 0);
    in.headKind = 33;
    in.pixelCount = 288;
    RedrawAll(in, steps);
    // A curve of zeros along the bottom edge would add a second pen here; the data curve of mode 0
    // has to be the only one left.
    EXPECT_EQ(CurvePens(), (std::vector<Colour>{Pen(PenRole::Data)}));

    // A head whose pixels all lie off the plot draws no curve either.
    wavelength.fill(200.0f);
    RedrawAll(in, steps);
    EXPECT_EQ(CurvePens(), (std::vector<Colour>{Pen(PenRole::Data)}));
}

TEST_F(GraphSteps, AReservedListStopsGrowingOnceWarm) {
    for (std::size_t p = 0; p < wavelength.size(); ++p) {
        wavelength[p] = 340.0f + 1.8f * static_cast<float>(p);
    }
    // The names are long so that the text storage is filled as well as the steps and the points.
    const std::vector<std::string> names(9, std::string(200, 'n'));
    // This input turns on what adds steps: ten devices, nine overlays with one selected, two
    // curves per record, the weight curve, both cursors and a full repaint with its colour bar.
    GraphInput in = Input(10, 5);
    in.compareCount = 9;
    in.compareSel = 3;
    in.compareNames = names;
    in.headKind = 33;
    in.pixelCount = 288;
    in.cursorOn = {true, true};
    in.cursorPos = {100, 450};
    in.repaintAll = true;
    in.timeStamp = "2024/05/06 07:08:09 a rather longer time stamp text";
    ReserveForRedraw(steps);
    RedrawAll(in, steps);
    // The capacities are read after the first redraw, so this part only shows that repeated
    // redraws do not allocate more. Whether the reservation itself is enough is checked on the
    // second list.
    const std::size_t stepCapacity = steps.StepCapacity();
    const std::size_t pointCapacity = steps.PointCapacity();
    const std::size_t textCapacity = steps.TextCapacity();
    for (int i = 0; i < 3; ++i) {
        RedrawAll(in, steps);
    }
    EXPECT_EQ(steps.StepCapacity(), stepCapacity);
    EXPECT_EQ(steps.PointCapacity(), pointCapacity);
    EXPECT_EQ(steps.TextCapacity(), textCapacity);
    // The reservation covers a full redraw from the start.
    StepList fresh;
    ReserveForRedraw(fresh);
    const std::size_t reservedPoints = fresh.PointCapacity();
    const std::size_t reservedSteps = fresh.StepCapacity();
    const std::size_t reservedText = fresh.TextCapacity();
    // This list has never been drawn into, so a capacity that changes here means that
    // ReserveForRedraw set aside too little for this input.
    RedrawAll(in, fresh);
    EXPECT_EQ(fresh.PointCapacity(), reservedPoints);
    EXPECT_EQ(fresh.StepCapacity(), reservedSteps);
    EXPECT_EQ(fresh.TextCapacity(), reservedText);
}

TEST(StepList, PolylinesWithoutPointsAreDroppedAndTextsKeepTheirBytes) {
    StepList list;
    // A polyline is open between BeginPolyline and EndPolyline. Closing it without a point leaves
    // no step behind, so code that reads the list can count on at least one point in a polyline.
    list.BeginPolyline(kBlack);
    list.EndPolyline();
    EXPECT_TRUE(list.empty());
    list.AddText(Point{1, 2}, "開始 a");
    list.BeginPolyline(kWhite);
    list.AddPoint(Point{3, 4});
    list.EndPolyline();
    list.AddCell(Rect{1, 2, 3, 4}, Colour{1, 2, 3});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].align, TextAlign::Left);
    EXPECT_EQ(list[1].width, 1);
    EXPECT_EQ(list.text(list[0]), "開始 a");
    // One point is enough for a polyline to be kept.
    EXPECT_EQ(list.points(list[1]).size(), 1u);
    EXPECT_EQ(list[2].fill, (Colour{1, 2, 3}));
    list.Clear();
    EXPECT_TRUE(list.empty());

    // Pen widths are held to what a brush can be.
    for (const auto& [asked, held] : {std::pair{0, 1}, {3, 3}, {200, 15}}) {
        list.BeginPolyline(kBlack, asked);
        list.AddPoint(Point{0, 0});
        list.EndPolyline();
        // The list is not cleared between the widths, so the polyline just closed is the last
        // step.
        EXPECT_EQ(list[list.size() - 1].width, held) << asked;
    }
}

}  // namespace
}  // namespace korvex::plot
