/*
 * Supplies the light model for the virtual heads: how strongly a sensor responds at a wavelength,
 * which wavelength a pixel sees, and how much light the lamp and the LEDs give there. The
 * functions work on constant tables and may be called in any order; the one value worked out at
 * run time and kept is the lamp's scale. Sensitivity follows a monotone cubic through the model's
 * knots, the lamp is a scaled Planck curve, and the LEDs are Gaussian bands. Where a sensor model
 * is chosen, None shares the C12880MA data.
 */
#include "optics.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace korvex::sim {
namespace {

// Knots must rise strictly in nm: MonotoneCubic searches them as a sorted range, and two equal
// wavelengths would make a slope divide by zero.
struct Knot {
    double nm;
    double percent;
};

// Measured points of each model's response, widened beyond the catalogue range with a plausible
// fall-off so that every pixel of a head sits on the curve.
constexpr Knot kC12666[] = {
    {290, 18.0},  {320, 30.0},  {340, 40.01}, {360, 48.88}, {380, 61.31}, {400, 74.18},
    {420, 81.64}, {440, 86.36}, {460, 92.48}, {480, 98.97}, {488, 99.99}, {500, 98.92},
    {540, 82.07}, {580, 78.33}, {620, 70.96}, {660, 62.95}, {700, 56.67}, {740, 45.71},
    {780, 35.8},  {820, 25.0},  {870, 13.0},
};
constexpr Knot kC10988[] = {
    {300, 22.0}, {340, 45.0}, {380, 68.0}, {420, 85.0}, {460, 95.0}, {500, 99.5}, {540, 92.0},
    {600, 80.0}, {650, 65.0}, {700, 48.0}, {750, 33.0}, {800, 20.0}, {850, 10.0},
};
constexpr Knot kC11708[] = {
    {560, 40.0}, {600, 60.0}, {640, 78.0},  {700, 92.0},  {760, 99.6}, {800, 97.0}, {850, 88.0},
    {900, 72.0}, {950, 52.0}, {1000, 32.0}, {1050, 16.0}, {1100, 7.0}, {1150, 3.0},
};
constexpr Knot kC12880[] = {
    {300, 30.0},  {320, 40.0},  {340, 54.63}, {360, 69.3},  {390, 91.2},  {440, 93.56},
    {490, 99.36}, {494, 99.41}, {540, 80.54}, {590, 78.34}, {640, 68.21}, {690, 51.67},
    {740, 34.73}, {790, 21.73}, {840, 11.65}, {849, 10.16}, {851, 9.5},   {900, 5.0},
};

// DefaultCalibration picks these rows by position, so reordering them would give a head another
// model's polynomial.
const CalibrationRow kDefaultRows[] = {
    {"13L00020",
     {299.0312481, 2.392873197, -0.0005170636321, -8.960705693e-06, 1.992924369e-08,
      -1.739874141e-11}},
    {"B12W0131",
     {325.2751629, 1.876657957, -0.0001861461555, 4.444861931e-08, -1.406960361e-08,
      2.989762106e-11}},
    {"911U0064",
     {587.2704654, 2.33322744, -0.0009356252828, -4.048738331e-06, 1.507275524e-08,
      -2.557933822e-11}},
    {"14J00004",
     {315.0949296, 2.700213191, -0.001053135078, -9.414243769e-06, 1.836400722e-08,
      -1.019880984e-11}},
};

// Monotone cubic Hermite interpolation (Fritsch-Carlson): smooth, and it never overshoots the
// measured points, so a curve stays positive and peaks where the data peak.
double MonotoneCubic(std::span<const Knot> k, double x) {
    // Outside the table the end value holds instead of being extrapolated. These two exits also
    // ensure that x has a knot on either side below.
    if (x <= k.front().nm) {
        return k.front().percent;
    }
    if (x >= k.back().nm) {
        return k.back().percent;
    }
    // Finds the first knot above x, so i is the last one at or below it: 490 nm in kC12666 lies
    // between 488 and 500, giving i = 10.
    const auto it = std::upper_bound(k.begin(), k.end(), x,
                                     [](double v, const Knot& knot) { return v < knot.nm; });
    const std::size_t i = static_cast<std::size_t>(it - k.begin()) - 1;
    auto slope = [&](std::size_t a) {
        return (k[a + 1].percent - k[a].percent) / (k[a + 1].nm - k[a].nm);
    };
    auto tangent = [&](std::size_t a) {
        if (a == 0) {
            return slope(0);
        }
        if (a == k.size() - 1) {
            return slope(a - 1);
        }
        const double s0 = slope(a - 1);
        const double s1 = slope(a);
        // At the 488 nm knot of kC12666 the slopes are about 0.13 and -0.09, so the tangent is
        // flat and the curve peaks on the knot. The test also keeps zero slopes out of the
        // divisions below.
        if (s0 * s1 <= 0) {
            return 0.0;
        }
        return 2.0 / (1.0 / s0 + 1.0 / s1);  // harmonic mean keeps the piece monotone
    };
    // Tangents are per nm while t runs from 0 to 1, hence the factor h on them in the sum.
    const double h = k[i + 1].nm - k[i].nm;
    const double t = (x - k[i].nm) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * k[i].percent + (t3 - 2 * t2 + t) * h * tangent(i) +
           (-2 * t3 + 3 * t2) * k[i + 1].percent + (t3 - t2) * h * tangent(i + 1);
}

double planck(double nm, double kelvin) {
    // Only the shape counts, as LampEmission divides by the value at 700 nm, so the constant
    // factor is left out. nm must be above zero.
    const double m = nm * 1e-9;
    return 1.0 / (m * m * m * m * m * (std::exp(1.4388e-2 / (m * kelvin)) - 1.0));
}

struct LedBand {
    int nominal;  // 0: the white one
    double fwhm;
};

constexpr LedBand kLeds[] = {
    {365, 11}, {375, 12}, {395, 14}, {400, 14}, {428, 18}, {0, 0},    {475, 25},
    {740, 30}, {770, 32}, {810, 35}, {850, 40}, {890, 45}, {950, 50},
};
constexpr int kLedCount = static_cast<int>(std::size(kLeds));

double band(double nm, double centre, double fwhm) {
    const double d = (nm - centre) / fwhm;
    return std::exp(-2.772588722239781 * d * d);  // 4 ln 2: fwhm is the full width at half height
}

}  // namespace

