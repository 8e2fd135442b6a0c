// Spectrometer heads through the library: identity, memory, exposure, temperature, frames and
// the on-board tables of kind 33.
#include <cmath>
#include <cstring>

#include "sim_fixture.h"

namespace korvex::simtest {
namespace {

using HeadTest = SimTest;

// Drives simulated spectrometer heads through the exported library calls and checks the byte
// counts and values that come back. Each test first calls use(), which installs a new set of
// instruments and detects them, so the comma-separated entries become device indexes counted from
// 0 and nothing stored by one test reaches the next. The HeadTest cases mostly go through the
// typed exports. OnboardTest instead builds command frames by hand, sends them with WriteData and
// collects the answers with ReadData, to reach single table entries that GetDeviceRealData later
// applies to a whole frame.
std::string text(const char* buffer, int count) {
    return std::string(buffer, static_cast<std::size_t>(count));
}

TEST_F(HeadTest, IdentityAndPaths) {
    // The demo entry takes indexes 0 (kind 29) and 1 (kind 4), which puts the named kind-1 head at
    // index 2 and leaves nothing at index 3 to detect.
    use("demo,1:name=Bench head:version=2.0", 3);
    EXPECT_EQ(DetectDevice(3), 0);
    char buffer[64];
    EXPECT_EQ(GetDeviceKind(0), 29);
    EXPECT_EQ(GetDeviceKind(1), 4);
    int n = GetDeviceName(1, buffer, sizeof buffer);
    EXPECT_EQ(text(buffer, n), "KVX-HEAD");
    n = GetDeviceVersion(1, buffer, sizeof buffer);
    EXPECT_EQ(text(buffer, n), "1.1");
    n = GetDeviceName(2, buffer, sizeof buffer);
    EXPECT_EQ(text(buffer, n), "Bench head");
    n = GetDeviceVersion(2, buffer, sizeof buffer);
    EXPECT_EQ(text(buffer, n), "2.0");
    n = GetName(2, buffer, sizeof buffer);
    EXPECT_EQ(text(buffer, n), "sim:2:kind1");
}

TEST_F(HeadTest, MemoryHoldsTheDefaultRowOfTheKindSlightlyOff) {
    struct Case {
        const char* kind;
        const char* serial;
        double a0;
        double a1;
    };
    const Case cases[] = {
        {"1", "13L00020", 299.0312481, 2.392873197},  {"2", "B12W0131", 325.2751629, 1.876657957},
        {"3", "911U0064", 587.2704654, 2.33322744},   {"4", "14J00004", 315.0949296, 2.700213191},
        {"28", "14J00004", 315.0949296, 2.700213191}, {"30", "13L00020", 299.0312481, 2.392873197},
        {"33", "14J00004", 315.0949296, 2.700213191}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        use(c.kind, 1);
        unsigned char serial[64];
        // With this fill, the terminator that EXPECT_STREQ stops at has to come from the device's
        // bytes, not from a zero already on the stack.
        std::memset(serial, 0xAA, sizeof serial);
        EXPECT_EQ(GetDeviceSerialNo(0, serial, 64), 64);
        EXPECT_STREQ(reinterpret_cast<const char*>(serial), c.serial);
        // The unit's own record: its row with A0 moved, so it cannot pass for the row.
        const Coefficients coef = coefficients(0);
        EXPECT_DOUBLE_EQ(coef[0], c.a0 + sim::kDefaultCalibrationOffsetNm);
        EXPECT_NE(coef[0], c.a0);
        EXPECT_EQ(coef[1], c.a1);
        // cal=0 gives the row itself.
        use(std::string(c.kind) + ":cal=0", 1);
        EXPECT_EQ(coefficients(0)[0], c.a0);
        EXPECT_EQ(coefficients(0)[1], c.a1);
    }
    use("4:cal=-2.5", 1);
    EXPECT_DOUBLE_EQ(coefficients(0)[0], 315.0949296 - 2.5);
    // Pixel 1 of the C12880MA row sits near 317.794 nm.
    use("4:cal=0", 1);
    // Slot 0 is evaluated at x = 1: the first two terms give 315.0949296 + 2.700213191 = 317.7951,
    // and the higher terms take off the last thousandth.
    EXPECT_NEAR(wavelength(coefficients(0), 0), 317.794, 0.001);
}

TEST_F(HeadTest, ErasedAndSerialOptions) {
    use("1:erased,1:serial=13L00099,4:erased:serial=14J00077", 3);
    unsigned char bytes[64];
    EXPECT_EQ(GetDeviceEeprom(0, 0, bytes, 64), 64);
    for (const unsigned char b : bytes) {
        EXPECT_EQ(b, 0xFF);
    }
    EXPECT_EQ(GetDeviceEeprom(1, 0, bytes, 16), 16);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes), "13L00099");
    // Overriding the serial alone leaves the calibration record at the kind's default, offset
    // included.
    EXPECT_DOUBLE_EQ(coefficients(1)[0], 299.0312481 + sim::kDefaultCalibrationOffsetNm);
    // A serial without a record: the record stays erased.
    EXPECT_EQ(GetDeviceEeprom(2, 0, bytes, 64), 64);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes), "14J00077");
    // The serial's area is bytes 0 to 15; the 48 bytes after it are the six doubles of the record.
    for (int i = 16; i < 64; ++i) {
        EXPECT_EQ(bytes[i], 0xFF) << i;
    }
}

