/*
 * Picks round axis steps and limits, lists tick values, converts between values and pixels, and
 * keeps a zoomed view within its axis. RoundStep is the base: AutoscaleCounts rounds an Extent
 * outwards with it, and TickValues lists the multiples of such a step. In AxisZoom, zooming and a
 * new full span go through Held, which applies the least width and the limits, while panning only
 * shifts the view.
 */
#include "plot/axis_scale.h"

#include <algorithm>
#include <cmath>

namespace korvex::plot {

// Takes the smallest of 1, 2, 5 or 10 times a power of ten that is not below width / maxIntervals:
// 4300 over 7 is about 614, so 500 is too small and 1000 is returned.
double RoundStep(double width, int maxIntervals) {
    if (!(width > 0.0) || !std::isfinite(width) || maxIntervals < 1) {
        return 1.0;
    }
    const double rough = width / maxIntervals;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        // A little slack, so that 1000 / 5 gives 200 and not 500 through rounding.
        if (m * power >= rough * (1.0 - 1e-9)) {
            return m * power;
        }
    }
    return 10.0 * power;
}

int TickValues(AxisSpan span, double step, double* out, int limit) {
    if (!(step > 0.0) || !std::isfinite(span.lo) || !std::isfinite(span.hi)) {
        return 0;
    }
    int n = 0;
    // Ticks are k * step, not a running sum, so rounding errors do not pile up: 412..520 by 50
    // starts at k = 9 and gives 450 and 500.
    const double first = std::ceil(span.lo / step - 1e-9);
    for (double k = first; n < limit; k += 1.0) {
        const double v = k * step;
        if (v > span.hi + step * 1e-9) {
            break;
        }
        // -0.0 would print as "-0".
        out[n++] = v == 0.0 ? 0.0 : v;
    }
    return n;
}

void Extent::Add(double v) {
    if (!std::isfinite(v)) {
        return;
    }
    if (empty()) {
        m_lo = m_hi = v;
        return;
    }
    m_lo = std::min(m_lo, v);
    m_hi = std::max(m_hi, v);
}

void Extent::Add(std::span<const double> values) {
    for (const double v : values) {
        Add(v);
    }
}

AxisSpan AutoscaleCounts(const Extent& extent, int maxIntervals, double fullScale) {
    if (extent.empty()) {
        return {0.0, fullScale};
    }
    const double lo = std::min(0.0, extent.span().lo);
    const double hi = std::max(0.0, extent.span().hi);
    if (!(hi > lo)) {
        return {0.0, fullScale};
    }
    // Both ends round outwards, so the span can take more than maxIntervals steps: -30..950 over 5
    // has step 200 and becomes -200..1000, six steps.
    const double step = RoundStep(hi - lo, maxIntervals);
    AxisSpan s{std::floor(lo / step) * step, std::ceil(hi / step) * step};
    // The top lies on its step: the highest point would touch the plot's edge.
    if (s.hi <= extent.span().hi) {
        s.hi += step;
    }
    return s;
}

AxisZoom::AxisZoom(AxisSpan full, double minWidth) : m_full(full), m_minWidth(minWidth) {}

void AxisZoom::SetFull(AxisSpan full) {
    m_full = full;
    if (m_view) {
        m_view = Held(*m_view);
    }
}

// Widens about the middle, then shifts inside the full span: with full 0..500 and least width 20,
// 2..6 becomes -6..14 and then 0..20.
AxisSpan AxisZoom::Held(AxisSpan s) const {
    const double fullWidth = m_full.width();
    double width = std::max(s.width(), std::min(m_minWidth, fullWidth));
    if (width >= fullWidth) {
        return m_full;
    }
    const double middle = (s.lo + s.hi) / 2.0;
    double lo = middle - width / 2.0;
    lo = std::clamp(lo, m_full.lo, m_full.hi - width);
    return {lo, lo + width};
}

void AxisZoom::ZoomInto(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) {
        return;
    }
    const AxisSpan s = Held({std::min(a, b), std::max(a, b)});
    m_view = s == m_full ? std::nullopt : std::optional<AxisSpan>(s);
}

void AxisZoom::ZoomAround(double anchor, double factor) {
    if (!(factor > 0.0) || !std::isfinite(factor) || !std::isfinite(anchor)) {
        return;
    }
    const AxisSpan v = view();
    // Scaling both distances from the anchor keeps its relative place: 100..300 around 150 by 0.5
    // gives 125..225, the anchor still a quarter of the way in.
    AxisSpan s{anchor + (v.lo - anchor) * factor, anchor + (v.hi - anchor) * factor};
    if (s.width() >= m_full.width()) {
        m_view.reset();
        return;
    }
    // Kept inside the full span without being widened about the middle: the value under the
    // pointer stays under it unless an edge is reached.
    const double width = s.width();
    s.lo = std::clamp(s.lo, m_full.lo, m_full.hi - width);
    s.hi = s.lo + width;
    const AxisSpan held = Held(s);
    m_view = held == m_full ? std::nullopt : std::optional<AxisSpan>(held);
}

void AxisZoom::PanBy(double delta) {
    if (!m_view || !std::isfinite(delta)) {
        return;
    }
    const double width = m_view->width();
    const double lo = std::clamp(m_view->lo + delta, m_full.lo, m_full.hi - width);
    m_view = AxisSpan{lo, lo + width};
}

// `from` may exceed `to`, as on an upward axis: for 0..4096 from pixel 430 to 30, pixel 230 gives
// 2048.
double ValueAtPixel(AxisSpan span, int from, int to, int pixel) {
    if (to == from) {
        return span.lo;
    }
    return span.lo + span.width() * (pixel - from) / static_cast<double>(to - from);
}

double PixelOfValue(AxisSpan span, int from, int to, double value) {
    if (span.width() == 0.0) {
        return from;
    }
    return from + (to - from) * (value - span.lo) / span.width();
}

}  // namespace korvex::plot
