/*
 * Exercises the sensor coefficient table and the code that turns six polynomial coefficients into
 * wavelengths, stored records and lookups. Rows are reached by index, by serial and through the
 * whole table, and these routes are checked against each other, with row 27 (serial 14J00004) as
 * the shared reference. Row order matters as much as content, since callers address rows by
 * number. The remaining tests cover the 48-byte record encoding and document titles, where the
 * title test temporarily changes the process-wide TZ variable.
 */
#include "model/calibration.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/sensor_table.h"

namespace korvex::model {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Ordered from A0 up to the fifth-power term. Compared exactly with row 27 and with the lookup by
// serial, so changing a digit here breaks those tests too.
const Coefficients k14J00004 = {315.0949296,      2.700213191,     -0.001053135078,
                                -9.414243769e-06, 1.836400722e-08, -1.019880984e-11};

// Copies the fixed-size record into a vector, so a test can cut out single coefficients with
// iterator ranges.
Bytes recordBytes(const Coefficients& coef) {
    std::array<unsigned char, kCalibrationRecordBytes> record{};
    EncodeCalibrationRecord(coef, record);
    return Bytes(record.begin(), record.end());
}

TEST(Polynomial, FirstAndLastSlotOfTheDefaultC12880Row) {
    WavelengthTable wl{};
    ComputeWavelengths(k14J00004, wl);
    // Pixel numbers start at 1: slot 0 is x = 1, not x = 0 (which would give A0).
    EXPECT_NEAR(wl[0], 317.794, 0.0005);
    // Slot 287 is pixel x = 288, the last one.
    EXPECT_NEAR(wl[287], 886.650, 0.0005);
    // The table holds floats while the polynomial is evaluated in double, so the cast must come
    // before an exact comparison.
    EXPECT_EQ(wl[0], static_cast<float>(PixelWavelength(k14J00004, 1)));
    EXPECT_EQ(wl[287], static_cast<float>(PixelWavelength(k14J00004, 288)));
}

TEST(SensorTable, RowsInOrderWithTheirSerials) {
    const auto table = AllSensorRows();
    struct Case {
        int row;
        std::string_view model, serial;
    };
    // Samples the rows where the model changes or the serial run jumps. For example, row 86 is
    // 17F00296 and row 87 is 17F00298, because no row has 17F00297.
    const Case cases[] = {
        {0, "C11708MA", "911U0064"},   {1, "C11708MA", "911U0065"},  {2, "C10988MA", "B12W0131"},
        {8, "C10988MA", "B12W0138"},   {13, "C10988MA", "A12W0332"}, {14, "C12666MA", "13L00020"},
        {16, "C12666MA", "813W0185"},  {26, "C12666MA", "13L00063"}, {27, "C12880MA", "14J00004"},
        {36, "C12880MA", "14J00055"},  {37, "C12666MA", "14K00045"}, {39, "C12666MA", "14K00047"},
        {40, "C12880MA", "16A00113"},  {48, "C12880MA", "16D00082"}, {69, "C12880MA", "17E00743"},
        {70, "C12880MA", "17F00280"},  {86, "C12880MA", "17F00296"}, {87, "C12880MA", "17F00298"},
        {119, "C12880MA", "17F00330"},
    };
    for (const Case& c : cases) {
        std::string model, serial;
        ASSERT_TRUE(GetSensorRow(c.row, model, serial));
        EXPECT_EQ(model, c.model) << c.row;
        EXPECT_EQ(serial, c.serial) << c.row;
        EXPECT_EQ(table[static_cast<std::size_t>(c.row)].serial, c.serial);
    }
    // A set drops repeats, so 120 distinct entries mean that no serial in the 120 rows occurs
    // twice. A duplicate would make a lookup by serial ambiguous.
    std::set<std::string_view> serials;
    for (const SensorRow& r : table) {
        EXPECT_LE(r.serial.size(), 11u);
        EXPECT_LE(r.model.size(), 11u);
        serials.insert(r.serial);
    }
    EXPECT_EQ(serials.size(), 120u);
    EXPECT_EQ(serials.count("17F00297"), 0u);
}

// Every row in table order: the selection list shows rows by index, so a swapped or missing
// serial would select the wrong head's calibration.
TEST(SensorTable, AllRowsInTableOrder) {
    // Holds owning strings rather than views, because the 17F serials below are built at run time
    // and their temporaries die at the end of each statement.
    std::vector<std::pair<std::string, std::string>> expected;
    const auto add = [&](std::string_view model, std::initializer_list<std::string_view> serials) {
        for (std::string_view s : serials) {
            expected.emplace_back(model, s);
        }
    };
    add("C11708MA", {"911U0064", "911U0065"});
    add("C10988MA", {"B12W0131", "B12W0132", "B12W0133", "B12W0134", "B12W0135", "B12W0136",
                     "B12W0138", "B12W0139", "B12W0140", "B12W0141", "A12W0331", "A12W0332"});
    add("C12666MA",
        {"13L00020", "13L00021", "813W0185", "13L00054", "13L00055", "13L00056", "13L00057",
         "13L00058", "13L00059", "13L00060", "13L00061", "13L00062", "13L00063"});
    add("C12880MA", {"14J00004", "14J00012", "14J00019", "14J00024", "14J00025", "14J00035",
                     "14J00036", "14J00050", "14J00051", "14J00055"});
    add("C12666MA", {"14K00045", "14K00046", "14K00047"});
    add("C12880MA", {"16A00113", "16A00114", "16A00115", "16A00116", "16A00117", "15J00179",
                     "15J00180", "15J00181", "16D00082", "16A00146", "16A00147", "16A00148",
                     "15J00251", "15J00257", "15J00258", "14J00002", "14J00007", "14J00015",
                     "14J00016", "14J00039", "14J00042", "14J00043", "14J00047", "14J00054",
                     "14J00056", "17E00739", "17E00740", "17E00741", "17E00742", "17E00743"});
    // 280 to 330 is 51 numbers; leaving out 297 gives 50, which fill rows 70 to 119 after the 70
    // rows listed above.
    for (int n = 280; n <= 330; ++n) {
        if (n != 297) {
            expected.emplace_back("C12880MA", "17F00" + std::to_string(n));
        }
    }
    // Must stop the test on a mismatch, because the loop below indexes expected up to 119.
    ASSERT_EQ(expected.size(), 120u);
    for (int row = 0; row < 120; ++row) {
        std::string model, serial;
        ASSERT_TRUE(GetSensorRow(row, model, serial));
        EXPECT_EQ(model, expected[static_cast<std::size_t>(row)].first) << "row " << row;
        EXPECT_EQ(serial, expected[static_cast<std::size_t>(row)].second) << "row " << row;
    }
}

TEST(SensorTable, OutOfRangeRowGivesEmptyTexts) {
    // Starts with non-empty texts, so the checks prove that a failed call clears them rather than
    // leaving them untouched. 120 is the first index past the last row, 119.
    std::string model = "x", serial = "y";
    EXPECT_FALSE(GetSensorRow(120, model, serial));
    EXPECT_TRUE(model.empty());
    EXPECT_TRUE(serial.empty());
    EXPECT_FALSE(GetSensorRow(-1, model, serial));
}

TEST(SensorTable, DefaultRowsAreExact) {
    struct Case {
        int row;
        Coefficients coef;
    };
    const Case cases[] = {
        {14,
         {299.0312481, 2.392873197, -0.0005170636321, -8.960705693e-06, 1.992924369e-08,
          -1.739874141e-11}},
        {2,
         {325.2751629, 1.876657957, -0.0001861461555, 4.444861931e-08, -1.406960361e-08,
          2.989762106e-11}},
        {0,
         {587.2704654, 2.33322744, -0.0009356252828, -4.048738331e-06, 1.507275524e-08,
          -2.557933822e-11}},
        {27, k14J00004},
    };
    // Compares with ==, not a tolerance: a coefficient that differs in its last bit fails. The
    // four rows are the first of each model.
    for (const Case& c : cases) {
        EXPECT_EQ(AllSensorRows()[static_cast<std::size_t>(c.row)].coef, c.coef) << c.row;
    }
}

// Catches mistyped coefficients in rows that have no exact check: A0 must lie in its model's band,
// A1 within 0.05 of the typical slope, and the wavelengths must rise from slot to slot.
TEST(SensorTable, EveryRowIsPlausibleForItsModel) {
    struct Range {
        std::string_view model;
        double a0min, a0max, a1;
    };
    const Range ranges[] = {{"C11708MA", 586, 589, 2.32},
                            {"C10988MA", 325, 328, 1.87},
                            {"C12666MA", 299, 329, 2.39},
                            {"C12880MA", 306, 323, 2.70}};
    for (const SensorRow& r : AllSensorRows()) {
        const Range* range = nullptr;
        for (const Range& candidate : ranges) {
            if (candidate.model == r.model) {
                range = &candidate;
            }
        }
        // A row whose model has no entry in ranges ends the test here, before the null pointer is
        // dereferenced.
        ASSERT_NE(range, nullptr) << r.serial;
        EXPECT_GE(r.coef[0], range->a0min) << r.serial;
        EXPECT_LE(r.coef[0], range->a0max) << r.serial;
        EXPECT_NEAR(r.coef[1], range->a1, 0.05) << r.serial;
        WavelengthTable wl{};
        ComputeWavelengths(r.coef, wl);
        // Strictly rising over the whole table, even past the 256 pixels that some models fill.
        // Two neighbours that round to the same float also fail.
        for (std::size_t p = 0; p + 1 < wl.size(); ++p) {
            ASSERT_LT(wl[p], wl[p + 1]) << r.serial << " slot " << p;
        }
    }
}

TEST(SensorTable, FindSensorBySerialMatchesWholeTextExactly) {
    Coefficients coef{};
    ASSERT_TRUE(FindSensorBySerial("14J00004", coef));
    EXPECT_EQ(coef, k14J00004);
    ASSERT_TRUE(FindSensorBySerial("17F00330", coef));
    EXPECT_EQ(coef, AllSensorRows()[119].coef);

    const Coefficients before = {1, 2, 3, 4, 5, 6};
    // In order: wrong case, one character short, one too many, a leading space, empty, and the
    // number skipped in the 17F run. None may match by prefix or after trimming.
    for (std::string_view miss :
         {"14j00004", "14J0000", "14J000040", " 14J00004", "", "17F00297"}) {
        // Reset for each miss, so a write made by one failed lookup cannot carry over into the
        // next check.
        coef = before;
        EXPECT_FALSE(FindSensorBySerial(miss, coef)) << miss;
        EXPECT_EQ(coef, before) << miss;
    }
}

TEST(CalibrationRecord, SixLittleEndianDoublesA0First) {
    const Coefficients coef = {1.0, -2.0, 0.5, 0, 0, std::numeric_limits<double>::infinity()};
    const Bytes bytes = recordBytes(coef);
    ASSERT_EQ(bytes.size(), 48u);
    // 1.0 is 0x3FF0000000000000 as an IEEE double, so with the low byte first F0 3F comes last. In
    // the same way, -2.0 is 0xC000000000000000 and ends in 00 C0.
    const Bytes one = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), one);
    const Bytes minusTwo = {0, 0, 0, 0, 0, 0, 0x00, 0xC0};
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 16), minusTwo);
    std::array<unsigned char, kCalibrationRecordBytes> record{};
    std::copy(bytes.begin(), bytes.end(), record.begin());
    // Infinity survives the round trip and equals itself; a NaN could not be checked this way,
    // since it never compares equal.
    EXPECT_EQ(DecodeCalibrationRecord(record), coef);
    EXPECT_TRUE(CalibrationRecordPresent(record));
    // Changing the first byte alone to 0xFF is enough for the record to count as absent, although
    // the other 47 bytes still hold data.
    record[0] = 0xFF;
    EXPECT_FALSE(CalibrationRecordPresent(record));
}

TEST(DocumentTitle, SerialThenLocalTime) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // 1488378330 is 17226 whole days, reaching 1 March 2017, plus 51930 seconds, which is
    // 14:25:30. This holds only in UTC, hence the TZ change above.
    EXPECT_EQ(MakeDocumentTitle("14J00004", 1488378330), "14J00004_20170301_142530");
    // A time whose year does not fit the calendar cannot be converted: no suffix.
    EXPECT_EQ(MakeDocumentTitle("14J00004", std::numeric_limits<std::time_t>::max()), "14J00004");
    // An unset TZ and an empty one mean different things, so a variable that was absent is removed
    // again. The checks above are EXPECT, not ASSERT, so a failure still reaches this restore.
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
}  // namespace korvex::model
