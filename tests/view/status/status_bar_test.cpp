#include "view/status_bar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QStatusTipEvent>

#include "qt_wait.h"

namespace korvex::view {
namespace {

using test::SpinUntil;

// A window as the program has it: 740 pixels wide, the status bar at its foot.
class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar_ = new StatusBar;
        window_.setStatusBar(bar_);
        window_.setCentralWidget(new QWidget);
        window_.resize(740, 640);
        window_.show();
        ASSERT_TRUE(SpinUntil([&] { return bar_->isVisible() && bar_->width() > 600; }));
    }

    // What the window does with a menu's status tip while the pointer is on the entry, and
    // when it leaves the menu.
    void PassStatusTip(const QString& tip) {
        QStatusTipEvent on(tip);
        QApplication::sendEvent(&window_, &on);
        QCoreApplication::processEvents();
        QStatusTipEvent off{QString()};
        QApplication::sendEvent(&window_, &off);
        QCoreApplication::processEvents();
    }

    QMainWindow window_;
    StatusBar* bar_ = nullptr;
};

TEST_F(StatusBarTest, NoticeReplacesTheLastAndFades) {
    bar_->setNoticeTimeout(100);
    bar_->showNotice(QStringLiteral("first.lvtdata を開きました。"));
    bar_->showNotice(QStringLiteral("second.lvtdata を開きました。\n二行目"));
    EXPECT_EQ(bar_->notice(), QStringLiteral("second.lvtdata を開きました。"));
    EXPECT_EQ(bar_->noticePane()->toolTip(),
              QStringLiteral("second.lvtdata を開きました。\n二行目"));
    ASSERT_TRUE(SpinUntil([&] { return bar_->notice().isEmpty(); }));
}

TEST_F(StatusBarTest, ErrorsStayThroughNoticesAndStatusTipsUntilAcknowledged) {
    const QString gone = QStringLiteral("装置 1 が応答しません。ここまでの記録は保存しました。");
    bar_->showError(gone, QStringLiteral("/data/log00002.lvlog"));
    bar_->setNoticeTimeout(50);
    bar_->showNotice(QStringLiteral("記録フォルダを /data にしました。"));
    PassStatusTip(QStringLiteral("保存した測定ドキュメントを開きます"));
    ASSERT_TRUE(SpinUntil([&] { return bar_->notice().isEmpty(); }));

    EXPECT_TRUE(bar_->errorPane()->isVisible());
    EXPECT_EQ(bar_->errorPane()->text(), gone);
    EXPECT_TRUE(bar_->errorPane()->toolTip().contains(QStringLiteral("/data/log00002.lvlog")));
    // The tip passed over the notice's place and left; the notice came back until it faded.
    EXPECT_TRUE(bar_->currentMessage().isEmpty());

    // A newer error takes the pane; the older one waits in the list, newest first.
    const QString full = QStringLiteral(
        "/data/log00003.lvlog に書き込めません: No space left on "
        "device。記録を停止しました。");
    bar_->showError(full);
    EXPECT_EQ(bar_->errorPane()->text(), QStringLiteral("(2件) ") + full);
    bar_->openErrorList();
    QStringList entries;
    for (const QAction* a : bar_->errorMenu()->actions()) {
        if (!a->isSeparator()) {
            entries << a->toolTip();
        }
    }
    ASSERT_EQ(entries.size(), 3);  // two errors and the acknowledgement
    EXPECT_EQ(entries.at(0), full);
    EXPECT_EQ(entries.at(1), gone + QStringLiteral("\n/data/log00002.lvlog"));

    // An entry chosen gives its whole text to the clipboard.
    bar_->errorMenu()->actions().at(0)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), full);

    bar_->findChild<QAction*>(QStringLiteral("acknowledgeErrors"))->trigger();
    EXPECT_TRUE(bar_->errors().isEmpty());
    EXPECT_FALSE(bar_->errorPane()->isVisible());
}

