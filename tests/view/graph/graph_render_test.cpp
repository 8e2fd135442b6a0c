#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <set>
#include <tuple>
#include <vector>

#include "model/model_types.h"
#include "pixel_helpers.h"
#include "plot/graph_steps.h"
#include "plot/palette.h"
#include "view/graph_canvas.h"

namespace korvex::view {
namespace {

using plot::Colour;
using plot::PenColour;
using plot::PenRole;
using records::CMeasureData;
using testing_support::PixelAt;

constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{255, 255, 255};
const QSize kClient(782, 570);

Colour Pen(PenRole role) {
    return PenColour(role);
}
Colour Hue(int layer) {
    return *plot::OverlayColour(layer);
}

class GraphRender : public ::testing::Test {
protected:
    GraphRender() : live(10), compare(100) {}

    plot::GraphInput Input(int devices, int mode) const {
        plot::GraphInput in;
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

    std::vector<CMeasureData> live;
    std::vector<CMeasureData> compare;
    std::array<float, model::kPixelSlots> wavelength{};
};

TEST_F(GraphRender, FrameGridAndValueRowsLandOnTheirPixels) {
    // Data 0 and white 4095 everywhere: the bottom and top rows of the scale.
    const QImage image = RenderGraphImage(Input(1, 3), kClient);
    ASSERT_EQ(image.size(), kClient);
    const Colour grid = Pen(PenRole::Grid);

    // Frame from (50, 30) to (560, 529); its right column lies under the 850-nm grid line.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {50, 30}, {55, 30}, {50, 529}, {55, 529}, {50, 100}, {300, 30}}) {
        EXPECT_EQ(PixelAt(image, x, y), kBlack) << x << "," << y;
    }
    EXPECT_EQ(PixelAt(image, 560, 100), grid);
    EXPECT_EQ(PixelAt(image, 561, 100), kWhite);
    EXPECT_EQ(PixelAt(image, 49, 100), kWhite);
    EXPECT_EQ(PixelAt(image, 300, 29), kWhite);

    // Grid rows across the plot from x 50 to 560, not beyond.
    for (const int y : {408, 286, 164, 42}) {
        EXPECT_EQ(PixelAt(image, 55, y), grid) << y;
        EXPECT_EQ(PixelAt(image, 50, y), grid) << y;
        EXPECT_EQ(PixelAt(image, 300, y), grid) << y;
        EXPECT_EQ(PixelAt(image, 561, y), kWhite) << y;
        EXPECT_NE(PixelAt(image, 300, y + 1), grid) << y;
    }
    // Grid columns at 350, 400, ... 850 nm, from the top row down to 529.
    for (int x = 60; x <= 560; x += 50) {
        EXPECT_EQ(PixelAt(image, x, 30), grid) << x;
        EXPECT_EQ(PixelAt(image, x, 200), grid) << x;
        EXPECT_EQ(PixelAt(image, x, 529), grid) << x;
        EXPECT_NE(PixelAt(image, x + 1, 200), grid) << x;
    }
    EXPECT_NE(PixelAt(image, 59, 200), grid);

