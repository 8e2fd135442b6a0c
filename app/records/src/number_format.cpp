#include "records/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace korvex::records {

namespace {

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v, most significant first.
char* PutUnsigned(char* out, std::uint64_t v) {
    char tmp[20];
    char* p = tmp + sizeof tmp;
    while (v >= 100) {
        const auto pair = static_cast<unsigned>(v % 100);
        v /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * pair, 2);
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * v, 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    const auto n = static_cast<std::size_t>(tmp + sizeof tmp - p);
    std::memcpy(out, p, n);
    return out + n;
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
    auto tenths = static_cast<std::uint64_t>(hi);
    const double frac = hi - static_cast<double>(tenths);
    // Round to nearest, ties to even, as glibc does in the default rounding mode.
    if (frac > 0.5 || (frac == 0.5 && (lo > 0.0 || (lo == 0.0 && (tenths & 1u) != 0)))) {
        ++tenths;
    }
    if (negative) {
        *out++ = '-';
    }
    out = PutUnsigned(out, tenths / 10);
    out[0] = '.';
    out[1] = static_cast<char>('0' + tenths % 10);
    out += 2;
    return PadLeft(start, out, 4);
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
    for (char* c = p; c != r.ptr; ++c) {
        if (*c >= 'a' && *c <= 'z') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
    return r.ptr;
}

}  // namespace korvex::records
