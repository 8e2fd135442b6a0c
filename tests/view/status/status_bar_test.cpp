#include "view/status_bar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QStatusTipEvent>
#include <QThread>

#include <memory>
#include <optional>

#include "qt_wait.h"
#include "session/snapshot.h"
#include "view/acquisition_news.h"

namespace korvex::view {
namespace {

using test::SpinUntil;

// A window as the program has it: 740 pixels wide, the status bar at its foot.
class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_bar = new StatusBar;
        m_window.setStatusBar(m_bar);
        m_window.setCentralWidget(new QWidget);
        m_window.resize(740, 640);
        m_window.show();
        ASSERT_TRUE(SpinUntil([&] { return m_bar->isVisible() && m_bar->width() > 600; }));
    }

    // What the window does with a menu's status tip while the pointer is on the entry, and
    // when it leaves the menu.
    void PassStatusTip(const QString& tip) {
        QStatusTipEvent on(tip);
        QApplication::sendEvent(&m_window, &on);
        QCoreApplication::processEvents();
        QStatusTipEvent off{QString()};
        QApplication::sendEvent(&m_window, &off);
        QCoreApplication::processEvents();
    }

    QMainWindow m_window;
    StatusBar* m_bar = nullptr;
};

TEST_F(StatusBarTest, NoticeReplacesTheLastAndFades) {
    m_bar->setNoticeTimeout(100);
    m_bar->showNotice(QStringLiteral("first.lvtdata を開きました。"));
    m_bar->showNotice(QStringLiteral("second.lvtdata を開きました。\n二行目"));
    EXPECT_EQ(m_bar->notice(), QStringLiteral("second.lvtdata を開きました。"));
    EXPECT_EQ(m_bar->noticePane()->toolTip(),
              QStringLiteral("second.lvtdata を開きました。\n二行目"));
    ASSERT_TRUE(SpinUntil([&] { return m_bar->notice().isEmpty(); }));
}

TEST_F(StatusBarTest, ErrorsStayThroughNoticesAndStatusTipsUntilAcknowledged) {
    const QString gone = QStringLiteral("装置 1 が応答しません。ここまでの記録は保存しました。");
    m_bar->showError(gone, QStringLiteral("/data/log00002.lvlog"));
    m_bar->setNoticeTimeout(50);
    m_bar->showNotice(QStringLiteral("記録フォルダを /data にしました。"));
    PassStatusTip(QStringLiteral("保存した測定ドキュメントを開きます"));
    ASSERT_TRUE(SpinUntil([&] { return m_bar->notice().isEmpty(); }));

    EXPECT_TRUE(m_bar->errorPane()->isVisible());
    EXPECT_EQ(m_bar->errorPane()->text(), gone);
    EXPECT_TRUE(m_bar->errorPane()->toolTip().contains(QStringLiteral("/data/log00002.lvlog")));
    // The tip passed over the notice's place and left; the notice came back until it faded.
    EXPECT_TRUE(m_bar->currentMessage().isEmpty());

    // A newer error takes the pane; the older one waits in the list, newest first.
    const QString full = QStringLiteral(
        "/data/log00003.lvlog に書き込めません: No space left on "
        "device。記録を停止しました。");
    m_bar->showError(full);
    EXPECT_EQ(m_bar->errorPane()->text(), QStringLiteral("(2件) ") + full);
    m_bar->openErrorList();
    QStringList entries;
    for (const QAction* a : m_bar->errorMenu()->actions()) {
        if (!a->isSeparator()) {
            entries << a->toolTip();
        }
    }
    ASSERT_EQ(entries.size(), 3);  // two errors and the acknowledgement
    EXPECT_EQ(entries.at(0), full);
    EXPECT_EQ(entries.at(1), gone + QStringLiteral("\n/data/log00002.lvlog"));

    // An entry chosen gives its whole text to the clipboard.
    m_bar->errorMenu()->actions().at(0)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), full);

    m_bar->findChild<QAction*>(QStringLiteral("acknowledgeErrors"))->trigger();
    EXPECT_TRUE(m_bar->errors().isEmpty());
    EXPECT_FALSE(m_bar->errorPane()->isVisible());
}

