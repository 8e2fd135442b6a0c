// On X11 the graph sends a tick's changed pixels straight to its own window, past the toolkit.
// What the X server shows is read back and must be the widget's image: after every tick, after
// another window covered part of the graph and went, around a zoom band only a repaint draws,
// and, for the presenter on its own, exactly the pixels it was asked to put. Runs on a real X
// server (Xvfb, 24 bits): the offscreen platform of the other widget tests never takes this path.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "graph_scene.h"
#include "view/direct_present.h"
#include "view/graph_widget.h"

namespace korvex::view {
namespace {

constexpr QRgb kColour = 0x00ffffffu;  // a window pixel's top byte means nothing

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

struct Free {
    void operator()(void* p) const { std::free(p); }
};

// What the X server shows in `window`, as client `c` sees it. On the toolkit's own connection
// (the default) every request made on it before has been carried out: the presenter's puts, the
// toolkit's flushes.
QImage Shown(quintptr window, QSize size, xcb_connection_t* c = Connection()) {
    xcb_generic_error_t* error = nullptr;
    const auto cookie = xcb_get_image(
        c, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(window), 0, 0,
        static_cast<std::uint16_t>(size.width()), static_cast<std::uint16_t>(size.height()), ~0u);
    const std::unique_ptr<xcb_get_image_reply_t, Free> reply(
        xcb_get_image_reply(c, cookie, &error));
    if (error != nullptr) {
        ADD_FAILURE() << "GetImage of the window failed with X error " << int{error->error_code};
        std::free(error);
        return {};
    }
    if (reply == nullptr) {
        ADD_FAILURE() << "GetImage of the window got no answer";
        return {};
    }
    const int length = xcb_get_image_data_length(reply.get());
    if (length != size.width() * size.height() * 4) {
        ADD_FAILURE() << "GetImage gave " << length << " bytes for " << size.width() << "x"
                      << size.height() << " pixels";
        return {};
    }
    QImage image(size, QImage::Format_RGB32);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.get()));
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = 0xff000000u | (pixels[y * size.width() + x] & kColour);
        }
    }
    return image;
}

// `shown` equals `expected` outside `ignored`; else how many pixels differ, and where.
::testing::AssertionResult Matches(const QImage& shown, const QImage& expected,
                                   const QRegion& ignored = {}) {
    if (shown.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << "the window is " << shown.width() << "x" << shown.height() << ", the image "
               << expected.width() << "x" << expected.height();
    }
    const QImage a = shown.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    qint64 count = 0;
    QRect where;
    QString first;
    for (int y = 0; y < a.height(); ++y) {
        const auto* shownLine = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* expectedLine = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb s = shownLine[x] & kColour;
            const QRgb e = expectedLine[x] & kColour;
            if (s == e || ignored.contains(QPoint(x, y))) {
                continue;
            }
            if (count++ == 0) {
                first = QStringLiteral("(%1,%2): shown %3, expected %4")
                            .arg(x)
                            .arg(y)
                            .arg(s, 6, 16, QLatin1Char('0'))
                            .arg(e, 6, 16, QLatin1Char('0'));
            }
            where = where.united(QRect(x, y, 1, 1));
        }
    }
    if (count == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << count << " pixels differ within (" << where.x() << "," << where.y() << ") "
           << where.width() << "x" << where.height() << "; first " << first.toStdString();
}

// Every X error of a request on the toolkit's connection (the presenter's puts among them, which
// nobody checks) passes the application's native event filters before Qt logs it. A request
// bound to fail, sent last, marks the point up to which all errors have come in.
class XErrorWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type != "xcb_generic_event_t" || (event->response_type & 0x7f) != 0) {
            return false;
        }
        const auto* error = static_cast<const xcb_generic_error_t*>(message);
        if (m_marker != 0 && error->error_code == XCB_G_CONTEXT && error->resource_id == m_marker) {
            m_marker = 0;
            if (m_waiting != nullptr) {
                m_waiting->quit();
            }
            return true;
        }
        m_errors.push_back(QStringLiteral("error %1 of request %2.%3 on resource 0x%4")
                               .arg(error->error_code)
                               .arg(error->major_code)
                               .arg(error->minor_code)
                               .arg(error->resource_id, 0, 16)
                               .toStdString());
        return false;
    }

    // The errors of every request made since the last call.
    ::testing::AssertionResult Drain() {
        xcb_connection_t* c = Connection();
        m_marker = xcb_generate_id(c);
        xcb_free_gc(c, m_marker);  // no such graphics context
        xcb_flush(c);
        QEventLoop waiting;
        QTimer::singleShot(5000, &waiting, &QEventLoop::quit);
        m_waiting = &waiting;
        waiting.exec();
        m_waiting = nullptr;
        const bool answered = m_marker == 0;
        if (const int broken = xcb_connection_has_error(c); broken != 0) {
            return ::testing::AssertionFailure() << "the X connection broke (" << broken << ")";
        }
        if (!answered) {
            return ::testing::AssertionFailure() << "the X server's errors never came back";
        }
        std::vector<std::string> errors;
        std::swap(errors, m_errors);
        if (!errors.empty()) {
            return ::testing::AssertionFailure()
                   << errors.size() << " X errors, the first: " << errors.front();
        }
        return ::testing::AssertionSuccess();
    }

