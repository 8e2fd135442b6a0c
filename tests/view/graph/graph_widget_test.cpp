#include "view/graph_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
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
    EXPECT_EQ(PixelAt(widget.image(), 90, 550), (Colour{15, 0, 28}));
    EXPECT_EQ(PixelAt(widget.image(), 100, 530), *plot::PenColour(plot::PenRole::Data, 0));

    live[0].m_data.fill(2048);
    in = Input();
    widget.render(in);
    EXPECT_EQ(PixelAt(widget.image(), 90, 550), (Colour{15, 0, 28}));
    EXPECT_EQ(PixelAt(widget.image(), 100, 280), *plot::PenColour(plot::PenRole::Data, 0));
    EXPECT_EQ(PixelAt(widget.image(), 100, 529), (Colour{0, 0, 0}));
    // Zero counts lie one row under the frame, outside what a redraw blanks: the old curve's
    // row stays until the next repaint-all, as it stayed on the old control.
    EXPECT_EQ(PixelAt(widget.image(), 100, 530), *plot::PenColour(plot::PenRole::Data, 0));
    in.repaintAll = true;
    widget.render(in);
    EXPECT_EQ(PixelAt(widget.image(), 100, 530), (Colour{255, 255, 255}));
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
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB32), widget.image());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("graph.png")});

    // A folder that does not exist: no file, a false result.
    EXPECT_FALSE(widget.saveImage(dir.filePath(QStringLiteral("missing/graph.png"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/graph.png"))));

    widget.copyImage();
    EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              widget.image());
}

}  // namespace
}  // namespace korvex::view
