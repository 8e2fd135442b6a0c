// The fault options: a device that goes away, one that stops answering, and real-time pacing.
#include "sim_fixture.h"

namespace korvex::simtest {
namespace {

using FaultTest = SimTest;

TEST_F(FaultTest, UnpluggedDeviceCountsZeroAtOnce) {
    // Detection is one exchange ('K'); two more are allowed.
    use("4:unplug_after=3,1", 2);
    double e = 0;
    EXPECT_EQ(GetDeviceExposure(0, &e), 4);
    char name[34];
    EXPECT_GT(GetDeviceName(0, name, sizeof name), 0);
    const double ms = millisecondsOf([&] {
        double gone = 0;
        EXPECT_EQ(GetDeviceExposure(0, &gone), 0);
        Frame288 f{};
        EXPECT_EQ(GetDeviceData(0, f.data()), 0);
        const unsigned char k[2] = {'K', 0};
        EXPECT_EQ(WriteData(0, k, 2), 0);
        EXPECT_EQ(ReadData(0, name, 4), 0);
    });
    EXPECT_LT(ms, 500.0);  // gone is gone: no read waits for its time-out
    CloseDevice(0);
    EXPECT_EQ(DetectDevice(0), 0);
    // The other device keeps its index and keeps working.
    EXPECT_EQ(GetDeviceExposure(1, &e), 4);
    char path[32];
    EXPECT_EQ(GetName(1, path, sizeof path), 11);
}

TEST_F(FaultTest, UnpluggedFromTheStartIsNeverDetected) {
    use("4:unplug_after=0,29", 0);
    EXPECT_EQ(DetectDevice(0), 0);
    EXPECT_EQ(DetectDevice(1), 1);
    EXPECT_EQ(GetDeviceKind(1), 29);
}

TEST_F(FaultTest, UnpluggedLedSourceGoesDark) {
    // Detection, then the level and switch writes: three exchanges.
    use("29:unplug_after=3,4:noise=0", 2);
    const Frame288 lamp = frame(1);
    unsigned char levels[16];
    std::fill(std::begin(levels), std::end(levels), 127);
    unsigned char all[2] = {0xFF, 0xFF};
    SetDeviceLED(0, levels);
    SetDeviceLEDSW(0, all);
    EXPECT_NE(frame(1), lamp);
    unsigned char back[16];
    EXPECT_EQ(GetDeviceLED(0, back), 0);
    EXPECT_EQ(frame(1), lamp);
}

TEST_F(FaultTest, StalledReadReturnsWithinItsTimeout) {
    use("4:stall_after=2", 1, "50");
    double e = 0;
    EXPECT_EQ(GetDeviceExposure(0, &e), 4);
    const double ms = millisecondsOf([&] { EXPECT_EQ(GetDeviceExposure(0, &e), 0); });
    EXPECT_GE(ms, 45.0);
    EXPECT_LT(ms, 1000.0);
    // Frames still go out; nothing comes back.
    const unsigned char k[2] = {'K', 0};
    EXPECT_EQ(WriteData(0, k, 2), 2);
    unsigned char reply[4];
    EXPECT_EQ(ReadData(0, reply, 4), 0);
}

TEST_F(FaultTest, UnknownCommandGetsNoReply) {
    use("4,29", 2, "30");
    for (int i = 0; i < 2; ++i) {
        const unsigned char q[2] = {'Q', 0};
        EXPECT_EQ(WriteData(i, q, 2), 2);
        unsigned char reply[64];
        EXPECT_EQ(ReadData(i, reply, 64), 0);
    }
    // The device is still there afterwards.
    EXPECT_EQ(GetDeviceKind(0), 4);
}

TEST_F(FaultTest, PacedHeadTakesItsExposureOnTheClock) {
    use("4:pace=real,4", 2);
    SetDeviceExposure(0, 40000);
    SetDeviceExposure(1, 1'000'000);
    int count = 0;
    const double paced = millisecondsOf([&] { frame(0, &count); });
    EXPECT_EQ(count, 64);
    EXPECT_GE(paced, 39.0);
    const double fast = millisecondsOf([&] { frame(1, &count); });
    EXPECT_EQ(count, 64);
    EXPECT_LT(fast, 500.0);
}

TEST_F(FaultTest, PacedFrameLongerThanTheTimeoutIsNotWaitedFor) {
    use("4:pace=real", 1, "20");
    SetDeviceExposure(0, 2'000'000);
    int count = -1;
    const double ms = millisecondsOf([&] { frame(0, &count); });
    EXPECT_EQ(count, 0);
    EXPECT_LT(ms, 1500.0);
}

}  // namespace
}  // namespace korvex::simtest
