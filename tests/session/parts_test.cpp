// Each part of the session on its own, over instruments that answer from code: what it owns,
// what it asks the devices, and nothing of the others' work.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_device.h"
#include "session/acquisition_loop.h"
#include "session/clock.h"
#include "session/error_log.h"
#include "session/instrument_bench.h"
#include "session/led_source_control.h"
#include "session/series_recorder.h"
#include "session/session_document.h"

namespace korvex::sessiontest {
namespace {

using session::AcquisitionLoop;
using session::ErrorCode;
using session::InstrumentBench;
using session::LedSourceControl;
using session::SessionDocument;

// Builds the session parts over fake devices and a hand-driven clock. The member order matters,
// because members are constructed in declaration order and each part is built from those above it:
// the document needs the error log, the bench needs the devices and the document, and the LED
// control needs the acquisition loop. Moving one above something it uses would hand it an
// unconstructed object.
struct Parts {
    // The position in kinds is the slot number, and 0 leaves that slot closed. The kinds must be
    // set before the first Probe, which asks the fake devices what is there.
    explicit Parts(std::array<int, 10> kinds) {
        dev.kinds = kinds;
        for (int i = 0; i < 10; ++i) {
            bench.Probe(i);
        }
    }
    // Matches the whole call text, so "setled 0" does not count "setledsw 0".
    int count(const std::string& call) const {
        const auto calls = dev.calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    FakeDevices dev;
    session::ManualClock clock;
    session::ErrorLog errors;
    SessionDocument document{errors};
    InstrumentBench bench{dev, document.MutableDocument(), errors};
    AcquisitionLoop acquisition{dev, clock, document.MutableDocument(), bench, errors};
    LedSourceControl led{dev, document.MutableDocument(), bench, acquisition, errors};
};

TEST(SessionParts, BenchPicksEachSlotsCapabilitiesAtDetectionAndClosesEveryOpenedSlot) {
    Parts p({29, 9, 4, 33, 13, 0, 0, 0, 0, 0});
    struct Case {
        int device;
        bool open, head, ledSource, ledNames, onboardTables;
    };
    // Slot 5 stands for the empty slots. Kind 9 opens yet has none of the four capabilities, and
    // kinds 29 and 13 are both LED sources but only 29 has LED names.
    for (const Case& c :
         {Case{0, true, false, true, true, false}, Case{1, true, false, false, false, false},
          Case{2, true, true, false, false, false}, Case{3, true, true, false, false, true},
          Case{4, true, false, true, false, false}, Case{5, false, false, false, false, false}}) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(p.bench.DeviceOpen(c.device), c.open);
        const auto& caps = p.bench.Caps(c.device);
        EXPECT_EQ(caps.head, c.head);
        EXPECT_EQ(caps.ledSource, c.ledSource);
        EXPECT_EQ(caps.ledNames, c.ledNames);
        EXPECT_EQ(caps.onboardTables, c.onboardTables);
        EXPECT_EQ(p.bench.AcquiresFrames(c.device), c.head);
    }
    p.bench.Release();
    // Slots 0 to 4 were opened and get exactly one close each; 5 to 9 never opened, so a close
    // there would be an error.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(p.count("close " + std::to_string(i)), i < 5 ? 1 : 0) << i;
    }
    EXPECT_FALSE(p.bench.DeviceOpen(2));
    EXPECT_EQ(p.bench.DescriptionLine().state, session::Description::State::Released);
}

TEST(SessionParts, BenchListsHeadsAndSelectsOnlyListedOnes) {
    Parts p({4, 29, 4, 0, 0, 0, 0, 0, 0, 0});
    p.bench.BeginDetection();
    // Slot 1 is passed over because it holds the LED source, so selector positions 0 and 1 stand
    // for devices 0 and 2.
    p.bench.TakeUpHead(0, std::nullopt);
    p.bench.TakeUpHead(2, std::nullopt);
    ASSERT_EQ(p.bench.HeadSelector().size(), 2u);
    EXPECT_EQ(p.bench.CurDevice(), 2) << "the last head found is current";
    p.bench.SelectHead(0);
    EXPECT_EQ(p.bench.CurDevice(), 0);
    EXPECT_EQ(p.bench.HeadSelection(), 0);
    // Here 2 is a valid device number but not a valid position, as the two entries end at position
    // 1. Were the argument taken as a device, the current one would change to 2.
    p.bench.SelectHead(2);
    EXPECT_EQ(p.bench.CurDevice(), 0) << "position 2 is not in the selector";
    const std::array<float, session::kPixelSlots> wavelengths{};
    const auto& w = p.bench.RegisterCalibration(1, "SERIAL", {}, wavelengths, 29);
    EXPECT_EQ(w.result, session::CalibrationWrite::Result::NoHead) << "slot 1 holds the LED source";
    // The refusal comes before any write reaches the device.
    EXPECT_EQ(p.count("seteeprom 1"), 0);
}

TEST(SessionParts, AcquisitionReadsHeadsOnlyAndTakesTheRangeOfTheCurrentHead) {
    Parts p({4, 9, 1, 0, 0, 0, 0, 0, 0, 0});
    p.bench.BeginDetection();
    for (int i : {0, 1, 2}) {
        p.bench.CountInUse(i);
    }
    // Only slot 2 is taken up, so the range must come from its kind 1 and not from the kind 4 head
    // in slot 0.
    p.bench.TakeUpHead(2, std::nullopt);
    p.acquisition.TakeUpHead(2);
    EXPECT_EQ(p.acquisition.Range().min, 340);
    EXPECT_EQ(p.acquisition.Range().max, 780) << "the 256-pixel head of kind 1";
    // Both ends of the range count: 780 - 340 + 1 = 441 points.
    EXPECT_EQ(p.document.Document().m_measure[2].m_count, 441);

    p.acquisition.Start(5000, 1);
    EXPECT_EQ(p.count("setexposure 1"), 1) << "every slot in use gets the exposure";
    EXPECT_EQ(p.acquisition.AcquireAll(nullptr), session::TickOutcome::Acquired);
    EXPECT_EQ(p.count("frame 0"), 1);
    EXPECT_EQ(p.count("frame 1"), 0) << "an I/O board has no frame";
    EXPECT_EQ(p.count("frame 2"), 1);
    // Slot 1 counts as read although no frame was asked of it, so a board without frames is not
    // taken for a head that failed.
    for (int i : {0, 1, 2}) {
        EXPECT_TRUE(p.acquisition.ReadThisTick(i)) << i;
    }
    EXPECT_TRUE(p.errors.Empty());
}

TEST(SessionParts, DarkBoxTakesTheSensitivityCheckWithIt) {
    Parts p({4, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The order is dark subtraction, sensitivity, recording: the first two start checked.
    p.acquisition.SetChecks({true, true, false});
    EXPECT_FALSE(p.acquisition.SetSubtractDark(true).uncheckSensitivity);
    EXPECT_TRUE(p.acquisition.Checks().sensitivity);
    // Only unchecking clears the sensitivity check. The returned effect tells the caller to
    // uncheck that box and to enable dark registration again.
    const auto effect = p.acquisition.SetSubtractDark(false);
    EXPECT_TRUE(effect.uncheckSensitivity);
    EXPECT_TRUE(effect.registerDarkEnabled);
    EXPECT_FALSE(p.acquisition.Checks().sensitivity);
}

TEST(SessionParts, LedRequestsWaitForTheTickWhileRunningAndTheNewestWins) {
    Parts p({29, 4, 0, 0, 0, 0, 0, 0, 0, 0});
    p.bench.BeginDetection();
    p.bench.CountInUse(0);
    p.bench.CountInUse(1);
    p.led.TakeUp(0);
    EXPECT_EQ(p.count("getledname 0"), 1) << "kind 29 stores its LED names";
    p.led.SetLedMask(0x0003);
    // This first write is the baseline for the count of 2 further down.
    EXPECT_EQ(p.count("setledsw 0"), 1) << "stopped: sent at once";

    p.acquisition.Start(1000, 1);
    // Both requests arrive during the run and only one can be pending, so the switch request
    // displaces the levels before anything is sent.
    p.led.SetLedLevels(std::vector<std::uint8_t>{1, 2, 3});
    p.led.SetLedSwitch(false);
    EXPECT_EQ(p.led.PendingLed(), session::kLedWriteSwitches);
    EXPECT_EQ(p.count("setled 0"), 0);
    p.led.RunPending();
    // The second call shows that the first one cleared the request; otherwise the count would
    // reach 3.
    p.led.RunPending();
    EXPECT_EQ(p.count("setledsw 0"), 2) << "the pending switch write, once";
    EXPECT_EQ(p.count("setled 0"), 0) << "replaced by the newer request";
    EXPECT_EQ(p.document.Document().m_ledLevel[2], 3) << "the levels are the document's still";
    EXPECT_FALSE(p.led.SelectLedSource(1)) << "a head is no LED source";
}

TEST(SessionParts, DocumentNewKeepsTheBenchAndAFailedOpenChangesNothing) {
    session::ErrorLog errors;
    SessionDocument document(errors);
    // The same reference is read after NewDocument, so the test relies on the document being reset
    // in place.
    auto& doc = document.MutableDocument();
    doc.m_deviceKind[3] = 4;
    doc.m_deviceCount = 4;
    doc.m_ledSwitch = 7;
    document.SetDocumentModified(true);
    document.NewDocument();
    EXPECT_EQ(doc.m_deviceKind[3], 4);
    EXPECT_EQ(doc.m_deviceCount, 4);
    EXPECT_EQ(doc.m_ledSwitch, 0);
    EXPECT_FALSE(document.DocumentModified());

    // A nonzero value makes a reset or partial load by the failing calls visible.
    doc.m_ledSwitch = 9;
    const auto missing = std::filesystem::temp_directory_path() / "no_such_document.lvtdata";
    EXPECT_FALSE(document.OpenDocument(missing));
    EXPECT_FALSE(document.ApplySettings(missing));
    EXPECT_EQ(doc.m_ledSwitch, 9);
    // One entry for each of the two failed calls, in call order.
    const auto reported = errors.Take();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].code, ErrorCode::DocumentLoad);
    EXPECT_EQ(reported[0].path, missing.string());
}

TEST(SessionParts, RecorderRefusesToEndASeriesWhileRunning) {
    Parts p({4, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Declared after the parts it uses, so it is destroyed before them.
    session::SeriesRecorder recorder(p.clock, p.document.Document(), p.bench, p.acquisition,
                                     p.errors);
    recorder.SetRecordFolder(std::filesystem::temp_directory_path(), -5);
    EXPECT_EQ(recorder.NextLogNumber(), 0) << "a negative first number counts as 0";
    // The log is filled by hand, so no tick is needed to have rows that could be lost.
    recorder.MutableLog().m_channelCount = 1;
    recorder.MutableLog().m_rowCount = 12;
    p.bench.BeginDetection();
    p.bench.CountInUse(0);
    p.acquisition.Start(1000, 1);
    // Ending is ignored during the run and the 12 rows stay; the same call after Stop empties the
    // log.
    recorder.EndLogSeries();
    EXPECT_EQ(recorder.Log().m_rowCount, 12);
    p.acquisition.Stop();
    recorder.EndLogSeries();
    EXPECT_EQ(recorder.Log().m_rowCount, 0);
    EXPECT_EQ(recorder.Log().m_channelCount, 0);
}

}  // namespace
}  // namespace korvex::sessiontest