TEST_F(StatusBarTest, LongErrorIsElidedInThePaneAndWholeInItsTooltip) {
    const QString recording =
        QStringLiteral("記録中 log00012.lvlog  1234/32000  次のファイルまで 0:53:20");
    bar_->setRecording(recording);
    const QString text = QStringLiteral(
        "/home/user/measurements/2024-06-01/log00007.lvlog に書き込め"
        "ません: No space left on device。記録を停止しました。");
    bar_->showError(text);
    QCoreApplication::processEvents();
    EXPECT_NE(bar_->errorPane()->shownText(), text);
    EXPECT_TRUE(bar_->errorPane()->shownText().endsWith(QChar(0x2026)))
        << bar_->errorPane()->shownText().toStdString();
    EXPECT_TRUE(bar_->errorPane()->toolTip().startsWith(text));
    // Both stay within the window; the recording pane is not squeezed by the error, and the
    // error leaves room on its left for a menu's status tip.
    EXPECT_LE(bar_->recordingPane()->geometry().right(), bar_->width());
    EXPECT_LE(bar_->errorPane()->geometry().right(), bar_->recordingPane()->geometry().left());
    EXPECT_EQ(bar_->recordingPane()->shownText(), recording);
    EXPECT_GE(bar_->errorPane()->geometry().left(),
              bar_->recordingPane()->geometry().left() * 3 / 10);
}

TEST_F(StatusBarTest, ErrorListKeepsTheLatestOnly) {
    for (int i = 0; i < 6000; ++i) {
        bar_->showError(QStringLiteral("/tmp/bad%1.lvtdata を開けませんでした。").arg(i));
    }
    ASSERT_EQ(bar_->errors().size(), StatusBar::kKeptErrors);
    EXPECT_EQ(bar_->errors().constLast().text,
              QStringLiteral("/tmp/bad5999.lvtdata を開けませんでした。"));
    EXPECT_EQ(bar_->errors().constFirst().text,
              QStringLiteral("/tmp/bad%1.lvtdata を開けませんでした。")
                  .arg(6000 - StatusBar::kKeptErrors));
}

// Counts the layout requests the status bar receives: each one lays the whole bar out again.
class LayoutRequests : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        count += e->type() == QEvent::LayoutRequest ? 1 : 0;
        return false;
    }
};

// The pane measures a text once; a larger font measures it again, so a text that no longer
// fits is elided rather than cut.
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

TEST_F(StatusBarTest, RecordingPaneKeepsItsWidthWhileRowsCount) {
    bar_->setRecordFolder(QStringLiteral("/data/runs"));
    EXPECT_EQ(bar_->recordingPane()->text(), QStringLiteral("記録先 /data/runs"));
    EXPECT_TRUE(bar_->recordingPane()->toolTip().contains(QStringLiteral("/data/runs")));

    const auto status = [](int rows) {
        const int left = 32000 - rows;
        return QStringLiteral("記録中 log00012.lvlog  %1/32000  次のファイルまで %2:%3:%4")
            .arg(rows)
            .arg(left / 3600)
            .arg(left / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(left % 60, 2, 10, QLatin1Char('0'));
    };
    // The first rows widen the pane (once per new digit at most); after that, a tick repaints
    // the pane and nothing is laid out again.
    for (int rows = 1; rows <= 20000; rows *= 10) {
        bar_->setRecording(status(rows));
        QCoreApplication::processEvents();
    }
    const int width = bar_->recordingPane()->width();
    LayoutRequests requests;
    bar_->installEventFilter(&requests);
    for (int rows = 20001; rows < 20400; ++rows) {
        bar_->setRecording(status(rows));
        QCoreApplication::processEvents();
    }
    bar_->removeEventFilter(&requests);
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(bar_->recordingPane()->width(), width);
    EXPECT_EQ(bar_->recordingPane()->shownText(), status(20399)) << "cut";
    EXPECT_TRUE(
        bar_->recordingPane()->toolTip().contains(QStringLiteral("記録フォルダ: /data/runs")));

    // Recording ended: the pane goes back to the folder.
    bar_->setRecording(QString());
    EXPECT_EQ(bar_->recordingPane()->text(), QStringLiteral("記録先 /data/runs"));
    bar_->setRecordFolder(QString());
    EXPECT_FALSE(bar_->recordingPane()->isVisible());
}

}  // namespace
}  // namespace korvex::view