TEST_F(StatusBarTest, LongErrorIsElidedInThePaneAndWholeInItsTooltip) {
    const QString recording =
        QStringLiteral("記録中 log00012.lvlog  1234/32000  次のファイルまで 0:53:20");
    m_bar->setRecordingProgress(12, 1234, 128350);
    const QString text = QStringLiteral(
        "/home/user/measurements/2024-06-01/log00007.lvlog に書き込め"
        "ません: No space left on device。記録を停止しました。");
    m_bar->showError(text);
    QCoreApplication::processEvents();
    EXPECT_NE(m_bar->errorPane()->shownText(), text);
    EXPECT_TRUE(m_bar->errorPane()->shownText().endsWith(QChar(0x2026)))
        << m_bar->errorPane()->shownText().toStdString();
    EXPECT_TRUE(m_bar->errorPane()->toolTip().startsWith(text));
    // Both stay within the window; the recording pane is not squeezed by the error, and the
    // error leaves room on its left for a menu's status tip.
    EXPECT_LE(m_bar->recordingPane()->geometry().right(), m_bar->width());
    EXPECT_LE(m_bar->errorPane()->geometry().right(), m_bar->recordingPane()->geometry().left());
    EXPECT_EQ(m_bar->recordingPane()->shownText(), recording);
    EXPECT_GE(m_bar->errorPane()->geometry().left(),
              m_bar->recordingPane()->geometry().left() * 3 / 10);
}

TEST_F(StatusBarTest, ErrorListKeepsTheLatestOnly) {
    for (int i = 0; i < 6000; ++i) {
        m_bar->showError(QStringLiteral("/tmp/bad%1.lvtdata を開けませんでした。").arg(i));
    }
    ASSERT_EQ(m_bar->errors().size(), StatusBar::kKeptErrors);
    EXPECT_EQ(m_bar->errors().constLast().text,
              QStringLiteral("/tmp/bad5999.lvtdata を開けませんでした。"));
    EXPECT_EQ(m_bar->errors().constFirst().text,
              QStringLiteral("/tmp/bad%1.lvtdata を開けませんでした。")
                  .arg(6000 - StatusBar::kKeptErrors));
}

// Counts the events of one type a widget receives: a layout request lays the whole bar out
// again, a paint draws the widget again.
class EventCount : public QObject {
public:
    explicit EventCount(QEvent::Type type) : m_type(type) {}
    int count = 0;
    QRegion painted;  // by the paints counted

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == m_type) {
            ++count;
            if (m_type == QEvent::Paint) {
                painted += static_cast<QPaintEvent*>(e)->region();
            }
        }
        return false;
    }

private:
    QEvent::Type m_type;
};

// The pane measures a text once; a larger font measures it again, so a text that no longer
// fits is elided rather than cut.
TEST_F(StatusBarTest, ThePeakPaneShowsWhileThereIsAPeakAndDoesNotNarrow) {
    EXPECT_FALSE(m_bar->peakPane()->isVisible());
    const QString wide = QStringLiteral("ピーク 540 nm  2100.0  半値幅 24.4 nm");
    m_bar->setPeak(wide);
    ASSERT_TRUE(SpinUntil([&] { return m_bar->peakPane()->isVisible(); }));
    EXPECT_EQ(m_bar->peakPane()->text(), wide);
    const int width = m_bar->peakPane()->sizeHint().width();
    // A shorter text of the next tick lays out nothing.
    m_bar->setPeak(QStringLiteral("ピーク 541 nm  99.0  半値幅 -"));
    EXPECT_EQ(m_bar->peakPane()->sizeHint().width(), width);
    m_bar->setPeak(QString());
    ASSERT_TRUE(SpinUntil([&] { return !m_bar->peakPane()->isVisible(); }));
}

