/*
 * Drives the record viewer dialog through its own controls and checks the outcome in its core
 * state, its images and the files on disk. A Viewer wraps the dialog with a clock that stands
 * still until a test moves it, so timer due times compare exactly and playback needs no real
 * waiting. Tests write record files to a temporary folder, open a Viewer on it, act on controls
 * found by id, then fire the due timers with playOut(). CSV export and the waterfall image run in
 * the background instead, so those tests wait in real time for a signal. Questions, notices and
 * file choosers are replaced by callbacks, which keeps modal windows out of the run.
 */
#include "viewer/record_viewer_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_source.h"
#include "plot/plot_area.h"
#include "records/csv.h"
#include "records/output_file.h"

namespace korvex::dialogs::viewer {
namespace {

using testing::Entries;
using testing::ReadAll;
using testing::SmallSeries;
using testing::TempDir;

// fromStdString decodes the bytes as UTF-8.
QString Q(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// A dialog on a clock the test moves.
struct Viewer {
    // The callbacks capture this, so they read and write the Viewer's own fields: a test can
    // change now or replace at any time and the next call sees it.
    explicit Viewer(const std::filesystem::path& folder)
        : dialog(Q(folder), nullptr, [this] { return now; }) {
        // Records the question and answers it from replace, so a test can check both that it was
        // asked and what happens on either answer.
        dialog.setReplaceQuestion([this](const QStringList& existing) {
            asked.push_back(existing);
            return replace;
        });
        dialog.setNoticeSink([this](const QString& m) { notices << m; });
    }

    // The cast gives null if the id belongs to another kind of widget, and the tests use the
    // result unchecked, so the id must match the accessor.
    QPushButton* button(int id) { return qobject_cast<QPushButton*>(dialog.control(id)); }
    QCheckBox* check(int id) { return qobject_cast<QCheckBox*>(dialog.control(id)); }
    QComboBox* combo(int id) { return qobject_cast<QComboBox*>(dialog.control(id)); }
    // Fires the timer whenever it falls due until it stays stopped; how often it fired.
    int playOut() {
        // Each pass jumps the clock to the due time instead of sleeping. The count equals the
        // number of redraws, which is how the playback test knows how many rows were shown.
        int fired = 0;
        while (const auto due = dialog.core().TimerDue()) {
            // The test may already have moved the clock past the due time; max keeps it from
            // running backwards.
            now = std::max(now, *due);
            dialog.fireTimer();
            ++fired;
        }
        return fired;
    }

    // Must stay ahead of dialog: members are built in declaration order, and the dialog reads this
    // clock while its constructor opens the first file.
    Millis now = 5000;
    std::vector<QStringList> asked;  // each replace question, with the files it named
    bool replace = true;
    QStringList notices;
    // Last member, so it is destroyed first, while the fields its callbacks write to still exist.
    RecordViewerDialog dialog;
};

// Record files with distinct row counts, so the series shown tells which file was opened.
void SaveSeries(const std::filesystem::path& path, int rows, int channels = 1, int points = 8) {
    SmallSeries(rows, channels, points)->Save(path);
}

TEST(RecordViewerDialog, ListsTheFolderInOrderAndOpensTheFirstFileAfter100Ms) {
    TempDir dir;
    // Saved out of order, so the order checked below cannot come from the order of creation.
    SaveSeries(dir / "log00010.lvlog", 10);
    SaveSeries(dir / "log00002.lvlog", 2);
    SaveSeries(dir / "log00003.lvlog", 3);
    testing::WriteAll(dir / "readme.txt", "x");
    Viewer v(dir.path());
    QComboBox* files = v.combo(ctl::kFileList);
    ASSERT_EQ(files->count(), 3);
    EXPECT_EQ(files->itemText(0), "log00002.lvlog");
    EXPECT_EQ(files->itemText(1), "log00003.lvlog");
    EXPECT_EQ(files->itemText(2), "log00010.lvlog");
    EXPECT_EQ(files->currentIndex(), 0);
    EXPECT_EQ(v.dialog.currentFile(), "log00002.lvlog");
    EXPECT_EQ(v.dialog.core().RowCount(), 2);
    // The clock still stands at 5000, so the first drawing is due at 5100.
    EXPECT_EQ(v.dialog.core().TimerDue(), v.now + kOpenDelayMs);
    EXPECT_EQ(qobject_cast<QLineEdit*>(v.dialog.control(ctl::kFolder))->text(), Q(dir.path()));

    QComboBox* modes = v.combo(ctl::kMode);
    ASSERT_EQ(modes->count(), kModeCount);
    EXPECT_EQ(modes->itemText(7), "生データ 感度補正");
    EXPECT_TRUE(v.check(ctl::kRawCsv)->isChecked());
    EXPECT_FALSE(v.check(ctl::kNormalisedCsv)->isChecked());

    // A choice in the list opens that file at its first row, 10 ms later.
    v.dialog.jumpTo(1);
    // With the clock at 5050 the new due time is 5060. The opening had set 5100, so a timer left
    // over from it would fail the check below.
    v.now += 50;
    // QComboBox sends activated only for a choice by the user, not for setCurrentIndex, so the
    // test emits the signal itself.
    emit files->activated(2);
    EXPECT_EQ(v.dialog.currentFile(), "log00010.lvlog");
    EXPECT_EQ(v.dialog.core().RowCount(), 10);
    // The jump to row 1 before the choice makes this 0 proof of a reset.
    EXPECT_EQ(v.dialog.core().Index(), 0);
    EXPECT_EQ(v.dialog.core().TimerDue(), v.now + kStepDelayMs);
}

TEST(RecordViewerDialog, FolderWithoutRecordFilesShowsNothing) {
    TempDir dir;
    Viewer v(dir.path());
    EXPECT_EQ(v.combo(ctl::kFileList)->count(), 0);
    EXPECT_FALSE(v.dialog.core().TimerDue());
    EXPECT_EQ(v.playOut(), 0);
    EXPECT_TRUE(v.dialog.plotImage().isNull());
    // Without a series a step has no row to go to, so the click must neither fail nor arm the
    // timer.
    v.button(ctl::kStepForward)->click();
    EXPECT_FALSE(v.dialog.core().TimerDue());
}

TEST(RecordViewerDialog, BrokenFileIsReportedAndTheSeriesShownStays) {
    TempDir dir;
    SaveSeries(dir / "log00001.lvlog", 4);
    testing::WriteAll(dir / "log00002.lvlog", std::string(30, '\x01'));
    // The intact file sorts first, so the constructor opens it and the broken one is met only by
    // the later choice, after the error sink is in place.
    Viewer v(dir.path());
    std::vector<QString> errors;
    v.dialog.setErrorSink([&](const QString& m) { errors.push_back(m); });
    // A row other than 0, so that a reopened or reset series would show in the index below.
    v.dialog.jumpTo(2);
    emit v.combo(ctl::kFileList)->activated(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains("log00002.lvlog")) << errors[0].toStdString();
    EXPECT_EQ(v.dialog.currentFile(), "log00001.lvlog");
    EXPECT_EQ(v.dialog.core().RowCount(), 4);
    EXPECT_EQ(v.dialog.core().Index(), 2);
}

TEST(RecordViewerDialog, StepButtonsFollowTheStepRule) {
    TempDir dir;
    SaveSeries(dir / "log00001.lvlog", 25);
    Viewer v(dir.path());
    struct Case {
        int from, button, to, repeat;
    };
    // With 25 rows the indices run from 0 to 24. Ten forward from 20 is cut to 24 and still counts
    // as a step; the same button at 24 has nowhere to go, so it clears the repeated step.
    const Case cases[] = {
        {20, ctl::kStepForwardTen, 24, kForwardTen},
        {24, ctl::kStepForwardTen, 24, kNoStep},
        {3, ctl::kStepBackTen, 0, kBackTen},
        {0, ctl::kStepBack, 0, kNoStep},
        {0, ctl::kStepForward, 1, kForward},
        {24, ctl::kStepForward, 24, kNoStep},
        {7, ctl::kStepBack, 6, kBack},
    };
    for (const Case& c : cases) {
        v.dialog.jumpTo(c.from);
        // Drains the timer first. A refused step leaves a pending timer as it is, so one left from
        // opening or jumping would make the kNoStep cases fail.
        v.playOut();
        v.now += 1000;
        v.button(c.button)->click();
        EXPECT_EQ(v.dialog.core().Index(), c.to) << "from " << c.from << " with " << c.button;
        EXPECT_EQ(v.dialog.core().RepeatStep(), c.repeat);
        if (c.repeat != kNoStep) {
            EXPECT_EQ(v.dialog.core().TimerDue(), v.now + kStepDelayMs);
        } else {
            EXPECT_FALSE(v.dialog.core().TimerDue());
        }
    }
}

TEST(RecordViewerDialog, ContinuousPlaybackStopsAtEitherEnd) {
    TempDir dir;
    SaveSeries(dir / "log00001.lvlog", 40);
    Viewer v(dir.path());
    // Draws the opening row before playback is switched on, so the count below holds playback
    // redraws only.
    v.playOut();
    v.check(ctl::kContinuous)->click();
    ASSERT_TRUE(v.dialog.core().Continuous());
    const Millis start = v.now;
    v.button(ctl::kStepForward)->click();
    // The click moves to row 1, then the timer draws rows 1 to 39: 39 redraws, 10 ms apart, 390 ms
    // in all. The last one finds no next row and leaves the timer stopped.
    EXPECT_EQ(v.playOut(), 39);
    EXPECT_EQ(v.dialog.core().Index(), 39);
    EXPECT_EQ(v.now, start + 39 * kStepDelayMs);
    // The caption counts rows from 1, so index 39 reads 40, padded on the left to six places.
    EXPECT_NE(v.dialog.core().Caption().find("データ    40/40"), std::string::npos);
    v.button(ctl::kStepBackTen)->click();
    EXPECT_EQ(v.playOut(), 4);  // 29, 19, 9, 0
    EXPECT_EQ(v.dialog.core().Index(), 0);
}

TEST(RecordViewerDialog, PlotShowsTheRowAndItsHeader) {
    TempDir dir;
    auto log = SmallSeries(3, 1, 20);
    for (int k = 0; k < 20; ++k) {
        // Only row 1 gets the flat 2048, so a green line at half height shows that the right row
        // was drawn.
        log->MutableSpectrum(0, 1)[k] = 2048.0f;
        log->m_whiteRef[0][static_cast<std::size_t>(k)] = 4096.0f;
    }
    log->Save(dir / "log00001.lvlog");
    Viewer v(dir.path());
    v.dialog.jumpTo(1);
    v.playOut();
    const QImage& image = v.dialog.plotImage();
    ASSERT_FALSE(image.isNull());
    // The image fills the contents rectangle one to one, so plot constants can be used directly as
    // pixel positions.
    EXPECT_EQ(image.size(), v.dialog.control(ctl::kPlot)->contentsRect().size());
    const int bottom = image.height() - plot::kPlotBottomMargin;
    // 2048 of 4096 counts is half the plot height. Multiplying before dividing matters, since 2048
    // / 4096 alone is 0 in integers.
    const int y = bottom - (bottom - plot::kViewerTop) * 2048 / 4096;
    for (int k = 0; k < 19; ++k) {  // the last point ends the line and is not drawn
        EXPECT_EQ(image.pixel(plot::kPlotLeft + k, y), qRgb(0, 255, 0)) << k;
    }
    // The last point lies on the frame's right edge, which the curve does not paint over.
    EXPECT_EQ(image.pixel(plot::kPlotLeft + 19, y), qRgb(0, 0, 0));
    // Row index 1 reads as 2 of 3. The start time is a fixed text only because the test program
    // sets the time zone to UTC.
    EXPECT_EQ(v.dialog.core().Caption(),
              "開始時刻 2023/11/14 22:13:20  データ     2/3  経過      107 ms");
    // Counts black pixels in the strip where the caption starts. A lower bound is used because the
    // exact glyph shapes depend on the font.
    int ink = 0;
    for (int x = 60; x < 300; ++x) {
        for (int yy = 30; yy < 42; ++yy) {
            ink += image.pixel(x, yy) == qRgb(0, 0, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 100);  // the header text

    // Mode 1 draws the white reference, full scale on the top edge.
    emit v.combo(ctl::kMode)->activated(1);
    // A change of mode goes through the timer like a step does, so the picture is still the old
    // one until playOut() runs.
    EXPECT_EQ(v.dialog.core().TimerDue(), v.now + kStepDelayMs);
    v.playOut();
    EXPECT_EQ(v.dialog.plotImage().pixel(plot::kPlotLeft + 5, plot::kViewerTop), qRgb(255, 128, 0));
    // The green spectrum at half height must be gone, not just covered elsewhere by the new curve.
    EXPECT_NE(v.dialog.plotImage().pixel(plot::kPlotLeft + 5, y), qRgb(0, 255, 0));
}

// The plot zooms as the measurement graph does: a dragged rectangle, kept while the rows step,
// and back to the exact full picture with a double click; the context menu's command too.
TEST(RecordViewerDialog, ThePlotZoomsWithTheMouseAndReturnsToItsFullView) {
    TempDir dir;
    auto log = SmallSeries(3, 1, 400);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 400; ++k) {
            // A slope gives each grid point its own count, so a pixel on the curve tells which
            // point was drawn there. The three rows are alike, so stepping leaves the curve in
            // place.
            log->MutableSpectrum(0, r)[k] = 1000.0f + 5.0f * static_cast<float>(k);
        }
    }
    log->Save(dir / "log00001.lvlog");
    Viewer v(dir.path());
    v.dialog.show();
    v.playOut();
    // Kept as the reference for both ways back: returning to the full view must restore this
    // picture exactly.
    const QImage full = v.dialog.plotImage();
    ASSERT_FALSE(full.isNull());
    QWidget* plotWidget = v.dialog.plotWidget();
    // Mouse positions are relative to the widget, while image pixels start at its contents
    // rectangle; this offset converts between them.
    const QPoint inside = plotWidget->contentsRect().topLeft();
    // Grid points 50..250 and the counts between two rows of the plot.
    const QPoint from = inside + QPoint(plot::kPlotLeft + 50, 100);
    const QPoint to = inside + QPoint(plot::kPlotLeft + 250, 300);
    QTest::mousePress(plotWidget, Qt::LeftButton, {}, from);
    QTest::mouseMove(plotWidget, to);
    QTest::mouseRelease(plotWidget, Qt::LeftButton, {}, to);
    const QImage zoomed = v.dialog.plotImage();
    EXPECT_NE(zoomed, full);
    // The curve's point 150 lies in the middle of the plot's width now.
    const int bottom = full.height() - plot::kPlotBottomMargin;
    // Point 150 holds 1750 counts. The next two values are the counts at the lower and upper edge
    // of the dragged rectangle, which become the bottom and top of the zoomed plot.
    const double counts = 1000.0 + 5.0 * 150;
    const double lo = 4096.0 * (bottom - 300) / (bottom - plot::kViewerTop);
    const double hi = 4096.0 * (bottom - 100) / (bottom - plot::kViewerTop);
    const int y =
        bottom - static_cast<int>((bottom - plot::kViewerTop) * (counts - lo) / (hi - lo));
    // The 400 points span 400 pixels, and the drag selected points 50 to 250. Point 150 is
    // therefore drawn at (150 - 50) / 200 * 400 = 200 pixels from the left edge.
    const int x = plot::kPlotLeft + 200;
    const auto green = [&](const QImage& image) {
        bool found = false;
        // One pixel either way allows for rounding between this calculation and the drawing.
        for (int dy = -1; dy <= 1; ++dy) {
            found = found || image.pixel(x, y + dy) == qRgb(0, 255, 0);
        }
        return found;
    };
    EXPECT_TRUE(green(zoomed));
    // In the full view this column belongs to point 200 with 2000 counts on the whole scale, so
    // the curve passes elsewhere.
    EXPECT_FALSE(green(full));

    // Stepping keeps the view.
    v.dialog.jumpTo(2);
    v.playOut();
    EXPECT_TRUE(green(v.dialog.plotImage()));
    // Back to row 0, because the caption differs from row to row and only the same row can be
    // compared pixel for pixel.
    v.dialog.jumpTo(0);
    v.playOut();
    EXPECT_EQ(v.dialog.plotImage(), zoomed);
    QTest::mouseDClick(plotWidget, Qt::LeftButton, {}, inside + QPoint(200, 200));
    EXPECT_EQ(v.dialog.plotImage(), full);

    // Zooms again, so the menu command has something to undo.
    QTest::mousePress(plotWidget, Qt::LeftButton, {}, from);
    QTest::mouseMove(plotWidget, to);
    QTest::mouseRelease(plotWidget, Qt::LeftButton, {}, to);
    // The action is looked up by object name, so renaming it in the dialog breaks this test.
    auto* reset = v.dialog.findChild<QAction*>(QStringLiteral("plotResetZoom"));
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->isEnabled());
    reset->trigger();
    EXPECT_EQ(v.dialog.plotImage(), full);
    // At the full view there is nothing to reset, so the command switches itself off.
    EXPECT_FALSE(reset->isEnabled());
}

TEST(RecordViewerDialog, OkKeepsTheChosenFolderCancelDropsIt) {
    TempDir first;
    TempDir second;
    SaveSeries(first / "log00001.lvlog", 2);
    SaveSeries(second / "log00007.lvlog", 7);
    for (const bool ok : {true, false}) {
        Viewer v(first.path());
        QString offered;
        v.dialog.setFolderChooser([&](const QString& current) {
            offered = current;
            // The trailing slash is added on purpose: the dialog must show and keep the folder
            // without it.
            return Q(second.path()) + "/";
        });
        // The new folder takes effect at once, before OK or Cancel: its first file is opened and
        // drawn after the longer opening delay.
        v.button(ctl::kBrowse)->click();
        EXPECT_EQ(offered, Q(first.path()));
        EXPECT_EQ(v.dialog.folder(), Q(second.path()));
        EXPECT_EQ(qobject_cast<QLineEdit*>(v.dialog.control(ctl::kFolder))->text(),
                  Q(second.path()));
        EXPECT_EQ(v.dialog.currentFile(), "log00007.lvlog");
        EXPECT_EQ(v.dialog.core().TimerDue(), v.now + kOpenDelayMs);
        v.button(ok ? ctl::kOk : ctl::kCancel)->click();
        EXPECT_EQ(v.dialog.result(), ok ? QDialog::Accepted : QDialog::Rejected);
    }
    // A cancelled folder dialog changes nothing.
    Viewer v(first.path());
    // A null string stands for a cancelled chooser; the folder and the open file must stay.
    v.dialog.setFolderChooser([](const QString&) { return QString(); });
    v.button(ctl::kBrowse)->click();
    EXPECT_EQ(v.dialog.folder(), Q(first.path()));
    EXPECT_EQ(v.dialog.currentFile(), "log00001.lvlog");
}

TEST(RecordViewerDialog, CsvButtonWritesOneFilePerChannelAsTheWriterDoes) {
    TempDir dir;
    TempDir out;
    auto log = SmallSeries(30, 2, 12);
    log->Save(dir / "log00001.lvlog");
    Viewer v(dir.path());
    v.dialog.setCsvChooser([&] { return Q(out / "run.csv"); });
    // Raw is ticked from the start, so this one click gives both kinds of rows.
    v.check(ctl::kNormalisedCsv)->click();
    // A spy records only what is emitted after it was made, so it has to exist before the click.
    QSignalSpy finished(&v.dialog, &RecordViewerDialog::exportFinished);
    v.button(ctl::kSaveCsv)->click();
    // The export runs on another thread; wait() keeps the event loop turning so that its end can
    // be reported, for 20 seconds at most.
    ASSERT_TRUE(finished.wait(20000));
    ASSERT_TRUE(v.dialog.lastExport());
    EXPECT_FALSE(v.dialog.lastExport()->cancelled);
    EXPECT_EQ(Entries(out.path()), (std::vector<std::string>{"run_A0.csv", "run_A1.csv"}));
    for (int c = 0; c < 2; ++c) {
        // The expected bytes come from the series in memory, so this also covers the way through
        // the saved file.
        EXPECT_EQ(ReadAll(out / ("run_A" + std::to_string(c) + ".csv")),
                  records::SeriesChannelCsv(*log, c, {true, true}))
            << c;
    }
    EXPECT_TRUE(v.dialog.control(ctl::kSaveCsv)->isEnabled());

    // A cancelled save dialog writes nothing.
    v.dialog.setCsvChooser([] { return QString(); });
    v.button(ctl::kSaveCsv)->click();
    EXPECT_FALSE(v.dialog.exporting());
}

// The export writes one file per head channel and nothing for the LED source's; it asks before
// replacing any of those files (and about no other), and names what it wrote.
TEST(RecordViewerDialog, CsvExportAsksAboutTheFilesItWritesAndNamesThem) {
    TempDir dir;
    TempDir out;
    auto log = SmallSeries(5, 2, 12);
    log->m_kindCode[0] = 29;  // an LED source: its channel is all zeros
    log->m_headSerial[0] = "";
    log->Save(dir / "log00001.lvlog");
    const std::filesystem::path head = out / "run_A1.csv";
    // The chosen name is only the pattern for the channel files. A file with exactly that name is
    // in nobody's way, so it must be neither asked about nor changed.
    std::ofstream(out / "run.csv") << "chosen, never written";
    std::ofstream(head) << "an earlier export";
    Viewer v(dir.path());
    v.dialog.setCsvChooser([&] { return Q(out / "run.csv"); });

    v.replace = false;
    v.button(ctl::kSaveCsv)->click();
    ASSERT_EQ(v.asked.size(), 1u);
    EXPECT_EQ(v.asked[0], QStringList{Q(head)});
    // A refusal stops the export before it starts, so the earlier file keeps its content.
    EXPECT_FALSE(v.dialog.exporting());
    EXPECT_EQ(ReadAll(head), "an earlier export");

    v.replace = true;
    QSignalSpy finished(&v.dialog, &RecordViewerDialog::exportFinished);
    v.button(ctl::kSaveCsv)->click();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(v.asked.size(), 2u);
    EXPECT_EQ(Entries(out.path()), (std::vector<std::string>{"run.csv", "run_A1.csv"}));
    EXPECT_EQ(ReadAll(out / "run.csv"), "chosen, never written");
    // Default options match the boxes as the dialog opens: raw rows only.
    EXPECT_EQ(ReadAll(head), records::SeriesChannelCsv(*log, 1, {}));
    ASSERT_EQ(v.notices.size(), 1);
    EXPECT_EQ(v.notices[0], QString::fromUtf8("次のファイルを書き込みました:\n") + Q(head));

    // A series of LED channels only has nothing to export, and says so.
    TempDir ledsOnly;
    // Now both channels are LED sources. The series goes to a folder of its own, so the new viewer
    // opens it as the first file.
    log->m_kindCode[1] = 13;
    log->Save(ledsOnly / "log00002.lvlog");
    Viewer leds(ledsOnly.path());
    ASSERT_EQ(leds.dialog.currentFile(), "log00002.lvlog");
    leds.dialog.setCsvChooser([&] { return Q(out / "led.csv"); });
    leds.button(ctl::kSaveCsv)->click();
    EXPECT_FALSE(leds.dialog.exporting());
    ASSERT_EQ(leds.notices.size(), 1);
    EXPECT_TRUE(leds.notices[0].contains(QString::fromUtf8("書き出すものはありません")));
    // Still the two files from before: no led.csv and no channel file derived from it.
    EXPECT_EQ(Entries(out.path()).size(), 2u);
}

// Holds the export at its first progress report until released.
class Gated : public testing::ForwardingSource {
public:
    using ForwardingSource::ForwardingSource;
    // Wraps the progress callback. It runs on the export's thread while the test's thread watches
    // reached and sets released, hence the atomics.
    records::SeriesCsvResult WriteSeriesCsv(
        const std::filesystem::path& chosen, const records::SeriesCsvOptions& options,
        const records::SeriesCsvProgress& progress) const override {
        return ForwardingSource::WriteSeriesCsv(
            chosen, options, [&](int channel, long done, long total) {
                reached.store(true);
                // Nothing but released ends this loop, so a test that starts an export must set
                // it. It stays set, so later reports pass without a stop.
                while (!released.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                progress(channel, done, total);
            });
    }
    // Mutable because WriteSeriesCsv is const and still has to set it.
    mutable std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
};

TEST(RecordViewerDialog, CancelledExportLeavesNoFile) {
    TempDir out;
    TempDir empty;
    Viewer v(empty.path());
    auto gated = std::make_shared<Gated>(
        SourceOver(std::shared_ptr<const records::CLogData>(SmallSeries(5, 1, 4))));
    // The folder is empty, so the gated source is the only series the dialog ever holds.
    v.dialog.showSource(gated, "gated");
    QSignalSpy finished(&v.dialog, &RecordViewerDialog::exportFinished);
    v.dialog.exportTo(Q(out / "run.csv"));
    ASSERT_TRUE(v.dialog.exporting());
    EXPECT_FALSE(v.dialog.control(ctl::kSaveCsv)->isEnabled());
    // The order matters: once the export is known to be held, cancel it, then release it. The
    // cancel is then in place before the export goes on, whatever the thread timing.
    while (!gated->reached.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    v.dialog.cancelExport();
    gated->released.store(true);
    ASSERT_TRUE(finished.wait(20000));
    ASSERT_TRUE(v.dialog.lastExport());
    EXPECT_TRUE(v.dialog.lastExport()->cancelled);
    // Neither a finished channel file nor a temporary one may remain.
    EXPECT_TRUE(Entries(out.path()).empty());
}

TEST(RecordViewerDialog, WaterfallIsBuiltInTheBackgroundAndAClickShowsItsRow) {
    TempDir dir;
    SaveSeries(dir / "log00001.lvlog", 300, 1, 20);
    Viewer v(dir.path());
    QSignalSpy ready(&v.dialog, &RecordViewerDialog::waterfallReady);
    // The build starts when the constructor opens the file. If the signal has already arrived,
    // wait() would look for a second one and time out, so the count is checked first.
    ASSERT_TRUE(ready.count() > 0 || ready.wait(20000));
    const QImage& strip = v.dialog.waterfallImage();
    QWidget* widget = v.dialog.control(ctl::kWaterfall);
    const int lines = widget->contentsRect().height();
    ASSERT_GT(lines, 20);
    // One pixel per grid point across and one per widget line down; with 300 rows the strip need
    // not have a line for each.
    EXPECT_EQ(strip.size(), QSize(20, lines));
    // Values rise with the row: the bottom line is warmer than the top one.
    EXPECT_GT(qRed(strip.pixel(19, lines - 1)) + qGreen(strip.pixel(19, lines - 1)),
              qRed(strip.pixel(0, 0)) + qGreen(strip.pixel(0, 0)));

    const int line = lines / 2;
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      QPoint(plot::kPlotLeft + 10, widget->contentsRect().top() + line));
    // The click goes through the same line-to-row rule the strip is built with, so the row shown
    // is the one under the mouse.
    EXPECT_EQ(v.dialog.core().Index(), RowOfLine(line, 300, lines));
    EXPECT_EQ(v.dialog.core().TimerDue(), v.now + kStepDelayMs);
}

TEST(RecordViewerDialog, ExportIsTheSameBytesAsLvtool) {
    TempDir dir;
    TempDir ours;
    TempDir theirs;
    auto log = SmallSeries(1200, 2, 511);
    // The serial goes into the file name, so a space in it checks that both programs form the same
    // name.
    log->m_headSerial[1] = "Z 9";
    log->Save(dir / "log00001.lvlog");
    for (const auto& [normalised, raw] :
         {std::pair{true, true}, std::pair{true, false}, std::pair{false, true}}) {
        // A new dialog starts with raw on and normalised off, so the clicks below touch a box only
        // where the wanted setting differs. From the second round on the files already exist, and
        // the Viewer agrees to replace them.
        Viewer v(dir.path());
        v.dialog.setCsvChooser([&] { return Q(ours / "run.csv"); });
        if (normalised) {
            v.check(ctl::kNormalisedCsv)->click();
        }
        if (!raw) {
            v.check(ctl::kRawCsv)->click();
        }
        QSignalSpy finished(&v.dialog, &RecordViewerDialog::exportFinished);
        v.button(ctl::kSaveCsv)->click();
        ASSERT_TRUE(finished.wait(60000));

        // The quotes keep the shell from splitting the paths. The tool writes raw rows unless told
        // otherwise, so only departures from its defaults become flags.
        std::string command =
            std::string(LVTOOL_PATH) + " export-series '" + (dir / "log00001.lvlog").string() +
            "' '" + (theirs / "run.csv").string() + "'" + (normalised ? " --normalised" : "") +
            (raw ? "" : " --no-raw") + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<std::string> names = Entries(theirs.path());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(Entries(ours.path()), names);
        for (const std::string& name : names) {
            const std::string a = ReadAll(ours / name);
            // Two empty files would also be equal, so a minimum size is asked for first.
            EXPECT_GT(a.size(), 1000u);
            // Compared as a plain condition, so a mismatch reports the file and options and not
            // the whole text of both files.
            EXPECT_TRUE(a == ReadAll(theirs / name))
                << name << " raw " << raw << " normalised " << normalised;
        }
    }
}

TEST(RecordViewerDialog, LaidOutFromTheTemplate) {
    TempDir dir;
    SaveSeries(dir / "log00001.lvlog", 120, 1, 511);
    Viewer v(dir.path());
    const view::DialogUnitBase base = v.dialog.dialogUnitBase();
    // The expected rectangles are scaled by this base, so a zero width would leave nothing to
    // compare.
    ASSERT_GT(base.charWidth, 0);
    for (const auto& c : DialogTemplate()) {
        // Controls without an id cannot be looked up, and combo and check boxes are left out of
        // the exact comparison with the template's rectangle.
        if (c.id == view::kNoId || c.kind == view::ControlKind::ComboBox ||
            c.kind == view::ControlKind::CheckBox) {
            continue;
        }
        const view::PixelRect r = view::DuToPixels(c, base);
        EXPECT_EQ(v.dialog.control(c.id)->geometry(), QRect(r.x, r.y, r.width, r.height)) << c.id;
    }
    EXPECT_EQ(v.dialog.size(), v.dialog.templateSize());
    EXPECT_EQ(v.button(ctl::kCancel)->text(), "キャンセル");

    QSignalSpy ready(&v.dialog, &RecordViewerDialog::waterfallReady);
    // The strip must be ready before the dialog is grabbed, or the picture would depend on thread
    // timing.
    ASSERT_TRUE(ready.count() > 0 || ready.wait(20000));
    v.dialog.jumpTo(40);
    v.playOut();
    const QImage shot = v.dialog.grab().toImage();
    // A grab is made in device pixels, so on a scaled screen it is larger than the dialog's
    // logical size.
    EXPECT_EQ(shot.size(), v.dialog.size() * shot.devicePixelRatio());
    // Set the variable to a file path to keep the picture for a look by eye; without it nothing is
    // written.
    if (const char* path = std::getenv("VIEWER_SCREENSHOT")) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(path)));
    }
}

}  // namespace
}  // namespace korvex::dialogs::viewer
