/*
 * Checks the path from raw frames to displayed curves: averaging, resampling onto a grid of 1 nm
 * steps, dark subtraction, sensitivity correction and normalisation against white and dark. The
 * averaging, pixel-pair and point-rule tests call the single steps directly, and SpectrumTest runs
 * them together through ProcessSpectrum on one set of buffers. Those buffers live in the fixture,
 * so a test that runs twice carries its inputs over. Grid index k stands for 340 + k nm
 * throughout. Reference copying, the time stamp and the on-board dark capture are covered at the
 * end.
 */
#include "model/processing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/reference_tables.h"

namespace korvex::model {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Averaging, ThreeFramesAverageInSinglePrecision) {
    AveragedFrame avg{};
    // Old contents must not leak into the sum: without the clear, slot 0 would end at (7 + 306) /
    // 3 instead of 306 / 3 = 102.
    avg.fill(7.0f);
    ClearAverage(avg);
    for (int v : {100, 101, 105}) {
        RawFrame raw{};
        raw.fill(static_cast<std::int16_t>(v));
        raw[1] = static_cast<std::int16_t>(-v);
        AccumulateFrame(raw, avg);
    }
    FinishAverage(avg, 3);
    EXPECT_EQ(avg[0], 102.0f);
    EXPECT_EQ(avg[1], -102.0f);
}

TEST(Averaging, NoFramesLeaveZeros) {
    AveragedFrame avg{};
    ClearAverage(avg);
    // A count of zero or less must leave the sums undivided, since 0 / 0 would fill the frame with
    // NaN.
    FinishAverage(avg, 0);
    FinishAverage(avg, -3);
    for (float v : avg) {
        ASSERT_EQ(v, 0.0f);
    }
}

TEST(Averaging, RealFrameTruncatesAndSaturates) {
    AveragedFrame real{};
    const float values[] = {12.9f,
                            -12.9f,
                            40000.0f,
                            -40000.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -0.5f};
    // Fractions are cut towards zero on both sides, values past the 16-bit range stop at its ends,
    // and NaN becomes 0. A plain cast would be undefined in C++ for the out-of-range values and
    // for NaN.
    const std::int16_t expected[] = {12, -12, 32767, -32768, 0, 32767, 0};
    std::copy(std::begin(values), std::end(values), real.begin());
    RawFrame raw{};
    RealFrameToRaw(real, raw);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(raw[i], expected[i]) << values[i];
    }
}

// A wavelength table rising 1.8 nm per slot with slot 10 at 349.6 nm.
WavelengthTable risingTable() {
    WavelengthTable wl{};
    for (std::size_t p = 0; p < wl.size(); ++p) {
        wl[p] = static_cast<float>(331.6 + 1.8 * static_cast<double>(p));
    }
    return wl;
}

TEST(Resampling, InterpolatesBetweenTheBracketingPixels) {
    WavelengthTable wl = risingTable();
    // 350.0 lies 0.4 nm into a 1.8 nm step, so the result is 1000 + 90 * 0.4 / 1.8 = 1020. The
    // tolerance is there because 349.6 and 351.4 are not exact in a float.
    wl[10] = 349.6f;
    wl[11] = 351.4f;
    AveragedFrame avg{};
    avg[10] = 1000.0f;
    avg[11] = 1090.0f;
    const int p = FindPixelPair(wl, 350.0);
    ASSERT_EQ(p, 10);
    EXPECT_NEAR(InterpolateAt(wl, avg, p, 350.0), 1020.0, 1e-3);
}

TEST(Resampling, GridPointOnAPixelTakesThatPixelThroughTheIntervalEndingThere) {
    WavelengthTable wl = risingTable();
    wl[20] = 368.0f;
    wl[21] = 370.0f;
    wl[22] = 371.0f;
    AveragedFrame avg{};
    avg.fill(5.0f);
    avg[21] = 777.0f;
    // An interval excludes its lower end and includes its upper one, so 370.0 belongs to the pair
    // 20/21 and not to 21/22. That way a point on a pixel matches one pair in a rising table.
    EXPECT_EQ(FindPixelPair(wl, 370.0), 20);
    EXPECT_EQ(InterpolateAt(wl, avg, 20, 370.0), 777.0);
}

