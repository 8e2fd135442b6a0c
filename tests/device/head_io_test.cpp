// The exchanges with a head, frame by frame, against a scripted head behind the library.
#include "device/head_io.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "head_fixture.h"
#include "model/sensor_table.h"

namespace korvex::device {
namespace {

using model::AllSensorRows;
using model::AveragedFrame;
using model::CalibrationSource;
using model::Coefficients;
using model::kCalibrationRecordBytes;
using model::PixelWavelength;
using model::RawFrame;
using model::WavelengthTable;
using testing::Bytes;
using testing::HeadFixture;
using testing::textBytes;

// Pixels are numbered from 1 in this polynomial, so the first entry of a fallback table is
// 315.0949 + 2.7002 - 0.0011 = 317.794. The tests below look for that number in wl[0] when a kind
// 4 or kind 33 head works without a usable record or table.
const Coefficients k14J00004 = {315.0949296,      2.700213191,     -0.001053135078,
                                -9.414243769e-06, 1.836400722e-08, -1.019880984e-11};

// Uses the model's own encoder, so the tests stay in step with the record layout. The bytes come
// back as a vector because several tests damage them afterwards, by cutting the length or
// overwriting the first byte.
Bytes recordBytes(const Coefficients& coef) {
    std::array<unsigned char, kCalibrationRecordBytes> record{};
    model::EncodeCalibrationRecord(coef, record);
    return Bytes(record.begin(), record.end());
}

// Low byte first, the order in which the head exchanges 32-bit values: 1.0f has the bits
// 0x3F800000 and becomes 00 00 80 3F.
Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Bytes 2 and 3 carry the pixel index, low byte first, so 0x1F 0x01 is 31 + 256 = 287. The frame
// must hold at least four bytes, as the length is not checked here.
int pixelOf(const Bytes& f) {
    return f[2] | (f[3] << 8);
}

class SerialTest : public HeadFixture {};

TEST_F(SerialTest, ReadSerialSendsOneEepromReadAndStopsAtNul) {
    connect(4);
    answer = [](const Bytes&) { return textBytes("14J00004", 64); };
    EXPECT_EQ(ReadSerial(dev, 0), "14J00004");
    ASSERT_EQ(head->written.size(), 1u);
    // The second byte is the number of bytes asked for and the last two are the address, low byte
    // first. One read of 64 bytes from address 0 has to be enough for the serial.
    EXPECT_EQ(head->written[0], (Bytes{'P', 64, 0, 0}));
    EXPECT_EQ(head->readCapacities.back(), 64);
}

TEST_F(SerialTest, LongSerialsAreCutToNineCharacters) {
    connect(4);
    answer = [](const Bytes&) { return textBytes("ABCDEFGHIJK", 64); };
    // Eleven characters come back and the first nine are kept, so the NUL after the K plays no
    // part in where the text ends.
    EXPECT_EQ(ReadSerial(dev, 0), "ABCDEFGHI");
    // No NUL anywhere in the 64 bytes: still bounded.
    answer = [](const Bytes&) { return Bytes(64, 'Z'); };
    EXPECT_EQ(ReadSerial(dev, 0), "ZZZZZZZZZ");
}

TEST_F(SerialTest, SilentHeadReadsAsEmptySerial) {
    connect(4);
    // No answer is set, so the head stays silent after detection. The failed read shows up as an
    // empty string, not as leftover buffer contents.
    EXPECT_EQ(ReadSerial(dev, 0), "");
}

TEST_F(SerialTest, WriteSerialSendsTextAndTerminator) {
    connect(4);
    answer = [](const Bytes&) { return Bytes{1}; };
    EXPECT_GT(WriteSerial(dev, 0, "14J00004"), 0);
    ASSERT_EQ(head->written.size(), 1u);
    // The count in the second byte includes the terminator: eight characters and a NUL make 9.
    EXPECT_EQ(head->written[0], (Bytes{'p', 9, 0, 0, '1', '4', 'J', '0', '0', '0', '0', '4', 0}));

    head->written.clear();
    // Fifteen characters are the longest text that fits. With the NUL they take 16 bytes,
    // addresses 0 to 15, and end just below the calibration record at address 16.
    EXPECT_GT(WriteSerial(dev, 0, "ABCDEFGHIJKLMNO"), 0);
    ASSERT_EQ(head->written.size(), 1u);
    EXPECT_EQ(head->written[0].size(), 4u + 16u);
    EXPECT_EQ(head->written[0][1], 16);
    EXPECT_EQ(head->written[0].back(), 0);
}

TEST_F(SerialTest, SerialThatWouldReachTheRecordIsRefused) {
    connect(4);
    answer = [](const Bytes&) { return Bytes{1}; };
    // Sixteen characters and a NUL would need 17 bytes and put the NUL on the first byte of the
    // record. The call has to return 0 before any frame goes out, which is why the written list
    // must be empty.
    EXPECT_EQ(WriteSerial(dev, 0, "ABCDEFGHIJKLMNOP"), 0);
    EXPECT_TRUE(head->written.empty());
}

// A head whose memory holds `serial` at 0, `record` at 16 and a wavelength table for 'X'.
class EstablishTest : public HeadFixture {
protected:
    void serve(std::string text, Bytes record) {
        // The lambda owns its copies of the text and the record, because it is stored in the
        // fixture and runs long after serve() has returned.
        answer = [text = std::move(text),
                  record = std::move(record)](const Bytes& f) -> std::optional<Bytes> {
            // The two memory reads are told apart by the low address byte alone: 0 for the serial,
            // 16 for the record. The record goes back at whatever length the test gave it, which
            // lets a test play a short reply.
            if (f.size() >= 4 && f[0] == 'P' && f[2] == 0) {
                return textBytes(text, 64);
            }
            if (f.size() >= 4 && f[0] == 'P' && f[2] == 16) {
                return record;
            }
            if (f.size() >= 4 && f[0] == 'X') {
                // Each pixel gets 400 plus its index, so index 0 reads 400 and index 287 reads
                // 687. These whole numbers are exact in a float, and they lie far enough from the
                // polynomial's values to show which source filled the table.
                const float w = 400.0f + static_cast<float>(f[2] | (f[3] << 8));
                const auto bits = std::bit_cast<std::uint32_t>(w);
                return Bytes{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                             static_cast<std::uint8_t>(bits >> 16),
                             static_cast<std::uint8_t>(bits >> 24)};
            }
            // Frames other than these go unanswered, so a test sees an unexpected request as a
            // failed exchange.
            return std::nullopt;
        };
    }
    int recordReads() const {
        int n = 0;
        for (const Bytes& f : head->written) {
            // Compares the whole frame, 48 bytes from address 16, so the 64-byte serial read does
            // not count as a record read.
            n += (f == Bytes{'P', 48, 16, 0}) ? 1 : 0;
        }
        return n;
    }