private:
    std::uint32_t m_marker = 0;
    QEventLoop* m_waiting = nullptr;  // for the marker's error
    std::vector<std::string> m_errors;
};

class OnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run on an X server (QT_QPA_PLATFORM=xcb)";
        ASSERT_NE(Connection(), nullptr);
        QCoreApplication::instance()->installNativeEventFilter(&m_xErrors);
        ASSERT_TRUE(NoXErrors()) << "before the test";
    }
    void TearDown() override {
        if (Connection() != nullptr) {
            EXPECT_TRUE(NoXErrors()) << "at the end";
        }
        QCoreApplication::instance()->removeNativeEventFilter(&m_xErrors);
    }

    ::testing::AssertionResult NoXErrors() { return m_xErrors.Drain(); }

    // Shows `window` and waits until `native` (it or a native child) can be drawn on and Qt has
    // painted what the showing asked for.
    static ::testing::AssertionResult ShowAndSettle(QWidget& window, QWidget& native) {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            return ::testing::AssertionFailure() << "the window was never exposed";
        }
        if (!QTest::qWaitFor([&] {
                return native.windowHandle() != nullptr && native.windowHandle()->isExposed();
            })) {
            return ::testing::AssertionFailure() << "the native widget was never exposed";
        }
        Settle();
        return ::testing::AssertionSuccess();
    }

    static void Settle() { QTest::qWait(50); }

private:
    XErrorWatch m_xErrors;
};

// The error check itself: a request that fails must be seen, or the checks below prove nothing.
TEST_F(OnX11, AFailedRequestIsSeen) {
    xcb_connection_t* c = Connection();
    const std::uint8_t pixel[4] = {};
    // A put of depth 8 on a window of depth 24 or 32.
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP,
                  xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, XCB_NONE, 1, 1, 0, 0, 0, 8,
                  sizeof pixel, pixel);
    EXPECT_FALSE(NoXErrors());
    EXPECT_TRUE(NoXErrors());
}

// Counts the paints a widget receives and keeps the image its last paint painted from.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(GraphWidget& graph) : m_graph(graph) { graph.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_graph && event->type() == QEvent::Paint) {
            ++paints;
            lastPainted = m_graph.image().copy();
        }
        return false;
    }

    int paints = 0;
    QImage lastPainted;

private:
    GraphWidget& m_graph;
};

// The graph, alone as a top-level window or, as in the program's window, a child given a native
// window of its own once its window is shown: laid out in a framed box placed off the window's
// corner.
class GraphOnScreen : public OnX11, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr QSize kSize{782, 570};

    void SetUp() override {
        OnX11::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (GetParam()) {
            m_window = std::make_unique<QWidget>();
            m_frame = new QFrame(m_window.get());
            m_frame->setFrameShape(QFrame::Box);
            m_frame->setLineWidth(1);
            auto* layout = new QVBoxLayout(m_frame);
            layout->setContentsMargins(0, 0, 0, 0);
            m_graph = new GraphWidget(m_frame);
            layout->addWidget(m_graph);
            m_frame->setGeometry(QRect(QPoint(13, 9), kSize + QSize(2, 2)));
            m_window->resize(kSize + QSize(30, 24));
        } else {
            auto graph = std::make_unique<GraphWidget>();
            m_graph = graph.get();
            m_window = std::move(graph);
            m_window->resize(kSize);
        }
        m_window->move(20, 30);
        m_scene.Tick(0);
        m_graph->render(m_scene.in);
        m_watch.emplace(*m_graph);
        ASSERT_TRUE(ShowAndSettle(*m_window, *m_graph));
        ASSERT_NE(m_graph->internalWinId(), 0u);
        ASSERT_EQ(m_graph->size(), kSize);
        ASSERT_GT(m_watch->paints, 0) << "the showing painted nothing";
        // The first picture after the showing: the window's presenter is made on it.
        Tick();
        Settle();
        m_watch->paints = 0;
    }

    void TearDown() override {
        m_watch.reset();
        m_window.reset();
        OnX11::TearDown();
    }

    void Tick() {
        m_scene.Tick(++m_t);
        m_graph->render(m_scene.in);
    }

    QImage Screen() const { return Shown(m_graph->internalWinId(), m_graph->size()); }

    ::testing::AssertionResult ScreenShowsImage(const QRegion& ignored = {}) const {
        return Matches(Screen(), m_graph->image(), ignored);
    }

    // The screen comes to show the image once Qt has done what it was asked to.
    ::testing::AssertionResult ScreenComesToShowImage() const {
        if (QTest::qWaitFor([&] { return bool(ScreenShowsImage()); }, 2000)) {
            return ::testing::AssertionSuccess();
        }
        return ScreenShowsImage();
    }

    std::unique_ptr<QWidget> m_window;
    QFrame* m_frame = nullptr;
    GraphWidget* m_graph = nullptr;
    Scene m_scene;
    int m_t = 0;
    std::optional<PaintWatch> m_watch;
};

