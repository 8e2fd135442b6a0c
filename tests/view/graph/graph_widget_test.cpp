/*
 * Drives a GraphWidget through resizes, changed inputs, saving and copying, and checks the image
 * it keeps from one render to the next. The reference is mostly RenderGraphImage, which draws the
 * same input at the same size from nothing, so a difference means that the widget kept something
 * stale or failed to redraw it. Inputs come from the fixture's live records and reach the widget
 * through an input source or a direct call of render.
 */
#include "view/graph_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "pixel_helpers.h"
#include "plot/palette.h"
#include "view/graph_canvas.h"

namespace korvex::view {
namespace {

using plot::Colour;
using records::CMeasureData;
using testing_support::PixelAt;

class GraphWidgetTest : public ::testing::Test {
protected:
    GraphWidgetTest() : live(10) {}

    // Fields not set here keep GraphInput's defaults. A test that wants another range has to set
    // rangeMin here and m_count in the live records, as the two together give the scale.
    plot::GraphInput Input() const {
        plot::GraphInput in;
        in.live = live;
        in.deviceCount = 1;
        in.displayMode = 0;
        in.timeStamp = "12:34:56";
        return in;
    }

    std::vector<CMeasureData> live;
};

TEST_F(GraphWidgetTest, ResizeRendersAFullRedrawFromTheSourceAndPaintsIt) {
    GraphWidget widget;
    int asked = 0;
    widget.setInputSource([&] {
        ++asked;
        return Input();
    });
    widget.resize(782, 570);
    widget.show();
    // Qt holds back the resize event of a hidden widget until it is shown, so the source may not
    // have been asked before this point. The number of calls is left open; one is enough.
    QApplication::processEvents();
    EXPECT_GE(asked, 1);
    ASSERT_EQ(widget.image().size(), QSize(782, 570));
    const QImage expected = RenderGraphImage(Input(), QSize(782, 570));
    EXPECT_EQ(widget.image(), expected);
    // What the widget shows is its kept image.
    EXPECT_EQ(widget.grab().toImage().convertToFormat(QImage::Format_RGB32), expected);

    widget.resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(widget.image(), RenderGraphImage(Input(), QSize(400, 300)));
}

TEST_F(GraphWidgetTest, LaterRendersRedrawThePlotAndKeepTheColourBar) {
    GraphWidget widget;
    widget.resize(782, 570);
    plot::GraphInput in = Input();
    widget.render(in);  // first render after a resize repaints all
    // Column 90 starts the fifth cell of the bar, 50 + 4 * 10, the one for 380 nm and the first
    // that is not black.
    EXPECT_EQ(PixelAt(widget.image(), 90, 550), (Colour{15, 0, 28}));
    EXPECT_EQ(PixelAt(widget.image(), 100, 530), plot::PenColour(plot::PenRole::Data));

    // A redraw of the same frame leaves the colour bar and blanks the row under the plot,
    // where the old curve's zero counts lay.
    QImage bar = widget.image().copy(50, 550, 510, 10);
    // Count 0 lies on row 530 and 4095 on row 31, so 2048 lands at 530 - 2048 * 499 / 4095 =
    // 280.4, row 280. Column 100 lies between the grid columns 60 and 110, so no grid line hides
    // the curve or the frame there.
    live[0].m_data.fill(2048);
    widget.render(Input());
    EXPECT_EQ(widget.image().copy(50, 550, 510, 10), bar);
    EXPECT_EQ(PixelAt(widget.image(), 100, 280), plot::PenColour(plot::PenRole::Data));
    EXPECT_EQ(PixelAt(widget.image(), 100, 529), (Colour{0, 0, 0}));
    EXPECT_EQ(PixelAt(widget.image(), 100, 530), (Colour{255, 255, 255}));
}

// Each step changes what the graph shows; after each, the kept image must be exactly the picture
// a fresh repaint of the same input gives: nothing of an earlier range, overlay, read-out, time
// stamp or legend may stay behind.
TEST_F(GraphWidgetTest, EveryRedrawLeavesThePictureOfAFreshRepaint) {
    std::vector<CMeasureData> compare(100);
    for (std::size_t i = 0; i < compare.size(); ++i) {
        // Flat curves 40 counts apart, about five rows, so that one left behind shows up on rows
        // of its own.
        compare[i].m_data.fill(300.0 + 40.0 * static_cast<double>(i % 10));
    }
    std::vector<std::string> names;
    for (int k = 1; k <= 9; ++k) {
        // Every name has another length, so the legend entries differ in width as well.
        names.push_back("overlay_" + std::string(static_cast<std::size_t>(k), 'x') + ".lvtdata");
    }
    std::string stamp = "2024/05/06 07:08:09 with a long tail";
    plot::GraphInput in = Input();
    in.deviceCount = 2;
    in.compare = compare;
    in.compareNames = names;
    in.timeStamp = stamp;
    in.baseWidth = 782;
    live[1].m_data.fill(0.0);

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The changes add up: each one alters the same input and records that the steps before it
    // left, so their order matters. Moving or removing a step changes what the later ones start
    // from.
    const Step steps[] = {
        {"nine overlays, one selected",
         [&] {
             in.compareCount = 9;
             in.compareSel = 4;
         }},
        {"cursors with long read-outs",
         [&] {
             in.cursorOn = {true, true};
             // Position 20 is the sample that gets the long value below. Position 480 exists only
             // in the 511-point range; once the records are cut to 411 points, this cursor lies
             // past their end.
             in.cursorPos = {20, 480};
             live[1].m_data[20] = 123456.7;
         }},
        {"a shorter stamp", [&] { in.timeStamp = "1:2"; }},
        {"overlays removed, legend gone",
         [&] {
             in.compareCount = 2;
             in.compareSel = -1;
         }},
        {"the head of another range",
         [&] {
             for (CMeasureData& r : live) {
                 r.m_count = 411;
             }
             // There is one point per nanometre: 411 points from 640 end at 1050, and 511 points
             // from 340 end at 850.
             in.rangeMin = 640;
             in.headKind = 3;
         }},
        {"the data leaves the bottom row", [&] { live[1].m_data.fill(1500.0); }},
        {"no device drawn", [&] { in.deviceCount = 0; }},
        {"back to the first range",
         [&] {
             for (CMeasureData& r : live) {
                 r.m_count = 511;
             }
             in.rangeMin = 340;
             in.deviceCount = 2;
         }},
    };
    // The input is not reset between the sizes. The second widget starts from the state the first
    // pass ended in, with two overlays and both cursors on.
    for (const QSize size : {QSize(782, 570), QSize(1200, 640)}) {
        GraphWidget widget;
        widget.resize(size);
        widget.render(in);
        for (const Step& step : steps) {
            step.change();
            widget.render(in);
            const QImage fresh = RenderGraphImage(in, size);
            // Checked first because the loops below take their bounds from the fresh image and
            // read the widget's image at the same places.
            ASSERT_EQ(widget.image().size(), fresh.size());
            for (int y = 0; y < fresh.height(); ++y) {
                for (int x = 0; x < fresh.width(); ++x) {
                    // Going pixel by pixel gives the place of a difference in the message, and the
                    // assertion ends the test at the first one instead of reporting thousands.
                    ASSERT_EQ(PixelAt(widget.image(), x, y), PixelAt(fresh, x, y))
                        << step.what << " at " << size.width() << ": pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(GraphWidgetTest, AChangeOfRangeRepaintsTheColourBarAndTheLabels) {
    GraphWidget widget;
    widget.resize(782, 570);
    widget.render(Input());
    EXPECT_EQ(PixelAt(widget.image(), 50, 550), (Colour{0, 0, 0}));  // 340 nm

    // Detection of a 640..1050 nm head: the same widget, the next render.
    for (CMeasureData& r : live) {
        r.m_count = 411;
    }
    plot::GraphInput in = Input();
    in.rangeMin = 640;
    // The input does not ask for a full repaint; the widget has to notice the new range by itself
    // and redraw the bar, which it otherwise leaves alone.
    widget.render(in);
    EXPECT_EQ(PixelAt(widget.image(), 50, 550), (Colour{194, 0, 0}));
    // Nothing right of 1040 nm's cell, nor of the 1050-nm label: no "800 850" of the old range.
    for (int y = 532; y < 560; ++y) {
        // The new plot ends at column 50 + 410 = 460. Columns from 480 on belonged to the old
        // scale, where 850 nm stood at 50 + 510 = 560.
        for (int x = 480; x < 600; ++x) {
            ASSERT_EQ(PixelAt(widget.image(), x, y), (Colour{255, 255, 255})) << x << "," << y;
        }
    }
}

TEST_F(GraphWidgetTest, SavesPngAsideAndCopiesToTheClipboard) {
    GraphWidget widget;
    widget.resize(500, 400);
    widget.render(Input());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("graph.png"));
    ASSERT_TRUE(widget.saveImage(path));
    QImage loaded(path, "PNG");
    // The PNG reader may choose another pixel format, and images of different formats do not
    // compare equal, hence the conversion.
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB32), widget.image());
    // The finished picture must be the only file, with no intermediate one left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("graph.png")});

    // A folder that does not exist: no file, a false result.
    EXPECT_FALSE(widget.saveImage(dir.filePath(QStringLiteral("missing/graph.png"))));
    // Saving must not create the missing folder either, or the file could exist after all.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/graph.png"))));

    widget.copyImage();
    EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              widget.image());
}

}  // namespace
}  // namespace korvex::view
