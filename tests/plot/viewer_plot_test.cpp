/*
 * Draws the viewer plot into a step list and reads the steps back, so layout, pens and curve
 * heights are checked without a window. The fixture holds the sample arrays, the channel views
 * built from them and the steps; a test fills the arrays, sets the views, draws through Input and
 * then inspects the list. Expected positions are worked out from a plot 480 pixels high for 4096
 * counts. The last two tests leave drawing aside and check the caption text and how channels are
 * taken from a log.
 */
#include "plot/viewer_plot.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "plot/palette.h"
#include "step_helpers.h"

namespace korvex::plot {
namespace {

using namespace testing_support;

// A viewer plot area 672 x 540: the plot spans y 20..500, h = 480.
constexpr int kWidth = 672;
// 20 pixels stay free above the plot and 40 below it, where the wavelength labels go: 540 - 20 -
// 40 = 480.
constexpr int kHeight = 540;
constexpr int kTop = 20;
constexpr int kBottom = 500;

Colour Pen(PenRole role) {
    return PenColour(role);
}

// The arrays start out as zeros, so a test sets only the values it looks at; an untouched spectrum
// runs along the bottom edge.
struct Channel {
    std::array<float, records::kMaxPoints> spectrum{};
    std::array<float, records::kMaxPoints> white{};
    std::array<float, records::kMaxPoints> dark{};

    ViewerChannel View(int points, int kind = 1, int firstWavelength = 340) const {
        return ViewerChannel{firstWavelength, points, kind, spectrum, white, dark};
    }
};

class ViewerPlot : public ::testing::Test {
protected:
    ViewerPlotInput Input(int mode) const {
        ViewerPlotInput in;
        in.clientWidth = kWidth;
        in.clientHeight = kHeight;
        in.mode = mode;
        // The input takes a span of the fixture's views, so set views before calling this and
        // leave it unchanged until the plot is drawn.
        in.channels = views;
        in.caption = "caption";
        return in;
    }

    // Pens in drawing order, which lets a test check both which curves appear and which lies on
    // top.
    std::vector<Colour> CurvePens() const {
        std::vector<Colour> pens;
        for (const Step* s : Curves(steps)) {
            pens.push_back(s->pen);
        }
        return pens;
    }

    std::array<Channel, 2> channels;
    std::vector<ViewerChannel> views;
    StepList steps;
};

TEST_F(ViewerPlot, BlanksClientAndPlotThenGridCurvesAndCaption) {
    views = {channels[0].View(511), channels[1].View(300)};
    // Were this text kept, steps[0] would not be the client rectangle and the text count below
    // would be one too high.
    steps.AddText(Point{1, 1}, "left over");  // a plot starts afresh
    DrawViewerPlot(Input(0), steps);

    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, StepKind::Rectangle);
    EXPECT_EQ(steps[0].rect, (Rect{0, 0, kWidth, kHeight}));
    EXPECT_EQ(steps[1].kind, StepKind::Rectangle);
    // The width follows the longest channel: 50 + 511 points at one pixel each ends at 561,
    // although the second channel has only 300.
    EXPECT_EQ(steps[1].rect, (Rect{50, kTop, 561, kBottom}));

    // Vertical lines at 350..850 nm spanning the plot, labels under them.
    std::vector<int> xs;
    for (const Step& s : steps.steps()) {
        if (IsVerticalLine(steps, s)) {
            EXPECT_EQ(s.pen, Pen(PenRole::Grid));
            EXPECT_EQ(steps.points(s)[0].y, kTop);
            EXPECT_EQ(steps.points(s)[1].y, kBottom);
            xs.push_back(steps.points(s)[0].x);
        }
    }
    // One pixel per nanometre from 340 nm at x 50: 350 nm falls on 50 + 10 = 60 and 850 nm on 50 +
    // 510 = 560.
    EXPECT_EQ(xs, (std::vector<int>{60, 110, 160, 210, 260, 310, 360, 410, 460, 510, 560}));
    const auto texts = Texts(steps);
    // Eleven wavelength labels, five count labels and the caption; the indices below rely on this
    // order.
    ASSERT_EQ(texts.size(), 11u + 5u + 1u);
    // Labels start 10 pixels left of their line: the line is at x 60, its text at 50.
    EXPECT_EQ(texts[0], (PlacedText{{50, kBottom + 2}, "350"}));
    EXPECT_EQ(texts[10], (PlacedText{{550, kBottom + 2}, "850"}));
    // Value labels at x 15; 1000 counts are trunc(480 * 1000 / 4096) = 117 pixels up.
    EXPECT_EQ(texts[11], (PlacedText{{15, kBottom - 10}, "   0"}));
    EXPECT_EQ(texts[12], (PlacedText{{15, kBottom - 117 - 10}, "1000"}));
    // 480 * 4000 / 4096 is 468.75, cut to 468; rounding would put the label one pixel higher.
    EXPECT_EQ(texts[15], (PlacedText{{15, kBottom - 468 - 10}, "4000"}));
    // The caption last, inside the plot's top left corner.
    EXPECT_EQ(texts.back(), (PlacedText{{60, 30}, "caption"}));
    EXPECT_EQ(steps[steps.size() - 1].kind, StepKind::Text);

