// Recording: beginning the series at Start, one row per tick, the file at Stop and at a full
// series, and the mends: no root folder, no overwritten record file, no lost rows when the
// folder fails or the recorder ends without its file.
#include <cstdint>
#include <cstdlib>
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
    EXPECT_EQ(session->Recorder().Log().m_channelCount, 2);
    EXPECT_EQ(session->Recorder().Log().m_kindCode[0], 4);
    EXPECT_EQ(session->Recorder().Log().m_kindCode[1], 1);
    EXPECT_EQ(session->Recorder().Log().m_headSerial[1], "13L00020");
    for (int t = 1; t <= 3; ++t) {
        tick(kRecord);
        EXPECT_EQ(session->Recorder().Log().m_rowCount, t);
    }
    const float recorded = static_cast<float>(measure(1).m_data[5]);
    tick({});  // 1051 unchecked during the run: nothing added
    EXPECT_EQ(session->Recorder().Log().m_rowCount, 3);

    stop(true);
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 1u);
    const fs::path file = session->Recorder().WrittenLogFiles()[0];
    EXPECT_EQ(file, logPath() / "log00001.lvlog");
    // Channel 0 keeps 511 points; the current head (index 1, kind 1) was set to its range.
    EXPECT_EQ(fs::file_size(file), seriesSize(3, {{8, 511}, {8, 441}}));
    EXPECT_EQ(firstInt32(file), 3);
    EXPECT_EQ(session->Recorder().NextLogNumber(), 2);
    EXPECT_EQ(session->Recorder().Log().m_rowCount, 3);  // the series stays in memory
    EXPECT_TRUE(errorTexts().empty());
    records::CLogData back;
    back.Load(file);
    EXPECT_EQ(back.Spectrum(1, 2)[5], recorded);
    EXPECT_EQ(back.ElapsedMs(2), session->Recorder().Log().ElapsedMs(2));
    // Nothing is left beside the record file.
    for (const auto& entry : fs::directory_iterator(logPath())) {
        EXPECT_EQ(entry.path().filename().string().find(".spool"), std::string::npos)
            << entry.path();
    }
}

TEST_F(SessionTest, StopBeforeAnyTickWritesHeadersOnly) {
    useAndDetect("4:serial=14J00004", false);
    start(100000, 1, true);
    stop(true);
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 1u);
    EXPECT_EQ(fs::file_size(session->Recorder().WrittenLogFiles()[0]), 4137u);
}

TEST_F(SessionTest, FullSeriesIsWrittenAtTheTickThatFillsItAndANewOneBegins) {
    useAndDetect("4:noise=0:serial=14J00004", false);
    start(100000, 1, true);
    for (int t = 1; t < records::kLogRows; ++t) {
        tick(kRecord);
    }
    ASSERT_EQ(session->Recorder().Log().m_rowCount, records::kLogRows - 1);
    EXPECT_TRUE(session->Recorder().WrittenLogFiles().empty());

    // The 32000th tick: new calendar time, tick count and references for the new series.
    clock.now += 3600;
    clock.tick += 5000;
    doc->m_measure[0].m_white[0] = 1234.0;
    doc->m_measure[0].m_dark[0] = 56.0;
    tick(kRecord);
    session->Recorder().FlushRecording();  // the file is assembled off the tick
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 1u);
    const fs::path full = session->Recorder().WrittenLogFiles()[0];
    EXPECT_EQ(fs::file_size(full), 65540137u);
    EXPECT_EQ(firstInt32(full), 32000);
    EXPECT_EQ(session->Recorder().Log().m_rowCount, 0);
    EXPECT_EQ(session->Recorder().Log().m_startTime, clock.now);
    EXPECT_EQ(session->Recorder().Log().m_baseTick, clock.tick);
    EXPECT_EQ(session->Recorder().Log().m_whiteRef[0][0], 1234.0f);
    EXPECT_EQ(session->Recorder().Log().m_darkRef[0][0], 56.0f);

    clock.tick += 100;
    tick(kRecord);
    EXPECT_EQ(session->Recorder().Log().m_rowCount, 1);
    EXPECT_EQ(session->Recorder().Log().ElapsedMs(0), 100);
    const float recorded = static_cast<float>(measure(0).m_data[100]);
    stop(true);
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 2u);
    EXPECT_EQ(session->Recorder().WrittenLogFiles()[1].filename(), "log00002.lvlog");
    EXPECT_EQ(fs::file_size(session->Recorder().WrittenLogFiles()[1]), seriesSize(1, {{8, 511}}));
    records::CLogData back;
    back.Load(session->Recorder().WrittenLogFiles()[1]);
    EXPECT_EQ(back.Spectrum(0, 0)[100], recorded);
    EXPECT_EQ(back.ElapsedMs(0), 100);
    EXPECT_EQ(back.m_whiteRef[0][0], 1234.0f);
}

