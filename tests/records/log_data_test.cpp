/*
 * Exercises CLogData, the in-memory spectrum series, and the byte layout it saves and loads. Most
 * tests begin one or more channels, feed spectra with tick counts, then compare rows, elapsed
 * times and serialized bytes with values worked out by hand. Channel order matters: a row counts
 * only once the last channel has delivered its spectrum. Loading is checked against hand-built
 * bytes, damaged copies of a small two-channel file and round trips through scratch files. The
 * remaining tests cover storage reuse, failed saves and file naming.
 */
#include "records/log_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "records/errors.h"
#include "test_util.h"

namespace korvex::records {
namespace {

using test::AsString;
using test::Builder;
using test::Bytes;
using test::ScratchDir;

// Fills both reference arrays whole with one constant, whatever the count, so a test can tell from
// a single element which BeginChannel call a reference came from.
CMeasureData Measure(int count, double white, double dark) {
    CMeasureData m;
    m.m_count = count;
    m.m_white.fill(white);
    m.m_dark.fill(dark);
    return m;
}

// Steps of 0.25 are exact in single precision at the magnitudes used here, so expectations can be
// plain literals: Spectrum(7.0)[2] is 7.5f.
std::vector<double> Spectrum(double base) {
    std::vector<double> v(kMaxPoints);
    for (int k = 0; k < kMaxPoints; ++k) {
        v[static_cast<std::size_t>(k)] = base + k * 0.25;
    }
    return v;
}

TEST(LogData, ConstructionReservesNoSeriesStorage) {
    CLogData log;
    for (int c = 0; c < kLogChannels; ++c) {
        EXPECT_FALSE(log.IsReserved(c));
        // The channel was just shown to have no storage, yet its last row, 31999, must still be
        // readable and give zeros.
        EXPECT_EQ(log.Spectrum(c, 31999)[510], 0.0f);
    }
    // Before any BeginChannel the headers already hold defaults; different channels are sampled
    // because the defaults apply to more than channel 0.
    EXPECT_EQ(log.m_pointCount[9], 511);
    EXPECT_EQ(log.m_firstWavelength[0], 340);
    EXPECT_EQ(log.m_whiteRef[4][0], 4095.0f);
    // The 654 MB is 10 channels x 32000 rows x 511 points x 4 bytes = 654,080,000.
    EXPECT_LT(sizeof(CLogData), 200000u);  // the 654 MB of spectra are not inside the object
}

// The size adds up as 20 bytes of file header, 20 of fixed channel header, 1 for the empty serial
// and 2 x 511 x 4 = 4088 of references: 4129. The first 41 bytes are compared as a block, then the
// start of each reference array.
TEST(LogData, EmptySeriesWithEmptySerialIs4129Bytes) {
    CLogData log;
    log.BeginChannel(0, 1, Measure(511, 4000.0, 2.0), 50000, 4, "", 1700000000, 0);
    const Bytes b = log.ToBytes();
    ASSERT_EQ(b.size(), 4129u);
    EXPECT_EQ(log.StoredSize(), 4129);
    const std::string head = AsString(b).substr(0, 41);
    EXPECT_EQ(head, AsString(Builder()
                                 .i32(0)
                                 .u32(0x8000000A)
                                 .i64(1700000000)
                                 .i32(1)
                                 .f64(50000.0)
                                 .i32(511)
                                 .i32(340)
                                 .i32(4)
                                 .u8(0)
                                 .b));
    EXPECT_EQ(AsString(b).substr(41, 4), AsString(Builder().f32(4000.0f).b));
    // The dark reference follows the whole white one, which takes 511 x 4 = 2044 bytes.
    EXPECT_EQ(AsString(b).substr(41 + 2044, 4), AsString(Builder().f32(2.0f).b));
}

// Recomputes the size independently of the class and holds both ToBytes and StoredSize to it, so
// the two cannot drift apart. For 3 rows of 511 points with an 8-character serial: 20 + 20 + 9 +
// 4088 + 3 x 2048 = 10281.
TEST(LogData, SizeFollowsTheFormula) {
    struct Case {
        int rows;
        std::vector<std::pair<int, std::string>> channels;  // points, serial
    };
    for (const Case& c : {Case{0, {}}, Case{3, {{511, "14J00004"}}},
                          Case{7, {{288, "A"}, {0, ""}, {100, std::string(300, 's')}}},
                          Case{1, {{511, std::string(70000, 'x')}}}}) {
        CLogData log;
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            log.BeginChannel(static_cast<int>(i), static_cast<int>(c.channels.size()),
                             Measure(c.channels[i].first, 1.0, 0.0), 100, 1, c.channels[i].second,
                             0, 0);
        }
        // Set directly, with no spectrum added: rows that were counted but never written must
        // still take their full space in the output.
        log.m_rowCount = c.rows;
        std::int64_t expected = 20;
        for (const auto& [n, serial] : c.channels) {
            const std::int64_t len = static_cast<std::int64_t>(serial.size());
            // The serial's length prefix grows with the length: 1 byte below 255, 3 bytes below
            // 0xFFFE, otherwise 7. The serials of 300 and 70000 characters reach the two longer
            // forms.
            const std::int64_t s = (len < 255 ? 1 : len < 0xFFFE ? 3 : 7) + len;
            expected += 20 + s + 8 * n + c.rows * (4 + 4 * n);
        }
        EXPECT_EQ(static_cast<std::int64_t>(log.ToBytes().size()), expected);
        EXPECT_EQ(log.StoredSize(), expected);
    }
}

TEST(LogData, RowsCompleteAtTheLastChannelWithItsElapsedTime) {
    CLogData log;
    log.BeginChannel(0, 2, Measure(511, 4095, 0), 100, 1, "A", 10, 1000);
    log.BeginChannel(1, 2, Measure(288, 4095, 0), 100, 1, "B", 11, 2000);
    // Tick and start time come from the latest BeginChannel, so channel 1's 2000 and 11 replace
    // channel 0's 1000 and 10.
    EXPECT_EQ(log.m_baseTick, 2000u);
    EXPECT_EQ(log.m_startTime, 11);
    const auto s0 = Spectrum(1.0);
    const auto s1 = Spectrum(2.0);
    // Channel 0 is accepted into row 0 but does not complete it. Its elapsed time, 2100 - 2000 =
    // 100, is provisional: channel 1 overwrites it with 150 when it closes the row.
    EXPECT_TRUE(log.AddSpectrum(0, s0, 2100));
    EXPECT_EQ(log.m_rowCount, 0);
    EXPECT_EQ(log.ElapsedMs(0), 100);
    EXPECT_TRUE(log.AddSpectrum(1, s1, 2150));
    EXPECT_EQ(log.m_rowCount, 1);
    EXPECT_EQ(log.ElapsedMs(0), 150);
    EXPECT_EQ(log.Spectrum(0, 0)[510], static_cast<float>(s0[510]));
    EXPECT_EQ(log.Spectrum(1, 0)[287], static_cast<float>(s1[287]));
    EXPECT_EQ(log.Spectrum(1, 0)[288], 0.0f);  // beyond the channel's point count
    // The tick count wraps: the difference is taken in 32 bits.
    log.m_baseTick = 0xFFFFFF00u;
    // This lands in row 1, as row 0 is complete. 0x10 - 0xFFFFFF00 in unsigned 32-bit arithmetic
    // is 0x110, or 272 ms.
    log.AddSpectrum(1, s1, 0x10);
    EXPECT_EQ(log.ElapsedMs(1), 0x110);
    // Channel indexes outside 0..9 are refused through the return value, not by an exception.
    EXPECT_FALSE(log.AddSpectrum(10, s1, 0));
    EXPECT_FALSE(log.AddSpectrum(-1, s1, 0));
}

// With no channel begun there is no last channel to complete a row, so the row count stays 0 and
// the second spectrum overwrites the first.
TEST(LogData, WithoutChannelsEverySpectrumLandsInRowZero) {
    CLogData log;
    EXPECT_TRUE(log.AddSpectrum(0, Spectrum(5.0), 1));
    EXPECT_TRUE(log.AddSpectrum(0, Spectrum(6.0), 2));
    EXPECT_EQ(log.m_rowCount, 0);
    EXPECT_EQ(log.Spectrum(0, 0)[0], 6.0f);
}

// The size is the 4137 bytes of headers, serial and references plus 32000 rows x 2048 bytes =
// 65,536,000. A row is a 4-byte elapsed time and 511 floats.
TEST(LogData, AFullSeriesIs65540137BytesAndDropsFurtherSpectra) {
    CLogData log;
    log.BeginChannel(0, 1, Measure(511, 3000.0, 1.0), 100000, 4, "14J00004", 1700000000, 0);
    const auto s = Spectrum(100.0);
    for (int r = 0; r < kLogRows; ++r) {
        ASSERT_TRUE(log.AddSpectrum(0, s, static_cast<std::uint32_t>(r * 100)));
    }
    EXPECT_TRUE(log.IsFull());
    EXPECT_FALSE(log.AddSpectrum(0, s, 5));
    EXPECT_EQ(log.ElapsedMs(kLogRows - 1), (kLogRows - 1) * 100);
    EXPECT_EQ(log.StoredSize(), 65540137);

    ScratchDir dir;
    const auto path = dir / "log00001.lvlog";
    log.Save(path);
    EXPECT_EQ(std::filesystem::file_size(path), 65540137u);
    CLogData back;
    back.Load(path);
    EXPECT_EQ(back.m_rowCount, kLogRows);
    EXPECT_EQ(back.m_headSerial[0], "14J00004");
    EXPECT_EQ(back.ElapsedMs(31999), 3199900);
    EXPECT_EQ(back.Spectrum(0, 31999)[510], static_cast<float>(s[510]));
    // Saving what was loaded must reproduce the file byte for byte, which also covers the rows not
    // sampled above.
    back.Save(dir / "again.lvlog");
    EXPECT_EQ(test::ReadAll(dir / "again.lvlog"), test::ReadAll(path));

    // Beginning anew after a full series: row count cleared, new tick, start time, references.
    log.BeginChannel(0, 1, Measure(511, 2000.0, 3.0), 100000, 4, "14J00004", 1700003300, 777);
    EXPECT_EQ(log.m_rowCount, 0);
    EXPECT_EQ(log.m_baseTick, 777u);
    EXPECT_EQ(log.m_whiteRef[0][0], 2000.0f);
    EXPECT_TRUE(log.AddSpectrum(0, s, 800));
    EXPECT_EQ(log.m_rowCount, 1);
}

// The older layout has the start time directly after the row count. The reader tells the two apart
// by whether the marker 0x8000000A stands there; -5 does not match it and so is taken as the time
// itself, sign included.
TEST(LogData, ThirtyTwoBitStartTimeIsReadWhenTheMarkerIsMissing) {
    // R = 1, a 32-bit start time of -5, C = 1, then a 2-point channel.
    const Bytes b = Builder()
                        .i32(1)
                        .i32(-5)
                        .i32(1)
                        .f64(300.0)
                        .i32(2)
                        .i32(640)
                        .i32(3)
                        .str("S1")
                        .f32(10)
                        .f32(11)
                        .f32(1)
                        .f32(2)
                        .i32(55)
                        .f32(7)
                        .f32(8)
                        .b;
    CLogData log;
    log.LoadFromBytes(b, "old.lvlog");
    EXPECT_EQ(log.m_startTime, -5);
    EXPECT_EQ(log.m_channelCount, 1);
    EXPECT_EQ(log.m_rowCount, 1);
    EXPECT_EQ(log.m_exposureTime[0], 300.0);
    EXPECT_EQ(log.m_firstWavelength[0], 640);
    EXPECT_EQ(log.m_kindCode[0], 3);
    EXPECT_EQ(log.m_headSerial[0], "S1");
    EXPECT_EQ(log.m_whiteRef[0][1], 11.0f);
    EXPECT_EQ(log.m_darkRef[0][0], 1.0f);
    EXPECT_EQ(log.ElapsedMs(0), 55);
    EXPECT_EQ(log.Spectrum(0, 0)[1], 8.0f);
    // Written again it gains the marker and the 64-bit time.
    EXPECT_EQ(log.ToBytes().size(), b.size() + 8);
}

// Loading replaces only what the file describes. With R = 0 and C = 1, channel 0 gets new headers,
// while channel 1's header and spectra and the elapsed time of row 0 survive from the earlier
// series.
TEST(LogData, EmptySeriesLoadsWithItsHeadersAndKeepsOtherChannels) {
    CLogData current;
    current.BeginChannel(0, 2, Measure(511, 1, 0), 1, 1, "old0", 0, 0);
    current.BeginChannel(1, 2, Measure(511, 1, 0), 1, 1, "old1", 0, 0);
    current.AddSpectrum(0, Spectrum(9.0), 5);
    current.AddSpectrum(1, Spectrum(9.0), 5);
    CLogData file;
    file.BeginChannel(0, 1, Measure(100, 50, 5), 7, 28, "new0", 42, 0);
    current.LoadFromBytes(file.ToBytes(), "f.lvlog");
    EXPECT_EQ(current.m_rowCount, 0);
    EXPECT_EQ(current.m_channelCount, 1);
    EXPECT_EQ(current.m_startTime, 42);
    EXPECT_EQ(current.m_headSerial[0], "new0");
    EXPECT_EQ(current.m_pointCount[0], 100);
    EXPECT_EQ(current.m_headSerial[1], "old1");
    EXPECT_EQ(current.Spectrum(1, 0)[0], 9.0f);
    EXPECT_EQ(current.ElapsedMs(0), 5);  // rows at or above R keep theirs
}

// Small enough to work out offsets by hand, 161 bytes in all. The point counts 3 and 2 and the
// serial lengths 2 and 1 differ, so an offset computed from the wrong channel shows up.
Bytes TwoChannelFile() {
    CLogData log;
    log.BeginChannel(0, 2, Measure(3, 10, 1), 100, 1, "AB", 99, 0);
    log.BeginChannel(1, 2, Measure(2, 10, 1), 100, 4, "C", 99, 0);
    for (int r = 0; r < 2; ++r) {
        log.AddSpectrum(0, Spectrum(r), static_cast<std::uint32_t>(r));
        log.AddSpectrum(1, Spectrum(r), static_cast<std::uint32_t>(r));
    }
    return log.ToBytes();
}

// Overwrites four bytes in a copy, lowest byte first as the file stores them. The value goes
// through unsigned so that negative counts shift predictably: 32001 is 0x7D01 and becomes 01 7D 00
// 00.
Bytes WithI32(Bytes b, std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::byte>((u >> (8 * i)) & 0xFF);
    }
    return b;
}