TEST(Resampling, NoPairOutsideTheTableOrInNaN) {
    const WavelengthTable wl = risingTable();
    // The excluded lower end leaves the very first wavelength without a pair, while the last one
    // is still found through pair 286/287.
    EXPECT_EQ(FindPixelPair(wl, wl[0]), -1);
    EXPECT_EQ(FindPixelPair(wl, 300.0), -1);
    EXPECT_EQ(FindPixelPair(wl, wl[287] + 0.5), -1);
    EXPECT_EQ(FindPixelPair(wl, wl[287]), 286);
    WavelengthTable nan{};
    // Comparisons with NaN are false, so such a table brackets nothing and the search ends with
    // -1.
    nan.fill(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(FindPixelPair(nan, 400.0), -1);
    const WavelengthTable zeros{};
    EXPECT_EQ(FindPixelPair(zeros, 400.0), -1);
}

TEST(Resampling, FirstMatchingPairWinsInAFoldedTable) {
    WavelengthTable wl = risingTable();
    wl[100] = 500.0f;  // folds back: two pairs bracket 450
    wl[101] = 400.0f;
    // Slots 65 and 66 lie at about 448.6 and 450.4 nm and come first; the second match is the jump
    // from slot 101 at 400 nm to slot 102 at about 515 nm.
    EXPECT_LT(FindPixelPair(wl, 450.0), 100);
}

TEST(Normalisation, PointRules) {
    struct Case {
        double data, white, dark;
        bool subtractDark;
        double expected;
    };
    // Without `subtractDark` the value is 2048 * (data - dark) / (white - dark): 1500 / 3000 gives
    // 1024. With it, the value is 2048 * data / white and dark serves only for the equality test.
    // That test comes first, so equal references give 0 in both modes, even when they are
    // infinite.
    const Case cases[] = {
        {1600, 3100, 100, false, 1024},  // against white and dark
        {1500, 3000, 100, true, 1024},   // dark already subtracted from data and white
        {1234, 500, 500, false, 0},      // white equal to dark
        {1234, 500, 500, true, 0},
        {1, 0, 5, true, kInf},  // zero white with the dark subtracted: IEEE results stand
        {-1, 0, 5, true, -kInf},
        {1, kInf, kInf, false, 0},  // equal infinities count as equal
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalisedValue(c.data, c.white, c.dark, c.subtractDark), c.expected)
            << c.data << " " << c.white << " " << c.dark;
    }
    // Zero over zero stays NaN here, because white 0 differs from dark 5 and the equality rule
    // does not step in.
    EXPECT_TRUE(std::isnan(NormalisedValue(0, 0, 5, true)));
    EXPECT_TRUE(std::isnan(NormalisedValue(1, kNaN, kNaN, false)));  // NaN never equals NaN
    EXPECT_TRUE(std::isnan(NormalisedValue(kNaN, 3000, 100, false)));
}

// One head's spectra on the 340..850 nm grid, its pixels at whole and half nanometres.
class SpectrumTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t p = 0; p < wl.size(); ++p) {
            wl[p] = 330.0f + 2.0f * static_cast<float>(p);  // 330 .. 904 nm
        }
        // White and dark differ at each grid point by default, so points a test leaves alone
        // normalise without a division by zero.
        white.fill(4095.0);
        dark.fill(0.0);
    }
    void run(int kind, ProcessOptions options, DisplayRange range = {340, 850}) {
        ProcessSpectrum(avg, wl, range, CorrectionCurve(kind), options,
                        {data, white, dark, normal});
    }
    // Makes the interpolated value at `nm` equal `value` (nm on a pixel, which is exact).
    void measureAt(int nm, float value) { avg[static_cast<std::size_t>((nm - 330) / 2)] = value; }

    WavelengthTable wl{};
    AveragedFrame avg{};
    std::array<double, kGridCapacity> data{}, white{}, dark{}, normal{};
};