// Every tick is on the screen as soon as render() returns, before any event is processed (so no
// paint can have put it there), and no paint reaches the graph meanwhile. Ticks that change a
// few strips and pictures made afresh (another mode, other overlays, another size) alike.
TEST_P(GraphOnScreen, EveryTickIsOnTheScreenAtOnceWithoutAPaint) {
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"ticks only", [] {}},
        {"a cursor moved", [&] { m_scene.in.cursorPos[0] = 250; }},
        {"a cursor off", [&] { m_scene.in.cursorOn[1] = false; }},
        {"the peak marked", [&] { m_graph->peakAction()->setChecked(true); }},
        {"another mode", [&] { m_scene.in.displayMode = 3; }},
        {"other overlays",
         [&] {
             m_scene.in.compareSel = 3;
             ++m_scene.in.compareVersion;
         }},
        {"one head", [&] { m_scene.in.deviceCount = 1; }},
    };
    int strips = 0;
    for (const auto& [what, change] : changes) {
        change();
        ASSERT_TRUE(ScreenShowsImage()) << what << ", the change's own render";
        for (int k = 0; k < 3; ++k) {
            Tick();
            ASSERT_FALSE(m_graph->repainted().isEmpty()) << what;
            strips += m_graph->repainted() != QRegion(m_graph->rect()) ? 1 : 0;
            ASSERT_TRUE(ScreenShowsImage()) << what << ", tick " << k;
            ASSERT_TRUE(NoXErrors()) << what << ", tick " << k;
            QCoreApplication::processEvents();
        }
    }
    EXPECT_GT(strips, 0) << "no tick repainted only a part: the test missed the usual case";
    EXPECT_EQ(m_watch->paints, 0) << "ticks went through paints, not straight to the window";

    // A larger graph: the next picture is the new size's, put whole.
    m_scene.Tick(++m_t);
    m_graph->setInputSource([&] { return m_scene.in; });
    if (GetParam()) {
        m_window->resize(m_window->size() + QSize(40, 30));
        m_frame->resize(m_frame->size() + QSize(40, 30));
    } else {
        m_window->resize(kSize + QSize(40, 30));
    }
    ASSERT_EQ(m_graph->size(), kSize + QSize(40, 30));
    ASSERT_EQ(m_graph->image().size(), m_graph->size());
    EXPECT_TRUE(ScreenComesToShowImage()) << "after the resize";
    Tick();
    EXPECT_TRUE(ScreenShowsImage()) << "the first tick after the resize";
    EXPECT_TRUE(NoXErrors());
}

// While other windows cover parts of the graph, ticks reach the rest; when they go, the window
// system asks for what they hid, and it must show the current picture, not the one the backing
// store kept from the last paint.
TEST_P(GraphOnScreen, WhatCoversHidUpdatesWhenTheyGo) {
    // In the graph's coordinates: one over the curves, one across the graph's right edge.
    const std::vector<QRect> places = {QRect(250, 120, 300, 260), QRect(700, 300, 200, 150)};
    std::vector<std::unique_ptr<QWidget>> covers;
    QRegion covered;
    for (const QRect& place : places) {
        auto& cover = covers.emplace_back(std::make_unique<QWidget>());
        cover->setAutoFillBackground(true);
        QPalette palette = cover->palette();
        palette.setColor(QPalette::Window, QColor(0xd0, 0x20, 0x40));
        cover->setPalette(palette);
        cover->setGeometry(QRect(m_graph->mapToGlobal(place.topLeft()), place.size()));
        ASSERT_TRUE(ShowAndSettle(*cover, *cover));
        covered += place;
    }

    for (int k = 0; k < 5; ++k) {
        Tick();
        ASSERT_TRUE(ScreenShowsImage(covered)) << "tick " << k << ", outside the covers";
        ASSERT_TRUE(NoXErrors()) << "tick " << k;
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(m_watch->paints, 0);
    // What the backing store holds is out of date under the covers: shown again, it would be seen.
    ASSERT_FALSE(Matches(m_graph->image().copy(places[0]), m_watch->lastPainted.copy(places[0])))
        << "the ticks changed nothing under the cover";

    covers.clear();
    EXPECT_TRUE(ScreenComesToShowImage()) << "after the covers went";
    EXPECT_GT(m_watch->paints, 0);
    Settle();
    Tick();
    EXPECT_TRUE(ScreenShowsImage()) << "the tick after";
    EXPECT_TRUE(NoXErrors());
}

// Hidden, the graph has no window to send to; shown again it shows the picture of the ticks it
// missed, and the ticks after go straight to the window again.
TEST_P(GraphOnScreen, ShownAgainTheGraphShowsWhatItMissed) {
    QWidget* hidden = GetParam() ? static_cast<QWidget*>(m_frame) : m_window.get();
    hidden->hide();
    QCoreApplication::processEvents();
    for (int k = 0; k < 3; ++k) {
        Tick();
        QCoreApplication::processEvents();
    }
    hidden->show();
    // A tick before the window system has shown the window again.
    Tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_graph->windowHandle()->isExposed(); }));
    EXPECT_TRUE(ScreenComesToShowImage()) << "shown again";
    Settle();
    m_watch->paints = 0;
    for (int k = 0; k < 3; ++k) {
        Tick();
        EXPECT_TRUE(ScreenShowsImage()) << "tick " << k << " after";
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(m_watch->paints, 0);
    EXPECT_TRUE(NoXErrors());
}

