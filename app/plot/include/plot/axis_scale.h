// Axis ranges with round steps: the step for a range (1, 2 or 5 times a power of ten), the
// counts axis fitted to what is drawn (autoscale), and a view zoomed into a part of an axis and
// back, by a dragged rectangle or the wheel.
#pragma once

#include <optional>
#include <span>

namespace korvex::plot {

struct AxisSpan {
    double lo = 0.0;
    double hi = 0.0;
    double width() const { return hi - lo; }
    friend bool operator==(const AxisSpan&, const AxisSpan&) = default;
};

// The smallest step of 1, 2 or 5 times a power of ten that cuts `width` into at most
// `maxIntervals` parts; 1 for a width that is not positive and finite.
double RoundStep(double width, int maxIntervals);

// Multiples of `step` within the span, lowest first (the labels of an axis), at most `limit`.
// `out` must have room for `limit` values; returns how many were written.
int TickValues(AxisSpan span, double step, double* out, int limit);

// The lowest and highest finite value of everything added; empty until one was.
class Extent {
public:
    void Add(std::span<const double> values);
    void Add(double v);
    bool empty() const { return m_lo > m_hi; }
    AxisSpan span() const { return {m_lo, m_hi}; }

private:
    double m_lo = 1.0;
    double m_hi = 0.0;
};

// The counts axis fitted to `extent`: from zero (or the lowest value, when that is below zero)
// to the highest value, both ends moved out to multiples of the round step for
// `maxIntervals` parts. A flat or empty extent gets the full scale's range so nothing collapses.
AxisSpan AutoscaleCounts(const Extent& extent, int maxIntervals, double fullScale);

// A view of one axis, zoomed into its full span or not.
class AxisZoom {
public:
    // `minWidth`: the narrowest view (a few grid points, a few counts), so a click without a
    // drag or a run of wheel turns never divides the axis by nothing.
    AxisZoom(AxisSpan full, double minWidth);

    AxisSpan view() const { return m_view ? *m_view : m_full; }
    bool zoomed() const { return m_view.has_value(); }
    // A new full span (the range or the scale changed); a zoomed view stays where it is, held
    // inside the new span.
    void SetFull(AxisSpan full);

    // The part between two values (in either order), held inside the full span and widened
    // about its middle to the narrowest view.
    void ZoomInto(double a, double b);
    // Scales the view about `anchor` by `factor` (below 1 zooms in); a view as wide as the full
    // span or wider returns to it.
    void ZoomAround(double anchor, double factor);
    // Moves a zoomed view by `delta`, stopping at the ends of the full span; the full view
    // does not move.
    void PanBy(double delta);
    void Reset() { m_view.reset(); }
    AxisSpan full() const { return m_full; }

private:
    AxisSpan Held(AxisSpan s) const;

    AxisSpan m_full;
    double m_minWidth;
    std::optional<AxisSpan> m_view;
};

// Value under a pixel and pixel of a value, `span` running from pixel `from` to pixel `to`
// (to < from for an axis that grows upwards).
double ValueAtPixel(AxisSpan span, int from, int to, int pixel);
double PixelOfValue(AxisSpan span, int from, int to, double value);

}  // namespace korvex::plot
