// The graph widget's viewing aids driven as a user would: a dragged rectangle, the wheel, a
// middle-button pan, a double click, a click on the plot, and the commands of its context menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <string>
#include <vector>

#include "model/peak.h"
#include "pixel_helpers.h"
#include "plot/graph_steps.h"
#include "plot/palette.h"
#include "view/graph_canvas.h"
#include "view/graph_widget.h"

namespace korvex::view {
namespace {

using plot::Colour;
using records::CMeasureData;
using testing_support::PixelAt;

// The default form's plot: x 50..561 (511 grid points), y 30..530 (h = 500).
constexpr int kLeft = 50;
// Row of zero counts in the full view. A count c lies at 530 - c / 4096 * 500, so a row y reads
// back as (530 - y) / 500 * 4096; the expected count spans below are worked out this way.
constexpr int kBottom = 530;

// Each test starts from a shown widget that has drawn the fixture's data in the full view. The
// tests act through mouse events, actions or changed fixture data, then compare the widget's
// picture with one drawn from scratch.
class GraphNavigation : public ::testing::Test {
protected:
    GraphNavigation() : live(2), compare(100) {
        // A Gaussian of 2000 counts at grid point 200 (540 nm) over a floor of 100.
        for (std::size_t i = 0; i < live[0].m_data.size(); ++i) {
            const double x = (static_cast<double>(i) - 200.0) / 10.0;
            live[0].m_data[i] = 100.0 + 2000.0 * std::exp(-x * x / 2.0);
        }
        for (std::size_t i = 0; i < compare.size(); ++i) {
            // Flat levels of 500 to 1400 counts that repeat every ten records, so neighbouring
            // overlays are drawn at different heights.
            compare[i].m_data.fill(500.0 + 100.0 * static_cast<double>(i % 10));
        }
        // The pixel numbers in the tests hold for this size only: it gives the 511 by 500 plot,
        // where one pixel across is one grid point in the full view.
        widget.resize(782, 570);
        // The lambda builds the input when it is called, so a redraw that goes through it sees the
        // current live data and overlay count.
        widget.setInputSource([this] { return Input(); });
        widget.show();
        QApplication::processEvents();
        widget.render(Input());
    }

    plot::GraphInput Input() const {
        plot::GraphInput in;
        in.live = live;
        in.deviceCount = 1;
        in.compare = compare;
        in.compareCount = overlays;
        // The version stays at 1 however the live data or the view change, so it alone never tells
        // the widget that the overlays have to be drawn again.
        in.compareVersion = overlays > 0 ? 1 : 0;
        in.rangeMin = 340;
        in.timeStamp = "12:00:00";
        return in;
    }

    // The widget's last input as a fresh full picture: what it must show.
    QImage Fresh() const {
        plot::GraphInput in = Input();
        in.gridView = widget.lastInput().gridView;
        in.countView = widget.lastInput().countView;
        in.autoscale = widget.lastInput().autoscale;
        in.peak = widget.lastInput().peak;
        in.peakText = widget.lastInput().peakText;
        return RenderGraphImage(in, widget.size());
    }

    void Drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(&widget, button, modifiers, from);
        // A stop halfway makes the drag arrive as more than one move, as from a real hand.
        QTest::mouseMove(&widget, (from + to) / 2);
        QTest::mouseMove(&widget, to);
        QTest::mouseRelease(&widget, button, modifiers, to);
    }

    void Wheel(QPoint at, int angle) {
        // The angle is in eighths of a degree, so 120 is one notch of a common wheel; positive
        // values zoom in here and negative ones out.
        QWheelEvent event(QPointF(at), QPointF(widget.mapToGlobal(at)), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&widget, &event);
    }

