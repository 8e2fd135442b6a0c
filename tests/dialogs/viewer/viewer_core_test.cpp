/*
 * Checks the viewer's logic without a window: stepping, timed playback, plot drawing, file listing
 * and reading, the waterfall and the CSV export. Time is passed in as a number, so a test sets a
 * source on a ViewerCore, applies a step or mode, reads when the timer is due and calls Fire at
 * that time to get the drawing. Drawings arrive as a list of steps, which the tests search by pen,
 * kind or position instead of looking at pixels. Sources are either computed by a rule per
 * channel, row and point, or made from a small series held in memory or saved to a temporary
 * folder.
 */
#include "viewer/viewer_core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fake_source.h"
#include "model/reference_tables.h"
#include "plot/palette.h"
#include "plot/plot_area.h"
#include "records/cp932.h"
#include "records/errors.h"
#include "records/output_file.h"
#include "viewer/series_export.h"
#include "viewer/waterfall.h"

namespace korvex::dialogs::viewer {
namespace {

using testing::Entries;
using testing::FakeChannel;
using testing::FakeSource;
using testing::ReadAll;
using testing::SmallSeries;
using testing::TempDir;

// The helpers below find a curve by its pen alone, so these five colours must stay distinct and
// equal to those the viewer draws with.
constexpr plot::Colour kData{0, 255, 0};
constexpr plot::Colour kWhitePen{255, 128, 0};
constexpr plot::Colour kSensitivity{255, 128, 255};
constexpr plot::Colour kDarkPen{0, 0, 0};
constexpr plot::Colour kNormalised{60, 60, 255};

// Local time is UTC for every test here, so captions and CSV start lines are fixed texts.
class Utc : public ::testing::Environment {
public:
    // GoogleTest runs this before the first test. tzset makes the C library take up the changed
    // variable.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};
// Initialising this variable registers the environment before main starts the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it.
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new Utc);

// The value is row + point, so row 3 at point 2 holds 5 and neighbouring rows differ at every
// point.
std::shared_ptr<FakeSource> Ramp(int rows, int points = 16, int kind = 1) {
    FakeChannel ch;
    ch.points = points;
    ch.kind = kind;
    return std::make_shared<FakeSource>(rows, std::vector<FakeChannel>{ch},
                                        [](int, int row, int k) { return float(row + k); });
}

// The curves of a plot (polylines of more than two points) by pen, in drawing order.
std::vector<plot::Colour> CurvePens(const plot::StepList& steps) {
    std::vector<plot::Colour> pens;
    for (const plot::Step& s : steps.steps()) {
        // Lines of the frame and axis have two points, so a test curve needs at least three to be
        // seen here.
        if (s.kind == plot::StepKind::Polyline && s.count > 2) {
            pens.push_back(s.pen);
        }
    }
    return pens;
}

// Returns the first match, so with several channels sharing a pen it is the earliest drawn. The
// pointer refers into steps and is good only while that list is unchanged; null means no such
// curve.
const plot::Step* CurveOf(const plot::StepList& steps, plot::Colour pen) {
    for (const plot::Step& s : steps.steps()) {
        if (s.kind == plot::StepKind::Polyline && s.count > 2 && s.pen == pen) {
            return &s;
        }
    }
    return nullptr;
}

// ---- Step rule ---------------------------------------------------------------------------

TEST(StepRule, TargetsOfEachCode) {
    struct Case {
        int rows, index, code;
        std::optional<int> target;
    };
    // A step of ten is cut at the ends (20 to 24, 3 to 0), but from the end itself there is no
    // target. Without a target the caller must not move, which also covers one row, no rows and
    // kNoStep.
    const Case cases[] = {
        {25, 20, kForwardTen, 24},
        {25, 24, kForwardTen, std::nullopt},
        {25, 3, kBackTen, 0},
        {25, 13, kBackTen, 3},
        {25, 0, kBackTen, std::nullopt},
        {25, 0, kBack, std::nullopt},
        {25, 5, kBack, 4},
        {25, 5, kForward, 6},
        {25, 24, kForward, std::nullopt},
        {1, 0, kForward, std::nullopt},
        {0, 0, kForward, std::nullopt},
        {0, 0, kForwardTen, std::nullopt},
        {25, 5, kNoStep, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StepTarget(c.code, c.index, c.rows), c.target)
            << "rows " << c.rows << " index " << c.index << " code " << c.code;
    }
}

TEST(ViewerCore, StepArmsTheTimerOrClearsTheRepeatedStep) {
    ViewerCore core;
    // Set at 1000 with the opening delay of 100, so the first drawing is due at 1100.
    core.SetSource(Ramp(25), 1000, kOpenDelayMs);
    EXPECT_EQ(core.TimerDue(), 1100);
    // Two steps at the same moment, 0 to 10 to 20, with no drawing in between: the position moves
    // at once and the timer is simply set anew to 2010.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(core.ApplyStep(kForwardTen, 2000));
    }
    EXPECT_EQ(core.Index(), 20);
    EXPECT_EQ(core.TimerDue(), 2010);
    // Cut from 30 to 24, yet accepted, so the step stays the repeated one and the timer goes to
    // 3010.
    EXPECT_TRUE(core.ApplyStep(kForwardTen, 3000));
    EXPECT_EQ(core.Index(), 24);
    EXPECT_EQ(core.RepeatStep(), kForwardTen);
    EXPECT_FALSE(core.ApplyStep(kForwardTen, 4000));
    EXPECT_EQ(core.Index(), 24);
    EXPECT_EQ(core.RepeatStep(), kNoStep);
    EXPECT_EQ(core.TimerDue(), 3010);  // a refused step leaves the timer alone