Bytes Truncated(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

struct Malformed {
    const char* name;
    Bytes bytes;
    // Where the error must point: the start of the offending field, or the start of the channel
    // block when its references and rows do not fit in the file.
    std::int64_t offset;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a dump
// of the struct's bytes.
void PrintTo(const Malformed& c, std::ostream* os) {
    *os << c.name;
}

class SeriesRejection : public testing::TestWithParam<Malformed> {};

// The target already holds a series, and its serialized form is compared before and after. A
// loader that stored headers before it had checked the whole input would fail here even if it
// threw the right error.
TEST_P(SeriesRejection, FailsWithPlaceAndChangesNothing) {
    const auto& c = GetParam();
    CLogData log;
    log.BeginChannel(0, 1, Measure(4, 9, 8), 5, 6, "keep", 1234, 0);
    log.AddSpectrum(0, Spectrum(3.0), 1);
    const Bytes before = log.ToBytes();
    try {
        log.LoadFromBytes(c.bytes, "bad.lvlog");
        // FAIL returns from the test body, so the comparison at the end runs only after a rejected
        // load.
        FAIL() << "accepted";
    } catch (const LoadError& e) {
        EXPECT_EQ(e.offset(), c.offset) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("bad.lvlog"), std::string::npos);
    }
    EXPECT_EQ(log.ToBytes(), before);
}

// Layout of TwoChannelFile: header 20 bytes; channel 0 at 20: exposure, N at 28, first, kind,
// serial "AB" at 40 (3 bytes), refs at 43 (24), rows at 67 (2 x 16); channel 1 at 99: N at 107.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeriesRejection,
    testing::Values(
        Malformed{"Empty", {}, 0, "ends inside row count"},
        Malformed{"RowsAbove32000", WithI32(TwoChannelFile(), 0, 32001), 0, "row count 32001"},
        Malformed{"NegativeRows", WithI32(TwoChannelFile(), 0, -1), 0, "row count -1"},
        Malformed{"ChannelsAboveTen", WithI32(TwoChannelFile(), 16, 11), 16, "channel count 11"},
        Malformed{"NegativeChannels", WithI32(TwoChannelFile(), 16, -2), 16, "channel count -2"},
        Malformed{"PointsAbove511", WithI32(TwoChannelFile(), 28, 512), 28,
                  "channel point count 512"},
        Malformed{"NegativePoints", WithI32(TwoChannelFile(), 107, -1), 107,
                  "channel point count -1"},
        Malformed{"CutInStartTime", Truncated(TwoChannelFile(), 10), 8, "ends inside start time"},
        Malformed{"CutInSerial", Truncated(TwoChannelFile(), 42), 40, "channel serial"},
        Malformed{"RowsPastTheEnd", WithI32(TwoChannelFile(), 0, 10), 20, "channel 0 needs"},
        Malformed{"CutInLastRow", Truncated(TwoChannelFile(), TwoChannelFile().size() - 1), 99,
                  "channel 1 needs"}),
    [](const auto& p) { return std::string(p.param.name); });