    // Value 0 one row under the frame, 4095 one row under its top; the last point (x 560) of
    // each curve is left out.
    const Colour data = Pen(PenRole::Data);
    const Colour white = Pen(PenRole::White);
    EXPECT_EQ(PixelAt(image, 50, 530), data);
    EXPECT_EQ(PixelAt(image, 559, 530), data);
    EXPECT_EQ(PixelAt(image, 560, 530), kWhite);
    EXPECT_EQ(PixelAt(image, 100, 529), kBlack);
    EXPECT_EQ(PixelAt(image, 50, 31), white);
    EXPECT_EQ(PixelAt(image, 100, 31), white);
    EXPECT_EQ(PixelAt(image, 559, 31), white);
    EXPECT_EQ(PixelAt(image, 560, 31), grid);
}

TEST_F(GraphRender, ColourBarCellsUnderThePlot) {
    const QImage image = RenderGraphImage(Input(1, 0), kClient);
    // Cells of 10 x 10 at y 550..559 for 340..840 nm; 340..370 black, 380 nm (15, 0, 28).
    for (int j = 0; j < 51; ++j) {
        const int x = 50 + 10 * j;
        const Colour c = PixelAt(image, x, 550);
        EXPECT_EQ(PixelAt(image, x + 9, 559), c) << j;
        if (j < 4) {
            EXPECT_EQ(c, kBlack) << j;
        }
    }
    EXPECT_EQ(PixelAt(image, 90, 550), (Colour{15, 0, 28}));
    EXPECT_EQ(PixelAt(image, 99, 559), (Colour{15, 0, 28}));
    EXPECT_EQ(PixelAt(image, 100, 555), (Colour{22, 0, 42}));  // 390 nm: 0.087, 0.1679
    EXPECT_EQ(PixelAt(image, 60, 549), kWhite);
    EXPECT_EQ(PixelAt(image, 60, 560), kWhite);
    EXPECT_EQ(PixelAt(image, 560, 555), kWhite);  // no cell for 850 nm

    live[0].m_count = 411;
    plot::GraphInput in = Input(1, 0);
    in.rangeMin = 640;
    const QImage red = RenderGraphImage(in, kClient);
    EXPECT_EQ(PixelAt(red, 50, 550), (Colour{194, 0, 0}));
    EXPECT_EQ(PixelAt(red, 459, 559), kBlack);  // 1040 nm
    EXPECT_EQ(PixelAt(red, 460, 555), kWhite);
}

TEST_F(GraphRender, LiveCurvesInTheirRoleColoursOverlaysInTheirHueTheSelectedOneWide) {
    // Each role on a row of its own: data 500 counts (y 469), white 1500 (y 347), dark 2500
    // (y 225), normalised 3500 (y 103). Every other record is a default one, on the plot's
    // bottom and top rows.
    struct Case {
        int mode;
        int y;
        PenRole live;
    };
    const Case cases[] = {{0, 469, PenRole::Data},
                          {1, 347, PenRole::White},
                          {2, 225, PenRole::Dark},
                          {4, 103, PenRole::Normalised}};
    for (int k = 0; k < plot::kLayerCount; ++k) {
        std::fill(live.begin(), live.end(), CMeasureData{});
        std::fill(compare.begin(), compare.end(), CMeasureData{});
        CMeasureData& r = k == 0 ? live[0] : compare[static_cast<std::size_t>(k - 1)];
        r.m_data.fill(500);
        r.m_white.fill(1500);
        r.m_dark.fill(2500);
        r.m_normal.fill(3500);
        for (const Case& c : cases) {
            for (const bool selected : {false, true}) {
                plot::GraphInput in = Input(1, c.mode);
                in.compareCount = 9;
                in.compareSel = selected ? k : -1;
                const QImage image = RenderGraphImage(in, kClient);
                const Colour expected = k == 0 ? Pen(c.live) : Hue(k);
                EXPECT_EQ(PixelAt(image, 200, c.y), expected)
                    << "layer " << k << " mode " << c.mode << " selected " << selected;
                const bool wide = selected && k > 0;
                EXPECT_EQ(PixelAt(image, 200, c.y - 1) == expected, wide) << "layer " << k;
                EXPECT_EQ(PixelAt(image, 200, c.y + 1) == expected, wide) << "layer " << k;
            }
        }
    }
}

TEST_F(GraphRender, GridAndCursorKeepTheirColoursUnderNineOverlays) {
    for (int k = 1; k <= 9; ++k) {
        compare[static_cast<std::size_t>(k - 1)].m_data.fill(300.0 * k);
    }
    for (const int selected : {-1, 4}) {
        plot::GraphInput in = Input(1, 0);
        in.compareCount = 9;
        in.compareSel = selected;
        in.cursorOn = {true, false};
        in.cursorPos = {205, 0};
        const QImage image = RenderGraphImage(in, kClient);
        const Colour grid = Pen(PenRole::Grid);
        // The 2000-count line across the plot, and the 400-nm column, where no curve crosses.
        for (int x = 50; x < 561; ++x) {
            if (x != 255) {
                EXPECT_EQ(PixelAt(image, x, 286), grid) << x;
            }
        }
        for (const int y : {200, 300, 400}) {
            EXPECT_EQ(PixelAt(image, 110, y), grid) << y;
            EXPECT_EQ(PixelAt(image, 255, y), Pen(PenRole::Cursor)) << y;
        }
    }
}

TEST_F(GraphRender, ReadoutsOfTheCurrentHeadOnTheirOwnBackgroundWithTheWavelength) {
    // Overlays whose values have more digits than the live ones: nothing of theirs may show
    // through the live read-outs.
    live[0].m_data[110] = 745.8;
    for (int k = 1; k <= 9; ++k) {
        compare[static_cast<std::size_t>(k - 1)].m_data[110] = 12345.67;
        compare[static_cast<std::size_t>(k - 1)].m_normal[110] = -9999.99;
    }
    plot::GraphInput in = Input(1, 0);
    in.cursorOn = {true, false};
    in.cursorPos = {110, 0};
    plot::GraphInput alone = in;
    in.compareCount = 9;
    const QImage withOverlays = RenderGraphImage(in, kClient);
    const QImage liveOnly = RenderGraphImage(alone, kClient);
    // The read-out block right of the cursor (x 165..), five rows of 20 pixels from y 33.
    Canvas canvas;
    const int width = canvas.textWidth("R 745.8");
    for (int y = 33; y < 33 + 5 * 20; ++y) {
        for (int x = 165; x < 165 + width; ++x) {
            EXPECT_EQ(PixelAt(withOverlays, x, y), PixelAt(liveOnly, x, y)) << x << "," << y;
        }
    }
    // The wavelength row holds ink.
    int ink = 0;
    for (int y = 113; y < 113 + canvas.textHeight(); ++y) {
        for (int x = 165; x < 165 + canvas.textWidth("450 nm"); ++x) {
            ink += PixelAt(liveOnly, x, y) == kBlack ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 10);
}

TEST_F(GraphRender, TheLegendNamesEachOverlayInItsHue) {
    const std::vector<std::string> names = {"b.lvtdata", "a.lvtdata", "比較.lvtdata"};
    plot::GraphInput in = Input(1, 0);
    in.compareCount = 3;
    in.compareSel = 2;
    in.compareNames = names;
    const QImage image = RenderGraphImage(in, kClient);
    Canvas canvas;
    for (int k = 1; k <= 3; ++k) {
        const int y = 34 + 16 * (k - 1);
        const int right = 561 - 1 - 4 - 16 - 4;
        const int left = right - canvas.textWidth(names[static_cast<std::size_t>(k - 1)]);
        int hue = 0;
        int white = 0;
        for (int yy = y; yy < y + canvas.textHeight(); ++yy) {
            for (int x = left; x < right; ++x) {
                const Colour c = PixelAt(image, x, yy);
                hue += c == Hue(k) ? 1 : 0;
                white += c == kWhite ? 1 : 0;
            }
        }
        // Ink in the hue on white; the selected name reversed, its hue the background.
        EXPECT_GT(hue, 10) << k;
        EXPECT_GT(white, 10) << k;
        EXPECT_EQ(hue > white, k == 2) << k;
        // Its pen sample right of the name, inside the frame.
        EXPECT_EQ(PixelAt(image, right + 4 + 8, y + 7), Hue(k)) << k;
    }
}

TEST_F(GraphRender, WeightCurveOfKind33InTheLayersHighlight) {
    for (std::size_t p = 0; p < wavelength.size(); ++p) {
        wavelength[p] = 340.0f + 2.0f * static_cast<float>(p);
    }
    plot::GraphInput in = Input(1, 4);
    in.headKind = 33;
    in.pixelCount = 256;
    live[0].m_normal.fill(0);
    const QImage image = RenderGraphImage(in, kClient);
    // The largest weight lies at the top of the plot, somewhere in the columns of the pixels.
    bool atTop = false;
    for (int x = 50; x < 561; ++x) {
        atTop = atTop || PixelAt(image, x, 30) == Pen(PenRole::Highlight);
    }
    EXPECT_TRUE(atTop);
}

TEST_F(GraphRender, OnlyStepColoursAppearNothingIsBlended) {
    for (std::size_t p = 0; p < wavelength.size(); ++p) {
        wavelength[p] = 340.0f + 1.8f * static_cast<float>(p);
    }
    for (std::size_t i = 0; i < 511; ++i) {
        live[0].m_data[i] = 2000.0 + 1500.0 * std::sin(0.05 * static_cast<double>(i));
        compare[0].m_data[i] = 1000.0 + 900.0 * std::cos(0.03 * static_cast<double>(i));
    }
    plot::GraphInput in = Input(2, 5);
    in.headKind = 33;
    in.compareCount = 1;
    in.cursorOn = {true, true};
    in.cursorPos = {30, 480};
    in.clientWidth = kClient.width();
    in.clientHeight = kClient.height();
    in.repaintAll = true;
    plot::StepList steps;
    plot::RedrawAll(in, steps);
    std::set<QRgb> allowed;
    for (const plot::Step& s : steps.steps()) {
        allowed.insert(qRgb(s.pen.red, s.pen.green, s.pen.blue));
        allowed.insert(qRgb(s.fill.red, s.fill.green, s.fill.blue));
    }
    const QImage image = RenderGraphImage(in, kClient);
    int text = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_TRUE(allowed.count(image.pixel(x, y) | 0xff000000u))
                << x << "," << y << " " << PixelAt(image, x, y);
        }
    }
    // Texts are there: the 350-nm label under the plot and the readout beside cursor 1.
    for (int y = 532; y < 545; ++y) {
        for (int x = 50; x < 68; ++x) {
            text += PixelAt(image, x, y) == kBlack ? 1 : 0;
        }
    }
    EXPECT_GT(text, 10);
}

TEST_F(GraphRender, ImageHasExactlyTheAskedSize) {
    for (const QSize size : {QSize(782, 570), QSize(300, 200), QSize(1, 1), QSize(0, 0)}) {
        const QImage image = RenderGraphImage(Input(1, 0), size);
        EXPECT_EQ(image.size(), size);
    }
}

}  // namespace
}  // namespace korvex::view