    // A new mode needs a redraw, so it sets the timer just as a step does.
    core.SetMode(4, 5000);
    EXPECT_EQ(core.Mode(), 4);
    EXPECT_EQ(core.TimerDue(), 5010);
}

TEST(ViewerCore, EmptySeriesNeverMovesAndStillDrawsRowOne) {
    ViewerCore core;
    core.SetSource(Ramp(0), 0, kOpenDelayMs);
    for (int code : {kBack, kForward, kBackTen, kForwardTen}) {
        EXPECT_FALSE(core.ApplyStep(code, 0));
    }
    plot::StepList steps;
    // An empty series still counts as a series: the opening timer fires and a picture is drawn,
    // with the caption showing row 1 of 0.
    ASSERT_TRUE(core.Fire(100, 600, 400, steps));
    EXPECT_EQ(core.Index(), 0);
    EXPECT_NE(core.Caption().find("データ     1/0  "), std::string::npos) << core.Caption();
}

TEST(ViewerCore, NoSeriesNoTimerNoDrawing) {
    ViewerCore core;
    core.SetSource(nullptr, 0, kOpenDelayMs);
    EXPECT_FALSE(core.TimerDue());
    plot::StepList steps;
    // Without a source Fire reports that it drew nothing and leaves the list empty.
    EXPECT_FALSE(core.Fire(0, 600, 400, steps));
    EXPECT_TRUE(steps.empty());
}

// ---- Continuous playback -----------------------------------------------------------------

// Fires the timer each time it falls due until it stays stopped; the rows drawn, in order.
std::vector<int> PlayOut(ViewerCore& core, Millis& now) {
    std::vector<int> drawn;
    plot::StepList steps;
    while (const auto due = core.TimerDue()) {
        // A due time in the past would mean that the core had set its timer from a wrong clock
        // value.
        EXPECT_GE(*due, now);
        now = *due;
        // Read before Fire, because in continuous playback Fire draws this row and then already
        // moves on to the next.
        drawn.push_back(core.Index());
        core.Fire(now, 600, 400, steps);
    }
    return drawn;
}

TEST(Playback, ForwardRunsThroughAFullSeriesAndStopsAtTheLastRow) {
    ViewerCore core;
    core.SetSource(Ramp(records::kLogRows, 4), 0, kOpenDelayMs);
    core.SetContinuous(true);
    Millis now = 0;
    // The step at 0 replaces the opening delay with the step delay, so row 0 is never drawn and
    // the first drawing, at 10 ms, is row 1.
    ASSERT_TRUE(core.ApplyStep(kForward, now));
    const std::vector<int> drawn = PlayOut(core, now);
    ASSERT_EQ(drawn.size(), std::size_t{records::kLogRows - 1});
    EXPECT_EQ(drawn.front(), 1);
    EXPECT_EQ(drawn.back(), records::kLogRows - 1);
    EXPECT_EQ(core.Index(), records::kLogRows - 1);
    EXPECT_EQ(core.RepeatStep(), kNoStep);
    // One step delay per drawn row, with no extra delay at the start or end.
    EXPECT_EQ(now, Millis{kStepDelayMs} * (records::kLogRows - 1));
}

TEST(Playback, BackTenFrom95VisitsEveryTenthRowDownToZero) {
    ViewerCore core;
    core.SetSource(Ramp(200), 0, kOpenDelayMs);
    core.JumpTo(95, 0);
    core.SetContinuous(true);
    Millis now = 0;
    ASSERT_TRUE(core.ApplyStep(kBackTen, now));
    // From 5 a step of ten is cut to 0. At 0 there is no further target, so playback ends after
    // that row is drawn.
    EXPECT_EQ(PlayOut(core, now), (std::vector<int>{85, 75, 65, 55, 45, 35, 25, 15, 5, 0}));
}

TEST(Playback, StopsAfterTheCurrentRedrawWhenSwitchedOffAndOtherButtonsTurnIt) {
    ViewerCore core;
    core.SetSource(Ramp(100), 0, kOpenDelayMs);
    core.SetContinuous(true);
    plot::StepList steps;
    ASSERT_TRUE(core.ApplyStep(kForward, 0));
    // Draws row 1 and moves to 2; the next call draws 2 and moves to 3.
    core.Fire(10, 600, 400, steps);
    core.Fire(20, 600, 400, steps);
    EXPECT_EQ(core.Index(), 3);
    // The step back takes effect at once, 3 to 2, and becomes the repeated step. Firing at 35 then
    // draws row 2 and moves to 1.
    ASSERT_TRUE(core.ApplyStep(kBack, 25));  // turns round
    core.Fire(35, 600, 400, steps);
    EXPECT_EQ(core.Index(), 1);
    // Row 1 is already due at this point. Firing at 45 still draws it, but no further step follows
    // and the timer stays off.
    core.SetContinuous(false);
    core.Fire(45, 600, 400, steps);
    EXPECT_EQ(core.Index(), 1);
    EXPECT_FALSE(core.TimerDue());
}

TEST(Playback, WithoutContinuousAStepDrawsOnce) {
    ViewerCore core;
    core.SetSource(Ramp(10), 0, kOpenDelayMs);
    Millis now = 0;
    ASSERT_TRUE(core.ApplyStep(kForward, now));
    // Row 1 is drawn once and nothing moves on; the opening drawing was replaced by the step.
    EXPECT_EQ(PlayOut(core, now), std::vector<int>{1});
}

// ---- Plot --------------------------------------------------------------------------------

TEST(ViewerPlot, EachModeDrawsItsCurvesInTableOrder) {
    // The position in this table is the mode number, and each entry lists one channel's pens in
    // drawing order.
    const std::vector<std::vector<plot::Colour>> expected = {
        {kData},
        {kWhitePen},
        {kDarkPen},
        {kData, kWhitePen},
        {kNormalised},
        {kData, kNormalised},
        {kWhitePen, kNormalised},
        {kData, kSensitivity},
    };
    FakeChannel a;
    FakeChannel b;
    b.kind = 4;
    auto source =
        std::make_shared<FakeSource>(5, std::vector<FakeChannel>{a, b},
                                     [](int c, int row, int k) { return float(c + row + k); });
    for (int mode = 0; mode < kModeCount; ++mode) {
        // A new core for each mode, so nothing carries over from the mode before.
        ViewerCore core;
        core.SetSource(source, 0, kOpenDelayMs);
        core.SetMode(mode, 0);
        plot::StepList steps;
        ASSERT_TRUE(core.Fire(10, 600, 400, steps));
        std::vector<plot::Colour> both = expected[static_cast<std::size_t>(mode)];
        both.insert(both.end(), both.begin(), both.end());  // channel 0, then channel 1
        EXPECT_EQ(CurvePens(steps), both) << "mode " << mode;
    }
}

TEST(ViewerPlot, RowValuesLandWhereTheirCountsSay) {
    // Row 2 holds 2048 where white is 4096 at point 0, its white at point 1, 5000 at point 2 and
    // -7 at point 3.
    FakeChannel ch;
    ch.points = 4;
    ch.white = 4096.0f;
    auto source =
        std::make_shared<FakeSource>(3, std::vector<FakeChannel>{ch}, [](int, int row, int k) {
            const float values[] = {2048.0f, 4096.0f, 5000.0f, -7.0f};
            // The other rows are zero throughout, so a drawing of the wrong row would put the
            // whole curve on the bottom edge.
            return row == 2 ? values[k] : 0.0f;
        });
    ViewerCore core;
    core.SetSource(source, 0, kOpenDelayMs);
    core.JumpTo(2, 0);
    // One mode that draws both curves, so both can be checked from a single drawing.
    core.SetMode(5, 0);  // spectrum and normalised
    plot::StepList steps;
    ASSERT_TRUE(core.Fire(10, 600, 400, steps));
    const int bottom = 400 - plot::kPlotBottomMargin;
    // The height that stands for the full scale of 4096 counts.
    const int h = bottom - plot::kViewerTop;
    const plot::Step* data = CurveOf(steps, kData);
    const plot::Step* normalised = CurveOf(steps, kNormalised);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(normalised, nullptr);
    const auto d = steps.points(*data);
    ASSERT_EQ(d.size(), 4u);
    // Half the scale, so half the height above the bottom. Grid point k lies k pixels right of the
    // plot's left edge at 50.
    EXPECT_EQ(d[0], (plot::Point{50, bottom - h * 2048 / 4096}));
    EXPECT_EQ(d[1], (plot::Point{51, plot::kViewerTop}));
    EXPECT_EQ(d[2], (plot::Point{52, plot::kViewerTop}));  // beyond full scale: top edge
    EXPECT_EQ(d[3], (plot::Point{53, bottom}));            // negative: bottom edge
    // A spectrum equal to its white is normalised to half height.
    EXPECT_EQ(steps.points(*normalised)[1], (plot::Point{51, bottom - h / 2}));
}

TEST(ViewerPlot, SensitivityCurveOfKind1EndsAtItsTableAndOtherKindsLieOnTheBottom) {
    const int rows = model::kC12666maRows;  // 441 rows (340..780 nm) for 511 points
    // Of these three kinds only 1 gets a curve off the bottom edge; for the others the curve must
    // be there but flat.
    for (const int kind : {1, 30, 28}) {
        auto source = Ramp(3, records::kMaxPoints, kind);
        ViewerCore core;
        core.SetSource(source, 0, kOpenDelayMs);
        core.SetMode(7, 0);
        plot::StepList steps;
        ASSERT_TRUE(core.Fire(10, 600, 400, steps));
        const int bottom = 400 - plot::kPlotBottomMargin;
        const plot::Step* curve = CurveOf(steps, kSensitivity);
        ASSERT_NE(curve, nullptr) << "kind " << kind;
        const auto p = steps.points(*curve);
        ASSERT_EQ(p.size(), std::size_t{records::kMaxPoints});
        int above = 0;
        for (std::size_t k = 0; k < p.size(); ++k) {
            // For kind 1 the table covers points 0 to 440, and the points from 441 to 510 have no
            // entry, so they lie on the bottom edge.
            if (kind != 1 || k >= static_cast<std::size_t>(rows)) {
                EXPECT_EQ(p[k].y, bottom) << "kind " << kind << " point " << k;
            } else if (p[k].y < bottom) {
                // Points inside the table are counted and not checked one by one, since a small
                // value may round down to the bottom edge.
                ++above;
            }
        }
        if (kind == 1) {
            EXPECT_GT(above, rows / 2);  // the table itself is drawn
        }
    }
}

TEST(ViewerPlot, AxisOf511PointsFrom340HasElevenWavelengthLines) {
    ViewerCore core;
    core.SetSource(Ramp(2, records::kMaxPoints), 0, kOpenDelayMs);
    plot::StepList steps;
    ASSERT_TRUE(core.Fire(10, 600, 400, steps));
    std::vector<std::string> labels;
    for (const plot::Step& s : steps.steps()) {
        // The axis labels are recognised by their position alone, two pixels below the plot's
        // bottom edge.
        if (s.kind == plot::StepKind::Text && s.rect.top == 400 - plot::kPlotBottomMargin + 2) {
            labels.emplace_back(steps.text(s));
        }
    }
    // One nanometre per point makes the axis run from 340 to 850, which holds the eleven multiples
    // of 50 from 350 on.
    EXPECT_EQ(labels, (std::vector<std::string>{"350", "400", "450", "500", "550", "600", "650",
                                                "700", "750", "800", "850"}));
    // The right edge is the left one plus the number of points: 50 + 511 = 561.
    EXPECT_EQ(steps[1].rect, (plot::Rect{50, 20, 561, 360}));
}

TEST(ViewerPlot, CaptionAt60And30) {
    ViewerCore core;
    core.SetSource(Ramp(25), 0, kOpenDelayMs);
    core.JumpTo(2, 0);
    plot::StepList steps;
    ASSERT_TRUE(core.Fire(10, 600, 400, steps));
    // The caption comes last in the list, so it is painted over the curves. Index 2 reads as row
    // 3.
    const plot::Step& last = steps[steps.size() - 1];
    ASSERT_EQ(last.kind, plot::StepKind::Text);
    EXPECT_EQ(last.rect.left, 60);
    EXPECT_EQ(last.rect.top, 30);
    EXPECT_EQ(steps.text(last), "開始時刻 2023/11/14 22:13:20  データ     3/25  経過      200 ms");
}

// ---- Files and folders -------------------------------------------------------------------

TEST(RecordFiles, ListedInNaturalOrderWithOtherFilesLeftOut) {
    TempDir dir;
    for (const char* name : {"log00010.lvlog", "log100000.lvlog", "notes.txt", "log00002.lvlog",
                             "LOG00003.LVLOG", "log99999.lvlog", "x.lvlog.bak", "lvlog"}) {
        testing::WriteAll(dir / name, "x");
    }
    // The list goes by the name's ending, so even a folder with that ending is listed.
    std::filesystem::create_directory(dir / "dir.lvlog");
    // Numbers compare by value and letters without regard to case: LOG00003 falls between 2 and
    // 10, and 99999 comes before 100000, which a plain text sort would reverse.
    EXPECT_EQ(ListRecordFiles(dir.path()),
              (std::vector<std::string>{"dir.lvlog", "log00002.lvlog", "LOG00003.LVLOG",
                                        "log00010.lvlog", "log99999.lvlog", "log100000.lvlog"}));
    // A folder that does not exist gives an empty list and no exception.
    EXPECT_TRUE(ListRecordFiles(dir / "missing").empty());
}

TEST(RecordFiles, ChosenFolderKeepsNoTrailingSeparator) {
    EXPECT_EQ(ChosenFolder("/data/run/"), std::filesystem::path("/data/run"));
    EXPECT_EQ(ChosenFolder("/data/run"), std::filesystem::path("/data/run"));
    // The root is the exception: without its separator nothing would be left.
    EXPECT_EQ(ChosenFolder("/"), std::filesystem::path("/"));
    EXPECT_EQ(ChosenFolder("C:\\"), std::filesystem::path("C:"));
    // Empty and overlong input gives no folder at all, which is different from an empty path.
    EXPECT_FALSE(ChosenFolder(""));
    EXPECT_FALSE(ChosenFolder(std::string(5000, 'a')));
}

TEST(RecordFiles, OpenedSourceReadsTheSavedSeriesAndRefusesBrokenFiles) {
    TempDir dir;
    const auto log = SmallSeries(3, 2, 5);
    log->Save(dir / "a.lvlog");
    const auto source = OpenRecordSource(dir / "a.lvlog");
    ASSERT_EQ(source->RowCount(), 3);
    ASSERT_EQ(source->ChannelCount(), 2);
    EXPECT_EQ(source->PointCount(1), 5);
    EXPECT_EQ(source->Serial(1), "A1");
    // The elapsed time in this series is 7 + 100 * row, so 207 for row 2. Rows past the end read
    // as 0.
    EXPECT_EQ(source->ElapsedMs(2), 207);
    EXPECT_EQ(source->ElapsedMs(3), 0);
    std::array<float, records::kMaxPoints> row{};
    source->Spectrum(1, 2, row);
    // The values follow 100 * channel + 10 * row + point: 100 + 20 + 4 = 124.
    EXPECT_EQ(row[4], 124.0f);
    source->Spectrum(1, 3, row);  // beyond the rows
    EXPECT_EQ(row[4], 0.0f);

    std::string bytes = ReadAll(dir / "a.lvlog");
    // Three bytes short of the length its own header calls for, so the file is refused when
    // opened.
    testing::WriteAll(dir / "short.lvlog", std::string_view(bytes).substr(0, bytes.size() - 3));
    EXPECT_THROW(OpenRecordSource(dir / "short.lvlog"), records::LoadError);
    EXPECT_THROW(OpenRecordSource(dir / "missing.lvlog"), records::LoadError);

    // Cut short while open (another program truncating it): the lost rows draw as zeros.
    std::filesystem::copy_file(dir / "a.lvlog", dir / "cut.lvlog");
    const auto cut = OpenRecordSource(dir / "cut.lvlog");
    // The last row takes 4 bytes for the elapsed time and 5 floats of 4 bytes, 24 in all.
    std::filesystem::resize_file(dir / "cut.lvlog", bytes.size() - (4 + 4 * 5));  // the last row
    // Filled with -1 so that a zero afterwards must have been written by Spectrum and is not left
    // over.
    row.fill(-1.0f);
    cut->Spectrum(1, 2, row);
    EXPECT_EQ(row[4], 0.0f);
    cut->Spectrum(1, 1, row);
    EXPECT_EQ(row[4], 114.0f);
    EXPECT_EQ(cut->ElapsedMs(2), 0);
    std::vector<float> seen;
    // The lost row is still visited, with zeros, so a caller sees the full row count. Returning
    // true asks for the next row.
    cut->ForEachRow(1, [&](int r, std::span<const float> values) {
        EXPECT_EQ(values.size(), 5u);
        seen.push_back(static_cast<float>(r * 1000) + values[4]);
        return true;
    });
    // Row number times 1000 plus the value at point 4: 0 + 104, 1000 + 114, and 2000 + 0 for the
    // lost row.
    EXPECT_EQ(seen, (std::vector<float>{104.0f, 1114.0f, 2000.0f}));
}

TEST(RecordFiles, FullSizeFileIsReadInPlace) {
    // A full series of one 511-point channel whose rows are a hole in the file but for one.
    TempDir dir;
    const auto path = dir / "full.lvlog";
    auto log = SmallSeries(0, 1, records::kMaxPoints);
    log->m_headSerial[0] = "ABCDEFGH";
    log->Save(path);
    // Saved without rows, the file is nothing but its header, so its size is the offset of the
    // first row.
    const auto headerBytes = static_cast<long>(std::filesystem::file_size(path));
    // A row is the elapsed time and 511 floats: 4 + 2044 = 2048 bytes.
    const long rowBytes = 4 + 4L * records::kMaxPoints;
    // Growing a file this way fills the new part with zeros, so every row not written below must
    // read as zero.
    std::filesystem::resize_file(path, headerBytes + records::kLogRows * rowBytes);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    // Writes the bytes of the value as they lie in memory, at an absolute offset.
    auto put = [&](long at, const auto& value) {
        file.seekp(at);
        file.write(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const std::int32_t rows = records::kLogRows;
    // The row count is the first field of the file; it has to be raised from 0 by hand to match
    // the longer file.
    put(0, rows);
    const std::int32_t elapsed = 777;
    const float value = 1.5f;
    const long row = headerBytes + 12345L * rowBytes;
    put(row, elapsed);
    // Point 3 of the row: past the 4 bytes of elapsed time and three floats.
    put(row + 4 + 4 * 3, value);
    file.close();
    // Stream errors stay set until cleared, so this one check covers the writes above and the
    // close.
    ASSERT_FALSE(file.fail());
    ASSERT_EQ(std::filesystem::file_size(path), 65540137u);

    const auto source = OpenRecordSource(path);
    ASSERT_EQ(source->RowCount(), records::kLogRows);
    std::array<float, records::kMaxPoints> values{};
    source->Spectrum(0, 12345, values);
    EXPECT_EQ(values[3], 1.5f);
    // The neighbouring point is untouched, which shows that the offset is right to the single
    // value.
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(source->ElapsedMs(12345), 777);
    source->Spectrum(0, records::kLogRows - 1, values);
    EXPECT_EQ(values[3], 0.0f);
}

// ---- Waterfall ---------------------------------------------------------------------------

std::shared_ptr<const RecordSource> Loaded(std::unique_ptr<records::CLogData> log) {
    // Takes the series over, and the returned source keeps it alive.
    return SourceOver(std::shared_ptr<const records::CLogData>(std::move(log)));
}

TEST(Waterfall, LinesOfARowAndRowOfALine) {
    struct Case {
        int row, rows, lines;
        LineSpan span;
    };
    const Case cases[] = {
        {0, 3, 2, {0, 0}},         {1, 3, 2, {1, 1}},         {2, 3, 2, {1, 1}},
        {0, 2, 5, {0, 2}},         {1, 2, 5, {3, 4}},         {0, 32000, 100, {0, 0}},
        {319, 32000, 100, {0, 0}}, {320, 32000, 100, {1, 1}}, {31999, 32000, 100, {99, 99}},
        {7, 1, 4, {0, 3}},  // beyond the rows: the last row
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinesOfRow(c.row, c.rows, c.lines), c.span)
            << c.row << " of " << c.rows << " on " << c.lines;
    }
    // Every line's row is shown on that line.
    for (const auto& [rows, lines] : {std::pair{7, 3}, std::pair{3, 7}, std::pair{1000, 117}}) {
        // The two functions must agree for each line, or a click on the strip would open a row
        // that is not the one drawn there.
        for (int y = 0; y < lines; ++y) {
            const LineSpan s = LinesOfRow(RowOfLine(y, rows, lines), rows, lines);
            EXPECT_LE(s.first, y);
            EXPECT_GE(s.last, y);
        }
    }
}

TEST(Waterfall, ColoursOfRawCounts) {
    // The bounds are sharp: 4095 is white while 4094.9 is still red, so counts are compared
    // without rounding. Below zero is black, not the darkest blue.
    EXPECT_EQ(WaterfallColour(0.0f), (plot::Colour{0, 0, 64}));
    EXPECT_EQ(WaterfallColour(-5.0f), plot::kBlack);
    EXPECT_EQ(WaterfallColour(4095.0f), plot::kWhite);
    EXPECT_EQ(WaterfallColour(4094.9f), (plot::Colour{220, 0, 0}));
    EXPECT_EQ(WaterfallColour(0.6f * 4096.0f), (plot::Colour{0, 200, 0}));
}

TEST(Waterfall, FirstHeadChannelPooledOrRepeatedRows) {
    FakeChannel led;
    led.kind = 13;
    led.points = 3;
    FakeChannel head;
    head.kind = 1;
    head.points = 6;
    // The LED channel is constantly 4000 and the head channel rises by 1000 per row, so the
    // colours tell which channel was read.
    auto rule = [](int c, int row, int) { return c == 0 ? 4000.0f : 1000.0f * float(row); };
    const std::atomic<bool> cancel{false};

    const FakeSource four(4, {led, head}, rule);
    ASSERT_EQ(WaterfallChannel(four), 1);
    // Four rows on two lines: each line takes the mean of two rows, (0 + 1000) / 2 = 500 and (2000
    // + 3000) / 2 = 2500.
    const auto pooled = BuildWaterfall(four, 2, cancel);
    ASSERT_TRUE(pooled);
    // The width is the head channel's 6 points, not the LED channel's 3.
    EXPECT_EQ(pooled->width, 6);
    EXPECT_EQ(pooled->height, 2);
    EXPECT_EQ(pooled->rows, 4);
    EXPECT_EQ(pooled->At(5, 0), WaterfallColour(500.0f));   // rows 0 and 1
    EXPECT_EQ(pooled->At(0, 1), WaterfallColour(2500.0f));  // rows 2 and 3

    const FakeSource two(2, {led, head}, rule);
    const auto repeated = BuildWaterfall(two, 4, cancel);
    ASSERT_TRUE(repeated);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(repeated->At(0, y), WaterfallColour(y < 2 ? 0.0f : 1000.0f)) << y;
    }

    const FakeSource ledsOnly(2, {led}, rule);
    // Without a head channel the choice falls back to channel 0.
    EXPECT_EQ(WaterfallChannel(ledsOnly), 0);
    // No rows or no channels means no image, which callers must expect.
    EXPECT_FALSE(BuildWaterfall(FakeSource(0, {head}, rule), 4, cancel));
    EXPECT_FALSE(BuildWaterfall(FakeSource(3, {}, rule), 4, cancel));
}

// A file's waterfall is read in one pass of windows; it must be the image the same series in
// memory gives, row by row, whether rows pool into lines or lines repeat rows.
TEST(Waterfall, FileAndMemoryGiveTheSameImage) {
    TempDir dir;
    const std::atomic<bool> cancel{false};
    for (const auto& [rows, lines] :
         {std::pair{7, 3}, std::pair{3, 7}, std::pair{1000, 117}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(rows) + " rows on " + std::to_string(lines) + " lines");
        auto log = SmallSeries(rows, 2, 40);
        for (int r = 0; r < rows; ++r) {
            for (int k = 0; k < 40; ++k) {
                // The pattern changes with both row and point and wraps within the scale, so a row
                // read from the wrong place gives other colours. Row 999, point 0 is 36963 % 4096
                // = 99.
                log->MutableSpectrum(0, r)[k] = static_cast<float>((r * 37 + k * 11) % 4096);
            }
        }
        const auto path = dir / ("w" + std::to_string(rows) + ".lvlog");
        log->Save(path);
        const auto fromFile = BuildWaterfall(*OpenRecordSource(path), lines, cancel);
        // This takes the series away, so it has to come after the save.
        const auto inMemory = BuildWaterfall(*Loaded(std::move(log)), lines, cancel);
        ASSERT_TRUE(fromFile && inMemory);
        EXPECT_EQ(fromFile->pixels, inMemory->pixels);
    }
}

TEST(Waterfall, CancelStopsTheBuild) {
    const auto source = Ramp(records::kLogRows, 4);
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(BuildWaterfall(*source, 100, cancel));
    // With the cancel already raised, at most one read may happen before the build gives up.
    EXPECT_LE(source->reads.load(), 1);
}

// ---- Series export -----------------------------------------------------------------------

TEST(SeriesExport, OneFilePerChannelWithRawThenNormalisedRows) {
    TempDir dir;
    const auto source = Loaded(SmallSeries(2, 1, 3));
    ExportControl control;
    const ExportOutcome out = ExportSeries(*source, dir / "run.csv", {true, true}, control);
    EXPECT_FALSE(out.cancelled);
    EXPECT_TRUE(out.failures.empty());
    ASSERT_EQ(out.written, std::vector<std::filesystem::path>{dir / "run_A0.csv"});
    // Progress must reach the end of its scale, even for a series this short.
    EXPECT_EQ(control.progress.load(), kProgressScale);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"run_A0.csv"});
    // The last two rows fit (count - dark) / (white - dark) * 2048: in row 1, point 0 gives (10 -
    // 2) / (4000 - 2) * 2048 = 4.098, written as 4.1. Counts below dark come out negative and are
    // kept. Values are padded to four places, and the text is in code page 932.
    EXPECT_EQ(ReadAll(dir / "run_A0.csv"), records::Utf8ToCp932("開始時刻,2023/11/14 22:13:20\r\n"
                                                                "波長/経過時間,340,341,342,\r\n"
                                                                "ホワイト,4000.0,4001.0,4002.0,\r\n"
                                                                "ダーク, 2.0, 2.0, 2.0,\r\n"
                                                                "7, 0.0, 1.0, 2.0,\r\n"
                                                                "107,10.0,11.0,12.0,\r\n"
                                                                "7,-1.0,-0.5, 0.0,\r\n"
                                                                "107, 4.1, 4.6, 5.1,\r\n"));
}