// The intact bytes must first load and serialize back unchanged; otherwise a loader that rejects
// everything would pass the loop. Each shorter length, from 0 to one byte less than the whole,
// must then throw.
TEST(LogData, EveryTruncationIsRejected) {
    const Bytes full = TwoChannelFile();
    CLogData log;
    log.LoadFromBytes(full, "f");
    EXPECT_EQ(log.ToBytes(), full);
    for (std::size_t n = 0; n < full.size(); ++n) {
        CLogData fresh;
        EXPECT_THROW(fresh.LoadFromBytes(Truncated(full, n), "f"), LoadError) << n;
    }
}

// Uses a full-width and a narrower channel together, since their rows differ in size: 2048 and 4 +
// 288 x 4 = 1156 bytes.
TEST(LogData, ShortAndFullChannelsRoundTripThroughFiles) {
    ScratchDir dir;
    CLogData log;
    log.BeginChannel(0, 2, Measure(511, 3000, 2), 100, 4, "full", 5, 0);
    log.BeginChannel(1, 2, Measure(288, 3000, 2), 100, 30, "short", 5, 0);
    for (int r = 0; r < 700; ++r) {  // more than the reader's buffer holds
        log.AddSpectrum(0, Spectrum(r), static_cast<std::uint32_t>(r * 10));
        log.AddSpectrum(1, Spectrum(-r), static_cast<std::uint32_t>(r * 10 + 3));
    }
    log.Save(dir / "two.lvlog");
    CLogData back;
    back.Load(dir / "two.lvlog");
    EXPECT_EQ(back.ToBytes(), log.ToBytes());
    // Channel 1 closes each row 3 ms after channel 0, so row 699 keeps 699 x 10 + 3 = 6993.
    EXPECT_EQ(back.ElapsedMs(699), 6993);
    EXPECT_EQ(back.Spectrum(0, 699)[510], log.Spectrum(0, 699)[510]);
    EXPECT_EQ(back.Spectrum(1, 699)[287], log.Spectrum(1, 699)[287]);
    EXPECT_EQ(back.Spectrum(1, 699)[288], 0.0f);
}

