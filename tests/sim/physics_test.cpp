// Whether the heads' frames behave like light on a bench: LEDs, exposure, saturation, noise.
#include <algorithm>
#include <numeric>

#include "sim_fixture.h"

namespace korvex::simtest {
namespace {

using PhysicsTest = SimTest;

// Checks that simulated frames respond to light, exposure and noise settings as a real sensor
// would. Tests capture a reference frame, change one thing through light() or SetDeviceExposure,
// capture again and compare pixel by pixel or in total. Pixels are picked by wavelength through
// the head's own calibration record, read with coefficients(). Most tests set noise=0, since exact
// comparison of two captures depends on it.
constexpr int kLed740 = 7;  // the eighth LED of a source, 740 nm
constexpr int kLed395 = 2;

// Gives all 16 LEDs the same level and lets the switch mask choose which one is lit, low byte
// first: LED 7 becomes 0x0080, sent as 0x80, 0x00. A negative led gives an empty mask, so
// everything is off whatever the level. The source argument is the device index of the LED source,
// not of a head.
void light(int source, int led, unsigned char level) {
    unsigned char levels[16] = {};
    std::fill(std::begin(levels), std::end(levels), level);
    EXPECT_EQ(SetDeviceLED(source, levels), 2);
    const unsigned short mask = static_cast<unsigned short>(led < 0 ? 0 : 1 << led);
    unsigned char bytes[2] = {static_cast<unsigned char>(mask & 0xFF),
                              static_cast<unsigned char>(mask >> 8)};
    EXPECT_EQ(SetDeviceLEDSW(source, bytes), 2);
}

long total(const Frame288& f, int pixels = 288) {
    return std::accumulate(f.begin(), f.begin() + pixels, 0L);
}

TEST_F(PhysicsTest, LitLedRaisesCountsAtItsWavelengthOnly) {
    use("29,4:noise=0", 2);
    const Coefficients c = coefficients(1);
    const auto at740 = static_cast<std::size_t>(slotNear(c, 740));
    const auto at395 = static_cast<std::size_t>(slotNear(c, 395));
    const auto at550 = static_cast<std::size_t>(slotNear(c, 550));

    // Dark here means no LED lit; the lamp's light is still in the frame, so every later
    // comparison subtracts it.
    const Frame288 dark = frame(1);
    light(0, kLed740, 127);
    const Frame288 lit = frame(1);
    EXPECT_GT(lit[at740] - dark[at740], 300);
    EXPECT_EQ(lit[at550], dark[at550]);
    EXPECT_EQ(lit[at395], dark[at395]);

    // Half the level, about half the extra light.
    light(0, kLed740, 64);
    const Frame288 half = frame(1);
    const double ratio = double(half[at740] - dark[at740]) / double(lit[at740] - dark[at740]);
    // 64/127 is about 0.504; the margin allows for counts being whole numbers.
    EXPECT_NEAR(ratio, 64.0 / 127.0, 0.05);

    // Another LED moves the peak; switching all off brings the lamp alone back.
    light(0, kLed395, 127);
    const Frame288 uv = frame(1);
    EXPECT_GT(uv[at395] - dark[at395], 100);
    // The new mask replaces the old one, so 740 nm must fall back exactly to its earlier count.
    EXPECT_EQ(uv[at740], dark[at740]);
    light(0, -1, 127);
    EXPECT_EQ(frame(1), dark);
}

TEST_F(PhysicsTest, LightFollowsTheHeadsOwnRecordNotTheBuiltInRow) {
    // Where the extra light of a lit LED sits, in nm, when pixel wavelengths come from `c`.
    auto centroid = [](const Frame288& lit, const Frame288& dark, const Coefficients& c) {
        double sum = 0;
        double weighted = 0;
        for (std::size_t p = 0; p < lit.size(); ++p) {
            // The subtraction is done in int, so a pixel that got darker gives a negative value
            // and is left out instead of wrapping to a huge weight.
            const double extra = lit[p] - dark[p];
            if (extra > 0) {
                sum += extra;
                weighted += extra * wavelength(c, static_cast<int>(p));
            }
        }
        return weighted / sum;
    };
    use("29,4:noise=0:cal=0,4:noise=0:cal=3", 3);
    const Coefficients row = coefficients(1);
    const Coefficients own = coefficients(2);
    ASSERT_DOUBLE_EQ(own[0] - row[0], 3.0);
    // Each head needs its own reference, taken before the LED is lit, because the same light lands
    // on different pixels when the calibrations differ.
    const Frame288 dark1 = frame(1);
    const Frame288 dark2 = frame(2);
    light(0, kLed740, 127);
    const double truth = centroid(frame(1), dark1, row);
    const Frame288 lit2 = frame(2);
    EXPECT_NEAR(centroid(lit2, dark2, own), truth, 0.1) << "the record tells where light falls";
    // Reading head 2 with the row's A0, 3 nm too low, makes light at 740 nm appear near 737 nm.
    EXPECT_NEAR(centroid(lit2, dark2, row), truth - 3.0, 0.1) << "the built-in row is 3 nm off";
}

TEST_F(PhysicsTest, EveryHeadOfTheSetSeesTheLeds) {
    use("1:noise=0,29,28:noise=0", 3);
    const Frame288 before1 = frame(0);
    const Frame288 before28 = frame(2);
    light(1, kLed740, 127);
    // A kind-1 head has 256 pixels, so the sum stops there.
    EXPECT_GT(total(frame(0), 256), total(before1, 256));
    EXPECT_GT(total(frame(2)), total(before28));
}

TEST_F(PhysicsTest, CountsGrowWithExposure) {
    use("4:noise=0", 1);
    Frame288 previous{};
    for (const double e : {10000.0, 50000.0, 100000.0, 200000.0}) {
        SetDeviceExposure(0, e);
        const Frame288 f = frame(0);
        EXPECT_GT(total(f), total(previous)) << e;
        for (std::size_t p = 0; p < f.size(); ++p) {
            // Single pixels may stay equal, as one already at the 4095 ceiling cannot rise; only
            // the total has to grow strictly.
            EXPECT_GE(f[p], previous[p]) << e << " pixel " << p;
        }
        previous = f;
    }
    // With almost no exposure only the dark level is left.
    SetDeviceExposure(0, 1);
    for (const std::uint16_t v : frame(0)) {
        EXPECT_GE(v, 90);
        EXPECT_LE(v, 110);
    }
}

TEST_F(PhysicsTest, SaturationClampsAt4095) {
    use("4:noise=0,4:seed=3,33", 3);
    for (int i = 0; i < 3; ++i) {
        // Five seconds, 50 times the default exposure of 100 ms.
        SetDeviceExposure(i, 5'000'000);
        int count = 0;
        const Frame288 f = frame(i, &count);
        // A failed read would leave the frame all zero, so the count is checked as well.
        EXPECT_GT(count, 0);
        EXPECT_EQ(*std::max_element(f.begin(), f.end()), 4095) << i;
        EXPECT_GT(std::count(f.begin(), f.end(), 4095), 100) << i;
    }
}

TEST_F(PhysicsTest, NoiseFreeFramesAreReproducible) {
    use("4:noise=0", 1);
    const Frame288 a = frame(0);
    EXPECT_EQ(frame(0), a);
    use("4:noise=0", 1);
    EXPECT_EQ(frame(0), a);
}

TEST_F(PhysicsTest, SeededNoiseRepeatsItsSequence) {
    use("4:seed=7,4:seed=7,4:seed=8", 3);
    const Frame288 first = frame(0);
    const Frame288 second = frame(0);
    EXPECT_NE(first, second);  // noise moves from frame to frame
    // Head 1 starts its sequence from the beginning even though head 0 has already delivered two
    // frames: each head advances its own noise. The order of the captures therefore matters, first
    // against first and second against second.
    EXPECT_EQ(frame(1), first);
    EXPECT_EQ(frame(1), second);
    EXPECT_NE(frame(2), first);
    // Noise is small beside the signal.
    for (std::size_t p = 0; p < first.size(); ++p) {
        EXPECT_LT(std::abs(first[p] - second[p]), 200) << p;
    }
}

}  // namespace
}  // namespace korvex::simtest