TEST(SeriesExport, NoRowsOrNoBoxesGiveFourLines) {
    // The start time, wavelengths, white and dark lines are written in any case; only the data
    // rows depend on the rows and the boxes.
    for (const auto& [rows, options] : {std::pair{0, records::SeriesCsvOptions{true, true}},
                                        std::pair{3, records::SeriesCsvOptions{false, false}}}) {
        TempDir dir;
        ExportControl control;
        const ExportOutcome out =
            ExportSeries(*Loaded(SmallSeries(rows, 2, 3)), dir / "r.csv", options, control);
        ASSERT_EQ(out.written.size(), 2u);
        for (const auto& path : out.written) {
            const std::string text = ReadAll(path);
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << path;
        }
    }
}

// Raises the cancel at the first progress report of channel `at`, as a click on Cancel would.
class CancelAt : public testing::ForwardingSource {
public:
    CancelAt(std::shared_ptr<const RecordSource> inner, ExportControl& control, int at)
        : ForwardingSource(std::move(inner)), m_control(control), m_at(at) {}
    records::SeriesCsvResult WriteSeriesCsv(
        const std::filesystem::path& chosen, const records::SeriesCsvOptions& options,
        const records::SeriesCsvProgress& progress) const override {
        return ForwardingSource::WriteSeriesCsv(chosen, options,
                                                [&](int channel, long done, long total) {
                                                    // The cancel is raised before the report is passed
                                                    // on, so the export can already see it when the
                                                    // report returns.
                                                    if (channel == m_at) {
                                                        m_control.cancel.store(true);
                                                    }
                                                    progress(channel, done, total);
                                                });
    }

private:
    // Held by reference: it must be the same control that the export is given, and it must outlive
    // this source.
    ExportControl& m_control;
    int m_at;
};

