#include "records/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The fast path assembles characters in a 64-bit word stored with memcpy.
static_assert(std::endian::native == std::endian::little, "records assume a little-endian host");

namespace korvex::records {

namespace {

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int DigitCount(std::uint64_t v) {
    int n = 1;
    while (v >= 100) {
        v /= 100;
        n += 2;
    }
    return v >= 10 ? n + 1 : n;
}

// Decimal digits of v, most significant first, written straight into place.
char* PutUnsigned(char* out, std::uint64_t v) {
    char* const end = out + DigitCount(v);
    char* p = end;
    while (v >= 100) {
        const auto pair = static_cast<unsigned>(v % 100);
        v /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * pair, 2);
    }
    if (v >= 10) {
        std::memcpy(p - 2, kPairs + 2 * v, 2);
    } else {
        p[-1] = static_cast<char>('0' + v);
    }
    return end;
}

// Right-aligns what was written at [start, end) to `width` characters, as printf's width does.
char* PadLeft(char* start, char* end, std::size_t width) {
    const auto n = static_cast<std::size_t>(end - start);
    if (n >= width) {
        return end;
    }
    const std::size_t pad = width - n;
    std::memmove(start + pad, start, n);
    std::memset(start, ' ', pad);
    return start + width;
}

// Below this, value * 10 stays under 2^50, so its exact value is hi + lo with a fractional
// part of hi that is a multiple of ulp(hi) <= 1/8 and |lo| <= ulp(hi) / 2: the rounding
// decision below is then exact.
constexpr double kFastLimit = 1e14;

// "0000" to "9999" as four ASCII digits in a little-endian word each.
struct FourDigits {
    std::array<std::uint32_t, 10000> word{};
    constexpr FourDigits() {
        for (unsigned d = 0; d < 10000; ++d) {
            word[d] = (('0' + d / 1000) | ('0' + d / 100 % 10) << 8 | ('0' + d / 10 % 10) << 16 |
                       ('0' + d % 10) << 24);
        }
    }
};
constexpr FourDigits kFourDigits;

// Writes tenths / 10 with one decimal ("%4.1f" of a value already rounded to tenths).
char* PutTenths(char* out, std::uint64_t tenths, bool negative) {
    const std::uint64_t whole = tenths / 10;
    const auto tenth = static_cast<std::uint64_t>('0' + tenths % 10);
    if (whole < 10000) {
        // The usual case (counts up to 4095): "dddd.t" built in one register, leading zeros
        // shifted out, a single leading space for one digit without sign, stored at once.
        const auto d = static_cast<unsigned>(whole);
        std::uint64_t w = kFourDigits.word[d] | std::uint64_t{'.'} << 32 | tenth << 40;
        const unsigned digits = 1u + (d >= 10) + (d >= 100) + (d >= 1000);
        const bool pad = (digits == 1) & !negative;
        const unsigned keep = digits + pad;
        w >>= 8 * (4 - keep);
        const std::uint64_t mask = pad ? 0xFFu : 0u;
        w = (w & ~mask) | (std::uint64_t{' '} & mask);
        out[0] = '-';
        out += negative;
        std::memcpy(out, &w, 8);
        return out + keep + 2;
    }
    if (negative) {
        *out++ = '-';
    }
    out = PutUnsigned(out, whole);
    out[0] = '.';
    out[1] = static_cast<char>(tenth);
    return out + 2;
}

}  // namespace

char* FormatFixed1Width4(char* out, double v) {
    char* const start = out;
    const bool negative = std::signbit(v);
    if (!std::isfinite(v)) {
        *out++ = negative ? '-' : ' ';
        std::memcpy(out, std::isnan(v) ? "nan" : "inf", 3);
        return out + 3;
    }
    const double a = std::fabs(v);
    if (a >= kFastLimit) {
        // Rare enough to take the general path; to_chars is exact, as printf is.
        const auto r =
            std::to_chars(out, out + kMaxFormattedNumber, v, std::chars_format::fixed, 1);
        return PadLeft(start, r.ptr, 4);
    }
    // a * 10 exactly, as hi + lo: 8a and 2a are exact, and their sum's error is recovered.
    const double x8 = a * 8.0;
    const double x2 = a * 2.0;
    const double hi = x8 + x2;
    const double bv = hi - x8;
    const double lo = (x8 - (hi - bv)) + (x2 - bv);
    auto tenths = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi));
    const double frac = hi - static_cast<double>(tenths);
    // Round to nearest, ties to even, as glibc does in the default rounding mode. Evaluated
    // without branches: with measured data the outcome is a coin toss the CPU cannot predict.
    const bool up =
        (frac > 0.5) | ((frac == 0.5) & ((lo > 0.0) | ((lo == 0.0) & ((tenths & 1u) != 0))));
    tenths += static_cast<std::uint64_t>(up);
    return PutTenths(out, tenths, negative);
}

char* FormatFixed1Width4(char* out, float v) {
    const double a = std::fabs(static_cast<double>(v));
    if (!(a < kFastLimit)) {
        return FormatFixed1Width4(out, static_cast<double>(v));
    }
    // A float's 24-bit significand times ten fits a double's 53 bits: the product is exact and
    // the rounding needs no error term.
    const double hi = a * 10.0;
#if defined(__SSE2__)
    // The conversion instruction rounds to nearest, ties to even, in the default mode.
    const auto tenths = static_cast<std::uint64_t>(_mm_cvtsd_si64(_mm_set_sd(hi)));
#else
    auto tenths = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi));
    const double frac = hi - static_cast<double>(tenths);
    tenths += static_cast<std::uint64_t>((frac > 0.5) | ((frac == 0.5) & ((tenths & 1u) != 0)));
#endif
    return PutTenths(out, tenths, std::signbit(v));
}

char* FormatInt(char* out, int v) {
    if (v < 0) {
        *out++ = '-';
        return PutUnsigned(
            out, std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    }
    return PutUnsigned(out, static_cast<std::uint64_t>(v));
}

char* FormatIntWidth3(char* out, int v) {
    return PadLeft(out, FormatInt(out, v), 3);
}

char* FormatSignedSci(char* out, double v) {
    char* p = out;
    if (!std::signbit(v)) {
        *p++ = '+';
    }
    const auto r = std::to_chars(p, out + kMaxFormattedNumber, v, std::chars_format::scientific, 6);
    char* end = r.ptr;
    for (char* c = p; c != end; ++c) {
        if (*c >= 'a' && *c <= 'z') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
    // Calibration files carry at least three exponent digits ("+3.150949E+002"), so files made
    // on any platform stay byte-identical.
    char* e = std::find(p, end, 'E');
    if (e != end && end - (e + 2) < 3) {
        char* digits = e + 2;
        const std::ptrdiff_t have = end - digits;
        std::memmove(digits + (3 - have), digits, static_cast<std::size_t>(have));
        std::fill(digits, digits + (3 - have), '0');
        end = digits + 3;
    }
    return end;
}

}  // namespace korvex::records