TEST_F(StatusBarTest, PaneMeasuresAgainAfterAFontChange) {
    StatusPane pane;
    pane.setSizing(StatusPane::Sizing::Stretch, 0);
    pane.setText(QStringLiteral("記録中 log00012.lvlog  123/32000"));
    pane.resize(pane.fontMetrics().horizontalAdvance(pane.text()) + 40, 20);
    EXPECT_EQ(pane.shownText(), pane.text());
    QFont big = pane.font();
    big.setPixelSize(big.pixelSize() > 0 ? big.pixelSize() * 3 : 40);
    pane.setFont(big);
    EXPECT_TRUE(pane.shownText().endsWith(QChar(0x2026))) << pane.shownText().toStdString();
    pane.setText(QStringLiteral("a"));
    EXPECT_EQ(pane.shownText(), QStringLiteral("a"));
}

// A text that changed only in its digits reuses the last measure where the font's digits are
// all as wide; whatever the font, a pane that saw the earlier texts measures every text as a
// pane that sees it first.
TEST_F(StatusBarTest, PaneMeasuresATextAsAFreshPaneDoes) {
    const QString texts[] = {
        QStringLiteral("記録中 log00012.lvlog  1/32000"),
        QStringLiteral("記録中 log00012.lvlog  7/32000"),
        QStringLiteral("記録中 log00012.lvlog  11/32000"),
        QStringLiteral("記録中 log00013.lvlog  98/32000  次のファイルまで 0:59:58"),
        QStringLiteral("記録中 log00013.lvlog  99/32000  次のファイルまで 1:00:00"),
        QStringLiteral("iiii 1111"),
        QStringLiteral("WWWW 0000"),
    };
    for (const int pixels : {0, 11, 23}) {
        StatusPane seen;
        if (pixels > 0) {
            QFont f = seen.font();
            f.setPixelSize(pixels);
            seen.setFont(f);
        }
        seen.setSizing(StatusPane::Sizing::Fit, 0);
        for (const QString& t : texts) {
            seen.setText(t);
            StatusPane fresh;
            fresh.setFont(seen.font());
            fresh.setSizing(StatusPane::Sizing::Fit, 0);
            fresh.setText(t);
            EXPECT_EQ(seen.sizeHint().width(), fresh.sizeHint().width())
                << pixels << " px: " << t.toStdString();
        }
    }
}

