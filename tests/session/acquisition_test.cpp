// Start, stop and the acquisition tick: the order of the frame reads, the averaging count, the
// deferred LED requests, the temperature line and the timers asked for.
#include <algorithm>
#include <fstream>
#include <memory>
#include <ostream>

#include "records/log_recorder.h"
#include "session/snapshot.h"
#include "session_fixture.h"

namespace korvex::sessiontest {
namespace {

using session::TimerRequest;

TEST_F(SessionTest, StartSendsExposureAndStopMarksModified) {
    useAndDetect("29,4,4");
    const auto first = start(250, 3);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (TimerRequest{1, 10}));
    EXPECT_TRUE(session->Acquisition().Running());
    EXPECT_EQ(view::text::StartStopCaption(session->Acquisition().Running()), view::text::kStop);
    EXPECT_EQ(session->Acquisition().AverageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(measure(i).m_exposure, 250.0) << i;
    }
    double e = 0;
    GetDeviceExposure(1, &e);
    EXPECT_DOUBLE_EQ(e, 250.0);
    GetDeviceExposure(2, &e);
    EXPECT_DOUBLE_EQ(e, 250.0);
    const auto& c = session->EnabledControls();
    EXPECT_TRUE(c.registerDark);
    EXPECT_FALSE(c.saveCsv);
    EXPECT_FALSE(c.recordViewer);
    EXPECT_FALSE(session->Doc().DocumentModified());

    stop();
    EXPECT_FALSE(session->Acquisition().Running());
    EXPECT_EQ(view::text::StartStopCaption(session->Acquisition().Running()), view::text::kStart);
    EXPECT_TRUE(session->Doc().DocumentModified());
    EXPECT_FALSE(session->EnabledControls().registerDark);
    EXPECT_TRUE(session->EnabledControls().saveCsv);
    EXPECT_TRUE(session->EnabledControls().recordViewer);
    EXPECT_TRUE(session->Recorder().WrittenLogFiles().empty());  // 1051 unchecked: nothing written
}

TEST_F(SessionTest, TickReadsEveryIndexInOrderAveragingCountTimes) {
    useAndDetect("4:noise=0,29,1:noise=0");
    start(100000, 4);
    clearTrace();
    const auto next = tick();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, (TimerRequest{1, 100}));

    // Each head gets four frame reads ('s', 'S', then the data blocks), index 0 before 2; the
    // LED source between them is passed through too but the library sends it nothing.
    EXPECT_EQ(countWrites(0, 's'), 4);
    EXPECT_EQ(countWrites(0, 'S'), 4);
    EXPECT_EQ(countWrites(2, 's'), 4);
    EXPECT_EQ(countWrites(1, 's'), 0);
    const auto w = writes();
    std::size_t lastOf0 = 0, firstOf2 = w.size();
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i].index == 0) {
            lastOf0 = i;
        }
        if (w[i].index == 2 && firstOf2 == w.size()) {
            firstOf2 = i;
        }
    }
    EXPECT_LT(lastOf0, firstOf2);
    // A noise-free head gives a spectrum; the LED source's slot has no wavelengths and so none.
    double sum0 = 0, sum1 = 0;
    for (int k = 0; k < measure(0).m_count; ++k) {
        sum0 += measure(0).m_data[static_cast<std::size_t>(k)];
        sum1 += std::abs(measure(1).m_data[static_cast<std::size_t>(k)]);
    }
    EXPECT_GT(sum0, 0.0);
    EXPECT_EQ(sum1, 0.0);
    EXPECT_EQ(session->Acquisition().TimeStamp().size(), 29u) << session->Acquisition().TimeStamp();
}

// The saturation the window shows is the current head's, whichever head the tick read last:
// here a 288-pixel head flooded with light is read before a 256-pixel head that is nearly dark,
// whose frame leaves the slots past its pixels alone.
TEST_F(SessionTest, RawPeakIsTheCurrentHeadsOverItsOwnPixels) {
    useAndDetect("4:noise=0,1:noise=0", false);
    ASSERT_EQ(session->Bench().HeadSelector().size(), 2u);
    start(1'000'000);
    dev.SetDeviceExposure(1, 1000.0);
    tick();
    auto snapshot = std::make_unique<session::Snapshot>();
    const auto peakOf = [&](int position) {
        session->SelectHead(position);
        session->Fill(*snapshot);
        return snapshot->rawPeak;
    };
    EXPECT_EQ(peakOf(0), 4095);
    const int darkHead = peakOf(1);
    EXPECT_GT(darkHead, 0);
    EXPECT_LT(darkHead, 1000);
    EXPECT_EQ(peakOf(0), 4095);
}

