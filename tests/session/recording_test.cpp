// Recording: beginning the series at Start, one row per tick, the file at Stop and at a full
// series, and the mends: no root folder, no overwritten record file, no lost full series.
#include <cstdint>
#include <ctime>
#include <fstream>

#include "records/log_data.h"
#include "session_fixture.h"

namespace korvex::sessiontest {
namespace {

using session::ProcessingChecks;

constexpr ProcessingChecks kRecord{false, false, true};
// The default pause between two attempts to write a full series.
constexpr std::uint32_t kRetryMs = 2000;

std::int32_t firstInt32(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                     (static_cast<std::uint32_t>(b[3]) << 24));
}

// Bytes of a record file: 20 + per channel 20 + S + 8N + R(4 + 4N).
std::uintmax_t seriesSize(int rows, std::initializer_list<std::pair<int, int>> channels) {
    std::uintmax_t size = 20;
    for (auto [serialLength, points] : channels) {
        size += 20 + 1 + static_cast<std::uintmax_t>(serialLength) + 8u * points +
                static_cast<std::uintmax_t>(rows) * (4u + 4u * points);
    }
    return size;
}

TEST_F(SessionTest, TwoChannelsOneRowPerTickAndTheFileAtStop) {
    useAndDetect("4:noise=0:serial=14J00004,1:noise=0:serial=13L00020", false);
    start(100000, 1, true);
    EXPECT_EQ(session->Log().m_channelCount, 2);
    EXPECT_EQ(session->Log().m_kindCode[0], 4);
    EXPECT_EQ(session->Log().m_kindCode[1], 1);
    EXPECT_EQ(session->Log().m_headSerial[1], "13L00020");
    for (int t = 1; t <= 3; ++t) {
        tick(kRecord);
        EXPECT_EQ(session->Log().m_rowCount, t);
    }
    EXPECT_EQ(session->Log().Spectrum(1, 2)[5], static_cast<float>(measure(1).m_data[5]));
    tick({});  // 1051 unchecked during the run: nothing added
    EXPECT_EQ(session->Log().m_rowCount, 3);

    stop(true);
    ASSERT_EQ(session->WrittenLogFiles().size(), 1u);
    const fs::path file = session->WrittenLogFiles()[0];
    EXPECT_EQ(file, logPath() / "log00001.lvlog");
    // Channel 0 keeps 511 points; the current head (index 1, kind 1) was set to its range.
    EXPECT_EQ(fs::file_size(file), seriesSize(3, {{8, 511}, {8, 441}}));
    EXPECT_EQ(firstInt32(file), 3);
    EXPECT_EQ(session->NextLogNumber(), 2);
    EXPECT_EQ(session->Log().m_rowCount, 3);  // the series stays in memory
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(SessionTest, StopBeforeAnyTickWritesHeadersOnly) {
    useAndDetect("4:serial=14J00004", false);
    start(100000, 1, true);
    stop(true);
    ASSERT_EQ(session->WrittenLogFiles().size(), 1u);
    EXPECT_EQ(fs::file_size(session->WrittenLogFiles()[0]), 4137u);
}

TEST_F(SessionTest, FullSeriesIsWrittenAtTheTickThatFillsItAndANewOneBegins) {
    useAndDetect("4:noise=0:serial=14J00004", false);
    start(100000, 1, true);
    for (int t = 1; t < records::kLogRows; ++t) {
        tick(kRecord);
    }
    ASSERT_EQ(session->Log().m_rowCount, records::kLogRows - 1);
    EXPECT_TRUE(session->WrittenLogFiles().empty());

    // The 32000th tick: new calendar time, tick count and references for the new series.
    clock.now += 3600;
    clock.tick += 5000;
    doc->m_measure[0].m_white[0] = 1234.0;
    doc->m_measure[0].m_dark[0] = 56.0;
    tick(kRecord);
    ASSERT_EQ(session->WrittenLogFiles().size(), 1u);
    const fs::path full = session->WrittenLogFiles()[0];
    EXPECT_EQ(fs::file_size(full), 65540137u);
    EXPECT_EQ(firstInt32(full), 32000);
    EXPECT_EQ(session->Log().m_rowCount, 0);
    EXPECT_EQ(session->Log().m_startTime, clock.now);
    EXPECT_EQ(session->Log().m_baseTick, clock.tick);
    EXPECT_EQ(session->Log().m_whiteRef[0][0], 1234.0f);
    EXPECT_EQ(session->Log().m_darkRef[0][0], 56.0f);

    clock.tick += 100;
    tick(kRecord);
    EXPECT_EQ(session->Log().m_rowCount, 1);
    EXPECT_EQ(session->Log().ElapsedMs(0), 100);
    EXPECT_EQ(session->Log().Spectrum(0, 0)[100], static_cast<float>(measure(0).m_data[100]));
    stop(true);
    ASSERT_EQ(session->WrittenLogFiles().size(), 2u);
    EXPECT_EQ(session->WrittenLogFiles()[1].filename(), "log00002.lvlog");
    EXPECT_EQ(fs::file_size(session->WrittenLogFiles()[1]), seriesSize(1, {{8, 511}}));
}

TEST_F(SessionTest, EmptyRecordFolderMeansTheUsersDataFolderNotTheRoot) {
    const fs::path xdg = dir / "xdg";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    useAndDetect("4", false);
    session->SetRecordFolder({}, 1);
    EXPECT_EQ(session::DefaultRecordFolder(), xdg / "lumivane" / "records");
    start(100000, 1, true);
    tick(kRecord);
    stop(true);
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(session->WrittenLogFiles().size(), 1u);
    EXPECT_EQ(session->WrittenLogFiles()[0], xdg / "lumivane" / "records" / "log00001.lvlog");
    EXPECT_TRUE(fs::exists(session->WrittenLogFiles()[0]));
    EXPECT_FALSE(fs::exists("/log00001.lvlog"));
}

TEST_F(SessionTest, NumberingSkipsExistingRecordFiles) {
    useAndDetect("4", false);
    for (const char* name : {"log00001.lvlog", "log00002.lvlog"}) {
        std::ofstream(logPath() / name) << "keep";
    }
    start(100000, 1, true);
    tick(kRecord);
    stop(true);
    ASSERT_EQ(session->WrittenLogFiles().size(), 1u);
    EXPECT_EQ(session->WrittenLogFiles()[0].filename(), "log00003.lvlog");
    EXPECT_EQ(session->NextLogNumber(), 4);
    EXPECT_EQ(fs::file_size(logPath() / "log00001.lvlog"), 4u);
    EXPECT_EQ(fs::file_size(logPath() / "log00002.lvlog"), 4u);
}

class UnwritableFolder : public SessionTest {
protected:
    // A folder path that is a regular file: nothing can be created inside it, even by root.
    void block() {
        blocker = dir / "blocked";
        std::ofstream(blocker) << "x";
        session->SetRecordFolder(blocker, 1);
    }
    void unblock() {
        fs::remove(blocker);
        fs::create_directories(blocker);
    }
    void expectOneErrorNaming(const fs::path& where) {
        const auto errors = errorTexts();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(where.string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("log00001.lvlog"), std::string::npos) << errors[0];
    }
    fs::path blocker;
};

TEST_F(UnwritableFolder, FullSeriesIsKeptReportedAndRetried) {
    useAndDetect("4:noise=0:serial=14J00004", false);
    start(100000, 1, true);
    block();
    // Fill all but the last row directly; the tick then completes the series.
    for (int r = 1; r < records::kLogRows; ++r) {
        ASSERT_TRUE(session->MutableLog().AddSpectrum(0, measure(0).m_data, clock.tick));
    }
    const float marker = session->Log().Spectrum(0, 17)[3];

    const auto next = tick(kRecord);
    EXPECT_TRUE(next.has_value());  // the loop keeps running
    expectOneErrorNaming(blocker);
    EXPECT_EQ(session->Log().m_rowCount, records::kLogRows);  // not begun over
    EXPECT_TRUE(session->LogSavePending());

    tick(kRecord);  // within the retry interval: no new attempt, nothing lost
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(session->Log().m_rowCount, records::kLogRows);

    unblock();
    clock.tick += kRetryMs;
    tick(kRecord);
    EXPECT_TRUE(errorTexts().empty());
    ASSERT_EQ(session->WrittenLogFiles().size(), 1u);
    EXPECT_EQ(session->WrittenLogFiles()[0], blocker / "log00001.lvlog");
    EXPECT_EQ(fs::file_size(session->WrittenLogFiles()[0]), 65540137u);
    EXPECT_FALSE(session->LogSavePending());
    EXPECT_EQ(session->Log().m_rowCount, 1);  // this tick's spectrum is row 0 of the next

    records::CLogData back;
    back.Load(session->WrittenLogFiles()[0]);
    EXPECT_EQ(back.m_rowCount, records::kLogRows);
    EXPECT_EQ(back.Spectrum(0, 17)[3], marker);
}

// A clock whose tick count moves on by 1 ms at every reading, as a real one does while a
// 65 MB series is being written.
class SteppingClock final : public session::Clock {
public:
    std::uint32_t TickCountMs() override { return tick++; }
    std::int64_t CurrentTime() override { return 1700000000; }
    bool LocalTime(std::int64_t, std::tm& out) override {
        out = std::tm{};
        return true;
    }
    void Wait(int ms) override { tick += static_cast<std::uint32_t>(ms); }
    std::uint32_t tick = 1000;
};

TEST_F(UnwritableFolder, FirstRowAfterARetriedSaveHasNoNegativeElapsedTime) {
    use("4:noise=0:serial=14J00004", false);
    SteppingClock stepping;
    session = std::make_unique<session::MeasurementSession>(dev, stepping);
    doc = &session->MutableDocument();
    session->SetRecordFolder(logPath(), 1);
    session->Detect();
    start(100000, 1, true);
    block();
    for (int r = 1; r < records::kLogRows; ++r) {
        ASSERT_TRUE(session->MutableLog().AddSpectrum(0, measure(0).m_data, stepping.tick));
    }
    tick(kRecord);  // fills the series; its file cannot be written
    ASSERT_TRUE(session->LogSavePending());
    errorTexts();

    unblock();
    stepping.tick += kRetryMs;
    tick(kRecord);  // the retried save succeeds and this spectrum begins the next series
    ASSERT_FALSE(session->LogSavePending());
    ASSERT_EQ(session->Log().m_rowCount, 1);
    EXPECT_GE(session->Log().ElapsedMs(0), 0);
    EXPECT_LT(session->Log().ElapsedMs(0), 100);
}

TEST_F(UnwritableFolder, UnsavedSeriesIsNotBegunOverAtTheNextStart) {
    useAndDetect("4:noise=0", false);
    start(100000, 1, true);
    tick(kRecord);
    tick(kRecord);
    block();
    stop(true);
    expectOneErrorNaming(blocker);
    EXPECT_EQ(session->Log().m_rowCount, 2);

    start(100000, 1, true);  // still unwritable: the old rows stay and new ones follow
    EXPECT_EQ(errorTexts().size(), 2u);
    EXPECT_EQ(session->Log().m_rowCount, 2);
    tick(kRecord);
    EXPECT_EQ(session->Log().m_rowCount, 3);

    unblock();
    stop(true);
    EXPECT_TRUE(errorTexts().empty());
    ASSERT_EQ(session->WrittenLogFiles().size(), 1u);
    EXPECT_EQ(firstInt32(session->WrittenLogFiles()[0]), 3);
}

TEST_F(UnwritableFolder, LoadingOverAnUnsavedSeriesSaysSoAndDoesNotWriteTheLoadedOne) {
    useAndDetect("4:noise=0", false);
    start(100000, 1, true);
    tick(kRecord);
    block();
    stop(true);
    errorTexts();
    ASSERT_TRUE(session->LogSavePending());
    unblock();

    const fs::path other = dir / "other";
    fs::create_directories(other);
    records::CLogData saved;
    saved.Save(other / "log00007.lvlog");
    session->MutableLog().m_rowCount = 0;  // as the record viewer does when it opens
    EXPECT_TRUE(session->LoadLogFile(other / "log00007.lvlog"));
    const auto errors = errorTexts();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("log00007.lvlog"), std::string::npos) << errors[0];
    EXPECT_FALSE(session->LogSavePending());

    start(100000, 1, true);  // begins a new series; the loaded one is not written again
    EXPECT_TRUE(session->WrittenLogFiles().empty());
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(SessionTest, LoadLogFileReadsASeriesAndRefusesABadOne) {
    useAndDetect("4:noise=0", false);
    start(100000, 1, true);
    tick(kRecord);
    tick(kRecord);
    stop(true);
    session->MutableLog().m_rowCount = 0;
    EXPECT_TRUE(session->LoadLogFile(logPath() / "log00001.lvlog"));
    EXPECT_EQ(session->Log().m_rowCount, 2);

    std::ofstream(logPath() / "bad.lvlog") << "abc";
    EXPECT_FALSE(session->LoadLogFile(logPath() / "bad.lvlog"));
    EXPECT_FALSE(session->LoadLogFile(logPath() / "missing.lvlog"));
    EXPECT_EQ(errorTexts().size(), 2u);
    EXPECT_EQ(session->Log().m_rowCount, 2);
}

}  // namespace
}  // namespace korvex::sessiontest

