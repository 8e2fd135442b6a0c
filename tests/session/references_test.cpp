// White and dark registration, with and without dark subtraction, and the on-board dark
// capture of a head that keeps its own tables.
#include <cstring>
#include <memory>

#include "session/snapshot.h"

#include "session_fixture.h"

namespace korvex::sessiontest {
namespace {

using session::ProcessingChecks;
using session::TimerRequest;

class References : public SessionTest {
protected:
    // A noise-free head lit by an LED source whose LEDs are switched on or off between frames,
    // so the dark (LEDs off) and the white (LEDs on) differ where the LEDs shine.
    void SetUp() override {
        SessionTest::SetUp();
        useAndDetect("29,4:noise=0");
        doc->m_ledLevel.fill(127);
        session->Led().RequestLed(session::kLedWriteLevels);
        lights(false);
        start();
    }
    void lights(bool on) {
        doc->m_ledSwitch = on ? 0xFFFF : 0;
        session->Led().SetLedMask(
            doc->m_ledSwitch);  // deferred while running: executed by the tick
        if (session->Acquisition().Running()) {
            tick();
        }
    }
    const records::CMeasureData& head() const { return measure(1); }
    int points() const { return head().m_count; }
};

TEST_F(References, WithoutSubtractionNormalisesBetweenDarkAndWhite) {
    tick();
    const auto dark = head().m_data;
    session->RegisterDark();
    EXPECT_EQ(head().m_dark, dark);

    lights(true);
    tick();
    const auto white = head().m_data;
    session->Acquisition().RegisterWhite();
    EXPECT_EQ(head().m_white, white);

    tick();  // the same light again: normalised to 2048 wherever white and dark differ
    int differing = 0;
    for (int k = 0; k < points(); ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (white[i] != dark[i]) {
            ++differing;
            EXPECT_NEAR(head().m_normal[i], 2048.0, 1e-9) << k;
        } else {
            EXPECT_EQ(head().m_normal[i], 0.0) << k;
        }
    }
    EXPECT_GT(differing, 10);
}

TEST_F(References, WithSubtractionTheWhiteIsDarkSubtracted) {
    const ProcessingChecks subtract{true, false, false};
    tick();
    const auto dark = head().m_data;
    session->RegisterDark();

    lights(true);
    tick(subtract);
    const auto raw = head().m_data;
    tick({});  // the same light without subtraction, for comparison
    const auto unsubtracted = head().m_data;
    for (int k = 0; k < points(); ++k) {
        const auto i = static_cast<std::size_t>(k);
        EXPECT_NEAR(raw[i], unsubtracted[i] - dark[i], 1e-9) << k;
    }

    tick(subtract);
    session->Acquisition().RegisterWhite();
    EXPECT_EQ(head().m_white, raw);  // what was registered is the processed spectrum
    tick(subtract);
    for (int k = 0; k < points(); ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (head().m_white[i] != head().m_dark[i] && head().m_white[i] != 0.0) {
            EXPECT_NEAR(head().m_normal[i], 2048.0, 1e-9) << k;
        }
    }
}

TEST_F(References, SubtractDarkCheckBoxSwitchesTheDarkButton) {
    EXPECT_FALSE(session->SetSubtractDark(true));
    EXPECT_FALSE(session->EnabledControls().registerDark);
    EXPECT_TRUE(session->SetSubtractDark(false));  // 1047 must be unchecked too
    EXPECT_TRUE(session->EnabledControls().registerDark);
}

// What a client needs to warn that the references no longer fit: the exposure each was taken
// at, per head, until the document's references are replaced.
TEST_F(References, EachRegistrationKeepsItsExposureAndCounts) {
    auto snapshot = std::make_unique<session::Snapshot>();
    const auto fill = [&] {
        session->Fill(*snapshot);
        return snapshot.get();
    };
    EXPECT_EQ(fill()->whiteExposure, std::nullopt);
    EXPECT_EQ(fill()->darkExposure, std::nullopt);

    tick();
    session->RegisterDark();
    EXPECT_EQ(fill()->darkExposure, 100000);
    EXPECT_EQ(fill()->darkRegistrations, 1);
    EXPECT_EQ(fill()->whiteRegistrations, 0);

    stop();
    start(250000);
    tick();
    session->Acquisition().RegisterWhite();
    EXPECT_EQ(fill()->whiteExposure, 250000);
    EXPECT_EQ(fill()->darkExposure, 100000);
    EXPECT_EQ(fill()->exposure, 250000.0);
    EXPECT_EQ(fill()->whiteRegistrations, 1);

    // Registering again at the same exposure is news of its own.
    session->Acquisition().RegisterWhite();
    EXPECT_EQ(fill()->whiteRegistrations, 2);

    session->Acquisition().ForgetReferenceExposures();
    EXPECT_EQ(fill()->whiteExposure, std::nullopt);
    EXPECT_EQ(fill()->darkExposure, std::nullopt);
    EXPECT_EQ(fill()->whiteRegistrations, 2);
}

class OnboardDark : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        useAndDetect("33:noise=0");
    }