TEST_F(StatusBarTest, RecordingPaneKeepsItsWidthWhileRowsCount) {
    m_bar->setRecordFolder(QStringLiteral("/data/runs"));
    EXPECT_EQ(m_bar->recordingPane()->text(), QStringLiteral("記録先 /data/runs"));
    EXPECT_TRUE(m_bar->recordingPane()->toolTip().contains(QStringLiteral("/data/runs")));

    const auto status = [](int rows) {
        const int left = 32000 - rows;
        return QStringLiteral("記録中 log00012.lvlog  %1/32000  次のファイルまで %2:%3:%4")
            .arg(rows)
            .arg(left / 3600)
            .arg(left / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(left % 60, 2, 10, QLatin1Char('0'));
    };
    // A row a second: the time left is a second per row still to come.
    const auto progress = [&](int rows) { m_bar->setRecordingProgress(12, rows, rows * 1000); };
    // The first rows widen the pane (once per new digit at most); after that, a tick repaints
    // the pane and nothing is laid out again.
    for (int rows = 1; rows <= 20000; rows *= 10) {
        progress(rows);
        QCoreApplication::processEvents();
    }
    const int width = m_bar->recordingPane()->width();
    EventCount requests(QEvent::LayoutRequest);
    m_bar->installEventFilter(&requests);
    for (int rows = 20001; rows < 20400; ++rows) {
        progress(rows);
        QCoreApplication::processEvents();
    }
    m_bar->removeEventFilter(&requests);
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(m_bar->recordingPane()->width(), width);
    // The last counts are shown within the refresh interval.
    EXPECT_TRUE(SpinUntil([&] { return m_bar->recordingPane()->text() == status(20399); }, 2000));
    EXPECT_EQ(m_bar->recordingPane()->shownText(), status(20399)) << "cut";
    EXPECT_TRUE(
        m_bar->recordingPane()->toolTip().contains(QStringLiteral("記録フォルダ: /data/runs")));

    // Recording ended: the pane goes back to the folder.
    m_bar->setRecordingProgress(-1, 0, 0);
    EXPECT_EQ(m_bar->recordingPane()->text(), QStringLiteral("記録先 /data/runs"));
    m_bar->setRecordFolder(QString());
    EXPECT_FALSE(m_bar->recordingPane()->isVisible());
}

// A recording's counts repaint the recording pane and nothing beside or beneath it, and what is
// on the screen then is what a full repaint of the window draws: the pane paints the bar's
// background itself, where its old text stood too.
TEST_F(StatusBarTest, RecordingCountsRepaintThePaneAloneAndLeaveNoTrace) {
    m_bar->setSaturation(StatusBar::Saturation::Saturated);
    m_bar->setReferenceWarning(QStringLiteral("ホワイトは露光時間 100 us で登録したものです"));
    m_bar->setRecordingProgress(12, 8888, 8888 * 100);
    ASSERT_TRUE(SpinUntil([&] { return m_bar->recordingPane()->isVisible(); }));
    QCoreApplication::processEvents();

    EventCount bar(QEvent::Paint);
    EventCount saturation(QEvent::Paint);
    EventCount recording(QEvent::Paint);
    m_bar->installEventFilter(&bar);
    m_bar->saturationPane()->installEventFilter(&saturation);
    m_bar->recordingPane()->installEventFilter(&recording);
    const QString later =
        QStringLiteral("記録中 log00012.lvlog  8899/32000  次のファイルまで 0:38:30");
    m_bar->setRecordingProgress(12, 8899, 8899 * 100);
    ASSERT_TRUE(
        SpinUntil([&] { return m_bar->recordingPane()->text() == later && recording.count > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.count, 0);
    EXPECT_EQ(saturation.count, 0);
    // Of the pane, only where the digits changed: the rest of the line holds what it showed,
    // and the screen below must show the new counts all the same.
    qint64 paintedArea = 0;
    for (const QRect& r : recording.painted) {
        paintedArea += qint64{r.width()} * r.height();
    }
    const QSize paneSize = m_bar->recordingPane()->size();
    EXPECT_GT(paintedArea, 0);
    EXPECT_LT(paintedArea, qint64{paneSize.width()} * paneSize.height() / 3)
        << "the whole line was painted";

    const QImage screen = m_window.screen()
                              ->grabWindow(m_window.winId())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QImage full = m_window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), full.size());
    const QRect pane = m_bar->recordingPane()->geometry().translated(m_bar->pos());
    for (int y = pane.top(); y <= pane.bottom(); ++y) {
        for (int x = pane.left(); x <= pane.right(); ++x) {
            ASSERT_EQ(screen.pixel(x, y), full.pixel(x, y)) << x << "," << y;
        }
    }
    // And the pane is filled where the bar would show: its corner is the bar's colour beside it.
    EXPECT_EQ(full.pixel(pane.left(), pane.top()), full.pixel(pane.left() - 1, pane.top()));
}

// The pane draws a text from the layout of its shape (its digits as 0), putting the text's own
// digits in; what it shows is the text as laid out and drawn whole, digits after Japanese (which
// take the Japanese font) included.
TEST_F(StatusBarTest, PaneDrawsItsTextAsTheWholeTextIsDrawn) {
    StatusPane* pane = m_bar->recordingPane();
    const QString texts[] = {
        QStringLiteral("記録中 log00012.lvlog  8889/32000  次のファイルまで 0:38:31"),
        QStringLiteral("記録中 log00012.lvlog  8890/32000  次のファイルまで 0:38:30"),
        QStringLiteral("0123456789"),
        QStringLiteral("ピーク 656 nm  3,071  半値幅 12.4 nm"),
        QStringLiteral("  spaces around 7  "),
        QStringLiteral("no digits at all"),
    };
    for (const QString& text : texts) {
        m_bar->setRecordingProgress(-1, 0, 0);
        pane->setText(text);
        pane->show();
        pane->resize(420, pane->sizeHint().height());
        ASSERT_EQ(pane->shownText(), text);
        const QImage drawn = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);

        QImage whole(drawn.size(), QImage::Format_RGB32);
        {
            QPainter p(&whole);
            p.setFont(pane->font());
            p.fillRect(whole.rect(), pane->palette().brush(QPalette::Window));
            p.setPen(pane->palette().color(QPalette::WindowText));
            const QRect box = pane->contentsRect().adjusted(4, 0, -4, 0);
            p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, text);
        }
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                differing += drawn.pixel(x, y) != whole.pixel(x, y);
            }
        }
        EXPECT_EQ(differing, 0) << text.toStdString();
        // The fonts here have digits of one width: no text was laid out anew to be drawn.
        EXPECT_TRUE(pane->lastPaintReusedLayout()) << text.toStdString();
    }
}