TEST_F(SessionTest, EmptyRecordFolderMeansTheUsersDataFolderNotTheRoot) {
    const fs::path xdg = dir / "xdg";
#if defined(_WIN32)
    const char* const kDataVariable = "LOCALAPPDATA";
#else
    const char* const kDataVariable = "XDG_DATA_HOME";
#endif
    const char* saved = std::getenv(kDataVariable);
    const std::string savedValue = saved != nullptr ? saved : "";
    setenv(kDataVariable, xdg.string().c_str(), 1);
    useAndDetect("4", false);
    session->Recorder().SetRecordFolder({}, 1);
    EXPECT_EQ(session::DefaultRecordFolder(), xdg / "lumivane" / "records");
    start(100000, 1, true);
    tick(kRecord);
    stop(true);
    if (saved != nullptr) {
        setenv(kDataVariable, savedValue.c_str(), 1);
    } else {
        unsetenv(kDataVariable);
    }
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 1u);
    EXPECT_EQ(session->Recorder().WrittenLogFiles()[0], xdg / "lumivane" / "records" / "log00001.lvlog");
    EXPECT_TRUE(fs::exists(session->Recorder().WrittenLogFiles()[0]));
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
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 1u);
    EXPECT_EQ(session->Recorder().WrittenLogFiles()[0].filename(), "log00003.lvlog");
    EXPECT_EQ(session->Recorder().NextLogNumber(), 4);
    EXPECT_EQ(fs::file_size(logPath() / "log00001.lvlog"), 4u);
    EXPECT_EQ(fs::file_size(logPath() / "log00002.lvlog"), 4u);
}

// A record folder that cannot take the spools, or goes away under a recording: reported at
// once with its path, recording stops, acquisition goes on.
TEST_F(SessionTest, FolderThatFailsStopsRecordingNotAcquisition) {
    struct Case {
        const char* name;
        bool blockedAtStart;  // else the folder is removed after two rows
    };
    for (const Case& c :
         {Case{"unwritable at start", true}, Case{"removed while recording", false}}) {
        SCOPED_TRACE(c.name);
#if defined(_WIN32)
        if (!c.blockedAtStart) {
            continue;  // Windows keeps a folder whose files are open: it cannot go away
        }
#endif
        useAndDetect("4:noise=0", false);
        const fs::path folder = dir / "records";
        fs::remove_all(folder);
        if (c.blockedAtStart) {
            std::ofstream(folder) << "x";  // a file where the folder should be: nothing inside
        } else {
            fs::create_directories(folder);
        }
        session->Recorder().SetRecordFolder(folder, 1);
        start(100000, 1, true);
        if (!c.blockedAtStart) {
            tick(kRecord);
            tick(kRecord);
            fs::remove_all(folder);
            session->Recorder().FlushRecording();  // the once-a-second sync, now
        }
        // The record box is unchecked with the failure (looked at before the next tick, which
        // here reads the box as the test sets it).
        EXPECT_FALSE(session->Acquisition().Checks().recording);
        EXPECT_TRUE(tick(kRecord).has_value());  // the loop keeps running
        const auto errors = errorTexts();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(folder.string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("recording stopped"), std::string::npos) << errors[0];
        tick(kRecord);
        stop(true);
        EXPECT_TRUE(errorTexts().empty());  // reported once
        EXPECT_TRUE(session->Recorder().WrittenLogFiles().empty());
        fs::remove_all(folder);
    }
}