TEST(SeriesExport, CancelLeavesNoPartialFileAndNoTemporary) {
    TempDir dir;
    // Shared and not handed over, because the series is needed again below to work out the
    // expected bytes.
    std::shared_ptr<records::CLogData> log = SmallSeries(2500, 2, 8);
    const auto source = SourceOver(log);
    {
        ExportControl control;
        const ExportOutcome out =
            ExportSeries(CancelAt(source, control, 1), dir / "run.csv", {true, true}, control);
        EXPECT_TRUE(out.cancelled);
    }
    // Channel 0 was finished before the cancel and stays whole; channel 1 was not.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"run_A0.csv"});
    EXPECT_EQ(ReadAll(dir / "run_A0.csv"), records::SeriesChannelCsv(*log, 0, {true, true}));
    for (const std::string& name : Entries(dir.path())) {
        EXPECT_FALSE(records::IsTemporaryName(name)) << name;
    }

    // Cancelled before the start: the export reports it and adds nothing, so the one file from
    // above is still alone.
    ExportControl early;
    early.cancel.store(true);
    EXPECT_TRUE(ExportSeries(*source, dir / "other.csv", {true, false}, early).cancelled);
    EXPECT_EQ(Entries(dir.path()).size(), 1u);
}

}  // namespace
}  // namespace korvex::dialogs::viewer
