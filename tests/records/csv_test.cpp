/*
 * Compares the CSV exports byte for byte with text written out in the tests: single spectra, the
 * trend of two cursors, time series per channel and calibration lines. Expected text passes
 * through one helper that gives it the files' line ends and code page, so the tests can stay in
 * readable UTF-8. The text builders are checked as strings first, and the writing functions then
 * on real files in a scratch folder. The series tests share a fixture that fills a log and pins
 * the time zone, which it must put back for the tests that follow.
 */
#include "records/csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "records/cp932.h"
#include "records/errors.h"
#include "test_util.h"

namespace korvex::records {
namespace {

using test::ScratchDir;

// Expected text is written in UTF-8 with "\n" and converted to what the files must hold.
std::string Expected(std::string_view utf8) {
    std::string crlf;
    for (char c : utf8) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return Utf8ToCp932(crlf);
}

// White and the second dark value keep their defaults, shown as 4095.0 and 0.0 in the expected
// texts. The small negative and the infinity try the number format: -0.04 rounds to -0.0 and keeps
// its sign.
CMeasureData TwoPointRecord() {
    CMeasureData m;
    m.m_count = 2;
    m.m_data[0] = 1234.5;
    m.m_data[1] = -0.04;
    m.m_dark[0] = 2.0;
    m.m_normal[0] = 602.3;
    m.m_normal[1] = std::numeric_limits<double>::infinity();
    return m;
}

TEST(SpectraCsv, VerticalLayout) {
    // Numbers have one decimal and are padded to four characters, so 2.0 gains a space while 602.3
    // does not. Data lines end in a comma, the heading line does not.
    EXPECT_EQ(SpectraCsv(TwoPointRecord(), 340, true),
              Expected("波長,生データ,ホワイト,ダーク,正規化\n"
                       "340,1234.5,4095.0, 2.0,602.3,\n"
                       "341,-0.0,4095.0, 0.0, inf,\n"));
}

TEST(SpectraCsv, HorizontalLayout) {
    EXPECT_EQ(SpectraCsv(TwoPointRecord(), 640, false), Expected("波長,640,641,\n"
                                                                 "生データ,1234.5,-0.0,\n"
                                                                 "ホワイト,4095.0,4095.0,\n"
                                                                 "ダーク, 2.0, 0.0,\n"
                                                                 "正規化,602.3, inf,\n"));
}

TEST(SpectraCsv, EmptyRecord) {
    CMeasureData m;
    m.m_count = 0;
    EXPECT_EQ(SpectraCsv(m, 340, true), Expected("波長,生データ,ホワイト,ダーク,正規化\n"));
    EXPECT_EQ(SpectraCsv(m, 340, false),
              Expected("波長,\n生データ,\nホワイト,\nダーク,\n正規化,\n"));
}

TEST(SpectraCsv, FullRecordHasEveryWavelength) {
    const std::string text = SpectraCsv(CMeasureData(), 340, false);
    const std::string first = text.substr(0, text.find("\r\n"));
    // The length is in CP932 bytes: 4 for the two kanji, then 9 for the rest. A default record has
    // 511 points, so the labels run from 340 to 340 + 510 = 850.
    EXPECT_EQ(first.substr(0, 13), Utf8ToCp932("波長,340,341,"));
    EXPECT_EQ(first.substr(first.size() - 8), "849,850,");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
}

TEST(TrendCsv, SecondsSinceTheFirstSampleAndOneColumnPerCursorOn) {
    model::TrendBuffer trend(std::chrono::minutes(1));
    // Times are in milliseconds and count from the first: 12550 - 10000 = 2550 prints as 2.5. A
    // NaN leaves its cell empty but keeps the comma, so later columns stay in place. 8.25 lies
    // exactly halfway and prints as 8.2.
    trend.Add(10000, 1234.5, 7.0);
    trend.Add(10100, NAN, 8.25);
    trend.Add(12550, 3.0, -1.0);
    EXPECT_EQ(TrendCsv(trend, {500, 612}), Expected("経過時間(s),カーソル1 500nm,カーソル2 612nm\n"
                                                    " 0.0,1234.5, 7.0,\n"
                                                    " 0.1,, 8.2,\n"
                                                    " 2.5, 3.0,-1.0,\n"));
    // A cursor that is off loses its column, and the other keeps its own number in the heading.
    EXPECT_EQ(TrendCsv(trend, {std::nullopt, 612}),
              Expected("経過時間(s),カーソル2 612nm\n 0.0, 7.0,\n 0.1, 8.2,\n 2.5,-1.0,\n"));
    EXPECT_EQ(TrendCsv(model::TrendBuffer(), {500, std::nullopt}),
              Expected("経過時間(s),カーソル1 500nm\n"));
}

TEST(TrendCsv, WrittenToAFile) {
    ScratchDir dir;
    model::TrendBuffer trend;
    trend.Add(0, 1.0, 2.0);
    const auto path = dir.path() / "trend.csv";
    WriteTrendCsv(path, trend, {400, std::nullopt});
    EXPECT_EQ(test::AsString(test::ReadAll(path)),
              Expected("経過時間(s),カーソル1 400nm\n 0.0, 1.0,\n"));
    EXPECT_THROW(WriteTrendCsv(dir.path() / "no" / "such" / "t.csv", trend, {400, 500}), SaveError);
}

// Holds one channel of three points with two stored spectra. The points differ in how they
// normalise: an ordinary one, one with zero dark, and one whose divisor is zero.
class SeriesCsv : public testing::Test {
protected:
    void SetUp() override {
        // Start times are shown in local time; pin the zone.
        const char* tz = std::getenv("TZ");
        // Copied at once, since setenv may invalidate the pointer that getenv returned.
        m_savedTz = tz != nullptr ? tz : "";
        m_hadTz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        CMeasureData m;
        m.m_count = 3;
        m.m_white = {};
        m.m_white[0] = 4095.0;
        m.m_white[1] = 100.0;
        m.m_white[2] = 7.0;
        m.m_dark[0] = 2.0;
        m.m_dark[1] = 0.0;
        m.m_dark[2] = 7.0;  // white equal to dark
        // The last argument is the tick of the start: spectra added at 150 and 260 show as 50 and
        // 160 in the output. 1700000000 is 2023/11/14 22:13:20 in UTC.
        m_log.BeginChannel(0, 1, m, 1000, 4, "S1", 1700000000, 100);
        m_log.AddSpectrum(0, std::vector<double>{4095.0, 50.0, 9.0}, 150);
        m_log.AddSpectrum(0, std::vector<double>{-1.25, 100.0, 7.0}, 260);
    }
    void TearDown() override {
        if (m_hadTz) {
            setenv("TZ", m_savedTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    CLogData m_log;
    std::string m_savedTz;
    bool m_hadTz = false;
};

// Normalised values are 2048 * (raw - dark) / (white - dark): 50 against white 100 and dark 0
// gives 1024.0, and -1.25 against 4095 and 2 gives -1.6. In the third column the division by zero
// is let through: 9 - 7 over zero gives inf, and 7 - 7 over zero a NaN, which prints with a sign.
TEST_F(SeriesCsv, RawAndNormalisedRowsInThatOrder) {
    EXPECT_EQ(SeriesChannelCsv(m_log, 0, {true, true}), Expected("開始時刻,2023/11/14 22:13:20\n"
                                                                 "波長/経過時間,340,341,342,\n"
                                                                 "ホワイト,4095.0,100.0, 7.0,\n"
                                                                 "ダーク, 2.0, 0.0, 7.0,\n"
                                                                 "50,4095.0,50.0, 9.0,\n"
                                                                 "160,-1.2,100.0, 7.0,\n"
                                                                 "50,2048.0,1024.0, inf,\n"
                                                                 "160,-1.6,2048.0,-nan,\n"));
}

TEST_F(SeriesCsv, WithoutRowsOrWithBothBoxesOffOnlyFourLines) {
    const std::string head = Expected(
        "開始時刻,2023/11/14 22:13:20\n"
        "波長/経過時間,340,341,342,\n"
        "ホワイト,4095.0,100.0, 7.0,\n"
        "ダーク, 2.0, 0.0, 7.0,\n");
    EXPECT_EQ(SeriesChannelCsv(m_log, 0, {false, false}), head);
    m_log.m_rowCount = 0;
    EXPECT_EQ(SeriesChannelCsv(m_log, 0, {true, true}), head);
}

// The first wavelength is whatever the record file held; labels near the end of the int range
// wrap as 32-bit arithmetic does rather than overflow.
TEST_F(SeriesCsv, WavelengthLabelsWrapAtTheEndOfTheIntRange) {
    m_log.m_firstWavelength[0] = std::numeric_limits<std::int32_t>::max() - 1;
    const std::string text = SeriesChannelCsv(m_log, 0, {false, false});
    EXPECT_NE(text.find(Utf8ToCp932("波長/経過時間,2147483646,2147483647,-2147483648,\r\n")),
              std::string::npos)
        << text;
    CMeasureData m;
    m.m_count = 2;
    // The 30 bytes are the whole first line, its line end included.
    EXPECT_EQ(SpectraCsv(m, std::numeric_limits<int>::max(), false).substr(0, 30),
              Utf8ToCp932("波長,2147483647,-2147483648,\r\n"));
}

TEST(SeriesCsvFiles, BaseIsThePathWithoutTheFilesOwnExtension) {
    CLogData log;
    log.m_channelCount = 5;
    log.m_kindCode = {4, 4, 1, 33, 28};
    log.m_headSerial = {"S", "S", "", "a/b", "S"};
    const auto path = [](const std::filesystem::path& chosen, const CLogData& l) {
        return SeriesCsvFiles(chosen, l).at(0).path;
    };
    // Channels 0, 1 and 4 share the serial S. The first takes the plain name and the later ones
    // add their channel number, so no file overwrites another. The slash in a/b becomes an
    // underscore, or it would name a folder.
    const auto files = SeriesCsvFiles("/d/my.data/run.csv", log);
    EXPECT_EQ(files, (std::vector<SeriesCsvFile>{{0, "/d/my.data/run_S.csv"},
                                                 {1, "/d/my.data/run_S_1.csv"},
                                                 {2, "/d/my.data/run_.csv"},
                                                 {3, "/d/my.data/run_a_b.csv"},
                                                 {4, "/d/my.data/run_S_4.csv"}}));
    EXPECT_EQ(path("run", log), "run_S.csv");
    // A name that is all extension leaves an empty base, never a hidden ".csv_S.csv".
    EXPECT_EQ(path("/x/.csv", log), "/x/_S.csv");
    EXPECT_EQ(path("/x/y.d/.csv", log), "/x/y.d/_S.csv");
    EXPECT_EQ(path("/x/a.b.csv", log), "/x/a.b_S.csv");
    log.m_headSerial[0] = "\x95\x5c";  // 表 in CP932 becomes UTF-8 in the file name
    EXPECT_EQ(path("/x/run.csv", log), std::filesystem::path(u8"/x/run_表.csv"));
    log.m_channelCount = 0;
    EXPECT_TRUE(SeriesCsvFiles("/x/run.csv", log).empty());
}

// Channels of instruments that give no spectrum (LED sources, I/O boards, unknown kinds) hold
// zeros: they get no file, and the heads' files keep their names.
TEST(SeriesCsvFiles, OnlyHeadsChannelsAreExported) {
    CLogData log;
    log.m_channelCount = 5;
    log.m_kindCode = {29, 4, 9, 0, 33};
    log.m_headSerial = {"", "14J00004", "", "", "X"};
    // Kinds 4 and 33 get a file; 29, 9 and 0 do not. The numbers stay 1 and 4, the channels'
    // places in the log, rather than being counted anew.
    EXPECT_EQ(SeriesCsvFiles("/d/run.csv", log),
              (std::vector<SeriesCsvFile>{{1, "/d/run_14J00004.csv"}, {4, "/d/run_X.csv"}}));
    log.m_kindCode = {29, 13, 0, 0, 0};
    EXPECT_TRUE(SeriesCsvFiles("/d/run.csv", log).empty());
}

TEST_F(SeriesCsv, ExportWritesOneFilePerChannelAndGoesOnAfterAFailure) {
    ScratchDir dir;
    CMeasureData m;
    m.m_count = 3;
    m_log.BeginChannel(0, 3, m, 1, 1, "A", 0, 0);
    m_log.BeginChannel(1, 3, m, 1, 29, "", 0, 0);  // an LED source: no file
    m_log.BeginChannel(2, 3, m, 1, 1, "B", 0, 0);
    // A folder of that name blocks the write whatever rights the test runs with.
    std::filesystem::create_directory(dir / "run_A.csv");  // channel 0 cannot be written
    const auto result = WriteSeriesCsv(dir / "run.csv", m_log, {});
    ASSERT_EQ(result.written.size(), 1u);
    EXPECT_EQ(result.written[0], dir / "run_B.csv");
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_NE(result.failures[0].find("run_A.csv"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "run.csv"));
    // This would be the LED channel's name, with its empty serial.
    EXPECT_FALSE(std::filesystem::exists(dir / "run_.csv"));
    EXPECT_EQ(test::AsString(test::ReadAll(dir / "run_B.csv")), SeriesChannelCsv(m_log, 2, {}));
}

TEST(CalibrationCsv, OneLineForKnownModelsNothingForOthers) {
    const std::array<double, 6> coef{315.0949296,      2.716983918,     -0.001296399,
                                     -9.414243769e-06, 1.634806373e-08, 0.0};
    // Seven significant digits, a forced sign and a three-digit exponent: 315.0949296 becomes
    // +3.150949E+002.
    EXPECT_EQ(CalibrationCsv(4, "14J00004", coef),
              "C12880MA, 14J00004, +3.150949E+002, +2.716984E+000, -1.296399E-003, -9.414244E-006, "
              "+1.634806E-008, +0.000000E+000, 0,\r\n");
    // The serial ends at its first zero byte, so CD is dropped.
    EXPECT_EQ(CalibrationCsv(4, std::string("AB\0CD", 5), coef).substr(0, 14), "C12880MA, AB, ");
    EXPECT_EQ(CalibrationCsv(1, "x", coef).substr(0, 9), "C12666MA,");
    EXPECT_EQ(CalibrationCsv(2, "x", coef).substr(0, 9), "C10988MA,");
    EXPECT_EQ(CalibrationCsv(3, "x", coef).substr(0, 9), "C11708MA,");
    ScratchDir dir;
    // A kind without a line still leaves a file, of zero bytes, and does not fail.
    WriteCalibrationCsv(dir / "c.csv", 28, "x", coef);
    EXPECT_TRUE(std::filesystem::exists(dir / "c.csv"));
    EXPECT_EQ(std::filesystem::file_size(dir / "c.csv"), 0u);
}

}  // namespace
}  // namespace korvex::records