    std::vector<CMeasureData> live;
    std::vector<CMeasureData> compare;
    int overlays = 0;
    // Declared last so that it is built after the data its input source reads and destroyed before
    // it.
    GraphWidget widget;
};

TEST_F(GraphNavigation, ADraggedRectangleZoomsBothAxesAndTheFullViewComesBackExactly) {
    const QImage before = widget.image();
    ASSERT_EQ(before, Fresh());
    EXPECT_FALSE(widget.resetZoomAction()->isEnabled());

    Drag(QPoint(150, 100), QPoint(350, 400));
    const auto grid = widget.navigation().gridView();
    const auto counts = widget.navigation().countView();
    ASSERT_TRUE(grid && counts);
    // Column 150 is 100 pixels right of the plot's left edge, hence grid point 100; column 350
    // gives 300 in the same way.
    EXPECT_DOUBLE_EQ(grid->lo, 100.0);
    EXPECT_DOUBLE_EQ(grid->hi, 300.0);
    // The lower bound comes from the drag's bottom row: 530 - 400 = 130 pixels up, about 1065
    // counts. Row 100 gives about 3523, so the peak at 2100 stays in view.
    EXPECT_NEAR(counts->lo, 4096.0 * 130 / 500, 1e-9);
    EXPECT_NEAR(counts->hi, 4096.0 * 430 / 500, 1e-9);
    EXPECT_TRUE(widget.resetZoomAction()->isEnabled());

    // The picture is that of the zoomed input: labels and curve follow the view.
    const QImage zoomed = widget.image();
    EXPECT_EQ(zoomed, Fresh());
    // The strip below the plot holds the wavelength labels and the one left of it the count
    // labels; both must change, as both axes were zoomed.
    EXPECT_NE(zoomed.copy(0, kBottom + 2, 782, 14), before.copy(0, kBottom + 2, 782, 14));
    EXPECT_NE(zoomed.copy(0, 0, kLeft, 570), before.copy(0, 0, kLeft, 570));
    const plot::PlotArea a = plot::GraphArea(widget.lastInput());
    EXPECT_EQ(a.XOf(200), 306);  // 100 of 200 points across 511 pixels
    EXPECT_EQ(PixelAt(zoomed, a.XOf(200), a.YOf(2100.0)), plot::PenColour(plot::PenRole::Data));

    widget.resetZoomAction()->trigger();
    EXPECT_EQ(widget.image(), before);
    EXPECT_FALSE(widget.navigation().zoomed());

    // A double click returns to the full view too, and moves no cursor.
    QSignalSpy clicks(&widget, &GraphWidget::gridPointClicked);
    Drag(QPoint(150, 100), QPoint(350, 400));
    EXPECT_NE(widget.image(), before);
    QTest::mouseDClick(&widget, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(widget.image(), before);
    // A single click may be reported only once the double click time has run out, so the count is
    // read after that.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(GraphNavigation, AFlatDragZoomsTheWavelengthsOnlyAndAMiddleDragPansWithinTheData) {
    Drag(QPoint(150, 300), QPoint(350, 302));
    ASSERT_TRUE(widget.navigation().gridView());
    // Two pixels of height are too few for a count span, so that axis keeps its full view.
    EXPECT_FALSE(widget.navigation().countView());

    // The picture follows the pointer: 100 pixels right shows lower grid points.
    Drag(QPoint(300, 300), QPoint(400, 300), Qt::MiddleButton);
    auto grid = *widget.navigation().gridView();
    // 100 pixels at 200 / 511 grid points each move the view by about 39.1, from 100 down to about
    // 60.9.
    EXPECT_NEAR(grid.lo, 100.0 - 100.0 * 200.0 / 511.0, 1e-9);
    EXPECT_NEAR(grid.width(), 200.0, 1e-9);
    EXPECT_EQ(widget.image(), Fresh());
    // Never beyond the data.
    Drag(QPoint(100, 300), QPoint(550, 300), Qt::LeftButton, Qt::ControlModifier);
    grid = *widget.navigation().gridView();
    EXPECT_DOUBLE_EQ(grid.lo, 0.0);
    EXPECT_NEAR(grid.hi, 200.0, 1e-9);
}

TEST_F(GraphNavigation, TheWheelZoomsTheCountsAboutTheValueUnderThePointer) {
    const QPoint at(300, 200);
    const double under = widget.navigation().countsAt(at.y());
    Wheel(at, 120);
    const auto counts = widget.navigation().countView();
    ASSERT_TRUE(counts);
    // One notch keeps 0.8 of the span. Row 200 reads 2703.36 counts, 0.66 of the way up, so the
    // new view runs from about 540.7 to 3817.5 and that value stays under the pointer.
    EXPECT_NEAR(counts->width(), 0.8 * 4096.0, 1e-9);
    EXPECT_NEAR(widget.navigation().countsAt(at.y()), under, 1e-9);
    Wheel(at, 240);
    EXPECT_NEAR(widget.navigation().countsAt(at.y()), under, 1e-9);
    EXPECT_FALSE(widget.navigation().gridView());
    EXPECT_EQ(widget.image(), Fresh());
    // Out again past the full span: the full view.
    Wheel(at, -1200);
    // Ten notches out against three in: the view is dropped altogether, not kept as a span as wide
    // as the full one.
    EXPECT_FALSE(widget.navigation().zoomed());
}

TEST_F(GraphNavigation, AClickPutsACursorOnTheGridPointUnderItInAZoomedView) {
    Drag(QPoint(150, 300), QPoint(350, 302));  // grid points 100..300
    QSignalSpy clicks(&widget, &GraphWidget::gridPointClicked);
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(300, 250));
    // The spy's wait counts only signals sent after it begins, so the click has to arrive later
    // through the event loop, not during the mouse call.
    ASSERT_TRUE(clicks.wait(2000));
    // 100 + 250 * 200 / 511 = 197.8
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 0);
    EXPECT_EQ(clicks.at(0).at(1).toInt(), 198);
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::ShiftModifier, QPoint(kLeft, 250));
    ASSERT_TRUE(clicks.wait(2000));
    // The first argument tells the cursors apart: 0 for a plain click, 1 with Shift. The plot's
    // left edge is grid point 100 in this view.
    EXPECT_EQ(clicks.at(1).at(0).toInt(), 1);
    EXPECT_EQ(clicks.at(1).at(1).toInt(), 100);
    // Outside the plot: nothing.
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(20, 250));
    EXPECT_FALSE(clicks.wait(QApplication::doubleClickInterval() + 100));
}