TEST_F(SessionTest, AveragingCountOfZeroReadsNothingAndGivesZeros) {
    useAndDetect("4:noise=0");
    start(100000, 0);
    tick();
    EXPECT_EQ(countWrites(0, 's'), 0);
    for (float v : session->Acquisition().AvgCounts()) {
        ASSERT_EQ(v, 0.0f);
    }
}

TEST_F(SessionTest, StoppedTickOnlyRedraws) {
    useAndDetect("4");
    EXPECT_FALSE(tick().has_value());
    EXPECT_TRUE(writes().empty());
}

TEST_F(SessionTest, LedRequestsRunAtOnceWhenStopped) {
    useAndDetect("29,4");
    doc->m_ledLevel[0] = 42;
    session->Led().RequestLed(session::kLedWriteLevels);
    ASSERT_EQ(countWrites(0, 'd'), 1);
    EXPECT_EQ(writes().back().bytes[2], 42);
    EXPECT_EQ(session->Led().PendingLed(), session::kLedNone);
}

TEST_F(SessionTest, LedRequestsWhileRunningWaitForTheTickAndTheNewestWins) {
    useAndDetect("29,4");
    start();
    clearTrace();
    doc->m_ledLevel[0] = 42;
    session->Led().RequestLed(session::kLedWriteLevels);
    doc->m_ledSwitch = 0x0003;
    session->Led().SetLedSwitch(true);  // replaces the level write
    EXPECT_EQ(session->Led().PendingLed(), session::kLedWriteSwitches);
    EXPECT_TRUE(writes().empty());

    tick();
    EXPECT_EQ(session->Led().PendingLed(), session::kLedNone);
    EXPECT_EQ(countWrites(0, 'd'), 0);
    ASSERT_EQ(countWrites(0, 's'), 1);
    // Carried out after the frame reads of the tick.
    const auto w = writes();
    std::size_t ledAt = 0, lastFrame = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i].index == 0 && w[i].letter() == 's') {
            ledAt = i;
            EXPECT_EQ(w[i].bytes[2], 0x03);
            EXPECT_EQ(w[i].bytes[3], 0x00);
        }
        if (w[i].index == 1) {
            lastFrame = i;
        }
    }
    EXPECT_GT(ledAt, lastFrame);
    unsigned char mask[2] = {};
    GetDeviceLEDSW(0, mask);
    EXPECT_EQ(mask[0], 0x03);

    clearTrace();
    tick();
    EXPECT_EQ(countWrites(0, 's'), 0);  // executed once only
}

TEST_F(SessionTest, LedCheckBoxSendsTheDocumentMaskOrNothing) {
    useAndDetect("29,4");
    doc->m_ledSwitch = 0x0101;
    session->Led().SetLedSwitch(true);
    EXPECT_EQ(session->Led().LedSwitchState(), 0x0101);
    session->Led().SetLedSwitch(false);
    EXPECT_EQ(session->Led().LedSwitchState(), 0);
    unsigned char mask[2] = {0xFF, 0xFF};
    GetDeviceLEDSW(0, mask);
    EXPECT_EQ(mask[0], 0);
    EXPECT_EQ(mask[1], 0);
    EXPECT_FALSE(session->Led().LedChecked());
}

TEST_F(SessionTest, InitialUpdateSendsTheDocumentsLedState) {
    useAndDetect("29,4");
    doc->m_ledSwitch = 0x0006;
    doc->m_ledLevel[1] = 99;
    const bool sensitivity = initialUpdate(false);
    EXPECT_FALSE(sensitivity);
    EXPECT_TRUE(session->EnabledControls().registerDark);
    unsigned char mask[2] = {};
    GetDeviceLEDSW(0, mask);
    EXPECT_EQ(mask[0], 0x06);
    unsigned char levels[16] = {};
    GetDeviceLED(0, levels);
    EXPECT_EQ(levels[1], 99);
    EXPECT_EQ(session->Led().LedSwitchState(), 0x0006);
    EXPECT_EQ(view::text::ExposureAtInitialUpdate(measure(session->Bench().CurDevice()).m_exposure),
              "100000");
    EXPECT_TRUE(session->Initialised());
    // With 1048 checked: 1047 follows whether a head is found, and 1020 is disabled.
    EXPECT_TRUE(initialUpdate(true));
    EXPECT_FALSE(session->EnabledControls().registerDark);
}