TEST(LogData, AFailedSaveLeavesTheOldFile) {
    ScratchDir dir;
    const auto target = dir / "log00001.lvlog";
    CLogData log;
    log.BeginChannel(0, 1, Measure(511, 1, 0), 1, 1, "S", 0, 0);
    log.Save(target);
    const Bytes old = test::ReadAll(target);
    log.m_pointCount[0] = 512;
    EXPECT_THROW(log.Save(target), SaveError);
    // Put back so that the next failure can only come from the channel count.
    log.m_pointCount[0] = 511;
    log.m_channelCount = 11;
    EXPECT_THROW(log.Save(target), SaveError);
    EXPECT_EQ(test::ReadAll(target), old);
    // A failed save must leave no other file in the folder beside the target.
    EXPECT_TRUE(dir.Others("log00001.lvlog").empty());
}

// Storage given up by one series is reused by the next; what the next one has not written must
// still read as zero.
TEST(LogData, ReusedStorageReadsAsZeroWhereNotWritten) {
    // The series is destroyed when the lambda returns, leaving behind 20 rows of nonzero values
    // for the next one to pick up.
    const auto dirty = [] {
        CLogData log;
        log.BeginChannel(0, 1, Measure(511, 1, 0), 1, 1, "", 0, 0);
        for (int r = 0; r < 20; ++r) {
            log.AddSpectrum(0, Spectrum(100.0 + r), 1);
        }
    };
    for (int round = 0; round < 3; ++round) {
        dirty();
        CLogData begun;
        begun.BeginChannel(0, 1, Measure(511, 1, 0), 1, 1, "", 0, 0);
        // BeginChannel has written no row yet, so the first and the last of the dirtied rows must
        // both read as zero.
        EXPECT_EQ(begun.Spectrum(0, 0)[0], 0.0f);
        EXPECT_EQ(begun.Spectrum(0, 19)[510], 0.0f);
    }
    CLogData file;
    file.BeginChannel(0, 1, Measure(3, 1, 0), 1, 1, "", 0, 0);
    file.AddSpectrum(0, Spectrum(7.0), 1);
    const Bytes bytes = file.ToBytes();
    dirty();
    dirty();
    CLogData loaded;
    loaded.LoadFromBytes(bytes, "f");
    // The file holds one row of 3 points. The value at index 2 is loaded; index 3 of that row and
    // every later row checked were not written and must not show the old 100 and up.
    EXPECT_EQ(loaded.Spectrum(0, 0)[2], 7.5f);
    EXPECT_EQ(loaded.Spectrum(0, 0)[3], 0.0f);
    EXPECT_EQ(loaded.Spectrum(0, 1)[0], 0.0f);
    EXPECT_EQ(loaded.Spectrum(0, 19)[100], 0.0f);
}

// The number is padded with zeros to five digits but never cut, so 100000 simply makes the name
// longer.
TEST(LogData, FileNamesHaveAtLeastFiveDigits) {
    EXPECT_EQ(LogFileName("/data", 1), std::filesystem::path("/data/log00001.lvlog"));
    EXPECT_EQ(LogFileName("/data", 99999), std::filesystem::path("/data/log99999.lvlog"));
    EXPECT_EQ(LogFileName("/data", 100000), std::filesystem::path("/data/log100000.lvlog"));
}

}  // namespace
}  // namespace korvex::records