// A zoom band is drawn over the picture by a repaint only: while one is dragged a tick goes
// through a paint, and the screen shows the band's dashed outline over the current picture.
// After the release the zoomed picture is on the screen, and ticks go straight again.
TEST_P(GraphOnScreen, WhileABandIsDraggedTicksRepaintAndTheBandIsShown) {
    const QPoint from(220, 140);
    const QPoint to(460, 330);
    QTest::mousePress(m_graph, Qt::LeftButton, {}, from);
    QTest::mouseMove(m_graph, to);
    const std::optional<QRect> band = m_graph->navigation().band();
    ASSERT_TRUE(band.has_value()) << "no band is being dragged";
    Settle();

    m_watch->paints = 0;
    Tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_watch->paints > 0; }, 2000))
        << "the tick during the drag was not repainted";
    Settle();
    // Off the band's outline the screen is the picture; on it, a dashed black line.
    const QRegion outline = QRegion(*band).subtracted(QRegion(band->adjusted(1, 1, -1, -1)));
    const QImage screen = Screen();
    EXPECT_TRUE(Matches(screen, m_graph->image(), outline));
    int dashes = 0;
    int lengthOfOutline = 0;
    for (const QRect& r : outline) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                ++lengthOfOutline;
                const QRgb s = screen.pixel(x, y) & kColour;
                if (s != (m_graph->image().pixel(x, y) & kColour)) {
                    EXPECT_EQ(s, 0u) << "at (" << x << "," << y << ")";
                    ++dashes;
                }
            }
        }
    }
    EXPECT_GT(dashes, lengthOfOutline / 3) << "the band's outline is not on the screen";

    QTest::mouseRelease(m_graph, Qt::LeftButton, {}, to);
    EXPECT_TRUE(m_graph->navigation().zoomed());
    EXPECT_TRUE(ScreenComesToShowImage()) << "after the release";
    Settle();
    m_watch->paints = 0;
    Tick();
    EXPECT_TRUE(ScreenShowsImage()) << "the tick after the release";
    QCoreApplication::processEvents();
    EXPECT_EQ(m_watch->paints, 0);
    EXPECT_TRUE(NoXErrors());
}

// A press of another button ends the drag: the band's outline must leave the screen at once,
// not wait for an expose, since the ticks that follow go straight to the window.
TEST_P(GraphOnScreen, ABandDroppedByAnotherButtonLeavesTheScreen) {
    QTest::mousePress(m_graph, Qt::LeftButton, {}, QPoint(220, 140));
    QTest::mouseMove(m_graph, QPoint(460, 330));
    ASSERT_TRUE(m_graph->navigation().band().has_value()) << "no band is being dragged";
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_watch->paints > 0; }, 2000));
    QTest::mousePress(m_graph, Qt::RightButton, {}, QPoint(300, 200));
    ASSERT_FALSE(m_graph->navigation().band().has_value());
    EXPECT_TRUE(ScreenComesToShowImage()) << "after the band was dropped";
    Tick();
    EXPECT_TRUE(ScreenShowsImage()) << "the tick after";
    EXPECT_TRUE(NoXErrors());
}

// Runs drawTick on a thread of its own, as the engine's thread would.
bool DrawTickElsewhere(GraphWidget& graph, const plot::GraphInput& live) {
    bool drawn = false;
    std::thread([&] { drawn = graph.drawTick(live); }).join();
    return drawn;
}

