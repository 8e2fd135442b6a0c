// Every export against devices whose replies are random in length and content. Buffers are
// heap blocks of exactly the size each export is documented to fill, so a write past one is
// caught by AddressSanitizer; every result must stay within what the buffer can hold.
#include <memory>
#include <string>

#include "korvex/family.h"
#include "sim_fixture.h"

namespace korvex::simtest {
namespace {

namespace fam = korvex::family;

// A heap block of exactly `n` elements, filled with a byte pattern.
template <typename T>
std::unique_ptr<T[]> exact(int n) {
    auto p = std::make_unique<T[]>(static_cast<std::size_t>(n));
    std::memset(p.get(), 0x5A, sizeof(T) * static_cast<std::size_t>(n));
    return p;
}

int atLeastOne(int n) {
    return n > 0 ? n : 1;
}

class HostileTest : public SimTest, public ::testing::WithParamInterface<int> {
protected:
    // One pass over every export of device index 0, buffers sized for the kind cached now.
    void driveEveryExport(int round) {
        const int kind = usbif::cachedKind(0);
        const fam::LedBlock led = fam::ledBlock(kind);
        const int n = 1 + round % 70;  // caller-chosen lengths, small and beyond a frame
        SCOPED_TRACE("cached kind " + std::to_string(kind) + ", round " + std::to_string(round));

        {
            auto out = exact<unsigned char>(n);
            EXPECT_LE(WriteData(0, out.get(), n), n);
            EXPECT_LE(ReadData(0, out.get(), n), n);
        }
        {
            auto text = exact<char>(n);
            EXPECT_LE(GetName(0, text.get(), n), n);
            EXPECT_LE(GetVersionStr(0, text.get(), n), n);
            EXPECT_LE(GetDeviceName(0, text.get(), n), n);
            EXPECT_LE(GetDeviceVersion(0, text.get(), n), n);
        }
        const int k = GetDeviceKind(0);
        EXPECT_GE(k, 0);
        EXPECT_LE(k, fam::kMaxKind);

        auto exposure = exact<double>(1);
        EXPECT_LE(GetDeviceExposure(0, exposure.get()), 4);
        EXPECT_LE(SetDeviceExposure(0, 1000.0 * round), 4);
        auto frame = exact<unsigned short>(fam::kPixelSlots);
        EXPECT_LE(GetDeviceData(0, frame.get()), 2 * fam::kPixelSlots);
        auto real = exact<float>(fam::kPixelSlots);
        EXPECT_LE(GetDeviceRealData(0, real.get()), fam::kRealFrameBytes);

        {
            auto memory = exact<unsigned char>(n);
            EXPECT_LE(GetDeviceEeprom(0, round * 37, memory.get(), n), n);
            EXPECT_LE(GetDeviceSerialNo(0, memory.get(), n), n);
            const int written = std::min(n, fam::kMaxFrame - 4);
            EXPECT_LE(SetDeviceEeprom(0, round, memory.get(), written), fam::kMaxFrame);
            EXPECT_LE(SetDeviceSerialNo(0, memory.get(), written), fam::kMaxFrame);
            auto record = exact<unsigned char>(fam::kCalibrationRecordBytes);
            EXPECT_LE(GetDeviceComp(0, record.get()), fam::kCalibrationRecordBytes);
            EXPECT_LE(SetDeviceComp(0, record.get()), fam::kMaxFrame);
        }
        auto word = exact<int>(1);
        EXPECT_LE(GetDeviceOffset(0, word.get()), 4);
        EXPECT_LE(SetDeviceOffset(0, round), 4);
        auto temperature = exact<short>(1);
        EXPECT_LE(GetDeviceTemp(0, temperature.get()), 2);
        EXPECT_LE(GetDeviceLEDTemp(0, temperature.get()), 2);

        {
            auto levels = exact<unsigned char>(atLeastOne(led.levelBytes));
            EXPECT_LE(GetDeviceLED(0, levels.get()), led.levelBytes);
            EXPECT_LE(SetDeviceLED(0, levels.get()), 2 * led.banks);
            auto mask = exact<unsigned char>(atLeastOne(led.maskBytes));
            EXPECT_LE(GetDeviceLEDSW(0, mask.get()), led.maskBytes);
            EXPECT_LE(SetDeviceLEDSW(0, mask.get()), 2);
            auto v = exact<unsigned short>(1);
            auto c = exact<unsigned short>(1);
            EXPECT_LE(GetDeviceLEDVC(0, v.get(), c.get()), 4);
            auto names = exact<char>(fam::kLedNamesBytes);
            EXPECT_LE(GetDeviceLEDName(0, names.get()), fam::kLedNamesBytes);
            EXPECT_LE(SetDeviceLEDName(0, names.get()), 2);
        }

        const int channel = round % 300 - 20;  // channels outside a byte's range included
        EXPECT_LE(GetDeviceIO(0, channel, word.get()), 4);
        EXPECT_LE(SetDeviceIO(0, channel, round), 4);
        EXPECT_LE(GetDevicePWM(0, channel, word.get()), 4);
        EXPECT_LE(SetDevicePWM(0, channel, round), 4);
        {
            auto load = exact<unsigned char>(4);
            EXPECT_LE(GetDeviceLoad(0, channel, load.get()), 4);
            const int loadBytes = fam::kindFacts(kind).loadBytes;
            auto data = exact<unsigned char>(atLeastOne(loadBytes));
            EXPECT_LE(GetDeviceLoadData(0, data.get()), loadBytes);
        }
        EXPECT_LE(SetDeviceLoad(0, channel, round), 4);
        EXPECT_LE(SetDeviceLoadTare(0), 4);
        EXPECT_LE(SetDeviceLoadCalib(0, round), 4);
        EXPECT_LE(SetDeviceLoadFix(0), 4);

        EXPECT_LE(SetBLDC_PWM(0, round), 4);
        EXPECT_LE(GetBLDC_PWM(0, word.get()), 4);
        EXPECT_LE(GetBLDC_RND(0, word.get()), 4);
        {
            const std::string sent(static_cast<std::size_t>(n), 'r');
            EXPECT_LE(SetRS(0, sent.c_str()), 4);
            auto text = exact<char>(65);
            const int count = GetRS(0, text.get());
            ASSERT_GE(count, 0);
            ASSERT_LE(count, 64);
            if (kind == fam::kRsDevice) {
                EXPECT_EQ(text[count], '\0');
            }
        }
        auto gdata = exact<float>(32);
        EXPECT_LE(GetGData(0, gdata.get()), 64);
        auto parameters = exact<unsigned char>(40);
        EXPECT_LE(GetSParameter(0, parameters.get()), 40);
        EXPECT_LE(SetSParameter(0, parameters.get()), 64);
        auto sdata = exact<float>(3);
        EXPECT_LE(GetSData(0, sdata.get()), 6);
        auto drone = exact<unsigned char>(3024);
        EXPECT_LE(GetDroneData(0, drone.get()), 3024);
    }