// A source of a kind the form does not take up can still sit at the LED index (0 by default);
// its wider level and mask blocks must not run past the document's 16 levels and 2 mask bytes.
class WideLedSource : public SessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WideLedSource, RequestsStayWithinTheDocumentsFields) {
    useAndDetect(GetParam());
    ASSERT_FALSE(session->Led().LedFound());
    ASSERT_EQ(session->Led().LedDevice(), 0);
    ASSERT_EQ(doc->m_deviceKind[0], std::atoi(GetParam()));
    doc->m_ledLevel.fill(7);
    doc->m_ledName[0] = "first";
    for (auto code : {session::kLedWriteLevels, session::kLedReadLevels, session::kLedWriteSwitches,
                      session::kLedReadSwitches}) {
        session->Led().RequestLed(code);
    }
    initialUpdate(false);
    EXPECT_EQ(doc->m_ledName[0], "first");  // the field after the levels is intact
    EXPECT_GT(countWrites(0, 'd') + countWrites(0, 'D'), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WideLedSource, ::testing::Values("22,4", "23,4"));

struct TemperatureCase {
    const char* description;
    bool expectNumber;         // a "%4.1f" reading
    const char* expectedText;  // otherwise the exact text
};

void PrintTo(const TemperatureCase& c, std::ostream* os) {
    *os << '"' << c.description << '"';
}

class Temperature : public SessionTest, public ::testing::WithParamInterface<TemperatureCase> {};

TEST_P(Temperature, LineFollowsKindAndVersion) {
    useAndDetect(GetParam().description);
    start();
    tick();
    const std::string text(view::text::TemperatureText(session->Acquisition().HeadTemperature()));
    if (GetParam().expectNumber) {
        double value = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "%lf", &value), 1) << text;
        EXPECT_GT(value, -40.0);
        EXPECT_LT(value, 100.0);
        char again[16];
        std::snprintf(again, sizeof again, "%4.1f", value);
        EXPECT_EQ(text, again);
    } else {
        EXPECT_EQ(text, GetParam().expectedText);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Temperature,
                         ::testing::Values(TemperatureCase{"4", false, "---"},
                                           TemperatureCase{"28:version=1.1", true, ""},
                                           TemperatureCase{"30:version=1.1", true, ""},
                                           // Any other version keeps the previous text.
                                           TemperatureCase{"28:version=1.10", false, "-----"},
                                           TemperatureCase{"33:version=1.1", false, "---"}));

}  // namespace
}  // namespace korvex::sessiontest

namespace korvex::sessiontest {
namespace {

// A source that is gone takes no write and answers no read; neither passes for done, and what
// the document showed stays as it was.
TEST_F(SessionTest, LedCallsTheSourceDidNotAnswerAreReported) {
    useAndDetect("29:unplug_after=12", false);
    ASSERT_TRUE(session->Led().LedFound());
    EXPECT_TRUE(session->TakeErrors().empty());
    const auto before = doc->m_ledLevel;
    for (int i = 0; i < 12; ++i) {
        session->Led().RequestLed(session::kLedReadLevels);  // uses up the exchanges left
    }
    session->TakeErrors();
    session->Led().RequestLed(session::kLedWriteLevels);
    session->Led().RequestLed(session::kLedReadLevels);
    session->Led().RequestLed(session::kLedReadSwitches);
    const auto errors = session->TakeErrors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].code, session::ErrorCode::LedWrite);
    EXPECT_EQ(errors[1].code, session::ErrorCode::DeviceNotAnswering);
    EXPECT_EQ(errors[2].code, session::ErrorCode::DeviceNotAnswering);
    EXPECT_EQ(doc->m_ledLevel, before);
}

}  // namespace
}  // namespace korvex::sessiontest

namespace korvex::sessiontest {
namespace {

// An instrument that fails at once, tick after tick, is gone: the recording it belongs to ends
// with the series so far saved and the user told; the other head goes on being acquired.
TEST_F(SessionTest, UnpluggedHeadEndsTheRecordingWithTheSeriesSaved) {
    useAndDetect("4:noise=0,4:noise=0:unplug_after=19", false);
    start(100000, 1, true);
    tick({false, false, true});
    ASSERT_TRUE(session->TakeErrors().empty());
    for (int t = 0; t < 3; ++t) {
        tick({false, false, true});
    }
    EXPECT_FALSE(session->Acquisition().Checks().recording);
    const auto errors = session->TakeErrors();
    const auto gone = std::find_if(errors.begin(), errors.end(), [](const session::Error& e) {
        return e.code == session::ErrorCode::DeviceGone;
    });
    ASSERT_NE(gone, errors.end());
    EXPECT_EQ(gone->device, 1);
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 1u);
    EXPECT_EQ(gone->path, session->Recorder().WrittenLogFiles()[0].string());
    records::CLogData back;
    back.Load(session->Recorder().WrittenLogFiles()[0]);
    EXPECT_EQ(back.m_rowCount, 1);  // the one tick both heads were read

