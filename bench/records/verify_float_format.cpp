// Checks "%4.1f" formatting of every one of the 2^32 float bit patterns (what series values
// and references are) against glibc's snprintf, on all cores. A run takes minutes, so it is a
// tool to run once after changing the formatter, not a test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "records/number_format.h"

namespace {

std::uint64_t CheckRange(std::uint64_t from, std::uint64_t to) {
    std::uint64_t mismatches = 0;
    char ours[korvex::records::kMaxFormattedNumber];
    char ref[korvex::records::kMaxFormattedNumber + 8];
    for (std::uint64_t bits = from; bits < to; ++bits) {
        float f;
        const auto b = static_cast<std::uint32_t>(bits);
        std::memcpy(&f, &b, 4);
        const char* end = korvex::records::FormatFixed1Width4(ours, f);
        const int n = std::snprintf(ref, sizeof ref, "%4.1f", static_cast<double>(f));
        if (std::string_view(ours, static_cast<std::size_t>(end - ours)) !=
            std::string_view(ref, static_cast<std::size_t>(n))) {
            if (++mismatches <= 5) {
                std::fprintf(stderr, "mismatch for bits %08x: '%.*s' vs '%s'\n", b,
                             static_cast<int>(end - ours), ours, ref);
            }
        }
    }
    return mismatches;
}

}  // namespace

int main() {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t total = std::uint64_t{1} << 32;
    std::vector<std::uint64_t> results(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back(
            [&, t] { results[t] = CheckRange(total * t / threads, total * (t + 1) / threads); });
    }
    std::uint64_t mismatches = 0;
    for (unsigned t = 0; t < threads; ++t) {
        pool[t].join();
        mismatches += results[t];
    }
    std::printf("%llu float values checked, %llu mismatches\n",
                static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(mismatches));
    return mismatches == 0 ? 0 : 1;
}