TEST_F(SpectrumTest, DarkSubtractedMeasurementAgainstItsWhite) {
    // 400 nm is slot 35 and grid index 60. The dark is taken off once, 1600 - 100 = 1500, and the
    // white is used as it stands: 2048 * 1500 / 3000 = 1024.
    measureAt(400, 1600.0f);
    dark[60] = 100;
    white[60] = 3000;
    run(4, {.subtractDark = true, .correctSensitivity = false});
    EXPECT_EQ(data[60], 1500.0);
    EXPECT_EQ(normal[60], 1024.0);
}

TEST_F(SpectrumTest, RawMeasurementAgainstWhiteAndDark) {
    measureAt(400, 1600.0f);
    dark[60] = 100;
    white[60] = 3100;
    run(4, {});
    // The curve itself keeps its dark part here; the subtraction happens only inside the
    // normalisation, where (1600 - 100) / (3100 - 100) is again one half.
    EXPECT_EQ(data[60], 1600.0);
    EXPECT_EQ(normal[60], 1024.0);
}

TEST_F(SpectrumTest, SensitivityCorrectionAt490AndAtGridPoint510) {
    measureAt(490, 993.6f);
    measureAt(850, 95.0f);
    run(4, {.subtractDark = true, .correctSensitivity = true});
    EXPECT_NEAR(data[150], 1000.0, 1e-4);
    // This equality also fixes the arithmetic: the percentage is first divided by 100 and the
    // value then divided by that, in double. Another order could differ in the last bit.
    EXPECT_EQ(data[150], static_cast<double>(993.6f) / (99.36 / 100.0));
    // Index 510 is 850 nm, but the curve is read by row, and its row 510 holds 9.5 percent, so 95
    // becomes 1000.
    EXPECT_EQ(data[510], 95.0 / (9.5 / 100.0));
}

TEST_F(SpectrumTest, GridLongerThanTheCurveLeavesTheRestUncorrected) {
    // A kind-1 head while the grid runs to 850 nm (set by another head): its curve ends at row
    // 440 (780 nm); later points must not be divided by whatever lies past the curve.
    measureAt(780, 358.0f);
    measureAt(790, 123.0f);
    measureAt(850, 77.0f);
    run(1, {.subtractDark = true, .correctSensitivity = true});
    EXPECT_NEAR(data[440], 1000.0, 1e-9);  // 358 / 35.8 %
    EXPECT_EQ(data[450], 123.0);
    EXPECT_EQ(data[510], 77.0);
}

TEST_F(SpectrumTest, SensitivityNeedsDarkSubtraction) {
    measureAt(490, 993.6f);
    run(4, {.subtractDark = false, .correctSensitivity = true});
    // The correction applies only to dark-subtracted data, so asking for it alone leaves the
    // measured value untouched.
    EXPECT_EQ(data[150], static_cast<double>(993.6f));
}

TEST_F(SpectrumTest, HeadsWithoutACurveAreNotCorrected) {
    measureAt(490, 993.6f);
    run(2, {.subtractDark = true, .correctSensitivity = true}, {340, 750});
    EXPECT_EQ(data[150], static_cast<double>(993.6f));
}

TEST_F(SpectrumTest, HeadsWithTemperatureAreNotCorrected) {
    measureAt(490, 993.6f);
    for (int kind : {28, 30, 33}) {
        run(kind, {.subtractDark = true, .correctSensitivity = true});
        EXPECT_EQ(data[150], static_cast<double>(993.6f)) << kind;
    }
}