TEST_F(HeadTest, MemoryWritesLastAcrossCloseAndDetect) {
    use("4", 1);
    const Coefficients written = {320.5, 2.6, -0.001, 1e-6, 2e-9, -3e-12};
    unsigned char record[48];
    std::memcpy(record, written.data(), sizeof record);
    EXPECT_GT(SetDeviceComp(0, record), 0);
    // The array holds nine bytes with its terminator, and sizeof sends that too, so the string
    // read back ends where it should.
    const unsigned char serial[] = "16A00113";
    EXPECT_GT(SetDeviceSerialNo(0, serial, sizeof serial), 0);
    CloseDevice(0);
    // Detecting again without use() is the point: use() would install a new backend, and the
    // written memory would be gone with the old one.
    ASSERT_EQ(DetectDevice(0), 1);
    EXPECT_EQ(coefficients(0), written);
    unsigned char back[16] = {};
    EXPECT_EQ(GetDeviceSerialNo(0, back, 16), 16);
    EXPECT_STREQ(reinterpret_cast<const char*>(back), "16A00113");
    // Reads stop at the end of the 64 KiB memory.
    unsigned char tail[16];
    // 65536 - 65530 leaves six bytes to read, although 16 were asked for.
    EXPECT_EQ(GetDeviceEeprom(0, 65530, tail, 16), 6);
    const unsigned char far[4] = {1, 2, 3, 4};
    // A write that runs over the end is still answered; the read after it finds the two bytes that
    // fit, at 65534 and 65535.
    EXPECT_GT(SetDeviceEeprom(0, 65534, far, 4), 0);
    EXPECT_EQ(GetDeviceEeprom(0, 65534, tail, 4), 2);
    EXPECT_EQ(tail[0], 1);
    EXPECT_EQ(tail[1], 2);
}

TEST_F(HeadTest, ExposureInMicroseconds) {
    use("4", 1);
    double e = 0;
    EXPECT_EQ(GetDeviceExposure(0, &e), 4);
    EXPECT_EQ(e, 100000.0);
    EXPECT_GT(SetDeviceExposure(0, 20000.9), 0);
    EXPECT_EQ(GetDeviceExposure(0, &e), 4);
    // The fraction is cut off, not rounded: 20000.9 comes back as 20000, not 20001.
    EXPECT_EQ(e, 20000.0);
}

TEST_F(HeadTest, TemperatureOfTheKindsThatHaveIt) {
    // The 50 ms time-out is for the last head, whose unanswered read would otherwise wait for the
    // time-out that follows the exposure.
    use("28,30,33,29,4", 5, "50");
    for (int i = 0; i < 4; ++i) {
        short t = 0;
        EXPECT_EQ(GetDeviceTemp(i, &t), 2) << i;
        EXPECT_GT(t, 150) << i;  // tenths of a degree: room temperature, warming
        EXPECT_LT(t, 400) << i;
    }
    // A head without a thermometer does not answer 'T' at all.
    const unsigned char ask[2] = {'T', 2};
    unsigned char reply[2];
    // The write itself succeeds; the missing thermometer shows only as a read of 0 bytes.
    EXPECT_EQ(WriteData(4, ask, 2), 2);
    EXPECT_EQ(ReadData(4, reply, 2), 0);
}