    // One data curve per channel, each as long as its own channel.
    const auto curves = Curves(steps);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0]->count, 511u);
    EXPECT_EQ(curves[1]->count, 300u);
}

TEST_F(ViewerPlot, ModesChooseCurvesWithLayerZeroPens) {
    const Colour data = Pen(PenRole::Data);
    const Colour white = Pen(PenRole::White);
    const Colour sens = Pen(PenRole::Sensitivity);
    const Colour dark = Pen(PenRole::Dark);
    const Colour normal = Pen(PenRole::Normalised);
    // Indexed by mode, with the pens in drawing order. Both channels are expected to show the same
    // curves, the first channel's complete before the second's begin.
    const std::vector<std::vector<Colour>> perChannel = {
        {data},   {white},        {dark},          {data, white},
        {normal}, {data, normal}, {white, normal}, {data, sens}};
    views = {channels[0].View(100), channels[1].View(100)};
    for (int mode = 0; mode < 8; ++mode) {
        DrawViewerPlot(Input(mode), steps);
        std::vector<Colour> expected = perChannel[static_cast<std::size_t>(mode)];
        expected.insert(expected.end(), expected.begin(), expected.end());
        EXPECT_EQ(CurvePens(), expected) << "mode " << mode;
    }
}

TEST_F(ViewerPlot, ValuesOutsideTheScaleAndUndefinedNormalisedValuesStayOnTheEdges) {
    Channel& c = channels[0];
    // Traced for a bottom edge at 500: 4096 is 480 up, at y 20, and 5000 is held there; -3 is held
    // at 500; 1000 is 117 up, at 383; 100 is 11.7 up, cut to 11, at 489.
    const float values[] = {0.0f, 4096.0f, 5000.0f, -3.0f, 1000.0f, 100.0f, 0.0f};
    const float whites[] = {4095.0f, 4095.0f, 4095.0f, 4095.0f, 1000.0f, 0.0f, 0.0f};
    for (std::size_t k = 0; k < 7; ++k) {
        c.spectrum[k] = values[k];
        c.white[k] = whites[k];
    }
    views = {c.View(7)};
    // Mode 5 draws the spectrum first and the normalised curve second, which fixes the curve
    // indices used below.
    DrawViewerPlot(Input(5), steps);
    const auto curves = Curves(steps);
    ASSERT_EQ(curves.size(), 2u);
    const auto spectrum = steps.points(*curves[0]);
    const std::vector<int> spectrumY = {500, 20, 20, 500, 383, 489, 500};
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(spectrum[k], (Point{50 + static_cast<int>(k), spectrumY[k]})) << k;
    }
    // Normalised: spectrum 2048 / white; equal to the white is half height; a zero white
    // (infinite or undefined) lies on the bottom edge.
    const auto normal = steps.points(*curves[1]);
    // 2048 * 1000 / 1000 = 2048 counts, half of 4096, so 240 of the 480 pixels.
    EXPECT_EQ(normal[4].y, kBottom - 240);
    EXPECT_EQ(normal[5].y, kBottom);
    EXPECT_EQ(normal[6].y, kBottom);
}