// A tick drawn on another thread is on the screen at once and is the very picture render()
// draws of the same data with the same view, through changes of the view made on the window's
// thread in between (the cursors, the mode, the overlays and their names, a zoom). Nothing of
// it goes through a paint.
TEST_P(GraphOnScreen, TicksDrawnOnAnotherThreadAreOnTheScreenAsRenderDrawsThem) {
    auto names = std::make_unique<std::vector<std::string>>(
        std::vector<std::string>{"a.csv", "b.csv", "c.csv", "d.csv"});
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"as set up", [] {}},
        {"overlays named", [&] { m_scene.in.compareNames = *names; }},
        {"a cursor moved", [&] { m_scene.in.cursorPos[0] = 250; }},
        {"another mode", [&] { m_scene.in.displayMode = 3; }},
        {"other overlays",
         [&] {
             m_scene.in.compareSel = 3;
             ++m_scene.in.compareVersion;
         }},
        {"zoomed",
         [&] {
             m_graph->zoomTo(plot::AxisSpan{400.0, 600.0});
         }},
    };
    // A zoom renders again from the source, as the window's form has it.
    m_graph->setInputSource([&] { return m_scene.in; });
    for (const auto& [what, change] : changes) {
        change();
        m_graph->render(m_scene.in);
        // The names the picture was drawn with go, as a caller's would when its list changes:
        // the ticks still draw the legend they were planned with.
        const plot::GraphInput planned = m_scene.in;
        std::vector<std::string> kept = *names;
        names->assign(4, std::string("changed since"));
        for (int k = 0; k < 3; ++k) {
            m_scene.Tick(++m_t);
            ASSERT_TRUE(DrawTickElsewhere(*m_graph, m_scene.in)) << what << ", tick " << k;
            ASSERT_TRUE(ScreenShowsImage()) << what << ", tick " << k;
            const QImage drawn = m_graph->image().copy();
            // The same tick rendered here, with the view it was planned for.
            *names = kept;
            plot::GraphInput same = planned;
            same.live = m_scene.in.live;
            same.timeStamp = m_scene.in.timeStamp;
            m_graph->render(same);
            ASSERT_TRUE(Matches(m_graph->image(), drawn)) << what << ", tick " << k;
            names->assign(4, std::string("changed since"));
        }
        *names = kept;
        ASSERT_TRUE(NoXErrors()) << what;
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(m_watch->paints, 0) << "ticks went through paints, not straight to the window";
}

// Where a tick cannot be drawn elsewhere as render() would draw it, drawTick leaves the picture
// alone and says so, and render() draws that tick as ever; the next picture render() draws that
// can be followed so lets drawTick draw again.
TEST_P(GraphOnScreen, TicksThatCannotBeDrawnElsewhereAreLeftToRender) {
    // A viewing aid switched renders again from the source, as the window's form has it.
    m_graph->setInputSource([&] { return m_scene.in; });
    const std::vector<std::tuple<const char*, std::function<void()>, std::function<void()>>> cases =
        {
            {"the peak marked", [&] { m_graph->peakAction()->setChecked(true); },
             [&] { m_graph->peakAction()->setChecked(false); }},
            {"autoscale", [&] { m_graph->autoscaleAction()->setChecked(true); },
             [&] { m_graph->autoscaleAction()->setChecked(false); }},
            {"overlays not kept", [&] { m_scene.in.compareVersion = 0; },
             [&] { m_scene.in.compareVersion = 7; }},
            {"a band dragged",
             [&] {
                 QTest::mousePress(m_graph, Qt::LeftButton, {}, QPoint(220, 140));
                 QTest::mouseMove(m_graph, QPoint(460, 330));
                 ASSERT_TRUE(m_graph->navigation().band().has_value());
             },
             [&] {
                 QTest::mousePress(m_graph, Qt::RightButton, {}, QPoint(300, 200));
                 m_graph->resetZoom();
             }},
        };
    for (const auto& [what, start, end] : cases) {
        m_graph->render(m_scene.in);
        start();
        m_graph->render(m_scene.in);
        const QImage before = m_graph->image().copy();
        m_scene.Tick(++m_t);
        EXPECT_FALSE(DrawTickElsewhere(*m_graph, m_scene.in)) << what;
        EXPECT_TRUE(Matches(m_graph->image(), before)) << what << ": the picture was touched";
        end();
        m_graph->render(m_scene.in);
        m_scene.Tick(++m_t);
        EXPECT_TRUE(DrawTickElsewhere(*m_graph, m_scene.in)) << what << ", after";
        QCoreApplication::processEvents();
    }

    // Data that asks for another frame: the window's thread fits the views to it first.
    const std::vector<std::pair<const char*, std::function<void(plot::GraphInput&)>>> frames = {
        {"another range", [](plot::GraphInput& in) { in.rangeMin += 10; }},
        {"another head count", [](plot::GraphInput& in) { in.deviceCount = 1; }},
    };
    for (const auto& [what, change] : frames) {
        m_graph->render(m_scene.in);
        const QImage before = m_graph->image().copy();
        m_scene.Tick(++m_t);
        plot::GraphInput live = m_scene.in;
        change(live);
        EXPECT_FALSE(DrawTickElsewhere(*m_graph, live)) << what;
        EXPECT_TRUE(Matches(m_graph->image(), before)) << what << ": the picture was touched";
    }

    // Hidden, there is no window to send to.
    QWidget* hidden = GetParam() ? static_cast<QWidget*>(m_frame) : m_window.get();
    hidden->hide();
    QCoreApplication::processEvents();
    m_scene.Tick(++m_t);
    EXPECT_FALSE(DrawTickElsewhere(*m_graph, m_scene.in)) << "hidden";
    EXPECT_TRUE(NoXErrors());
}

INSTANTIATE_TEST_SUITE_P(DirectPresent, GraphOnScreen, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "InAWindow" : "TopLevel";
                         });