    // Outputs of EstablishCalibration, kept in the fixture. A new one is made for each test, but a
    // test that loops over cases has to clear them itself.
    std::string serial;
    Coefficients coef{};
    WavelengthTable wl{};
};

TEST_F(EstablishTest, PresentRecordIsUsed) {
    // Differs from the built-in row in each coefficient, so falling back to the default by mistake
    // cannot pass for the head's own record.
    const Coefficients own = {320.5, 2.69, -0.001, -9e-06, 1.8e-08, -1e-11};
    connect(4);
    serve("14J00012", recordBytes(own));
    EXPECT_EQ(EstablishCalibration(dev, 0, 4, serial, coef, wl).source,
              CalibrationSource::HeadRecord);
    EXPECT_EQ(serial, "14J00012");
    EXPECT_EQ(coef, own);
    // Entry 0 of the table belongs to pixel number 1 of the polynomial, hence the shift by one.
    EXPECT_EQ(wl[0], static_cast<float>(PixelWavelength(own, 1)));
    EXPECT_EQ(recordReads(), 1);
}

TEST_F(EstablishTest, ErasedFirstByteMeansAbsentWhateverFollows) {
    const Coefficients own = {320.5, 2.69, -0.001, -9e-06, 1.8e-08, -1e-11};
    Bytes record = recordBytes(own);
    // Only this byte is changed. The other 47 still belong to a good record, which shows that the
    // first byte alone decides that the record is absent.
    record[0] = 0xFF;
    connect(4);
    serve("14J00012", record);
    EXPECT_EQ(EstablishCalibration(dev, 0, 4, serial, coef, wl).source,
              CalibrationSource::KindDefault);
    EXPECT_EQ(coef, k14J00004);
    EXPECT_NEAR(wl[0], 317.794, 0.0005);
}

// A record that comes back cut short, or whose polynomial cannot be a sensor's, is not
// believed: the head works with its kind's row as an erased one does, and the caller is told.
TEST_F(EstablishTest, RecordsThatCannotBeTrueFallBackToTheBuiltInRow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each pixel lies 2 below the one before, so the wavelengths fall from the start.
    const Coefficients falling = {900.0, -2.0, 0, 0, 0, 0};
    // Rises over 256 pixels, turns back before 288.
    const Coefficients turning = {300.0, 2.0, -0.0037, 0, 0, 0};
    struct Case {
        const char* what;
        int kind;
        Bytes record;
        CalibrationFault fault;
    };
    Bytes cut = recordBytes(k14J00004);
    // One byte short of the 48 that make a record, the smallest cut there can be.
    cut.resize(47);
    const Case cases[] = {
        {"cut short", 4, cut, CalibrationFault::RecordShort},
        {"nothing at all", 4, Bytes{}, CalibrationFault::RecordShort},
        {"not a number", 4, recordBytes({1.0, nan, 0, 0, 0, 0}), CalibrationFault::RecordNotRising},
        {"infinite", 4, recordBytes({1.0, 2.0, 0, 0, 0, inf}), CalibrationFault::RecordNotRising},
        {"falling", 4, recordBytes(falling), CalibrationFault::RecordNotRising},
        {"turns back within 288 pixels", 4, recordBytes(turning),
         CalibrationFault::RecordNotRising},
        {"turns back only past a 256-pixel sensor", 1, recordBytes(turning),
         CalibrationFault::None},
    };
    for (const Case& c : cases) {
        connect(c.kind);
        serve("14J00012", c.record);
        // Cleared for each case, so the coefficients checked below cannot be left over from the
        // case before.
        coef = {};
        const auto outcome = EstablishCalibration(dev, 0, c.kind, serial, coef, wl);
        EXPECT_EQ(outcome.fault, c.fault) << c.what;
        if (c.fault == CalibrationFault::None) {
            EXPECT_EQ(outcome.source, CalibrationSource::HeadRecord) << c.what;
            EXPECT_EQ(coef, turning) << c.what;
        } else {
            EXPECT_EQ(outcome.source, CalibrationSource::KindDefault) << c.what;
            EXPECT_EQ(coef, k14J00004) << c.what;
            EXPECT_NEAR(wl[0], 317.794, 0.0005) << c.what;
        }
    }
}

TEST_F(EstablishTest, OnboardTableThatDoesNotRiseGivesWayToThePolynomial) {
    connect(33);
    serve("17F00300", Bytes(48, 0xFF));
    // A copy of the responder that serve() installed, taken before `answer` is replaced. The new
    // responder hands on to this copy; calling `answer` from inside it would only call itself
    // again.
    const auto served = answer;
    answer = [served](const Bytes& f) -> std::optional<Bytes> {
        // One bad pixel in the middle is enough to drop the whole table. Index 0 was served as
        // 400, yet wl[0] must come out as the polynomial's 317.794, so good and replaced entries
        // are not mixed.
        if (f[0] == 'X' && pixelOf(f) == 100) {
            return Bytes{0, 0, 0x80, 0x7F};  // +infinity
        }
        return served(f);
    };
    const auto outcome = EstablishCalibration(dev, 0, 33, serial, coef, wl);
    EXPECT_EQ(outcome.fault, CalibrationFault::TableNotRising);
    EXPECT_EQ(coef, k14J00004);
    EXPECT_NEAR(wl[0], 317.794, 0.0005);
}

TEST_F(EstablishTest, ElevenCharacterSerialIsCutAndTheRecordNotRead) {
    connect(1);
    // The record served here rises and would be believed if it were read. The checks for no record
    // read and for the default row therefore show that the serial's length, nine characters after
    // the cut, kept the record out of use.
    serve("13L00020XYZ", recordBytes({1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(EstablishCalibration(dev, 0, 1, serial, coef, wl).source,
              CalibrationSource::KindDefault);
    EXPECT_EQ(serial, "13L00020X");
    EXPECT_EQ(recordReads(), 0);
    EXPECT_EQ(coef, AllSensorRows()[14].coef);
}

TEST_F(EstablishTest, Kind30WithoutCalibrationGetsTheC12666Default) {
    connect(30);
    serve("", {});
    EXPECT_EQ(EstablishCalibration(dev, 0, 30, serial, coef, wl).source,
              CalibrationSource::KindDefault);
    // The row is picked by its position in the table. The next check ties that position to its
    // serial, so a reordered table shows up here and not as a puzzling mismatch of coefficients.
    EXPECT_EQ(coef, AllSensorRows()[14].coef);
    EXPECT_EQ(AllSensorRows()[14].serial, "13L00020");
}

TEST_F(EstablishTest, OnboardHeadTakesItsOwnWavelengthTable) {
    const Coefficients own = {320.5, 2.69, -0.001, -9e-06, 1.8e-08, -1e-11};
    connect(33);
    serve("17F00300", recordBytes(own));
    EXPECT_EQ(EstablishCalibration(dev, 0, 33, serial, coef, wl).source,
              CalibrationSource::HeadRecord);
    EXPECT_EQ(coef, own);
    // The head's table wins over its own polynomial, which would give about 323.19 for this entry.
    // The coefficients still come from the record, so the two outputs have different sources.
    EXPECT_EQ(wl[0], 400.0f);
    EXPECT_EQ(wl[287], 687.0f);
    EXPECT_EQ(framesStartingWith('X'), 288);
}

TEST_F(EstablishTest, OnboardHeadWithoutRecordKeepsItsTableAndShowsTheSensorDefault) {
    connect(33);
    // A record of 0xFF bytes counts as erased. The reported source then speaks for the
    // coefficients only: they are the built-in row, while the wavelengths still come from the
    // head, 400 + 10 for index 10.
    serve("17F00300", Bytes(48, 0xFF));
    EXPECT_EQ(EstablishCalibration(dev, 0, 33, serial, coef, wl).source,
              CalibrationSource::KindDefault);
    EXPECT_EQ(coef, k14J00004);
    EXPECT_EQ(wl[10], 410.0f);
}

TEST_F(EstablishTest, OnboardHeadWithShortSerialSkipsTheRecordButReadsItsTable) {
    connect(33);
    // Six characters are too few for the record to be read, but that does not hold back the 288
    // wavelength reads.
    serve("17F003", recordBytes({1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(EstablishCalibration(dev, 0, 33, serial, coef, wl).source,
              CalibrationSource::KindDefault);
    EXPECT_EQ(serial, "17F003");
    EXPECT_EQ(recordReads(), 0);
    EXPECT_EQ(coef, k14J00004);
    EXPECT_EQ(wl[287], 687.0f);
    EXPECT_EQ(framesStartingWith('X'), 288);
}

TEST_F(EstablishTest, SilentHeadReadsAsAShortRecordAndLeavesTheCoefficients) {
    connect(4);
    // Filled with values that are easy to recognise, because a short read must leave the caller's
    // coefficients as they were and not clear or partly overwrite them.
    coef = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ReadCalibrationRecord(dev, 0, coef), RecordRead::Short);
    EXPECT_EQ(coef, (Coefficients{1, 2, 3, 4, 5, 6}));
}

class AcquireTest : public HeadFixture {};

TEST_F(AcquireTest, AveragesTheRequestedNumberOfFrames) {
    connect(4);
    // Each frame starts with 's'; its pixels then come in 'D' blocks of 32.
    int frame = -1;
    // The sum is 306 and the mean exactly 102, so the average can be compared without a tolerance.
    // The last value differs from the mean, which tells the raw frame, 105, from the averaged one.
    const std::int16_t perFrame[] = {100, 101, 105};
    answer = [&](const Bytes& f) -> std::optional<Bytes> {
        if (f[0] == 's') {
            ++frame;
        }
        if (f[0] != 'D') {
            return Bytes{0};
        }
        const std::int16_t v = perFrame[frame % 3];
        Bytes b;
        for (int p = 0; p < 32; ++p) {
            b.push_back(static_cast<std::uint8_t>(v & 0xFF));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        return b;
    };
    RawFrame raw{};
    AveragedFrame avg{};
    EXPECT_EQ(AcquireFrame(dev, 0, 4, 3, raw, avg, nullptr), FrameResult::Read);
    EXPECT_EQ(framesStartingWith('s'), 3);
    // A frame of 288 pixels takes nine blocks of 32, and three frames take 27.
    EXPECT_EQ(framesStartingWith('D'), 27);
    EXPECT_EQ(avg[0], 102.0f);
    EXPECT_EQ(avg[287], 102.0f);
    EXPECT_EQ(raw[0], 105);

    head->written.clear();
    // A request for zero frames succeeds without touching the head and leaves an average of zero,
    // in place of the 102 from the call before.
    EXPECT_EQ(AcquireFrame(dev, 0, 4, 0, raw, avg, nullptr), FrameResult::Read);
    EXPECT_TRUE(head->written.empty());
    EXPECT_EQ(avg[0], 0.0f);
}

// The peak is the largest count of any frame averaged, over the head's own pixels only: the
// middle frame of three saturates one pixel, and the slots past a 256-pixel head's frame still
// hold another head's counts.
TEST_F(AcquireTest, PeakCoversEveryFrameAveragedAndOnlyTheHeadsPixels) {
    struct Case {
        int kind;
        int pixels;
    };
    for (const Case c : {Case{4, 288}, Case{1, 256}}) {
        connect(c.kind);
        int frame = -1;
        int block = 0;
        answer = [&](const Bytes& f) -> std::optional<Bytes> {
            if (f[0] == 's') {
                ++frame;
                block = 0;
            }
            if (f[0] != 'D') {
                return Bytes{0};
            }
            Bytes b;
            for (int p = 0; p < 32; ++p) {
                // Only pixel 5 of the middle frame is saturated. The last frame shows 300 there
                // and the mean is (300 + 4095 + 300) / 3 = 1565, so neither output reveals the
                // peak and it has to be gathered frame by frame.
                const bool saturated = frame == 1 && block == 0 && p == 5;
                const std::int16_t v = saturated ? 4095 : 300;
                b.push_back(static_cast<std::uint8_t>(v & 0xFF));
                b.push_back(static_cast<std::uint8_t>(v >> 8));
            }
            ++block;
            return b;
        };
        RawFrame raw{};
        // For kind 1 the slots 256 to 287 keep this value, since the head does not send them. A
        // peak search over the whole array would find 4095 there and fail the single-frame check
        // below, which expects 300.
        raw.fill(4095);
        AveragedFrame avg{};
        int peak = -1;
        ASSERT_EQ(AcquireFrame(dev, 0, c.kind, 3, raw, avg, nullptr, &peak), FrameResult::Read)
            << c.kind;
        EXPECT_EQ(peak, 4095) << c.kind;
        EXPECT_EQ(raw[5], 300) << c.kind;  // the last frame alone would not tell
        EXPECT_LT(avg[5], 4095.0f) << c.kind;

        // Restarts the count, so the single frame read next is number 0, which has no saturated
        // pixel.
        frame = -1;
        peak = -1;
        ASSERT_EQ(AcquireFrame(dev, 0, c.kind, 1, raw, avg, nullptr, &peak), FrameResult::Read)
            << c.kind;
        EXPECT_EQ(peak, 300) << c.kind;
        EXPECT_EQ(raw[static_cast<std::size_t>(c.pixels - 1)], 300) << c.kind;
    }
}

TEST_F(AcquireTest, RealValuedHeadIsReadOnceAndTruncated) {
    connect(33);
    answer = [](const Bytes& f) -> std::optional<Bytes> {
        if (f[0] != 'R') {
            return Bytes{0};
        }
        Bytes b(288 * 4);
        const float v = -3.75f;
        for (int p = 0; p < 288; ++p) {
            std::memcpy(b.data() + 4 * p, &v, 4);
        }
        return b;
    };
    RawFrame raw{};
    AveragedFrame avg{};
    // Five frames are requested, but a head of this kind is asked once and its reply is taken as
    // the result.
    EXPECT_EQ(AcquireFrame(dev, 0, 33, 5, raw, avg, nullptr), FrameResult::Read);
    EXPECT_EQ(framesStartingWith('R'), 1);
    EXPECT_EQ(avg[10], -3.75f);
    // Conversion to a count drops the fraction toward zero, so -3.75 becomes -3 and not -4. The
    // averaged frame keeps the full value.
    EXPECT_EQ(raw[10], -3);
}

class OnboardTest : public testing::HeadFixture {
protected:
    // connect() also clears the written list, so the frame counts in these tests start from zero
    // with detection left out.
    void SetUp() override { connect(33); }
};

TEST_F(OnboardTest, ReadsWavelengthsPixelByPixel) {
    answer = [](const Bytes& f) -> std::optional<Bytes> {
        return le32(std::bit_cast<std::uint32_t>(300.5f + static_cast<float>(pixelOf(f))));
    };
    WavelengthTable wl{};
    EXPECT_EQ(ReadOnboardWavelengths(dev, 0, wl), 288);
    ASSERT_EQ(head->written.size(), 288u);
    // In these per-pixel frames the second byte counts the four header bytes plus any value sent.
    // A read carries no value and has 4 here, whatever the size of the reply.
    EXPECT_EQ(head->written[0], (Bytes{0x58, 4, 0, 0}));
    EXPECT_EQ(head->written[287], (Bytes{0x58, 4, 0x1F, 0x01}));
    EXPECT_EQ(head->readCapacities.back(), 4);
    EXPECT_EQ(wl[0], 300.5f);
    EXPECT_EQ(wl[287], 587.5f);
}

TEST_F(OnboardTest, ReadsSignedDarkOffsets) {
    answer = [](const Bytes& f) -> std::optional<Bytes> {
        // The negative value at index 250 shows that the two bytes are read as a signed number: -5
        // travels as FB FF. Index 287 needs the high byte as well, so a reader that dropped it
        // would return 31.
        const int v = pixelOf(f) == 250 ? -5 : pixelOf(f);
        return Bytes{static_cast<std::uint8_t>(v & 0xFF),
                     static_cast<std::uint8_t>((v >> 8) & 0xFF)};
    };
    RawFrame dark{};
    EXPECT_EQ(ReadOnboardDark(dev, 0, dark), 288);
    EXPECT_EQ(head->written[5], (Bytes{0x5A, 4, 5, 0}));
    EXPECT_EQ(head->readCapacities.back(), 2);
    EXPECT_EQ(dark[250], -5);
    EXPECT_EQ(dark[287], 287);
}

TEST_F(OnboardTest, WritesWavelengthsAsEightByteFrames) {
    // One byte is enough to acknowledge a write, which matches the read capacity of 1 checked at
    // the end.
    answer = [](const Bytes&) -> std::optional<Bytes> { return Bytes{0}; };
    WavelengthTable wl{};
    for (std::size_t p = 0; p < wl.size(); ++p) {
        wl[p] = 340.25f + static_cast<float>(p);
    }
    EXPECT_EQ(WriteOnboardWavelengths(dev, 0, wl), 288);
    ASSERT_EQ(head->written.size(), 288u);
    Bytes first = {0x78, 8, 0, 0};
    const Bytes value = le32(std::bit_cast<std::uint32_t>(340.25f));
    // Four header bytes and a four-byte float make 8, the count in the second byte. This frame
    // goes out without padding, unlike the dark and gain writes.
    first.insert(first.end(), value.begin(), value.end());
    EXPECT_EQ(head->written[0], first);
    EXPECT_EQ(Bytes(head->written[1].begin(), head->written[1].begin() + 4),
              (Bytes{0x78, 8, 1, 0}));
    EXPECT_EQ(Bytes(head->written[287].begin(), head->written[287].begin() + 4),
              (Bytes{0x78, 8, 0x1F, 0x01}));
    EXPECT_EQ(head->readCapacities.back(), 1);
}

TEST_F(OnboardTest, WritesDarkAndGainInPaddedFrames) {
    answer = [](const Bytes&) -> std::optional<Bytes> { return Bytes{0}; };
    RawFrame dark{};
    dark[3] = -2;
    EXPECT_EQ(WriteOnboardDark(dev, 0, 33, dark), 288);
    ASSERT_EQ(head->written.size(), 288u);
    // The frame is 64 bytes long, but its second byte counts only the six in use: the header and a
    // two-byte offset. The offset -2 is 0xFFFE and goes out as FE FF, and the rest must be zero.
    Bytes expected(64, 0);
    expected[0] = 0x7A;
    expected[1] = 6;
    expected[2] = 3;
    expected[4] = 0xFE;
    expected[5] = 0xFF;
    EXPECT_EQ(head->written[3], expected);

    head->written.clear();
    AveragedFrame gain{};
    gain.fill(1.0f);
    EXPECT_EQ(WriteOnboardGain(dev, 0, gain), 288);
    ASSERT_EQ(head->written.size(), 288u);
    // Wiped first, so no dark byte stays behind in the gain frame. A gain is a four-byte float,
    // which makes the count 8 again.
    expected.assign(64, 0);
    expected[0] = 0x79;
    expected[1] = 8;
    expected[2] = 0x1F;
    expected[3] = 0x01;
    const Bytes one = le32(std::bit_cast<std::uint32_t>(1.0f));
    std::copy(one.begin(), one.end(), expected.begin() + 4);
    EXPECT_EQ(head->written[287], expected);
}

TEST_F(OnboardTest, DarkWriteIsRefusedForOtherKinds) {
    RawFrame dark{};
    // The connected head is of kind 33, so the refusal follows from the kind passed in, and it
    // comes before anything is sent.
    EXPECT_EQ(WriteOnboardDark(dev, 0, 4, dark), 0);
    EXPECT_TRUE(head->written.empty());
}

TEST_F(OnboardTest, SilentHeadEndsTheTransferAtOnceAndKeepsEntries) {
    WavelengthTable wl{};
    wl.fill(123.0f);
    EXPECT_EQ(ReadOnboardWavelengths(dev, 0, wl), 0);
    // One unanswered request ends the loop. Going on would cost 288 failed exchanges with a head
    // that has gone away.
    EXPECT_EQ(head->written.size(), 1u);
    EXPECT_EQ(wl[0], 123.0f);
    EXPECT_EQ(wl[287], 123.0f);
}

TEST_F(OnboardTest, ShortReplyKeepsTheMissingBytes) {
    answer = [](const Bytes&) -> std::optional<Bytes> { return Bytes{0x34}; };
    RawFrame dark{};
    dark.fill(0x1200);
    // Each reply brings only the low byte, 0x34, while the high byte stays at the 0x12 already
    // held, which gives 0x1234. Such a reply still counts as a pixel read, hence the full 288.
    EXPECT_EQ(ReadOnboardDark(dev, 0, dark), 288);
    EXPECT_EQ(dark[0], 0x1234);
}

// A head whose frame reads fail costs one exchange per tick, not one per averaged frame or per
// 'D' block, and a raised interrupt stops before the next read.
TEST_F(AcquireTest, FailedReadEndsTheFrameAndInterruptStopsBeforeTheNextRead) {
    connect(4);
    int frames = 0;
    answer = [&frames](const Bytes& f) -> std::optional<Bytes> {
        if (f[0] == 's' && ++frames > 2) {
            return std::nullopt;  // the third frame never comes
        }
        // Two bytes of 1 make the count 0x0101 = 257, which is within 12 bits, so the first two
        // frames are accepted and only the silence ends the run.
        return Bytes(64, 1);
    };
    RawFrame raw{};
    AveragedFrame avg{};
    EXPECT_EQ(AcquireFrame(dev, 0, 4, 100, raw, avg, nullptr), FrameResult::Failed);
    EXPECT_EQ(framesStartingWith('s'), 3);

    head->written.clear();
    // Raised before the call, so the check has to come ahead of the first frame as well as between
    // frames.
    std::atomic<bool> interrupt{true};
    EXPECT_EQ(AcquireFrame(dev, 0, 4, 5, raw, avg, &interrupt), FrameResult::Interrupted);
    EXPECT_TRUE(head->written.empty());
}

// 'D' block `b` of a frame whose every pixel reads `value`, with `word` at pixel `at` instead.
Bytes countBlock(int b, std::uint16_t value, int at = -1, std::uint16_t word = 0) {
    Bytes out;
    // `at` is a pixel of the whole frame, not of the block: 200 falls in block 6, which covers 192
    // to 223. The default of -1 matches no pixel and leaves the block uniform.
    for (int p = 32 * b; p < 32 * (b + 1); ++p) {
        const std::uint16_t v = p == at ? word : value;
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// A reply that no 12-bit head can have measured is no frame, wherever it goes wrong: the
// library reports only the last block's count, so a block cut short earlier must show too.
TEST_F(AcquireTest, RepliesThatAreNoFrameAreRefused) {
    // Every block whole but block `which`, which brings `bytes` only.
    const auto cutBlock = [](int which, std::size_t bytes) {
        return [which, bytes](int b) {
            Bytes r = countBlock(b, 700);
            // Only the chosen block shrinks. A cut to 62 bytes leaves 31 pixels, 10 bytes leave 5
            // and 2 bytes leave 1, while the blocks around it arrive whole.
            r.resize(b == which ? bytes : r.size());
            return r;
        };
    };
    struct Case {
        const char* what;
        int kind;
        std::function<Bytes(int block)> block;
        FrameResult expected;
    };
    const Case cases[] = {
        {"whole frame", 4, [](int b) { return countBlock(b, 700); }, FrameResult::Read},
        {"full scale is a count", 4, [](int b) { return countBlock(b, 700, 3, 4095); },
         FrameResult::Read},
        {"zero is a count", 4, [](int b) { return countBlock(b, 700, 3, 0); }, FrameResult::Read},
        {"word above 12 bits", 4, [](int b) { return countBlock(b, 700, 200, 4096); },
         FrameResult::Implausible},
        {"negative word", 4, [](int b) { return countBlock(b, 700, 0, 0xFFFF); },
         FrameResult::Implausible},
        {"last block cut short", 4, cutBlock(8, 62), FrameResult::Implausible},
        {"earlier block cut short", 4, cutBlock(3, 10), FrameResult::Implausible},
        {"256-pixel head, whole", 1, [](int b) { return countBlock(b, 700); }, FrameResult::Read},
        {"256-pixel head, last block cut short", 1, cutBlock(7, 2), FrameResult::Implausible},
    };
    for (const Case& c : cases) {
        connect(c.kind);
        answer = [&c](const Bytes& f) -> std::optional<Bytes> {
            // In a 'D' frame the second byte is the block number, so the reply follows from the
            // request and needs no counter.
            return f[0] == 'D' ? c.block(f[1]) : Bytes{0};
        };
        RawFrame raw{};
        // No 12-bit count is negative, so a slot that still holds -7 was not written.
        raw.fill(-7);
        AveragedFrame avg{};
        EXPECT_EQ(AcquireFrame(dev, 0, c.kind, 1, raw, avg, nullptr), c.expected) << c.what;
        if (c.expected == FrameResult::Read) {
            EXPECT_GE(raw[5], 0) << c.what;
            // Slots past a 256-pixel sensor are not sent and keep what they held.
            EXPECT_EQ(raw[287], c.kind == 1 ? -7 : 700) << c.what;
        } else {
            EXPECT_EQ(raw[5], -7) << c.what << ": a refused frame reached the caller";
        }
    }
}

TEST_F(AcquireTest, AGarbledFrameAmongAveragedOnesEndsTheFrameAndKeepsTheLastGoodOne) {
    connect(4);
    int frame = -1;
    answer = [&frame](const Bytes& f) -> std::optional<Bytes> {
        if (f[0] == 's') {
            ++frame;
        }
        if (f[0] != 'D') {
            return Bytes{0};
        }
        // Frame 0 is good and reads 300 throughout. Frame 1 carries a word with its top bit set at
        // pixel 40, which no 12-bit count has, and ends the run.
        return frame == 1 ? countBlock(f[1], 300, 40, 0x8123)
                          : countBlock(f[1], static_cast<std::uint16_t>(300 + frame));
    };
    RawFrame raw{};
    AveragedFrame avg{};
    EXPECT_EQ(AcquireFrame(dev, 0, 4, 3, raw, avg, nullptr), FrameResult::Implausible);
    EXPECT_EQ(framesStartingWith('s'), 2);  // the third frame is not asked for
    // This is the value from frame 0. The refused frame was not copied over it, not even in part.
    EXPECT_EQ(raw[40], 300);
}

TEST_F(AcquireTest, RealFramesMustBeWholeAndFinite) {
    struct Case {
        const char* what;
        int bytes;
        int at;
        float value;
        FrameResult expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"whole", 1152, 0, 12.5f, FrameResult::Read},
        {"large but finite", 1152, 7, 1e30f, FrameResult::Read},
        {"cut short", 1151, 0, 12.5f, FrameResult::Implausible},
        {"not a number", 1152, 100, nan, FrameResult::Implausible},
        {"infinite", 1152, 287, -inf, FrameResult::Implausible},
    };
    for (const Case& c : cases) {
        connect(33);
        answer = [&c](const Bytes& f) -> std::optional<Bytes> {
            if (f[0] != 'R') {
                return Bytes{0};
            }
            Bytes b(288 * 4);
            // A whole reply is 288 floats of 4 bytes, 1152 in all. The size is cut after filling,
            // so the 1151-byte case loses one byte of the last pixel only.
            for (int p = 0; p < 288; ++p) {
                const float v = p == c.at ? c.value : 12.5f;
                std::memcpy(b.data() + 4 * p, &v, 4);
            }
            b.resize(static_cast<std::size_t>(c.bytes));
            return b;
        };
        RawFrame raw{};
        raw.fill(-7);
        AveragedFrame avg{};
        EXPECT_EQ(AcquireFrame(dev, 0, 33, 1, raw, avg, nullptr), c.expected) << c.what;
        // 12.5 is truncated to 12 in an accepted frame. Pixel 1 is an ordinary value in each case,
        // so finding -7 there shows that a fault elsewhere refuses the frame as a whole.
        EXPECT_EQ(raw[1], c.expected == FrameResult::Read ? 12 : -7) << c.what;
    }
}

TEST(LedNames, CutAtACharacterBoundaryAndPackedIntoSixByteFields) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ABCDEFG", "ABCDE"},
        {"AB\x82\xA0\x82\xA2", "AB\x82\xA0"},  // a two-byte character is not split
        {"\x82\xA0\x82\xA2\x82\xA4", "\x82\xA0\x82\xA2"},
        {"", ""},
    };
    // A field has six bytes and the last stays NUL, so five are left for text. Three two-byte
    // characters need six and are cut to two, four bytes, since a cut at five would leave half a
    // character.
    for (const auto& c : cases) {
        EXPECT_EQ(CutLedName(c.in), c.out) << c.in;
    }
    std::vector<std::string> names{"RED", "GREEN12", "\x82\xA0\x82\xA2\x82\xA4"};
    std::array<char, kLedNameBlock> block{};
    // Filled with a letter first, so that any byte the encoder leaves alone shows up. The block
    // has eight fields, and the five without a name must be zeroed too, which is the run of 30
    // bytes from offset 18.
    block.fill('x');
    EncodeLedNames(names, block);
    // The length is given on both sides because the NUL padding is part of the comparison, and a
    // plain C string would end at the first one.
    EXPECT_EQ(std::string(block.data(), 6), std::string("RED\0\0\0", 6));
    EXPECT_EQ(std::string(block.data() + 6, 6), std::string("GREEN\0", 6));
    EXPECT_EQ(std::string(block.data() + 12, 6), std::string("\x82\xA0\x82\xA2\0\0", 6));
    EXPECT_EQ(std::string(block.data() + 18, 30), std::string(30, '\0'));

    std::array<std::string, 8> decoded;
    decoded.fill("old");
    // Thirteen bytes hold two fields of six and one byte over. The third entry must keep its old
    // text and not take a name from that single byte.
    EXPECT_EQ(DecodeLedNames(block, 13, decoded), 2);  // only whole fields count
    EXPECT_EQ(decoded[0], "RED");
    EXPECT_EQ(decoded[1], "GREEN");
    EXPECT_EQ(decoded[2], "old");
}

}  // namespace
}  // namespace korvex::device