TEST_F(ViewerPlot, SensitivityCurveOnlyForKindCodesOneAndFour) {
    struct Case {
        int kind;
        int y0;    // 340 nm
        int y510;  // 850 nm
    };
    // h = 480: 40.01 % is 192 pixels up, 54.63 % 262, 9.5 % 45; kinds 30 and 28 are not known
    // to the viewer and stay flat, as does the C12666MA curve past its 441 rows.
    const Case cases[] = {{1, 308, 500}, {4, 238, 455}, {30, 500, 500}, {28, 500, 500}};
    // Every kind is expected to give two curves: an unknown one still gets its sensitivity curve,
    // drawn flat at y 500. The spectrum is all zeros and plays no part in the heights.
    for (const Case& c : cases) {
        views = {channels[0].View(511, c.kind)};
        DrawViewerPlot(Input(7), steps);
        const auto curves = Curves(steps);
        ASSERT_EQ(curves.size(), 2u);
        EXPECT_EQ(curves[1]->pen, Pen(PenRole::Sensitivity));
        const auto points = steps.points(*curves[1]);
        EXPECT_EQ(points[0].y, c.y0) << c.kind;
        EXPECT_EQ(points[510].y, c.y510) << c.kind;
    }
}

TEST_F(ViewerPlot, ChannelCountsAreHeldToTheirValues) {
    // The channel claims 511 points but has only ten values behind it; the curves must end at ten,
    // or the drawing would read past the array.
    const std::array<float, 10> shortValues{};
    views = {ViewerChannel{340, 511, 1, shortValues, shortValues, shortValues}};
    DrawViewerPlot(Input(3), steps);
    for (const Step* s : Curves(steps)) {
        EXPECT_EQ(s->count, 10u);
    }
    views.clear();
    DrawViewerPlot(Input(3), steps);
    EXPECT_TRUE(Curves(steps).empty());
    // Without channels the plot rectangle is still drawn, but with no width: left and right are
    // both 50.
    EXPECT_EQ(steps[1].rect, (Rect{50, kTop, 50, kBottom}));
}

TEST(ViewerCaption, FormatsStartTimeRowAndElapsedTime) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    // tm_mon counts from 0, so 4 is May and prints as 05; tm_year counts from 1900.
    t.tm_mon = 4;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    // The row is passed counting from 0 and shown counting from 1, so 4 prints as 5. Row and
    // elapsed time are padded on the left, the total is not.
    EXPECT_EQ(ViewerCaption(t, 4, 25, 1234),
              "開始時刻 2024/05/06 07:08:09  データ     5/25  経過     1234 ms");
    // An empty series is not treated specially: row 0 of 0 reads 1/0.
    EXPECT_EQ(ViewerCaption(t, 0, 0, 0),
              "開始時刻 2024/05/06 07:08:09  データ     1/0  経過        0 ms");
}

TEST(ViewerChannels, ComeFromTheSeriesRowAndHeaders) {
    records::CLogData log;
    log.m_channelCount = 2;
    log.SetChannelHeader(0, 511, 0, 1000, 1, "A");
    log.SetChannelHeader(1, 300, 0, 1000, 4, "B");
    // Distinct values at point 3 of channel 1 show that the white comes from that channel's
    // reference and the spectrum from row 5, the row asked for below.
    log.m_whiteRef[1][3] = 77.0f;
    log.MutableSpectrum(1, 5)[3] = 55.0f;
    std::array<ViewerChannel, records::kLogChannels> out{};
    // The caller provides the array; the result tells how many entries were filled, here the two
    // channels of the log.
    ASSERT_EQ(ViewerChannelsOf(log, 5, out), 2);
    EXPECT_EQ(out[0].pointCount, 511);
    EXPECT_EQ(out[0].kindCode, 1);
    EXPECT_EQ(out[1].pointCount, 300);
    EXPECT_EQ(out[1].kindCode, 4);
    EXPECT_EQ(out[1].firstWavelength, 340);
    EXPECT_EQ(out[1].spectrum[3], 55.0f);
    EXPECT_EQ(out[1].white[3], 77.0f);
    // The spectrum spans the full kMaxPoints values whatever the header says; pointCount carries
    // the length to draw.
    EXPECT_EQ(out[0].spectrum.size(), static_cast<std::size_t>(records::kMaxPoints));
}

}  // namespace
}  // namespace korvex::plot