    // The motor exports keep their own buffers; they must come through replies of any shape.
    static void driveMotor(int round) {
        GetMotor();
        for (const int r : {DoMove(round, -round, 7), DoOriginal(1, 2, 3), SetStartSpeed(round),
                            SetExcitation(round, 1), SetBuzzer(round % 2), StopSoft(), StopNow()}) {
            EXPECT_TRUE(r == 0 || r == 1);
        }
        GetSwitch(round % 4);
        GetOpSwitch(round % 4);
        GetStatus(round % 4);
        EXPECT_EQ(CloseMotor(), 1);
    }
};

TEST_P(HostileTest, NoExportWritesPastItsBufferWhateverTheDeviceSends) {
    const int kind = GetParam();
    // Nearly every reply garbled; a reply that is never sent costs a millisecond.
    use(std::to_string(kind) + ":garble=0.95:seed=" + std::to_string(kind), 0, "1");
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(detectAs(0, kind)) << "kind " << kind;
        driveEveryExport(round);
        if (round % 10 == 9) {
            driveMotor(round);  // detects again: the cached kind may be anything afterwards
            driveEveryExport(round);
        }
    }
    EXPECT_EQ(CloseDevice(0), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, HostileTest, ::testing::ValuesIn(fam::kKnownKinds),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return "kind" + std::to_string(p.param);
                         });

}  // namespace
}  // namespace korvex::simtest