TEST_F(SpectrumTest, ForwardScanFindsTheSamePairsAsTheFullSearch) {
    // A rising table with uneven steps, one with a fold, and one with a NaN: every grid point
    // must get the value of the first bracketing pair, whichever way it is found.
    std::array<WavelengthTable, 3> tables{};
    // Each table ends below 850 nm, at about 781, 824 and 848 nm, so the last grid points also
    // test the case with no pair, which must give 0.
    for (std::size_t p = 0; p < kPixelSlots; ++p) {
        const float x = static_cast<float>(p);
        tables[0][p] = 335.0f + 1.9f * x - 0.0012f * x * x;
        // Slot 149 is at 628 nm and slot 150 drops back to 550 nm, so wavelengths between these
        // are passed twice and the earlier pair has to win.
        tables[1][p] = p < 150 ? 330.0f + 2.0f * x : 330.0f + 2.0f * (x - 40.0f);
        tables[2][p] = 331.0f + 1.8f * x;
    }
    // No pair containing slot 100 can match, which leaves 510, 511 and 512 nm, between slot 99 at
    // 509.2 and slot 101 at 512.8, without a value. The scan must pass the gap and carry on behind
    // it.
    tables[2][100] = kNaN;
    for (std::size_t p = 0; p < kPixelSlots; ++p) {
        // Neighbouring slots get clearly different values, so interpolating from a wrong pair
        // would change the result.
        avg[p] = static_cast<float>((p * 37) % 101);
    }
    for (const WavelengthTable& table : tables) {
        wl = table;
        run(0, {});
        for (int k = 0; k < 511; ++k) {
            const double w = 340 + k;
            const int p = FindPixelPair(wl, w);
            const double expected = p < 0 ? 0.0 : InterpolateAt(wl, avg, p, w);
            ASSERT_EQ(data[static_cast<std::size_t>(k)], expected) << "k=" << k;
        }
    }
}

TEST_F(SpectrumTest, WhiteEqualToDarkGivesZeroWhateverTheMeasurement) {
    measureAt(400, 1234.0f);
    white[60] = 77;
    dark[60] = 77;
    for (bool subtract : {false, true}) {
        // With subtraction on, the data is 1234 - 77 and the white 77, an ordinary quotient; the
        // equality rule must still turn it into 0.
        run(4, {.subtractDark = subtract, .correctSensitivity = false});
        EXPECT_EQ(normal[60], 0.0) << subtract;
    }
}

TEST_F(SpectrumTest, ZeroWhiteYieldsInfinityOrNaNAsItComes) {
    measureAt(400, 10.0f);
    measureAt(402, 0.0f);
    white[60] = 0;
    white[62] = 0;
    dark[62] = 0.0;
    dark[60] = 5;
    run(4, {.subtractDark = true, .correctSensitivity = false});
    EXPECT_EQ(normal[60], kInf);  // (10 - 5) / 0
    EXPECT_EQ(normal[62], 0.0);   // white equal to dark beats the division
    // Negative zero compares equal to zero, so the dark has to move to 1 as well, or the equality
    // rule would answer 0 before the division.
    white[62] = -0.0;
    dark[62] = 1.0;
    measureAt(402, 1.0f);
    run(4, {.subtractDark = true, .correctSensitivity = false});
    EXPECT_TRUE(std::isnan(normal[62]));  // (1 - 1) / -0
}

TEST_F(SpectrumTest, PointsWithoutABracketingPairAreZero) {
    wl.fill(0.0f);  // an LED source passed through processing: no table
    data.fill(9.0);
    normal.fill(9.0);
    // A nonzero dark shows that points without a pair skip the subtraction: they are 0, not -100.
    // The nines written before must be overwritten too.
    dark.fill(100.0);
    run(4, {.subtractDark = true, .correctSensitivity = true});
    for (std::size_t k = 0; k < 511; ++k) {
        ASSERT_EQ(data[k], 0.0);
        ASSERT_EQ(normal[k], 0.0);
    }
}

TEST_F(SpectrumTest, UnfilledSlotsOfA256PixelHeadStillInterpolate) {
    // Slots 256..287 keep whatever the buffer held; grid points past slot 255 use them.
    measureAt(840, 50.0f);  // slot 255
    avg[256] = 150.0f;      // 842 nm
    run(1, {}, {340, 850});
    // 841 nm is halfway between slot 255 at 840 nm and slot 256 at 842 nm, hence (50 + 150) / 2.
    EXPECT_EQ(data[501], 100.0);  // 841 nm
}

