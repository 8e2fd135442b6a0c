#include "view/trend_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "plot/trend_plot.h"
#include "records/cp932.h"

namespace korvex::view {
namespace {

class TrendWindowTest : public ::testing::Test {
protected:
    TrendWindowTest() {
        window = std::make_unique<TrendWindow>([this] { return cursors; });
        snap.running = true;
        snap.step = session::Step::Tick;
        snap.tickOutcome = session::TickOutcome::Acquired;
        snap.curDevice = 1;
        snap.rangeMin = 340;
        snap.measure[1].m_count = 511;
    }

    // One tick whose current head reads `v` at every point.
    void Tick(double v, std::int64_t ms) {
        ++snap.sequence;
        ++snap.acquiredTicks;
        snap.measure[1].m_data.fill(v);
        snap.measure[1].m_data[200] = v + 1000;
        window->takeSnapshot(snap, ms);
    }

    TrendWindow::Cursors cursors{{true, false}, {160, 200}};
    session::Snapshot snap;
    std::unique_ptr<TrendWindow> window;
};

TEST_F(TrendWindowTest, EachTickAddsTheValuesAtTheCursors) {
    Tick(10, 0);
    Tick(20, 100);
    // The same snapshot again, a command's snapshot after the same tick and a stopped one add
    // nothing.
    window->takeSnapshot(snap, 200);
    ++snap.sequence;
    snap.step = session::Step::Command;
    window->takeSnapshot(snap, 300);
    snap.step = session::Step::Tick;
    snap.running = false;
    ++snap.sequence;
    window->takeSnapshot(snap, 400);
    snap.running = true;

    const auto& t = window->trend();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].timeMs, 100);
    EXPECT_EQ(t[1].value[0], 20.0);
    EXPECT_TRUE(std::isnan(t[1].value[1]));  // cursor 2 is off

    cursors.on[1] = true;  // a cursor switched on: a new trend
    Tick(30, 500);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].value[0], 30.0);
    EXPECT_EQ(t[0].value[1], 1030.0);
    snap.curDevice = 2;  // another head: a new trend, read from its own record
    snap.measure[2].m_count = 511;
    ++snap.sequence;
    ++snap.acquiredTicks;
    window->takeSnapshot(snap, 600);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].value[0], 0.0);

    // A command that ran right after a tick published the newer snapshot: its tick still counts.
    ++snap.sequence;
    ++snap.acquiredTicks;
    snap.step = session::Step::Command;
    window->takeSnapshot(snap, 700);
    EXPECT_EQ(t.size(), 2u);
}

TEST_F(TrendWindowTest, DrawsTheCurveAndSavesTheCsv) {
    window->show();
    window->setSpanMinutes(1);
    // A value rising over most of the minute shown.
    for (int i = 0; i < 20; ++i) {
        Tick(100.0 * i, 3000 * i);
    }
    const QImage& image = window->image();
    ASSERT_FALSE(image.isNull());
    const auto red = plot::kTrendPens[0];
    // The topmost pixel of cursor 1's pen in each column, under the legend's line.
    constexpr int kBelowLegend = 24;
    std::vector<std::pair<int, int>> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = kBelowLegend; y < image.height(); ++y) {
            if (image.pixel(x, y) == qRgb(red.red, red.green, red.blue)) {
                columns.emplace_back(x, y);
                break;
            }
        }
    }
    ASSERT_FALSE(columns.empty());
    const auto [leftX, leftY] = columns.front();
    const auto [rightX, rightY] = columns.back();
    // 57 s of the 60 s span, ending at the newest sample on the right.
    EXPECT_GT(rightX - leftX, image.width() / 2);
    EXPECT_GT(rightX, image.width() * 3 / 4);
    EXPECT_GT(leftY, rightY + image.height() / 4) << "the curve rises to the right";
    for (std::size_t i = 1; i < columns.size(); ++i) {
        EXPECT_LE(columns[i].second, columns[i - 1].second) << columns[i].first;
    }
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("trendLatest"))->text(),
              QStringLiteral("  1: 1900.0"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    ASSERT_TRUE(window->saveCsv(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.readLine();
    EXPECT_EQ(head.toStdString(), records::Utf8ToCp932("経過時間(s),カーソル1 500nm\r\n"));

    QSignalSpy failed(window.get(), &TrendWindow::errorReported);
    EXPECT_FALSE(window->saveCsv(dir.filePath(QStringLiteral("missing/t.csv"))));
    EXPECT_EQ(failed.count(), 1);
}

TEST_F(TrendWindowTest, SpanIsRememberedAndKeepsTheNewestSamples) {
    for (int i = 0; i <= 120; ++i) {
        Tick(i, 1000 * i);
    }
    window->setSpanMinutes(1);
    EXPECT_EQ(window->trend().size(), 61u);
    window->findChild<QComboBox*>(QStringLiteral("trendSpan"))->setCurrentIndex(2);
    EXPECT_EQ(window->spanMinutes(), 10);
    window.reset();
    TrendWindow again({});
    EXPECT_EQ(again.spanMinutes(), 10);
    again.setSpanMinutes(7);  // not offered: the default
    EXPECT_EQ(again.spanMinutes(), 5);
}

}  // namespace
}  // namespace korvex::view