// Counts that change every tick are shown at most once a second; a new file (another
// shape of text) and the end of recording at once.
TEST_F(StatusBarTest, RecordingCountsAreShownAtARateAndANewFileAtOnce) {
    const QString first = QStringLiteral("記録中 log00012.lvlog  35/32000");
    const QString next = QStringLiteral("記録中 log00012.lvlog  36/32000");
    const QString newFile = QStringLiteral("記録中 log00013.lvlog  1/32000");
    m_bar->setRecordingProgress(12, 35, 0);
    EXPECT_EQ(m_bar->recordingPane()->text(), first);
    m_bar->setRecordingProgress(12, 36, 0);
    EXPECT_EQ(m_bar->recordingPane()->text(), first) << "counts a moment later wait";
    EXPECT_TRUE(SpinUntil([&] { return m_bar->recordingPane()->text() == next; }, 2000));
    m_bar->setRecordingProgress(13, 1, 0);
    EXPECT_EQ(m_bar->recordingPane()->text(), newFile);
    m_bar->setRecordingProgress(13, 2, 0);
    m_bar->setRecordingProgress(-1, 0, 0);
    EXPECT_FALSE(m_bar->recordingPane()->isVisible()) << "a stop is shown at once";
    QCoreApplication::processEvents();
    QThread::msleep(StatusBar::kRecordingRefreshMs + 100);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_bar->recordingPane()->isVisible()) << "and not undone by a late refresh";
}

// Whether the pane is red where its text is not: the middle of its left edge.
QRgb LeftEdge(QWidget* pane) {
    const QImage shot = pane->grab().toImage();
    return shot.pixel(1, shot.height() / 2);
}

TEST_F(StatusBarTest, SaturationPaneStandsWhileAcquiringAndTurnsRedWhileItLasts) {
    QWidget* pane = m_bar->saturationPane();
    EXPECT_FALSE(pane->isVisible());

    m_bar->setSaturation(StatusBar::Saturation::Clear);
    ASSERT_TRUE(SpinUntil([&] { return pane->isVisible() && pane->width() > 0; }));
    EXPECT_NE(LeftEdge(pane), qRgb(200, 0, 0));
    QCoreApplication::processEvents();
    const QRect place = pane->geometry();

    // Tick after tick the pane changes colour only: nothing is laid out again.
    EventCount requests(QEvent::LayoutRequest);
    m_bar->installEventFilter(&requests);
    for (int tick = 0; tick < 10; ++tick) {
        m_bar->setSaturation(tick % 2 == 0 ? StatusBar::Saturation::Saturated
                                           : StatusBar::Saturation::Clear);
        QCoreApplication::processEvents();
        EXPECT_EQ(LeftEdge(pane) == qRgb(200, 0, 0), tick % 2 == 0) << tick;
    }
    m_bar->removeEventFilter(&requests);
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(pane->geometry(), place);
    EXPECT_TRUE(pane->toolTip().contains(QStringLiteral("4095")));

    m_bar->setSaturation(StatusBar::Saturation::Hidden);
    EXPECT_FALSE(pane->isVisible());
}

