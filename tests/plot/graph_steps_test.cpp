#include "plot/graph_steps.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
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

Colour Pen(PenRole role, int layer) {
    return *PenColour(role, layer);
}

class GraphSteps : public ::testing::Test {
protected:
    GraphSteps() : live(10), compare(100) {}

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
}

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

// One step per letter: R rectangle, L polyline, T text, C cell.
std::string Shape(const StepList& list) {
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
        }
    }
    return shape;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

TEST_F(GraphSteps, LayerZeroOnRepaintAllDrawsBlankFrameGridCurvesStampCursorsAndColourBar) {
    GraphInput in = Input(2, 5);
    in.repaintAll = true;
    in.cursorOn = {true, false};
    in.cursorPos = {100, 0};
    DrawGraph(in, 0, steps);

    // Client blank, plot frame, 11 vertical lines with labels, 4 lines and 5 labels across,
    // per record data and normalised with the stamp after record 0, one cursor with four
    // readouts, 51 colour cells.
    const std::string grid = Repeat("LT", 11) + "T" + Repeat("LT", 4);
    const std::string expected = "RR" + grid + "LL" + "T" + "LL" + "L" + "TTTT" + Repeat("C", 51);
    EXPECT_EQ(Shape(steps), expected);
    EXPECT_EQ(steps[0].rect, (Rect{0, 0, kClientWidth, kClientHeight}));
    EXPECT_EQ(steps[1].rect, (Rect{50, 30, 561, 530}));
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}}) {
        EXPECT_EQ(steps[i].pen, kBlack);
        EXPECT_EQ(steps[i].fill, kWhite);
    }
}

TEST_F(GraphSteps, WithoutRepaintAllNoClientBlankNorColourBar) {
    DrawGraph(Input(1, 0), 0, steps);
    // Built by appending: gcc 12 warns falsely (-Wrestrict) on a chain of + over temporaries.
    std::string expected = "R";
    expected += Repeat("LT", 11);
    expected += "T";
    expected += Repeat("LT", 4);
    expected += "LT";
    EXPECT_EQ(Shape(steps), expected);
    EXPECT_TRUE(StepsOf(steps, StepKind::Cell).empty());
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
        live[0].m_count = 511;
        live[1].m_count = c.lastCount;
        GraphInput in = Input(2, 0);
        in.rangeMin = c.rangeMin;
        steps.Clear();
        DrawGraph(in, 0, steps);

        std::vector<int> xs;
        for (const Step& s : steps.steps()) {
            if (IsVerticalLine(steps, s)) {
                const auto p = steps.points(s);
                EXPECT_EQ(p[0].y, kTop);
                EXPECT_EQ(p[1].y, kBottom);
                EXPECT_EQ(s.pen, Pen(PenRole::Grid, 0));
                xs.push_back(p[0].x);
            }
        }
        ASSERT_EQ(static_cast<int>(xs.size()), c.lines) << c.rangeMin << " " << c.lastCount;
        const auto texts = Texts(steps);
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
    DrawGraph(Input(1, 0), 0, steps);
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
    const std::vector<PlacedText> labels(texts.begin() + 11, texts.begin() + 16);
    EXPECT_EQ(labels, (std::vector<PlacedText>{{{15, 520}, "   0"},
                                               {{15, 398}, "1000"},
                                               {{15, 276}, "2000"},
                                               {{15, 154}, "3000"},
                                               {{15, 32}, "4000"}}));
}

