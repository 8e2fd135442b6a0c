/*
 * Pins down what each numeric instrument kind maps to: model name, role, display range, pixel
 * count, default sensor row and curves. The expected values are spelled out per kind because kinds
 * that share a model name can still differ elsewhere; 4, 28 and 33 are all C12880MA, yet their
 * default rows and curves are not the same. Default rows are followed into the sensor table and
 * checked by serial, which ties the two tables together.
 */
#include "model/kind_table.h"

#include <gtest/gtest.h>

#include <string_view>

#include "model/sensor_table.h"

namespace korvex::model {
namespace {

TEST(KindTable, ModelNamesCoverExactlyTheKnownKinds) {
    struct Case {
        int kind;
        std::string_view name;
    };
    const Case named[] = {{1, "C12666MA"},  {2, "C10988MA"},  {3, "C11708MA"},  {4, "C12880MA"},
                          {5, "C12666MAU"}, {6, "C10988MAU"}, {7, "C11708MAU"}, {8, "C12880MAU"},
                          {28, "C12880MA"}, {30, "C12666MA"}, {33, "C12880MA"}};
    // The sweep runs past both ends of the list, and kinds without an entry must give an empty
    // name. The count shows that the sweep reached all 11 entries, so none went untested.
    int namedCount = 0;
    for (int kind = -1; kind <= 34; ++kind) {
        std::string_view expected;
        for (const Case& c : named) {
            if (c.kind == kind) {
                expected = c.name;
                ++namedCount;
            }
        }
        EXPECT_EQ(ModelName(kind), expected) << "kind " << kind;
    }
    EXPECT_EQ(namedCount, 11);
}

TEST(KindTable, OnlyHeadAndLedKindsAreTakenUp) {
    for (int kind = 0; kind <= 40; ++kind) {
        const bool head = kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 28 ||
                          kind == 30 || kind == 33;
        EXPECT_EQ(IsHead(kind), head) << kind;
        EXPECT_EQ(IsLedSource(kind), kind == 13 || kind == 29) << kind;
    }
    // Kinds 5 to 8 have names but are never instruments.
    for (int kind = 5; kind <= 8; ++kind) {
        EXPECT_FALSE(IsHead(kind));
        EXPECT_FALSE(DisplayRangeOf(kind).has_value());
    }
    // Both 13 and 29 are LED sources, but only 29 stores names, so the two predicates are not
    // interchangeable.
    EXPECT_TRUE(StoresLedNames(29));
    EXPECT_FALSE(StoresLedNames(13));
}

TEST(KindTable, DisplayRangesAndPixelCounts) {
    struct Case {
        int kind;
        int min, max, pixels;
    };
    const Case cases[] = {{1, 340, 780, 256}, {2, 340, 750, 256},  {3, 640, 1050, 256},
                          {4, 340, 850, 288}, {28, 340, 850, 288}, {30, 340, 780, 256},
                          {33, 340, 850, 288}};
    for (const Case& c : cases) {
        const auto range = DisplayRangeOf(c.kind);
        ASSERT_TRUE(range.has_value()) << c.kind;
        EXPECT_EQ(range->min, c.min) << c.kind;
        EXPECT_EQ(range->max, c.max) << c.kind;
        EXPECT_EQ(FilledPixels(c.kind), c.pixels) << c.kind;
    }
    // Both ends are included: 850 - 340 + 1 = 511.
    EXPECT_EQ(DisplayRangeOf(4)->count(), 511);
    EXPECT_FALSE(DisplayRangeOf(13).has_value());
    EXPECT_FALSE(DisplayRangeOf(0).has_value());
}

TEST(KindTable, DefaultRowsNameTheirSerials) {
    struct Case {
        int kind;
        std::string_view serial;
    };
    const Case cases[] = {{1, "13L00020"}, {2, "B12W0131"},  {3, "911U0064"},
                          {4, "14J00004"}, {28, "14J00004"}, {30, "13L00020"}};
    for (const Case& c : cases) {
        // Yields an index into the sensor table, not a serial, so reordering that table would
        // silently change a kind's default. Kinds 4 and 28 share one row.
        const auto row = DefaultSensorRow(c.kind);
        ASSERT_TRUE(row.has_value()) << c.kind;
        EXPECT_EQ(AllSensorRows()[static_cast<std::size_t>(*row)].serial, c.serial) << c.kind;
    }
    // Kind 33 is a head but has no default row, so callers must handle an empty result even for
    // heads.
    EXPECT_FALSE(DefaultSensorRow(33).has_value());
    EXPECT_FALSE(DefaultSensorRow(13).has_value());
}

TEST(KindTable, SensitivityCurvesFollowTheSensor) {
    EXPECT_EQ(SensitivityCurveOf(1), SensitivityCurve::C12666MA);
    EXPECT_EQ(SensitivityCurveOf(30), SensitivityCurve::C12666MA);
    EXPECT_EQ(SensitivityCurveOf(4), SensitivityCurve::C12880MA);
    EXPECT_EQ(SensitivityCurveOf(28), SensitivityCurve::C12880MA);
    // Kind 33 gets no curve although its model name matches that of 4 and 28, so the curve cannot
    // be derived from the name.
    for (int kind : {2, 3, 33, 13}) {
        EXPECT_EQ(SensitivityCurveOf(kind), SensitivityCurve::None) << kind;
    }
    EXPECT_EQ(CorrectionCurve(1), SensitivityCurve::C12666MA);
    EXPECT_EQ(CorrectionCurve(4), SensitivityCurve::C12880MA);
    // Narrower than the sensitivity curve: 28 and 30 have one above but no correction curve, which
    // leaves only kinds 1 and 4 with both.
    for (int kind : {2, 3, 28, 30, 33, 13}) {
        EXPECT_EQ(CorrectionCurve(kind), SensitivityCurve::None) << kind;
    }
    EXPECT_TRUE(ShowsTemperature(28));
    EXPECT_TRUE(ShowsTemperature(30));
    EXPECT_FALSE(ShowsTemperature(4));
    EXPECT_TRUE(HasOnboardTables(33));
    EXPECT_FALSE(HasOnboardTables(4));
}

}  // namespace
}  // namespace korvex::model