const CalibrationRow& DefaultCalibration(SensorModel model) {
    switch (model) {
        case SensorModel::C12666MA:
            return kDefaultRows[0];
        case SensorModel::C10988MA:
            return kDefaultRows[1];
        case SensorModel::C11708MA:
            return kDefaultRows[2];
        case SensorModel::C12880MA:
        case SensorModel::None:
            break;
    }
    return kDefaultRows[3];
}

double WavelengthOfPixel(const std::array<double, 6>& c, int pixelNumber) {
    const double x = pixelNumber;
    // Horner's scheme avoids separate powers; with the first default row, pixel 1 lands at about
    // 301.42 nm.
    return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * (c[4] + x * c[5]))));
}

double sensitivity(SensorModel model, double nm) {
    switch (model) {
        case SensorModel::C12666MA:
            return MonotoneCubic(kC12666, nm) / 100.0;
        case SensorModel::C10988MA:
            return MonotoneCubic(kC10988, nm) / 100.0;
        case SensorModel::C11708MA:
            return MonotoneCubic(kC11708, nm) / 100.0;
        case SensorModel::C12880MA:
        case SensorModel::None:
            break;
    }
    return MonotoneCubic(kC12880, nm) / 100.0;
}

double LampEmission(double nm) {
    // A halogen lamp near 3100 K, scaled so that its product with a visible-range sensor's
    // response peaks at 1.
    constexpr double kKelvin = 3100.0;
    // Fixes the lamp at 1.745 at 700 nm; computed on the first call and then reused.
    static const double scale = 1.745 / planck(700.0, kKelvin);
    return nm > 0 ? scale * planck(nm, kKelvin) : 0.0;
}

double LedEmission(int led, double nm) {
    // LED 13 wraps round to the 365 nm entry. led must not be negative, because % would keep the
    // sign and index before the table.
    const LedBand& b = kLeds[led % kLedCount];
    // The white entry has a width of 0, so it must branch off before band would divide by it. At
    // 450 nm it gives 1.2 + 0.8 / 16 = 1.25.
    if (b.nominal == 0) {
        // Blue pump and the broad phosphor band of a white LED.
        return 1.2 * band(nm, 450.0, 20.0) + 0.8 * band(nm, 560.0, 110.0);
    }
    return 2.0 * band(nm, b.nominal, b.fwhm);
}

int LedNominal(int led) {
    return kLeds[led % kLedCount].nominal;
}

}  // namespace korvex::sim