// The presenter on its own, on a native child placed off its window's corner, at a size that
// ends in partial columns. Both ways a box can go: read by the display from the image the
// presenter made in shared memory, and through the socket (the toolkit's switch turns the first
// off, as it would for a display on another machine). Pictures are drawn into the presenter's
// image, as the graph draws them, unless a test says otherwise.
class Presenter : public OnX11, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr QSize kSize{611, 413};

    void SetUp() override {
        OnX11::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (!GetParam()) {
            qputenv("QT_XCB_NO_MITSHM", "1");
        }
        m_target = new QWidget(&m_window);
        m_target->setAttribute(Qt::WA_NativeWindow);
        m_target->setGeometry(QRect(QPoint(30, 20), kSize));
        m_window.resize(kSize + QSize(60, 50));
        m_window.move(10, 10);
        ASSERT_TRUE(ShowAndSettle(m_window, *m_target));
        m_presenter = DirectPresenter::Create(*m_target);
        ASSERT_NE(m_presenter, nullptr) << "a 24-bit true-colour X screen must take the pixels";
        ASSERT_EQ(m_presenter->Window(), m_target->internalWinId());
        m_canvas = m_presenter->Image(kSize);
        ASSERT_EQ(m_canvas.size(), kSize);
        ASSERT_EQ(m_canvas.format(), QImage::Format_RGB32);
        EXPECT_TRUE(m_presenter->Suits(m_canvas));
        // Shared, another image would cost a copy through the socket; without sharing, any
        // image is as good.
        EXPECT_EQ(m_presenter->Suits(QImage(kSize, QImage::Format_RGB32)), !GetParam());
        m_a = Pattern(kSize, 0);
    }

    void TearDown() override {
        m_presenter.reset();
        qunsetenv("QT_XCB_NO_MITSHM");
        OnX11::TearDown();
    }

    // Pixels that differ from their neighbours and from those of another seed.
    static QImage Pattern(QSize size, int seed) {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                image.setPixel(x, y,
                               qRgb((x * 7 + y * 3 + seed * 50) & 0xff,
                                    (x * 13 + y * 29 + seed * 90) & 0xff, (x ^ y ^ seed) & 0xff));
            }
        }
        return image;
    }

    // `to`'s pixels inside `boxes`, `from`'s elsewhere.
    static QImage Within(const QImage& from, const QImage& to, const std::vector<QRect>& boxes) {
        QImage mixed = from.copy();
        for (const QRect& box : boxes) {
            const QRect r = box.intersected(mixed.rect());
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    mixed.setPixel(x, y, to.pixel(x, y));
                }
            }
        }
        return mixed;
    }

    // `picture`'s pixels written into `image`'s corner (as large at least), in place: the image
    // keeps its memory, its rows however long.
    static void DrawInto(QImage& image, const QImage& picture) {
        for (int y = 0; y < picture.height(); ++y) {
            std::memcpy(image.scanLine(y), picture.constScanLine(y),
                        static_cast<std::size_t>(picture.width()) * 4);
        }
    }

    // `picture` drawn into the presenter's image and presented within `boxes`.
    void Show(const QImage& picture, std::span<const QRect> boxes) {
        DrawInto(m_canvas, picture);
        m_presenter->Present(m_canvas, boxes);
    }

    void ShowWhole(const QImage& picture) {
        const QRect all = picture.rect();
        Show(picture, std::span<const QRect>(&all, 1));
    }

    // An image of the test's own (not the presenter's), whole.
    void PresentWhole(const QImage& image) {
        const QRect all = image.rect();
        m_presenter->Present(image, std::span<const QRect>(&all, 1));
    }

    QImage Screen() const { return Shown(m_target->internalWinId(), kSize); }

    QWidget m_window;
    QWidget* m_target = nullptr;
    std::unique_ptr<DirectPresenter> m_presenter;
    QImage m_canvas;  // the presenter's
    QImage m_a;
};

// The caller's picture differs from what the window shows only inside the boxes it names; the
// presenter may send more around them (it sends whole columns), never less.
TEST_P(Presenter, WhatChangedInsideTheBoxesIsShown) {
    struct Case {
        const char* what;
        std::vector<QRect> boxes;
    };
    const std::vector<Case> cases = {
        {"one box smaller than a column", {QRect(37, 21, 3, 2)}},
        {"one pixel at a column's last place", {QRect(47, 31, 1, 1)}},
        {"boxes of a curve across columns, overlapping",
         {QRect(10, 100, 16, 9), QRect(20, 104, 16, 12), QRect(30, 90, 16, 30),
          QRect(41, 150, 8, 4)}},
        {"rows a few apart in one column, and far apart",
         {QRect(64, 10, 16, 3), QRect(64, 14, 16, 2), QRect(64, 300, 16, 1)}},
        {"the same box twice", {QRect(200, 200, 40, 40), QRect(200, 200, 40, 40)}},
        {"the last partial column and row", {QRect(600, 400, 11, 13)}},
        {"boxes reaching past the picture's edges",
         {QRect(-20, -10, 60, 40), QRect(580, 390, 100, 100)}},
        {"boxes wholly outside the picture", {QRect(700, 500, 30, 30), QRect(-50, 0, 40, 40)}},
        {"no boxes", {}},
        {"an empty box", {QRect(100, 100, 0, 5)}},
    };
    const QImage b = Pattern(kSize, 1);
    for (const Case& c : cases) {
        ShowWhole(m_a);
        ASSERT_TRUE(Matches(Screen(), m_a)) << c.what << ": the first picture, whole";
        const QImage changed = Within(m_a, b, c.boxes);
        Show(changed, c.boxes);
        EXPECT_TRUE(Matches(Screen(), changed)) << c.what;
        EXPECT_TRUE(NoXErrors()) << c.what;
    }
}