TEST_F(GraphNavigation, ThePeakMarkerAndItsText) {
    const QImage before = widget.image();
    widget.peakAction()->setChecked(true);
    const auto expected = model::FindPeak(std::span<const double>(live[0].m_data), 340);
    // Both are dereferenced below, so a missing peak or width must end the test here.
    ASSERT_TRUE(expected && expected->fwhm);
    ASSERT_TRUE(widget.peak());
    EXPECT_EQ(widget.peak()->index, 200);
    EXPECT_EQ(
        widget.peakText(),
        QStringLiteral("ピーク 540 nm  2100.0  半値幅 %1 nm").arg(*expected->fwhm, 0, 'f', 1));
    const plot::PlotArea a = plot::GraphArea(widget.lastInput());
    // The marker's tip two pixels over the peak, its width at half height.
    const int x = a.XOf(200);
    const int y = a.YOf(2100.0);
    EXPECT_EQ(PixelAt(widget.image(), x, y - 2), (Colour{0, 0, 0}));
    // 1050 is half of the full 2100, with the floor of 100 not taken off. The curve is at its top
    // in this column, so the black pixel here belongs to the marker.
    EXPECT_EQ(PixelAt(widget.image(), x, a.YOf(1050.0)), (Colour{0, 0, 0}));
    EXPECT_EQ(widget.image(), Fresh());

    widget.peakAction()->setChecked(false);
    EXPECT_TRUE(widget.peakText().isEmpty());
    EXPECT_EQ(widget.image(), before);
}

TEST_F(GraphNavigation, AutoscaleFitsASmallSignalAndGivesWayToAHandZoom) {
    for (double& v : live[0].m_data) {
        // Brings the peak down to 35 counts and the floor to about 1.7, a signal that would be
        // nearly flat on the 4096 scale.
        v = std::min(v / 60.0, 37.0);
    }
    widget.render(Input());
    widget.autoscaleAction()->setChecked(true);
    EXPECT_EQ(widget.lastInput().countView, (plot::AxisSpan{0.0, 40.0}));
    const plot::PlotArea a = plot::GraphArea(widget.lastInput());
    // 35 of 40 counts is 437.5 of the 500 pixels, which lands on row 93 after rounding.
    EXPECT_EQ(a.YOf(35.0), kBottom - 437);
    EXPECT_EQ(PixelAt(widget.image(), a.XOf(200), a.YOf(35.0)),
              plot::PenColour(plot::PenRole::Data));
    EXPECT_EQ(widget.image(), Fresh());
    // The wheel sets the counts by hand: autoscale is switched off, the view starts from what
    // autoscale showed.
    QSignalSpy toggled(widget.autoscaleAction(), &QAction::toggled);
    Wheel(QPoint(300, a.YOf(20.0)), 120);
    EXPECT_FALSE(widget.autoscaleAction()->isChecked());
    EXPECT_EQ(toggled.count(), 1);
    ASSERT_TRUE(widget.navigation().countView());
    // 0.8 of the autoscaled 40. Starting from the full span would have given 3276.8 instead.
    EXPECT_NEAR(widget.navigation().countView()->width(), 32.0, 1e-9);
}

TEST_F(GraphNavigation, KeptOverlaysAreDrawnAgainForANewZoomAndKeptWhileItHolds) {
    overlays = 3;
    widget.render(Input());
    EXPECT_EQ(widget.image(), Fresh());
    // The overlays and their version are unchanged, so only the new view can tell the widget that
    // its kept overlays no longer fit.
    Drag(QPoint(150, 100), QPoint(350, 400));
    EXPECT_EQ(widget.image(), Fresh());
    // Now only the live curve changes while the view holds: the kept overlays may be reused, but
    // the old curve must be gone.
    live[0].m_data.fill(1500.0);
    widget.render(Input());
    EXPECT_EQ(widget.image(), Fresh());
    widget.resetZoom();
    EXPECT_EQ(widget.image(), Fresh());
}

TEST_F(GraphNavigation, TheContextMenuHoldsTheViewingAidsAndTheImageCommands) {
    QMenu menu;
    // Fills a menu owned by the test, so the entries can be read without opening a popup that
    // would wait for the user.
    widget.fillContextMenu(menu);
    QStringList texts;
    for (QAction* a : menu.actions()) {
        texts << a->text();
    }
    // Order counts as well as wording; the empty string is the separator between the viewing aids
    // and the image commands.
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("全体表示に戻す"), QStringLiteral("縦軸の自動調整"),
                           QStringLiteral("ピーク表示"), QString(), QStringLiteral("画像を保存..."),
                           QStringLiteral("画像をコピー")}));
    EXPECT_EQ(widget.resetZoomAction()->shortcut(), QKeySequence(Qt::Key_Home));
    EXPECT_FALSE(widget.autoscaleAction()->isChecked());
    EXPECT_FALSE(widget.peakAction()->isChecked());
}

}  // namespace
}  // namespace korvex::view
