// The LED, I/O, load-cell, motor and data families against their virtual devices.
#include <cmath>
#include <cstring>
#include <ostream>

#include "sim_fixture.h"

namespace korvex::simtest {
namespace {

using FamilyTest = SimTest;

// The mask has one bit for each level: 16 levels take 2 bytes, 32 take 4 and 96 take 12. The kind
// is text because it is passed on as the description.
struct LedKind {
    const char* kind;
    int levels;
    int maskBytes;
};

void PrintTo(const LedKind& k, std::ostream* os) {
    *os << "kind " << k.kind;
}

class LedFamilyTest : public SimTest, public ::testing::WithParamInterface<LedKind> {};

TEST_P(LedFamilyTest, LevelsAndSwitchesAreKept) {
    const LedKind k = GetParam();
    use(k.kind, 1);
    // Sized for the largest kind and used for all of them. The values 1 to 96 are distinct and
    // never zero, so a shifted, swapped or missing byte shows in the comparison.
    unsigned char levels[96];
    for (int i = 0; i < 96; ++i) {
        levels[i] = static_cast<unsigned char>(i + 1);
    }
    EXPECT_EQ(SetDeviceLED(0, levels), k.levels == 96 ? 6 : 2);
    unsigned char back[96] = {};
    EXPECT_EQ(GetDeviceLED(0, back), k.levels);
    // Compares as many bytes as the kind has levels; for the smaller kinds the rest of the array
    // was sent but is not expected back.
    EXPECT_EQ(std::memcmp(back, levels, static_cast<std::size_t>(k.levels)), 0);

    // The first two bytes have bits set at both ends, 0x05 low and 0x80 high, so a reversed bit or
    // byte order would not pass even for the kinds with a two-byte mask.
    unsigned char mask[12] = {0x05, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(SetDeviceLEDSW(0, mask), 2);
    unsigned char maskBack[12] = {};
    EXPECT_EQ(GetDeviceLEDSW(0, maskBack), k.maskBytes);
    EXPECT_EQ(std::memcmp(maskBack, mask, static_cast<std::size_t>(k.maskBytes)), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LedFamilyTest,
                         ::testing::Values(LedKind{"13", 16, 2}, LedKind{"29", 16, 2},
                                           LedKind{"22", 32, 4}, LedKind{"23", 96, 12}));

TEST_F(FamilyTest, LedNamesOfKind29) {
    use("29", 1);
    char names[48] = {};
    EXPECT_EQ(GetDeviceLEDName(0, names), 48);
    EXPECT_STREQ(names, "365nm");
    // The 48 bytes are slots of six characters, so offset 30 is the sixth name.
    EXPECT_STREQ(names + 30, "White");
    char mine[48] = {};
    // Three characters and three zeros fill the first slot, and the second name starts at byte 6.
    // Nine bytes are copied; the others stay zero from the initialiser.
    std::memcpy(mine, "UV1\0\0\0IR2", 9);
    EXPECT_EQ(SetDeviceLEDName(0, mine), 2);
    char back[48] = {};
    EXPECT_EQ(GetDeviceLEDName(0, back), 48);
    // The names contain zeros between them, so the whole block is compared instead of a string.
    EXPECT_EQ(std::memcmp(back, mine, 48), 0);
}

TEST_F(FamilyTest, VoltageAndCurrentOfKind23FollowTheLitLeds) {
    use("23", 1);
    unsigned short v = 0;
    unsigned short idle = 0;
    // Read before any switch is set, as the baseline for the current with all LEDs on.
    EXPECT_EQ(GetDeviceLEDVC(0, &v, &idle), 4);
    EXPECT_GT(v, 11000);
    EXPECT_LT(v, 13000);
    unsigned char mask[12];
    std::memset(mask, 0xFF, sizeof mask);
    // No level has been set in this test: the levels the device starts with must be enough to
    // raise the current.
    SetDeviceLEDSW(0, mask);
    unsigned short loaded = 0;
    EXPECT_EQ(GetDeviceLEDVC(0, &v, &loaded), 4);
    EXPECT_GT(loaded, idle + 100);
}

TEST_F(FamilyTest, ByteChannelsOfTheIoBoardAndLedSources) {
    use("9,29", 2);
    for (int i = 0; i < 2; ++i) {
        // Both writes come before the reads, and to the same channel number. Reading 0x5A and then
        // 200 shows that the two sets of channels are stored apart. Channel 4, never written, must
        // still be 0.
        EXPECT_EQ(SetDeviceIO(i, 3, 0x5A), 2);
        EXPECT_EQ(SetDevicePWM(i, 3, 200), 2);
        int value = -1;
        EXPECT_EQ(GetDeviceIO(i, 3, &value), 4);
        EXPECT_EQ(value, 0x5A);
        EXPECT_EQ(GetDevicePWM(i, 3, &value), 4);
        EXPECT_EQ(value, 200);
        EXPECT_EQ(GetDeviceIO(i, 4, &value), 4);
        EXPECT_EQ(value, 0);
    }
    int offset = 0;
    // A negative value shows that the sign survives the way to the device and back.
    EXPECT_EQ(SetDeviceOffset(0, -1234), 2);
    EXPECT_EQ(GetDeviceOffset(0, &offset), 4);
    EXPECT_EQ(offset, -1234);
    unsigned short data[288];
    EXPECT_EQ(GetDeviceData(0, data), 12);
}

TEST_F(FamilyTest, LoadCellTareCalibrationSettingsAndHold) {
    use("12:noise=0,24", 2);
    unsigned short frame[288];
    EXPECT_EQ(GetDeviceData(0, frame), 4);
    std::int32_t value = 0;
    EXPECT_EQ(GetDeviceLoadData(0, &value), 4);
    EXPECT_GT(value, 240000);  // a resting load near 250 g, in milligrams
    EXPECT_EQ(SetDeviceLoadTare(0), 2);
    EXPECT_EQ(GetDeviceLoadData(0, &value), 4);
    // The resting load of more than 240000 must come down to nearly zero once it is taken as the
    // tare; a remainder below 500 is accepted.
    EXPECT_LT(std::abs(value), 500);

    EXPECT_EQ(SetDeviceLoad(0, 1, -2), 2);
    std::int32_t setting = 0;
    EXPECT_EQ(GetDeviceLoad(0, 1, &setting), 4);
    EXPECT_EQ(setting, -2);

    EXPECT_EQ(SetDeviceLoadCalib(0, 0), 2);
    EXPECT_EQ(GetDeviceLoadData(0, &value), 4);
    // Calibrating at 0 must give exactly zero, where the tare above is allowed a remainder.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(SetDeviceLoadCalib(0, 1000), 2);
    // After this the reading is held, so two reads in a row must agree whatever the value is.
    EXPECT_EQ(SetDeviceLoadFix(0), 2);
    std::int32_t held = 0;
    GetDeviceLoadData(0, &held);
    GetDeviceLoadData(0, &value);
    EXPECT_EQ(value, held);

    unsigned char block[64];
    // The same function name serves the second device with a byte buffer and fills 64 bytes, where
    // the first device gives a single number in 4.
    EXPECT_EQ(GetDeviceLoadData(1, block), 64);
}

TEST_F(FamilyTest, MotorControllerMovesAndReports) {
    // The 0 leaves detection out: the controller is reached through GetMotor(), which has to come
    // before the moves.
    use("15", 0);
    ASSERT_EQ(GetMotor(), 1);
    EXPECT_EQ(GetOpSwitch(1), 1);  // at the origin
    EXPECT_EQ(DoMove(1, 200, 50), 1);
    EXPECT_EQ(DoMove(1, -217, 50), 1);
    // Moves are relative and the position is signed: 200 and then -217 end at -17. That is off the
    // origin, so the switch reads 0 until DoOriginal() brings the position back to 0.
    EXPECT_EQ(GetStatus(1), -17);
    EXPECT_EQ(GetOpSwitch(1), 0);
    EXPECT_EQ(DoOriginal(1, 0, 10), 1);
    EXPECT_EQ(GetStatus(1), 0);
    EXPECT_EQ(GetOpSwitch(1), 1);
    EXPECT_EQ(SetStartSpeed(300), 1);
    EXPECT_EQ(SetExcitation(1, 2), 1);
    EXPECT_EQ(SetBuzzer(1), 1);
    EXPECT_EQ(StopSoft(), 1);
    EXPECT_EQ(StopNow(), 1);
    EXPECT_EQ(CloseMotor(), 1);
}

TEST_F(FamilyTest, DataDevices) {
    // The indices follow this list: 0 is kind 17, 1 is kind 18, 2 is kind 20, 3 is kind 25 and 4
    // is kind 26.
    use("17:noise=0,18,20:noise=0,25,26", 5);
    EXPECT_EQ(SetBLDC_PWM(0, 300), 2);
    int value = 0;
    EXPECT_EQ(GetBLDC_PWM(0, &value), 4);
    EXPECT_EQ(value, 300);
    EXPECT_EQ(GetBLDC_RND(0, &value), 4);
    // Twelve times the setting of 300; exact because noise is off for this device.
    EXPECT_EQ(value, 3600);
    EXPECT_EQ(SetBLDC_PWM(0, -300), 2);
    EXPECT_EQ(GetBLDC_PWM(0, &value), 4);
    EXPECT_EQ(value, -300);

    EXPECT_EQ(SetRS(1, "hello"), 2);
    char text[65] = {};
    // The result counts the five characters and not the zero that ends the text.
    EXPECT_EQ(GetRS(1, text), 5);
    EXPECT_STREQ(text, "hello");

    float g[32] = {};
    // The count is not the size of the float array. It is two for each value: 64 for 32 values
    // here, and 6 for the three of GetSData() below.
    EXPECT_EQ(GetGData(2, g), 64);
    EXPECT_NEAR(g[2], 1.0f, 0.01f);  // at rest: one g on the vertical axis
    EXPECT_NEAR(g[3], 26.0f, 1.0f);
    EXPECT_NEAR(g[8], 1.0f, 0.01f);

    unsigned char params[40];
    for (int i = 0; i < 40; ++i) {
        // Descending from 100 to 61, so each byte differs from the others and a misplaced one is
        // noticed.
        params[i] = static_cast<unsigned char>(100 - i);
    }
    EXPECT_EQ(SetSParameter(3, params), 2);
    unsigned char back[40] = {};
    EXPECT_EQ(GetSParameter(3, back), 40);
    EXPECT_EQ(std::memcmp(back, params, 40), 0);
    float s[3] = {};
    EXPECT_EQ(GetSData(3, s), 6);

    std::vector<unsigned char> drone(3024);
    EXPECT_EQ(GetDroneData(4, drone.data()), 3024);
}

}  // namespace
}  // namespace korvex::simtest