TEST_F(HeadTest, FramesFillThePixelsOfTheKind) {
    use("1,4,33", 3);
    Frame288 f;
    // 0xBEEF is 48879, far above 4095, so a slot the library left untouched fails the range check,
    // and the slots past a 256-pixel frame can be seen to keep their value.
    f.fill(0xBEEF);
    EXPECT_EQ(GetDeviceData(0, f.data()), 64);
    for (int p = 0; p < 256; ++p) {
        EXPECT_LE(f[static_cast<std::size_t>(p)], 4095);
    }
    for (int p = 256; p < 288; ++p) {
        EXPECT_EQ(f[static_cast<std::size_t>(p)], 0xBEEF);
    }
    f.fill(0xBEEF);
    EXPECT_EQ(GetDeviceData(1, f.data()), 64);
    EXPECT_LE(f[287], 4095);
    f.fill(0xBEEF);
    // Here the result is the full frame, 288 pixels of 2 bytes; the real-valued frame below is 288
    // floats, 1152 bytes. Kinds 1 and 4 return 64 even though more pixels than that are filled, so
    // the result cannot be used as a frame size for every kind.
    EXPECT_EQ(GetDeviceData(2, f.data()), 576);
    EXPECT_LE(f[287], 4095);
    std::array<float, 288> real{};
    EXPECT_EQ(GetDeviceRealData(2, real.data()), 1152);
}

// The raw table frames of a kind-33 head, as the program sends them.
class OnboardTest : public SimTest {
protected:
    // Sends the pixel number low byte first, so 287 (0x011F) goes out as 0x1F, 0x01, and takes the
    // four reply bytes directly as a float.
    static float readWavelength(int p) {
        const unsigned char ask[4] = {'X', 4, static_cast<unsigned char>(p & 0xFF),
                                      static_cast<unsigned char>(p >> 8)};
        WriteData(0, ask, 4);
        float w = 0;
        EXPECT_EQ(ReadData(0, &w, 4), 4);
        return w;
    }
    static short readDark(int p) {
        const unsigned char ask[4] = {'Z', 4, static_cast<unsigned char>(p & 0xFF),
                                      static_cast<unsigned char>(p >> 8)};
        WriteData(0, ask, 4);
        short v = 0;
        EXPECT_EQ(ReadData(0, &v, 2), 2);
        return v;
    }
    // 64-byte frames: the program pads the dark and factor writes.
    static void write(char letter, int p, const void* value, int size, int frameLength) {
        unsigned char frame[64] = {};
        frame[0] = static_cast<unsigned char>(letter);
        // The length byte counts the four header bytes and the value, not the padding: a dark
        // value gives 6 even when 64 bytes are sent.
        frame[1] = static_cast<unsigned char>(4 + size);
        frame[2] = static_cast<unsigned char>(p & 0xFF);
        frame[3] = static_cast<unsigned char>(p >> 8);
        std::memcpy(frame + 4, value, static_cast<std::size_t>(size));
        EXPECT_EQ(WriteData(0, frame, frameLength), frameLength);
        unsigned char ack[1] = {0xEE};
        EXPECT_EQ(ReadData(0, ack, 1), 1);
    }
};

TEST_F(OnboardTest, WavelengthTableStartsFromThePolynomialAndTakesWrites) {
    use("33:noise=0:cal=0", 1);
    EXPECT_NEAR(readWavelength(0), 317.794, 0.001);
    EXPECT_NEAR(readWavelength(287), 886.650, 0.001);
    const float w = 401.25f;
    write('x', 5, &w, 4, 8);
    // Exact comparison works because 401.25 has an exact float form and its bytes travel
    // unchanged.
    EXPECT_EQ(readWavelength(5), w);
    // The neighbour must still follow the polynomial, which shows that the write changed one
    // entry; the tolerance covers the table's float precision against the double result.
    EXPECT_NEAR(readWavelength(6), wavelength(coefficients(0), 6), 0.001);
}

TEST_F(OnboardTest, RealFrameIsCountsLessDarkTimesFactor) {
    use("33:noise=0", 1);
    const short dark250 = readDark(250);
    EXPECT_GT(dark250, 80);  // left by a dark capture: about the sensor's dark level
    EXPECT_LT(dark250, 130);

    const short zero = 0;
    write('z', 10, &zero, 2, 64);
    const float two = 2.0f;
    write('y', 20, &two, 4, 64);
    EXPECT_EQ(readDark(10), 0);

    // This capture and the one inside GetDeviceRealData are separate. They can be compared only
    // because noise=0 makes both give the same counts.
    const Frame288 counts = frame(0);
    std::array<float, 288> real{};
    ASSERT_EQ(GetDeviceRealData(0, real.data()), 1152);
    for (int p = 0; p < 288; ++p) {
        // With a count of 1000 and a dark value of 100, pixel 20 gives 1800 and an ordinary pixel
        // 900; pixel 10, its dark value zeroed, keeps the full 1000. These are small whole numbers
        // that a float holds exactly, so EXPECT_EQ needs no tolerance.
        const float expected =
            (counts[static_cast<std::size_t>(p)] - readDark(p)) * (p == 20 ? 2.0f : 1.0f);
        EXPECT_EQ(real[static_cast<std::size_t>(p)], expected) << p;
    }
}

}  // namespace
}  // namespace korvex::simtest