// Many ticks with boxes of every size up to a whole picture: each is on the screen as sent.
TEST_P(Presenter, ManyTicksAreEachShownAsSent) {
    ShowWhole(m_a);
    QImage shown = m_a;
    for (int tick = 0; tick < 60; ++tick) {
        const QImage next = Pattern(kSize, tick + 2);
        std::vector<QRect> boxes;
        for (int k = 0; k < 12; ++k) {
            const int x = (tick * 53 + k * 97) % kSize.width();
            const int y = (tick * 31 + k * 41) % kSize.height();
            boxes.emplace_back(x, y, 16 + (k * 23) % 200, 4 + (k * 17 + tick) % 120);
        }
        if (tick % 25 == 24) {
            boxes.push_back(QRect(QPoint(0, 0), kSize));
        }
        shown = Within(shown, next, boxes);
        Show(shown, boxes);
        ASSERT_TRUE(Matches(Screen(), shown)) << "tick " << tick;
    }
    // Back to back, with no round trip between them for the display to catch up in: the picture
    // changes while the display may still read earlier boxes, and the last picture is what stays.
    for (int tick = 0; tick < 40; ++tick) {
        const QImage next = Pattern(kSize, tick + 100);
        std::vector<QRect> boxes;
        for (int k = 0; k < 4; ++k) {
            boxes.emplace_back((tick % 8) * 76, (tick / 8) * 82 + k * 20, 76, 20);
        }
        shown = Within(shown, next, boxes);
        Show(shown, boxes);
    }
    EXPECT_TRUE(Matches(Screen(), shown)) << "after ticks back to back";
    EXPECT_TRUE(NoXErrors());
}

// Rows need not be packed, and a picture need not be the window's size.
TEST_P(Presenter, PaddedRowsAndASmallerPicture) {
    const qsizetype stride = kSize.width() * 4 + 36;
    std::vector<uchar> buffer(static_cast<std::size_t>(stride * kSize.height()), 0x5a);
    QImage padded(buffer.data(), kSize.width(), kSize.height(), stride, QImage::Format_RGB32);
    const QImage d = Pattern(kSize, 2);
    DrawInto(padded, d);
    PresentWhole(padded);
    EXPECT_TRUE(Matches(Screen(), d)) << "padded rows, whole";
    const std::vector<QRect> boxes = {QRect(100, 50, 200, 120), QRect(5, 300, 30, 3)};
    const QImage expected = Within(d, Pattern(kSize, 3), boxes);
    DrawInto(padded, expected);
    m_presenter->Present(padded, boxes);
    EXPECT_TRUE(Matches(Screen(), expected)) << "padded rows, boxes";

    // A smaller picture goes into the window's corner; the rest stays as it was.
    const QImage small = Pattern(QSize(100, 70), 4);
    PresentWhole(small);
    QImage withSmall = expected.copy();
    DrawInto(withSmall, small);
    EXPECT_TRUE(Matches(Screen(), withSmall)) << "a smaller picture";
    EXPECT_TRUE(NoXErrors());
}

// A present reaches the X server by itself: the puts are not left in the connection's buffer
// until the event loop or someone else's request happens to send them. Another client, which
// sees only what has been sent, watches the window while this thread does nothing else.
TEST_P(Presenter, APresentIsSentAtOnce) {
    struct Client {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        ~Client() { xcb_disconnect(c); }
    } other;
    ASSERT_EQ(xcb_connection_has_error(other.c), 0);
    ShowWhole(m_a);
    ASSERT_TRUE(Matches(Screen(), m_a));

    const std::vector<QRect> boxes = {QRect(40, 40, 20, 20)};
    const QImage b = Within(m_a, Pattern(kSize, 5), boxes);
    Show(b, boxes);
    ::testing::AssertionResult seen = ::testing::AssertionFailure();
    for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
        seen = Matches(Shown(m_target->internalWinId(), kSize, other.c), b);
        if (!seen) {
            QTest::qSleep(10);
        }
    }
    EXPECT_TRUE(seen) << "after a second";
    EXPECT_TRUE(NoXErrors());
}