namespace korvex::sessiontest {
namespace {

// A head behind I/O boards is acquired and recorded; the boards' channels are the empty,
// default ones, as the LED source's are.
TEST_F(SessionTest, HeadBehindIoBoardsIsAcquiredAndRecorded) {
    useAndDetect("9,12,4:noise=0", true);
    ASSERT_EQ(doc->m_deviceCount, 3);
    start(100000, 1, true);
    tick(kRecord);
    EXPECT_EQ(countWrites(2, 's'), 1);
    EXPECT_EQ(countWrites(0, 's') + countWrites(1, 's'), 0);  // no frame read from the boards
    stop(true);
    ASSERT_EQ(session->WrittenLogFiles().size(), 1u);
    records::CLogData back;
    back.Load(session->WrittenLogFiles()[0]);
    EXPECT_EQ(back.m_channelCount, 3);
    EXPECT_EQ(back.m_rowCount, 1);
    EXPECT_NE(back.Spectrum(2, 0)[100], 0.0f);
    EXPECT_EQ(back.Spectrum(0, 0)[100], 0.0f);
}

// A head that stops answering: its old spectrum is neither shown nor recorded as new, the user
// hears of it once, the others go on, and rows without it are left out and counted.
TEST_F(SessionTest, SilentHeadIsReportedOnceAndItsRowsAreLeftOut) {
    // The second head answers detection and one tick, then its replies never come.
    setenv("KORVEX_USB_TIMEOUT_MS", "50", 1);
    useAndDetect("4:noise=0,4:noise=0:stall_after=20", false);
    unsetenv("KORVEX_USB_TIMEOUT_MS");
    start(100000, 1, true);
    tick(kRecord);
    ASSERT_EQ(session->Log().m_rowCount, 1);
    const auto before = measure(1).m_data;
    EXPECT_TRUE(errorTexts().empty());
    tick(kRecord);
    tick(kRecord);
    const auto errors = errorTexts();
    ASSERT_EQ(errors.size(), 2u);  // the silent head, and the rows left out
    EXPECT_NE(errors[0].find("instrument 1"), std::string::npos) << errors[0];
    EXPECT_EQ(measure(1).m_data, before);
    EXPECT_EQ(session->Log().m_rowCount, 1);
    EXPECT_EQ(session->DroppedRows(), 2);
    stop(true);
    const auto atStop = errorTexts();
    ASSERT_EQ(atStop.size(), 1u);
    EXPECT_NE(atStop[0].find("2 row(s)"), std::string::npos) << atStop[0];
}

// Switched on during a run with no series begun, recording begins one for every instrument.
TEST_F(SessionTest, RecordBoxCheckedDuringARunBeginsTheSeries) {
    useAndDetect("29,4:noise=0", false);
    start(100000, 1, false);
    tick();
    session->SetRecording(true);
    EXPECT_EQ(session->Log().m_channelCount, 2);
    tick(kRecord);
    tick(kRecord);
    stop(true);
    ASSERT_EQ(session->WrittenLogFiles().size(), 1u);
    records::CLogData back;
    back.Load(session->WrittenLogFiles()[0]);
    EXPECT_EQ(back.m_rowCount, 2);
}

}  // namespace
}  // namespace korvex::sessiontest