// Snapshots as the engine publishes them, reduced to what the news reads.
session::Snapshot Acquiring(int rawPeak, int exposure) {
    session::Snapshot s;
    s.specFound = true;
    s.running = true;
    s.rawPeak = rawPeak;
    s.exposure = exposure;
    return s;
}

TEST_F(StatusBarTest, SnapshotsDriveSaturationReferencesAndRegistrationNotices) {
    AcquisitionNews news(*m_bar);
    auto s = std::make_unique<session::Snapshot>(Acquiring(4094, 100000));
    news.take(*s);
    EXPECT_EQ(m_bar->saturation(), StatusBar::Saturation::Clear);
    s->rawPeak = 4095;
    news.take(*s);
    EXPECT_EQ(m_bar->saturation(), StatusBar::Saturation::Saturated);
    s->running = false;
    news.take(*s);
    EXPECT_EQ(m_bar->saturation(), StatusBar::Saturation::Hidden);
    EXPECT_TRUE(m_bar->notice().isEmpty());

    // A white registered at the exposure it runs with: said, and no warning.
    s->running = true;
    s->whiteExposure = 100000;
    s->whiteRegistrations = 1;
    news.take(*s);
    EXPECT_TRUE(m_bar->notice().contains(QStringLiteral("100000")))
        << m_bar->notice().toStdString();
    EXPECT_TRUE(m_bar->referenceWarning().isEmpty());

    // The exposure changes: the warning names both exposures until it is set back.
    s->exposure = 200000;
    news.take(*s);
    EXPECT_TRUE(m_bar->referencePane()->isVisible());
    EXPECT_TRUE(m_bar->referenceWarning().contains(QStringLiteral("100000")));
    EXPECT_TRUE(m_bar->referenceWarning().contains(QStringLiteral("200000")));
    s->exposure = 100000;
    news.take(*s);
    EXPECT_TRUE(m_bar->referenceWarning().isEmpty());
    EXPECT_FALSE(m_bar->referencePane()->isVisible());

    // ... or until the references are registered again at the new one.
    s->exposure = 200000;
    news.take(*s);
    EXPECT_FALSE(m_bar->referenceWarning().isEmpty());
    s->whiteExposure = 200000;
    s->whiteRegistrations = 2;
    news.take(*s);
    EXPECT_TRUE(m_bar->referenceWarning().isEmpty());
    EXPECT_TRUE(m_bar->notice().contains(QStringLiteral("200000")));

    // A white and a dark registered between two snapshots: the notice says both.
    s->whiteRegistrations = 3;
    s->darkExposure = 200000;
    s->darkRegistrations = 1;
    news.take(*s);
    EXPECT_TRUE(m_bar->notice().contains(QStringLiteral("ホワイト")) &&
                m_bar->notice().contains(QStringLiteral("ダーク")))
        << m_bar->notice().toStdString();
}

TEST(AcquisitionNewsText, ReferenceWarningNamesWhatDoesNotFit) {
    struct Case {
        std::optional<int> white;
        std::optional<int> dark;
        int exposure;
        QStringList named;  // empty: no warning
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 100, {}},
        {100, 100, 100, {}},
        {100, std::nullopt, 200, {QStringLiteral("ホワイト"), QStringLiteral("100")}},
        {std::nullopt, 100, 200, {QStringLiteral("ダーク"), QStringLiteral("100")}},
        {100, 200, 200, {QStringLiteral("ホワイト")}},
        {100,
         100,
         300,
         {QStringLiteral("ホワイト"), QStringLiteral("ダーク"), QStringLiteral("300")}},
        {100, 200, 300, {QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("300")}},
    };
    for (const Case& c : cases) {
        const QString text = AcquisitionNews::ReferenceWarning(c.white, c.dark, c.exposure);
        EXPECT_EQ(text.isEmpty(), c.named.isEmpty()) << text.toStdString();
        for (const QString& word : c.named) {
            EXPECT_TRUE(text.contains(word)) << text.toStdString();
        }
    }
    EXPECT_FALSE(
        AcquisitionNews::ReferenceWarning(100, 200, 200).contains(QStringLiteral("ダーク")));
}

}  // namespace
}  // namespace korvex::view