TEST_F(SpectrumTest, WritesNoMoreThanTheBuffersHold) {
    std::vector<double> small(100, -1.0), w(100, 4095.0), d(100, 0.0), n(100, -1.0);
    measureAt(400, 5.0f);
    // The range asks for 511 points but the spans hold 100, so writing has to stop at index 99.
    // That last point is 439 nm, where the frame is zero, and the 0 there replaces the -1.
    ProcessSpectrum(avg, wl, {340, 850}, SensitivityCurve::None, {}, {small, w, d, n});
    EXPECT_EQ(small[60], 5.0);
    EXPECT_EQ(small[99], 0.0);
}

TEST(References, RegistrationCopiesTheCountedPoints) {
    std::array<double, 5> data = {1, 2, 3, 4, 5};
    std::array<double, 5> ref = {9, 9, 9, 9, 9};
    RegisterReference(data, ref, 3);
    EXPECT_EQ(ref, (std::array<double, 5>{1, 2, 3, 9, 9}));
    // The count is held to the shorter span, and a negative count copies nothing.
    RegisterReference(data, std::span<double>(ref).first(2), 511);
    RegisterReference(data, ref, -4);
    EXPECT_EQ(ref, (std::array<double, 5>{1, 2, 3, 9, 9}));
}

TEST(TimeStamp, LayoutOfDateTimeAndMilliseconds) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 117 and 2 mean March 2017.
    t.tm_year = 117;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    std::array<char, kTimeStampCapacity> out{};
    const std::size_t n = FormatTimeStamp(out, t, 1234);
    EXPECT_EQ(std::string(out.data(), n), "2017/03/01 14:05:09     1234 ");
    // The returned length leaves out the terminating zero, which must still be written behind the
    // text.
    EXPECT_EQ(out[n], '\0');
}

TEST(OnboardDark, ResetThenNineMinimumTicksThenWrite) {
    OnboardDarkCapture capture;
    RawFrame offsets{};
    EXPECT_EQ(capture.poll(), OnboardDarkCapture::Poll::Idle);
    ASSERT_TRUE(capture.start(offsets));
    // Starting fills the buffer with the largest 16-bit value, so the first frame that counts
    // replaces it in the running minimum.
    EXPECT_EQ(offsets[0], 32767);
    EXPECT_FALSE(capture.start(offsets));  // a running capture ignores the button
    EXPECT_TRUE(capture.NeedsReset());
    EXPECT_EQ(capture.poll(), OnboardDarkCapture::Poll::Pending);

    RawFrame raw{};
    raw.fill(-9);
    // After the head's reset the buffer holds zeros, which would beat the positive frames as a
    // minimum. The resetting tick therefore has to put 32767 back and ignore its own frame of -9.
    offsets.fill(0);  // the reset zeroes them on the head and in the buffer
    capture.advance(raw, offsets);
    EXPECT_EQ(capture.ticks(), 2);
    EXPECT_EQ(offsets[5], 32767);  // the resetting tick contributes nothing
    EXPECT_FALSE(capture.NeedsReset());

    const std::int16_t frames[] = {40, 30, 35, 31, 50, 29, 33, 60, 45};
    for (std::int16_t v : frames) {
        EXPECT_EQ(capture.poll(), OnboardDarkCapture::Poll::Pending);
        raw.fill(v);
        // Slot 7 sees the frames negated, so its minimum is -60 from the frame of 60, while slot 0
        // keeps 29. The comparison must be signed.
        raw[7] = static_cast<std::int16_t>(-v);
        capture.advance(raw, offsets);
    }
    EXPECT_EQ(capture.ticks(), 11);
    EXPECT_EQ(offsets[0], 29);
    EXPECT_EQ(offsets[7], -60);
    // Finished is reported by a single poll, which also ends the capture; the next poll is Idle,
    // so the write is not triggered twice.
    EXPECT_EQ(capture.poll(), OnboardDarkCapture::Poll::Finished);
    EXPECT_FALSE(capture.active());
    EXPECT_EQ(capture.poll(), OnboardDarkCapture::Poll::Idle);
}

}  // namespace
}  // namespace korvex::model
