#include "model/peak.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvex::model {
namespace {

// Where the line from (from, a) to (to, b) reaches `level`, a lying above it and b at or below.
double Crossing(int from, double a, int to, double b, double level) {
    return from + (to - from) * (a - level) / (a - b);
}

// Walks from the peak by `step` to the first finite value at or below `level`; the grid index
// of the crossing, nullopt when the edge comes first.
std::optional<double> HalfCrossing(std::span<const double> v, int peak, int step, double level) {
    int last = peak;  // the last finite point above the level
    const int n = static_cast<int>(v.size());
    for (int i = peak + step; i >= 0 && i < n; i += step) {
        const double x = v[static_cast<std::size_t>(i)];
        if (!std::isfinite(x)) {
            continue;
        }
        if (x <= level) {
            return Crossing(last, v[static_cast<std::size_t>(last)], i, x, level);
        }
        last = i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Peak> FindPeak(std::span<const double> values, int firstWavelength) {
    return FindPeak(values, firstWavelength, 0, static_cast<int>(values.size()));
}

std::optional<Peak> FindPeak(std::span<const double> values, int firstWavelength, int from,
                             int to) {
    const auto n = static_cast<int>(values.size());
    const auto first = static_cast<std::size_t>(std::clamp(from, 0, n));
    const auto last = static_cast<std::size_t>(std::clamp(to, 0, n));
    std::optional<int> best;
    for (std::size_t i = first; i < last; ++i) {
        const double x = values[i];
        if (std::isfinite(x) && (!best || x > values[static_cast<std::size_t>(*best)])) {
            best = static_cast<int>(i);
        }
    }
    if (!best) {
        return std::nullopt;
    }
    Peak p;
    p.index = *best;
    p.value = values[static_cast<std::size_t>(p.index)];
    p.wavelength = firstWavelength + p.index;
    if (p.value <= 0.0) {
        return p;
    }
    const double half = p.value / 2.0;
    const auto left = HalfCrossing(values, p.index, -1, half);
    const auto right = HalfCrossing(values, p.index, +1, half);
    if (left && right) {
        p.leftNm = firstWavelength + *left;
        p.rightNm = firstWavelength + *right;
        p.fwhm = *right - *left;
    }
    return p;
}

}  // namespace korvex::model
