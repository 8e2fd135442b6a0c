// The CSV number formatting must give exactly what glibc's printf gives, for every value the
// writers can meet: any float widened to double (series values, references), any double
// (record values, normalised values including infinities and NaN from white equal to dark),
// any int.
#include "records/number_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace korvex::records {
namespace {

std::string Ours(char* (*f)(char*, double), double v) {
    char buf[kMaxFormattedNumber];
    return std::string(buf, f(buf, v));
}

std::string Ours(float v) {
    char buf[kMaxFormattedNumber];
    return std::string(buf, FormatFixed1Width4(buf, v));
}

std::string Printf(const char* fmt, double v) {
    char buf[kMaxFormattedNumber + 8];
    const int n = std::snprintf(buf, sizeof buf, fmt, v);
    return std::string(buf, static_cast<std::size_t>(n));
}

// printf's "%+E" with the exponent widened to three digits, the form calibration files use.
std::string PrintfSci(double v) {
    std::string s = Printf("%+E", v);
    const std::size_t e = s.find('E');
    if (e != std::string::npos && s.size() - (e + 2) < 3) {
        s.insert(e + 2, 3 - (s.size() - (e + 2)), '0');
    }
    return s;
}

double FromBits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

float FloatFromBits(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

std::uint32_t FloatBits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Counts mismatches and reports the first few, so one run shows the shape of a fault.
class Checker {
public:
    void Check(double v) {
        Compare("%4.1f", Ours(FormatFixed1Width4, v), Printf("%4.1f", v), v);
        Compare("%+E", Ours(FormatSignedSci, v), PrintfSci(v), v);
    }
    void CheckFloat(float f) {
        Check(static_cast<double>(f));
        Compare("%4.1f (float)", Ours(f), Printf("%4.1f", static_cast<double>(f)), f);
    }
    void CheckInt(int v) {
        char buf[32];
        char ref[32];
        std::snprintf(ref, sizeof ref, "%d", v);
        EXPECT_EQ(std::string(buf, FormatInt(buf, v)), ref) << v;
        std::snprintf(ref, sizeof ref, "%3d", v);
        EXPECT_EQ(std::string(buf, FormatIntWidth3(buf, v)), ref) << v;
    }
    ~Checker() { EXPECT_EQ(m_mismatches, 0) << "values formatted differently from printf"; }

private:
    void Compare(const char* fmt, const std::string& ours, const std::string& ref, double v) {
#if defined(_WIN32)
        // MinGW's printf drops the sign of a NaN; the files keep glibc's "-nan" on every
        // platform, which the Linux run checks.
        if (std::isnan(v) && std::signbit(v)) {
            return;
        }
#endif
        if (ours != ref && ++m_mismatches <= 10) {
            ADD_FAILURE() << fmt << " of " << std::hexfloat << v << ": '" << ours << "' vs '" << ref
                          << "'";
        }
    }
    long m_mismatches = 0;
};

TEST(NumberFormat, EdgeCasesMatchPrintf) {
    Checker c;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : {0.0,
                     -0.0,
                     0.04,
                     -0.04,
                     0.05,
                     -0.05,
                     0.049999999999999996,
                     0.25,
                     0.35,
                     0.45,
                     -0.25,
                     0.75,
                     2.5,
                     1234.5,
                     1234.55,
                     4095.0,
                     2.0,
                     602.3,
                     9.95,
                     99.95,
                     999.95,
                     1e-320,
                     -1e-320,
                     5e-324,
                     1e14,
                     -1e14,
                     99999999999999.95,
                     1e14 - 0.05,
                     1e15,
                     1e22,
                     1e300,
                     -1e300,
                     std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::min(),
                     inf,
                     -inf,
                     nan,
                     -nan,
                     FromBits(0x7FF0000000000001),
                     FromBits(0xFFF8000000000123),
                     315.0949296,
                     -9.414243769e-06,
                     9.9999995e-1,
                     0.95,
                     0.9500000000000001}) {
        c.Check(v);
    }
    // Exact halfway cases in binary: k / 4 and k / 8 for many k, both signs.
    for (float f :
         {0.0f, -0.0f, 0.25f, -0.25f, 0.05f, -0.05f, 4095.0f, 2.0f, 1e14f, -1e14f, 1e38f,
          std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()}) {
        c.CheckFloat(f);
    }
    // Floats from -5000 to 5000 (the range counts have), every 64th representable value, so
    // each tenths boundary is approached from both sides many times over.
    for (std::uint32_t bits = FloatBits(1e-3f); bits < FloatBits(5000.0f); bits += 64) {
        c.CheckFloat(FloatFromBits(bits));
        c.CheckFloat(-FloatFromBits(bits));
    }
    for (int k = -40000; k <= 40000; ++k) {
        c.Check(k / 4.0);
        c.Check(k / 8.0);
        c.Check(k / 20.0);  // x.x5 that is not exactly halfway
    }
    for (int v : {0, 1, -1, 9, 10, 99, 100, -99, -100, 999, 1000, INT_MAX, INT_MIN, 340, 850}) {
        c.CheckInt(v);
    }
}

TEST(NumberFormat, RandomDoublesAndFloatsMatchPrintf) {
#if defined(_WIN32)
    // The reference is the C library's printf, here MinGW's, which takes minutes for these
    // under Wine; the formatter is the same code that the Linux run checks against glibc.
    GTEST_SKIP() << "checked against glibc's printf on Linux";
#endif
    Checker c;
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> counts(-5000.0, 5000.0);
    for (int i = 0; i < 400000; ++i) {
        const std::uint64_t bits = rng();
        c.Check(FromBits(bits));                                        // any double
        c.CheckFloat(FloatFromBits(static_cast<std::uint32_t>(bits)));  // any float
        const double v = counts(rng);
        c.Check(v);
        c.CheckFloat(static_cast<float>(v));
        // Values a hair around a rounding boundary of the first decimal.
        const double boundary = (std::floor(v * 10.0) + 0.5) / 10.0;
        c.Check(boundary);
        c.Check(std::nextafter(boundary, 1e300));
        c.Check(std::nextafter(boundary, -1e300));
        // Normalised values as the series export computes them.
        const float s = static_cast<float>(counts(rng));
        const float w = static_cast<float>(counts(rng));
        const float d = static_cast<float>(counts(rng) / 100);
        c.Check((static_cast<double>(s) - d) / (static_cast<double>(w) - d) * 2048.0);
        c.CheckInt(static_cast<int>(static_cast<std::uint32_t>(bits >> 32)));
    }
}

TEST(NumberFormat, SignedScientificHasThreeExponentDigits) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {315.0949296, "+3.150949E+002"}, {-9.414243769e-06, "-9.414244E-006"},
        {0.0, "+0.000000E+000"},         {-0.0, "-0.000000E+000"},
        {1e300, "+1.000000E+300"},       {-2.5e-308, "-2.500000E-308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ours(FormatSignedSci, c.value), c.text) << c.value;
    }
}

}  // namespace
}  // namespace korvex::records
