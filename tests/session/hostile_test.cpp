// Every step of the session against instruments whose replies are garbled at random (random
// lengths, beyond any buffer, and random bytes): whatever comes back, nothing may overrun a
// buffer or leave a value the next step cannot take. Run under the sanitizers, a fault here is a
// report, not a wrong number.
#include "session_fixture.h"

namespace korvex::sessiontest {
namespace {

struct HostileCase {
    const char* instruments;
    bool headsExpected;  // false when every reply is garbled: nothing is ever taken up
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << '"' << c.instruments << '"';
}

class Hostile : public SessionTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(Hostile, EveryStepSurvivesGarbledReplies) {
    setenv("KORVEX_USB_TIMEOUT_MS", "5", 1);
    use(GetParam().instruments, false);
    int headsFound = 0;
    int ticksAcquired = 0;
    for (int round = 0; round < 4; ++round) {
        session->Detect();
        headsFound += session->Bench().SpecFound() ? 1 : 0;
        session->InitialUpdate();
        session->Led().SetLedLevels(std::vector<std::uint8_t>(16, 50));
        session->Led().SetLedMask(0x00FF);
        session->Led().SetLedNames(std::vector<std::string>{"ab", "\x82\xA0\x82\xA2\x82\xA4"});
        session->Led().ReadLedNames();
        session->Led().ReadBoardTemperature();
        session->Led().ReadLedBlock();
        start(1000, 2, true);
        for (int t = 0; t < 5; ++t) {
            ticksAcquired += tick({t % 2 == 0, t % 3 == 0, true}) ? 1 : 0;
            session->Led().RequestLed(static_cast<session::LedRequest>(t % 5));
        }
        session->Acquisition().RegisterWhite();
        if (session->RegisterDark()) {
            for (int t = 0; t < 12; ++t) {
                tick({false, false, true});
                session->DarkCaptureTimer();
            }
        }
        for (int p = 0; p < static_cast<int>(session->Bench().HeadSelector().size()); ++p) {
            session->SelectHead(p);
            tick();
        }
        stop(true);
        session->Detect();  // release
        session->TakeErrors();
    }
    unsetenv("KORVEX_USB_TIMEOUT_MS");
    // The rounds must have reached the steps, or the test would prove nothing.
    if (GetParam().headsExpected) {
        EXPECT_GT(headsFound, 0);
        EXPECT_GT(ticksAcquired, 0);
    } else {
        EXPECT_EQ(headsFound, 0);
    }
    // Whatever the replies were, what the session kept is within its bounds.
    EXPECT_GE(doc->m_deviceCount, 0);
    EXPECT_LE(doc->m_deviceCount, 10);
    for (const auto& m : doc->m_measure) {
        EXPECT_GE(m.m_count, 0);
        EXPECT_LE(m.m_count, records::kMaxPoints);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Garbled, Hostile,
    ::testing::Values(
        HostileCase{"29:garble=0.3:seed=1,4:garble=0.3:seed=2", true},
        HostileCase{"13:garble=0.5:seed=3,1:garble=0.5:seed=4,33:garble=0.2:seed=5", true},
        HostileCase{"23:garble=0.4:seed=6,28:garble=0.4:seed=7:version=1.1,30:garble=0.4:seed=8",
                    true},
        HostileCase{"22:garble=1:seed=9,4:garble=1:seed=10", false}));

}  // namespace
}  // namespace korvex::sessiontest