TEST_F(GraphSteps, DisplayModesChooseCurvesInDrawingOrder) {
    const Colour data = Pen(PenRole::Data, 0);
    const Colour white = Pen(PenRole::White, 0);
    const Colour sens = Pen(PenRole::Sensitivity, 0);
    const Colour dark = Pen(PenRole::Dark, 0);
    const Colour normal = Pen(PenRole::Normalised, 0);
    const Colour weight = Pen(PenRole::Highlight, 0);
    struct Case {
        int mode;
        int kind;
        std::vector<Colour> perRecord;
    };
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
    for (std::size_t w = 0; w < wavelength.size(); ++w) {
        wavelength[w] = 340.0f + 1.5f * static_cast<float>(w);
    }
    for (const Case& c : cases) {
        GraphInput in = Input(2, c.mode);
        in.headKind = c.kind;
        steps.Clear();
        DrawGraph(in, 0, steps);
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
    DrawGraph(Input(1, 0), 0, steps);
    const auto curves = StepsOf(steps, StepKind::Polyline);
    const Step* data = curves.back();
    const auto points = steps.points(*data);
    EXPECT_EQ(std::vector<Point>(points.begin(), points.end()),
              (std::vector<Point>{{50, 530}, {51, 31}, {52, 30}, {53, 530}, {54, 280}}));
}

TEST_F(GraphSteps, OverlayLayersReadTheirComparisonRecordsPerDeviceSlot) {
    // Overlay k of slot g is compare[(k - 1) + 10 g]; mark each with its own level.
    for (int k = 1; k <= 9; ++k) {
        for (int g = 0; g < 10; ++g) {
            compare[static_cast<std::size_t>((k - 1) + 10 * g)].m_data.fill(8.192 * (10 * k + g) +
                                                                            4.0);
        }
    }
    for (const int k : {1, 3, 9}) {
        steps.Clear();
        DrawGraph(Input(3, 0), k, steps);
        const auto curves = Curves(steps);
        ASSERT_EQ(curves.size(), 3u) << k;
        for (int g = 0; g < 3; ++g) {
            const Step& s = *curves[static_cast<std::size_t>(g)];
            EXPECT_EQ(s.pen, Pen(PenRole::Data, k));
            // 8.192 counts are one pixel of the height of 500.
            EXPECT_EQ(steps.points(s)[0].y, kBottom - (10 * k + g)) << k << " " << g;
        }
    }
}

TEST_F(GraphSteps, OverlayRecordsMissingFromTheSpanDrawAsDefaultRecords) {
    GraphInput in = Input(2, 3);
    in.compare = std::span<const CMeasureData>(compare).first(5);  // holds slot 0 of layers 1..5
    compare[0].m_data.fill(2048);
    compare[0].m_white.fill(2048);
    DrawGraph(in, 1, steps);
    const auto curves = Curves(steps);
    ASSERT_EQ(curves.size(), 4u);
    EXPECT_EQ(steps.points(*curves[0])[0].y, 280);  // slot 0 data
    EXPECT_EQ(steps.points(*curves[1])[0].y, 280);  // slot 0 white
    EXPECT_EQ(steps.points(*curves[2])[0].y, 530);  // default data 0
    EXPECT_EQ(steps.points(*curves[3])[0].y, 31);   // default white 4095
}

TEST_F(GraphSteps, RedrawAllDrawsLayerZeroThenEachOverlayUpToNine) {
    for (const int count : {0, 3, 9, 12, -2}) {
        GraphInput in = Input(2, 0);
        in.compareCount = count;
        in.repaintAll = true;
        RedrawAll(in, steps);
        // The first horizontal grid line of each layer tells the layer by its pen.
        std::vector<Colour> gridPens;
        std::size_t lines = 0;
        for (const Step& s : steps.steps()) {
            if (IsHorizontalLine(steps, s) && lines++ % 4 == 0) {
                gridPens.push_back(s.pen);
            }
        }
        const int layers = std::clamp(count, 0, 9) + 1;
        ASSERT_EQ(static_cast<int>(gridPens.size()), layers) << count;
        for (int k = 0; k < layers; ++k) {
            EXPECT_EQ(gridPens[static_cast<std::size_t>(k)], Pen(PenRole::Grid, k));
        }
        // Client blank and colour bar once, by layer 0; the plot frame once too.
        EXPECT_EQ(StepsOf(steps, StepKind::Rectangle).size(), 2u);
        EXPECT_EQ(StepsOf(steps, StepKind::Cell).size(), 51u);
        EXPECT_EQ(steps[0].kind, StepKind::Rectangle);
        // Data curves: layer by layer, slot by slot.
        std::vector<Colour> expected;
        for (int k = 0; k < layers; ++k) {
            expected.push_back(Pen(PenRole::Data, k));
            expected.push_back(Pen(PenRole::Data, k));
        }
        EXPECT_EQ(CurvePens(), expected) << count;
    }
}

TEST_F(GraphSteps, LayersWithoutPensAddNothing) {
    for (const int layer : {-1, 10, 11}) {
        GraphInput in = Input(2, 5);
        in.repaintAll = true;
        in.compareCount = 12;
        DrawGraph(in, layer, steps);
        EXPECT_TRUE(steps.empty()) << layer;
    }
}

TEST_F(GraphSteps, SelectedOverlayIsHighlightedExceptItsDarkCurve) {
    wavelength.fill(500.0f);
    for (int mode = 0; mode <= 7; ++mode) {
        GraphInput in = Input(2, mode);
        in.compareCount = 3;
        in.compareSel = 2;
        in.cursorOn = {true, true};
        in.cursorPos = {10, 300};
        steps.Clear();
        DrawGraph(in, 2, steps);
        const Colour expected = mode == 2 ? Colour{255, 0, 0} : Colour{155, 0, 0};
        for (const Colour pen : CurvePens()) {
            EXPECT_EQ(pen, expected) << "mode " << mode;
        }
        std::vector<Colour> cursorPens;
        for (const Step& s : steps.steps()) {
            if (IsVerticalLine(steps, s) && s.pen != Pen(PenRole::Grid, 2)) {
                cursorPens.push_back(s.pen);
            }
        }
        EXPECT_EQ(cursorPens, (std::vector<Colour>{{155, 0, 0}, {155, 0, 0}}));

        // The layers not selected keep their own pens.
        steps.Clear();
        DrawGraph(in, 1, steps);
        for (const Colour pen : CurvePens()) {
            EXPECT_NE(pen, (Colour{205, 0, 0})) << "mode " << mode;
        }
    }
}

TEST_F(GraphSteps, TimeStampOncePerLayerAboveThePlotWhenAnyDeviceIsDrawn) {
    GraphInput in = Input(3, 0);
    in.compareCount = 2;
    RedrawAll(in, steps);
    int stamps = 0;
    for (const PlacedText& t : Texts(steps)) {
        if (t.text == in.timeStamp) {
            EXPECT_EQ(t.at, (Point{561 - 200, 10}));
            ++stamps;
        }
    }
    EXPECT_EQ(stamps, 3);

    steps.Clear();
    DrawGraph(Input(0, 0), 0, steps);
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
    in.rangeMin = 640;
    in.cursorOn = {true, false};
    in.cursorPos = {20, 0};
    DrawGraph(in, 0, steps);
    EXPECT_TRUE(Curves(steps).empty());
    EXPECT_EQ(steps[0].rect, (Rect{50, 30, 461, 530}));
    const auto texts = Texts(steps);
    const std::vector<PlacedText> readouts(texts.end() - 4, texts.end());
    EXPECT_EQ(readouts, (std::vector<PlacedText>{{{75, 33}, "R  12.2"},
                                                 {{75, 53}, "W4095.0"},
                                                 {{75, 73}, "D   2.0"},
                                                 {{75, 93}, "N  -3.3"}}));
}

TEST_F(GraphSteps, CursorReadoutsSideAndValuesOfTheLastSlotOfTheLayer) {
    struct Case {
        int pos;
        int textX;
    };
    // W = 511: readouts go right of the line while the position is below 411.
    const Case cases[] = {{400, 455}, {410, 465}, {411, 411}, {420, 420}, {0, 55}, {510, 510}};
    for (const Case& c : cases) {
        live[2].m_data[static_cast<std::size_t>(c.pos)] = 1234.56;
        compare[1 + 20].m_data[static_cast<std::size_t>(c.pos)] = 77.0;
        GraphInput in = Input(3, 0);
        in.compareCount = 2;
        in.cursorOn = {false, true};
        in.cursorPos = {5, c.pos};
        for (const int layer : {0, 2}) {
            steps.Clear();
            DrawGraph(in, layer, steps);
            const Step* cursor = nullptr;
            for (const Step& s : steps.steps()) {
                if (IsVerticalLine(steps, s) && s.pen == Pen(PenRole::Cursor, layer)) {
                    cursor = &s;
                }
            }
            ASSERT_NE(cursor, nullptr);
            EXPECT_EQ(steps.points(*cursor)[0], (Point{kLeft + c.pos, kTop}));
            EXPECT_EQ(steps.points(*cursor)[1], (Point{kLeft + c.pos, kBottom}));
            const auto texts = Texts(steps);
            ASSERT_GE(texts.size(), 4u);
            const std::vector<PlacedText> readouts(texts.end() - 4, texts.end());
            const std::string r = layer == 0 ? "R1234.6" : "R  77.0";
            EXPECT_EQ(readouts[0], (PlacedText{{c.textX, 33}, r})) << c.pos;
            EXPECT_EQ(readouts[1], (PlacedText{{c.textX, 53}, "W4095.0"}));
            EXPECT_EQ(readouts[2].at, (Point{c.textX, 73}));
            EXPECT_EQ(readouts[3].at, (Point{c.textX, 93}));
        }
    }
}

TEST_F(GraphSteps, CursorsOffOrOffTheGridDrawNothing) {
    GraphInput in = Input(1, 0);
    in.cursorOn = {false, false};
    in.cursorPos = {100, 200};
    DrawGraph(in, 0, steps);
    const std::size_t plain = steps.size();
    for (const int pos : {-1, 511, 100000}) {
        in.cursorOn = {true, true};
        in.cursorPos = {pos, pos};
        steps.Clear();
        DrawGraph(in, 0, steps);
        EXPECT_EQ(steps.size(), plain) << pos;
    }
}

TEST_F(GraphSteps, ColourBarCellsFollowTheRangeWithTheTableColours) {
    struct Case {
        int rangeMin;
        int count;
        int cells;
        std::vector<Colour> first;  // leading cells
    };
    const Case cases[] = {
        {340, 511, 51, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {15, 0, 28}}},
        {640, 411, 41, {{194, 0, 0}}},
        {340, 1, 0, {}},
    };
    for (const Case& c : cases) {
        for (CMeasureData& r : live) {
            r.m_count = c.count;
        }
        GraphInput in = Input(2, 0);
        in.rangeMin = c.rangeMin;
        in.repaintAll = true;
        steps.Clear();
        DrawGraph(in, 0, steps);
        const auto cells = StepsOf(steps, StepKind::Cell);
        ASSERT_EQ(static_cast<int>(cells.size()), c.cells) << c.rangeMin;
        for (std::size_t j = 0; j < cells.size(); ++j) {
            const int x = kLeft + 10 * static_cast<int>(j);
            EXPECT_EQ(cells[j]->rect, (Rect{x, kBottom + 20, x + 10, kBottom + 30}));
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
        steps.Clear();
        DrawGraph(in, 0, steps);
        const auto curves = Curves(steps);
        ASSERT_EQ(curves.size(), 2u) << c.kind;
        const Step& sens = *curves[1];
        EXPECT_EQ(sens.pen, Pen(PenRole::Sensitivity, 0));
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
        wavelength[p] = 330.0f + 2.0f * static_cast<float>(p);
    }
    model::PixelWeights weights{};
    model::ComputePixelWeight(wavelength, weights);

    for (const int layer : {0, 3}) {
        GraphInput in = Input(2, 4);
        in.headKind = 33;
        in.pixelCount = 288;
        steps.Clear();
        DrawGraph(in, layer, steps);
        const auto curves = Curves(steps);
        ASSERT_EQ(curves.size(), 4u);  // weight, normalised for each slot
        for (const std::size_t c : {std::size_t{0}, std::size_t{2}}) {
            const Step& w = *curves[c];
            EXPECT_EQ(w.pen, Pen(PenRole::Highlight, layer));
            const auto points = steps.points(w);
            ASSERT_EQ(points.size(), 256u);  // pixels 5 (340 nm) to 260 (850 nm)
            int top = kBottom;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const std::size_t p = i + 5;
                EXPECT_EQ(points[i].x, kLeft + static_cast<int>(2 * i));
                EXPECT_EQ(points[i].y, kBottom - static_cast<int>(500.0f * weights[p]));
                top = std::min(top, points[i].y);
            }
            EXPECT_EQ(top, kTop);  // the largest weight is 1: full height
        }
    }

    // Only the filled pixels count.
    GraphInput in = Input(1, 4);
    in.headKind = 33;
    in.pixelCount = 10;
    steps.Clear();
    DrawGraph(in, 0, steps);
    EXPECT_EQ(steps.points(*Curves(steps)[0]).size(), 5u);
}