// The presenter's image is an image like any other: a copy drawn into becomes an image of its
// own (which then goes through the socket, and no longer suits), and the memory stays while an
// image holds it, the presenter gone or not.
TEST_P(Presenter, ThePresentersImageOutlivesItAndACopyIsAnImageOfItsOwn) {
    ShowWhole(m_a);
    QImage held = m_canvas;
    const QImage b = Pattern(kSize, 6);
    DrawInto(m_canvas, b);
    EXPECT_EQ(m_presenter->Suits(m_canvas), !GetParam());
    EXPECT_TRUE(m_presenter->Suits(held));
    PresentWhole(m_canvas);
    EXPECT_TRUE(Matches(Screen(), b)) << "the copy drawn into";
    EXPECT_TRUE(Matches(held, m_a)) << "the image the presenter made is as it was";

    const std::vector<QRect> boxes = {QRect(0, 0, 50, 50)};
    const QImage c = Within(b, Pattern(kSize, 7), boxes);
    DrawInto(held, c);
    m_presenter->Present(held, boxes);
    EXPECT_TRUE(Matches(Screen(), c)) << "the presenter's image again";

    m_presenter.reset();
    m_canvas = QImage();
    held.fill(Qt::red);  // still its memory (the sanitizers would see it otherwise)
    EXPECT_EQ(held.pixel(3, 3), qRgb(255, 0, 0));
    EXPECT_TRUE(NoXErrors());
}

// A graph shrunk to nothing asks for an empty image: that is no failure to share, and the next
// picture of a size is shared again and shown.
TEST_P(Presenter, AnEmptyImageLeavesSharingAsItWas) {
    const QImage empty = m_presenter->Image(QSize(0, 0));
    EXPECT_TRUE(empty.isNull());
    EXPECT_TRUE(m_presenter->Suits(empty));
    m_canvas = m_presenter->Image(kSize);
    EXPECT_TRUE(m_presenter->Suits(m_canvas));
    EXPECT_EQ(m_presenter->Suits(QImage(kSize, QImage::Format_RGB32)), !GetParam());
    ShowWhole(m_a);
    EXPECT_TRUE(Matches(Screen(), m_a));
    EXPECT_TRUE(NoXErrors());
}

INSTANTIATE_TEST_SUITE_P(DirectPresent, Presenter, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "SharedMemory" : "Socket";
                         });

// Without a native window of its own a widget gets no presenter.
TEST_F(OnX11, AWidgetWithoutANativeWindowGetsNoPresenter) {
    QWidget window;
    QWidget* child = new QWidget(&window);
    child->setGeometry(10, 10, 50, 50);
    window.resize(100, 100);
    ASSERT_TRUE(ShowAndSettle(window, window));
    ASSERT_EQ(child->internalWinId(), 0u);
    EXPECT_EQ(DirectPresenter::Create(*child), nullptr);
    EXPECT_NE(DirectPresenter::Create(window), nullptr);
}

// The program's window holds its form in a scroll area: when the window is smaller than the
// form, the graph is scrolled, and the area's edges and scroll bars cut it. The screen must show
// the window as the toolkit renders it, graph included: the graph where its widget is now, cut at
// the viewport, with the scroll bars and what lies beside the area left alone. (The same
// comparison holds for a widget without a native window of its own.)
TEST_F(OnX11, InAScrollAreaTheGraphIsShownWhereItIsAndCutAtTheViewport) {
    QWidget window;
    auto* above = new QWidget(&window);  // where a tool bar would be
    above->setAutoFillBackground(true);
    QPalette palette = above->palette();
    palette.setColor(QPalette::Window, QColor(0x30, 0x60, 0x90));
    above->setPalette(palette);
    above->setGeometry(0, 0, 520, 40);
    auto* area = new QScrollArea(&window);
    area->setGeometry(0, 40, 520, 380);
    auto* form = new QWidget;
    form->setFixedSize(900, 700);
    auto* graph = new GraphWidget(form);
    graph->setGeometry(50, 50, 782, 570);
    area->setWidget(form);
    window.resize(520, 420);
    window.move(10, 10);
    Scene scene;
    scene.Tick(0);
    graph->render(scene.in);
    ASSERT_TRUE(ShowAndSettle(window, window));
    int t = 0;
    for (const QPoint scroll : {QPoint(0, 0), QPoint(200, 150), QPoint(400, 300), QPoint(0, 0)}) {
        area->horizontalScrollBar()->setValue(scroll.x());
        area->verticalScrollBar()->setValue(scroll.y());
        Settle();
        scene.Tick(++t);
        graph->render(scene.in);
        Settle();
        const QImage rendered = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A display busy with other programs may show a scroll later than a settle: the picture
        // must come, not within a fixed wait.
        [[maybe_unused]] const bool came = QTest::qWaitFor(
            [&] { return bool(Matches(Shown(window.internalWinId(), window.size()), rendered)); },
            5000);
        EXPECT_TRUE(Matches(Shown(window.internalWinId(), window.size()), rendered))
            << "scrolled to " << scroll.x() << "," << scroll.y();
        EXPECT_TRUE(NoXErrors());
    }
}

}  // namespace
}  // namespace korvex::view