    // The 'z' frames of a write of the offsets: pixel number and offset of each.
    std::vector<std::pair<int, int>> writtenOffsets() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& t : writes()) {
            if (t.letter() == 'z') {
                EXPECT_EQ(t.bytes.size(), 64u);
                EXPECT_EQ(t.bytes[1], 6);
                out.emplace_back(t.bytes[2] | (t.bytes[3] << 8),
                                 static_cast<std::int16_t>(t.bytes[4] | (t.bytes[5] << 8)));
            }
        }
        return out;
    }
};

TEST_F(OnboardDark, FirstTickResetsNineTakeTheMinimumPollWritesAtEleven) {
    start();
    const auto timer = session->RegisterDark();
    ASSERT_TRUE(timer.has_value());
    EXPECT_EQ(*timer, (TimerRequest{3, 100}));
    EXPECT_FALSE(session->EnabledControls().registerDark);
    for (auto v : session->Acquisition().DarkOffset()) {
        ASSERT_EQ(v, 32767);
    }
    // A second press while capturing does nothing.
    EXPECT_FALSE(session->RegisterDark().has_value());

    clearTrace();
    tick();
    // The reset: zero offsets and unit factors written, each followed by a 100 ms wait.
    const auto reset = writtenOffsets();
    ASSERT_EQ(reset.size(), 288u);
    for (int p = 0; p < 288; ++p) {
        EXPECT_EQ(reset[static_cast<std::size_t>(p)], std::make_pair(p, 0));
    }
    EXPECT_EQ(countWrites(0, 'y'), 288);
    EXPECT_EQ(clock.waits, 2);
    EXPECT_EQ(clock.waitedMs, 200);
    EXPECT_EQ(session->Acquisition().DarkCapture().ticks(), 2);
    for (auto v : session->Acquisition().DarkOffset()) {
        ASSERT_EQ(v, 32767);
    }

    for (int t = 2; t <= 9; ++t) {
        tick();
        ASSERT_EQ(*session->DarkCaptureTimer(), (TimerRequest{3, 100})) << t;
    }
    EXPECT_EQ(session->Acquisition().DarkCapture().ticks(), 10);
    tick();  // the ninth minimum
    EXPECT_EQ(session->Acquisition().DarkCapture().ticks(), 11);
    // Noise-free frames: the minimum is the frame itself.
    for (int p = 0; p < 288; ++p) {
        ASSERT_EQ(session->Acquisition().DarkOffset()[static_cast<std::size_t>(p)],
                  session->Acquisition().RawCounts()[static_cast<std::size_t>(p)]);
    }
    EXPECT_EQ(writtenOffsets().size(), 288u);  // only the reset so far

    clearTrace();
    clock.waits = 0;
    EXPECT_FALSE(session->DarkCaptureTimer().has_value());
    EXPECT_TRUE(session->EnabledControls().registerDark);
    EXPECT_FALSE(session->Acquisition().DarkCapture().active());
    EXPECT_EQ(clock.waits, 2);
    const auto written = writtenOffsets();
    ASSERT_EQ(written.size(), 288u);
    for (int p = 0; p < 288; ++p) {
        EXPECT_EQ(written[static_cast<std::size_t>(p)].second,
                  session->Acquisition().DarkOffset()[static_cast<std::size_t>(p)]);
    }
    // The head now subtracts its offsets: a dark-level frame comes back near zero.
    tick();
    float largest = 0;
    for (float v : session->Acquisition().AvgCounts()) {
        largest = std::max(largest, std::abs(v));
    }
    EXPECT_LT(largest, 1.0f);
}

TEST_F(OnboardDark, CaptureStartedWhileStoppedNeedsTenRunningTicks) {
    ASSERT_TRUE(session->RegisterDark().has_value());
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(tick().has_value());  // stopped: no tick acquires
        EXPECT_EQ(*session->DarkCaptureTimer(), (TimerRequest{3, 100}));
    }
    EXPECT_EQ(session->Acquisition().DarkCapture().ticks(), 0);
    start();
    for (int i = 0; i < 9; ++i) {
        tick();
        ASSERT_TRUE(session->DarkCaptureTimer().has_value()) << i;
    }
    tick();
    EXPECT_FALSE(session->DarkCaptureTimer().has_value());
    EXPECT_FALSE(session->Acquisition().DarkCapture().active());
}

TEST_F(OnboardDark, PollWithoutAHeadLeavesTheCapturePending) {
    ASSERT_TRUE(session->RegisterDark().has_value());
    session->Detect();  // release
    EXPECT_FALSE(session->DarkCaptureTimer().has_value());
    EXPECT_TRUE(session->Acquisition().DarkCapture().active());
}

}  // namespace
}  // namespace korvex::sessiontest