TEST_F(GraphSteps, WeightCurveWithoutAnyPositiveWeightDrawsNothing) {
    // At or above 850 nm every weight is 0, yet these pixels lie inside the plot.
    wavelength.fill(850.5f);
    GraphInput in = Input(1, 0);
    in.headKind = 33;
    in.pixelCount = 288;
    DrawGraph(in, 0, steps);
    EXPECT_EQ(CurvePens(), (std::vector<Colour>{Pen(PenRole::Data, 0)}));

    // A head whose pixels all lie off the plot draws no curve either.
    wavelength.fill(200.0f);
    steps.Clear();
    DrawGraph(in, 0, steps);
    EXPECT_EQ(CurvePens(), (std::vector<Colour>{Pen(PenRole::Data, 0)}));
}

TEST_F(GraphSteps, AReservedListStopsGrowingOnceWarm) {
    for (std::size_t p = 0; p < wavelength.size(); ++p) {
        wavelength[p] = 340.0f + 1.8f * static_cast<float>(p);
    }
    GraphInput in = Input(10, 5);
    in.compareCount = 9;
    in.headKind = 33;
    in.pixelCount = 288;
    in.cursorOn = {true, true};
    in.cursorPos = {100, 450};
    in.repaintAll = true;
    in.timeStamp = "2024/05/06 07:08:09 a rather longer time stamp text";
    ReserveForRedraw(steps);
    RedrawAll(in, steps);
    const std::size_t stepCapacity = steps.stepCapacity();
    const std::size_t pointCapacity = steps.pointCapacity();
    const std::size_t textCapacity = steps.textCapacity();
    for (int i = 0; i < 3; ++i) {
        RedrawAll(in, steps);
    }
    EXPECT_EQ(steps.stepCapacity(), stepCapacity);
    EXPECT_EQ(steps.pointCapacity(), pointCapacity);
    EXPECT_EQ(steps.textCapacity(), textCapacity);
    // The reservation covers a full redraw from the start.
    StepList fresh;
    ReserveForRedraw(fresh);
    const std::size_t reserved = fresh.pointCapacity();
    RedrawAll(in, fresh);
    EXPECT_EQ(fresh.pointCapacity(), reserved);
}

TEST(StepList, PolylinesWithoutPointsAreDroppedAndTextsKeepTheirBytes) {
    StepList list;
    list.BeginPolyline(kBlack);
    list.EndPolyline();
    EXPECT_TRUE(list.empty());
    list.AddText(Point{1, 2}, "開始 a");
    list.BeginPolyline(kWhite);
    list.AddPoint(Point{3, 4});
    list.EndPolyline();
    list.AddCell(Rect{1, 2, 3, 4}, Colour{1, 2, 3});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.text(list[0]), "開始 a");
    EXPECT_EQ(list.points(list[1]).size(), 1u);
    EXPECT_EQ(list[2].fill, (Colour{1, 2, 3}));
    list.Clear();
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace korvex::plot