// A recorder that ended without its file (the program killed, or its folder failed): the next
// start of recording in that folder makes the file from the spools, says which it is, and the
// new series takes the next number.
TEST_F(SessionTest, SpoolsOfAnEndedRecorderBecomeAFileAtTheNextStart) {
    useAndDetect("4:noise=0:serial=14J00004", false);
    start(100000, 1, true);
    tick(kRecord);
    tick(kRecord);
    session->Recorder().FlushRecording();
    const float recorded = static_cast<float>(measure(0).m_data[7]);
    useAndDetect("4:noise=0:serial=14J00004", false);  // the old session ends without Stop
    start(100000, 1, true);
    EXPECT_TRUE(errorTexts().empty());
    const auto notices = noticeTexts();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find((logPath() / "log00001.lvlog").string()), std::string::npos)
        << notices[0];
    EXPECT_NE(notices[0].find("2 row(s)"), std::string::npos) << notices[0];
    records::CLogData back;
    back.Load(logPath() / "log00001.lvlog");
    EXPECT_EQ(back.m_rowCount, 2);
    EXPECT_EQ(back.Spectrum(0, 1)[7], recorded);
    tick(kRecord);
    stop(true);
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 1u);
    EXPECT_EQ(session->Recorder().WrittenLogFiles()[0].filename(), "log00002.lvlog");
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
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 1u);
    records::CLogData back;
    back.Load(session->Recorder().WrittenLogFiles()[0]);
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
    ASSERT_EQ(session->Recorder().Log().m_rowCount, 1);
    const auto before = measure(1).m_data;
    EXPECT_TRUE(errorTexts().empty());
    tick(kRecord);
    tick(kRecord);
    const auto errors = errorTexts();
    ASSERT_EQ(errors.size(), 2u);  // the silent head, and the rows left out
    EXPECT_NE(errors[0].find("instrument 1"), std::string::npos) << errors[0];
    EXPECT_EQ(measure(1).m_data, before);
    EXPECT_EQ(session->Recorder().Log().m_rowCount, 1);
    EXPECT_EQ(session->Recorder().DroppedRows(), 2);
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
    EXPECT_EQ(session->Recorder().Log().m_channelCount, 2);
    tick(kRecord);
    tick(kRecord);
    stop(true);
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 1u);
    records::CLogData back;
    back.Load(session->Recorder().WrittenLogFiles()[0]);
    EXPECT_EQ(back.m_rowCount, 2);
}

// The box unchecked during a run ends the series there: its rows are its file at once, no
// spool stays behind, and Stop has nothing left to write. Checked again, it begins the next file.
TEST_F(SessionTest, RecordBoxUncheckedDuringARunWritesTheFileThen) {
    useAndDetect("29,4:noise=0:serial=14J00004", false);
    start(100000, 1, true);
    tick(kRecord);
    tick(kRecord);
    tick(kRecord);
    EXPECT_EQ(session->Recorder().FillingNumber(), 1);
    session->SetRecording(false);
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 1u);
    EXPECT_EQ(session->Recorder().WrittenLogFiles()[0], logPath() / "log00001.lvlog");
    EXPECT_EQ(firstInt32(logPath() / "log00001.lvlog"), 3);
    EXPECT_EQ(session->Recorder().FillingNumber(), -1);
    const auto leftBeside = [this] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(logPath())) {
            if (entry.path().extension() != ".lvlog") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    };
    EXPECT_TRUE(leftBeside().empty());

    tick({});
    session->SetRecording(true);
    EXPECT_EQ(session->Recorder().FillingNumber(), 2);
    tick(kRecord);
    tick(kRecord);
    session->SetRecording(false);
    session->Stop();
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 2u);
    EXPECT_EQ(firstInt32(logPath() / "log00002.lvlog"), 2);
    EXPECT_EQ(firstInt32(logPath() / "log00001.lvlog"), 3);
    EXPECT_TRUE(leftBeside().empty());
    EXPECT_TRUE(errorTexts().empty());
}

}  // namespace
}  // namespace korvex::sessiontest