    // Acquisition goes on for the head that is still there.
    EXPECT_TRUE(tick().has_value());
    EXPECT_TRUE(session->Acquisition().Running());
}

}  // namespace
}  // namespace korvex::sessiontest

namespace korvex::sessiontest {
namespace {

// Spools a recorder left behind (its process gone, its lock free) become record files when the
// program starts in that folder, and the user hears which.
TEST_F(SessionTest, SpoolsLeftInTheRecordFolderAreRecoveredAndReported) {
    useAndDetect("4:noise=0", false);
    {
        records::CLogData log;
        log.BeginChannel(0, 1, measure(0), 1000, 4, "14J00004", 1700000000, 0);
        records::LogRecorder recorder;
        ASSERT_TRUE(recorder.Begin(log, logPath(), 5));
        const std::span<const double> row(measure(0).m_data.data(), measure(0).m_data.size());
        for (int r = 0; r < 3; ++r) {
            ASSERT_TRUE(recorder.AppendRow(100 * r, std::span(&row, 1)));
        }
        recorder.Wait();
    }  // ends like a killed recorder: no Complete, the spools stay
    EXPECT_FALSE(fs::exists(logPath() / "log00005.lvlog"));
    session->Recorder().RecoverRecordFolder();
    // A recovery is news, not a failure.
    EXPECT_TRUE(session->TakeErrors().empty());
    const auto notices = session->TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, session::NoticeCode::RecordRecovered);
    EXPECT_EQ(notices[0].path, (logPath() / "log00005.lvlog").string());
    EXPECT_EQ(notices[0].count, 3);
    records::CLogData back;
    back.Load(logPath() / "log00005.lvlog");
    EXPECT_EQ(back.m_rowCount, 3);
    session->Recorder().RecoverRecordFolder();  // nothing left: nothing said
    EXPECT_TRUE(session->TakeErrors().empty());
    EXPECT_TRUE(session->TakeNotices().empty());

    // A spool that cannot be read is a failure of its own kind, and no file is claimed.
    {
        std::ofstream bad(logPath() / records::SpoolName(9, -1), std::ios::binary);
        bad << "not a spool";
    }
    session->Recorder().RecoverRecordFolder();
    EXPECT_TRUE(session->TakeNotices().empty());
    const auto errors = session->TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, session::ErrorCode::RecordRecoveryFailed);
    EXPECT_EQ(errors[0].path, logPath().string());
    EXPECT_FALSE(errors[0].reason.empty());
}

}  // namespace
}  // namespace korvex::sessiontest

namespace korvex::sessiontest {
namespace {

// Opening the record viewer ends what the series in memory held, so that recording afterwards
// begins a new series; a series still being recorded is left alone.
TEST_F(SessionTest, EndingTheSeriesLeavesARunningRecordingAlone) {
    useAndDetect("4:noise=0", false);
    start(100000, 1, true);
    tick({false, false, true});
    session->Recorder().EndLogSeries();  // running: nothing ends
    EXPECT_EQ(session->Recorder().Log().m_channelCount, 1);
    EXPECT_EQ(session->Recorder().Log().m_rowCount, 1);
    stop(true);
    session->Recorder().EndLogSeries();
    EXPECT_EQ(session->Recorder().Log().m_channelCount, 0);
    EXPECT_EQ(session->Recorder().Log().m_rowCount, 0);
    // Checking the box while running begins a new series for every instrument.
    start(100000, 1, false);
    session->SetRecording(true);
    tick({false, false, true});
    stop(true);
    ASSERT_EQ(session->Recorder().WrittenLogFiles().size(), 2u);
    records::CLogData back;
    back.Load(session->Recorder().WrittenLogFiles()[1]);
    EXPECT_EQ(back.m_channelCount, 1);
    EXPECT_EQ(back.m_rowCount, 1);
}

}  // namespace
}  // namespace korvex::sessiontest
