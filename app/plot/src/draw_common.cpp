/*
 * Appends the grid, the axis labels, the sensitivity curve and short number texts to a StepList,
 * placing them through the PlotArea's mapping. AddGrid has two ways per axis: fixed positions at
 * full view, or round ticks from RoundStep and TickValues when that axis is zoomed. Number texts
 * are formatted in a local buffer, padded by PadLeft where columns must line up, and handed over
 * as a view with an explicit length.
 */
#include "draw_common.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "model/reference_tables.h"
#include "records/number_format.h"

namespace korvex::plot::detail {
namespace {

constexpr int kGridStepNm = 50;
constexpr std::array<int, 5> kGridValues{0, 1000, 2000, 3000, 4000};
// A zoomed axis puts its labels at least this many pixels apart, on round steps of whole
// nanometres or counts.
constexpr int kWavelengthLabelSpacing = 45;
constexpr int kMaxTicks = 512;

// Whole nanometres or counts at the least.
double ZoomedStep(double width, int intervals) {
    // Labels are printed as whole numbers, so a finer step would repeat them: 4 nm in 8 parts
    // would give 0.5 and is raised to 1.
    return std::max(1.0, RoundStep(width, intervals));
}

// Right-aligns [begin, end) in `width` characters by moving it right within the buffer, which
// ends at `limit`.
char* PadLeft(char* begin, char* end, char* limit, int width) {
    // Returns the new end; "50" in width 4 becomes "  50". Text already wide enough stays as it
    // is, and the padding is cut to the room left before `limit`.
    const auto length = static_cast<int>(end - begin);
    if (length >= width || end >= limit) {
        return end;
    }
    const auto pad =
        static_cast<std::size_t>(std::min<std::ptrdiff_t>(width - length, limit - end));
    // The ranges overlap and the text moves right, so it is copied from its last character
    // backwards; a forward copy could overwrite characters not yet moved.
    std::copy_backward(begin, end, end + pad);
    std::fill_n(begin, pad, ' ');
    return end + pad;
}

}  // namespace

void AddGrid(const PlotArea& a, int firstWavelength, int points, int valueLabelX, Colour pen,
             StepList& steps) {
    const auto vertical = [&](int i, int nm) {
        steps.BeginPolyline(pen);
        steps.AddPoint(Point{a.XOf(i), a.top});
        steps.AddPoint(Point{a.XOf(i), a.bottom});
        steps.EndPolyline();
        AddNumberText(Point{a.XOf(i) - 10, a.bottom + 2}, nm, 0, steps);
    };
    const auto horizontal = [&](int y, int v, bool line) {
        if (line) {
            steps.BeginPolyline(pen);
            steps.AddPoint(Point{a.left, y});
            steps.AddPoint(Point{a.right, y});
            steps.EndPolyline();
        }
        AddNumberText(Point{valueLabelX, y - 10}, v, 4, steps);
    };
    // Shared by both axes: the counts ticks overwrite the wavelength ticks once those are drawn.
    // Its size is the limit given to TickValues.
    std::array<double, kMaxTicks> ticks{};
    if (a.gridZoomed) {
        // The view is in grid points, but ticks must be round in nanometres, so the span is
        // shifted first. With firstWavelength 340, view 60..160 is 400..500 nm; 450 pixels allow
        // 10 parts, so the step is 10 nm and the tick at 400 goes back to grid point 60.
        const AxisSpan nm{firstWavelength + a.gridView.lo, firstWavelength + a.gridView.hi};
        const double step =
            ZoomedStep(nm.width(), std::max(2, (a.right - a.left) / kWavelengthLabelSpacing));
        const int n = TickValues(nm, step, ticks.data(), kMaxTicks);
        for (int t = 0; t < n; ++t) {
            const auto wavelength =
                static_cast<int>(std::lround(ticks[static_cast<std::size_t>(t)]));
            const int i = wavelength - firstWavelength;
            // The view may reach past the points that exist, and such ticks get neither line nor
            // label.
            if (i >= 0 && i < points) {
                vertical(i, wavelength);
            }
        }
    } else {
        for (int i = 0; i < points; ++i) {
            const int nm = firstWavelength + i;
            if (nm % kGridStepNm == 0) {
                vertical(i, nm);
            }
        }
    }
    if (a.countsZoomed) {
        const double step = ZoomedStep(a.countView.width(), CountsIntervals(a.height()));
        const int n = TickValues(a.countView, step, ticks.data(), kMaxTicks);
        for (int t = 0; t < n; ++t) {
            const double v = ticks[static_cast<std::size_t>(t)];
            const int y = a.YOf(v);
            // A tick on the bottom edge gets its label but no line, as 0 does at full view.
            horizontal(y, static_cast<int>(std::lround(v)), y < a.bottom);
        }
    } else {
        for (const int v : kGridValues) {
            horizontal(a.YOfGridValue(v), v, v > 0);
        }
    }
}

void AddSensitivityCurve(const PlotArea& a, model::SensitivityCurve curve, int points, Colour pen,
                         StepList& steps) {
    const auto rows = model::SensitivityRows(curve);
    const auto [first, last] = a.DrawnPoints(points);
    steps.BeginPolyline(pen);
    for (int i = first; i < last; ++i) {
        const auto row = static_cast<std::size_t>(i);
        // Rows are matched by grid index, not by wavelength. Missing ones still add a point at 0
        // %, so the curve runs on along the bottom edge instead of stopping.
        const double percent = row < rows.size() ? rows[row].value : 0.0;
        steps.AddPoint(Point{a.XOf(i), a.YOfPercent(percent)});
    }
    steps.EndPolyline();
}

void AddNumberText(Point at, int v, int width, StepList& steps) {
    std::array<char, 32> buf{};
    char* end =
        PadLeft(buf.data(), records::FormatInt(buf.data(), v), buf.data() + buf.size(), width);
    steps.AddText(at, std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
}

void AddReadoutText(Point at, char letter, double v, StepList& steps) {
    std::array<char, records::kMaxFormattedNumber + 8> buf{};
    buf[0] = letter;
    char* number = buf.data() + 1;
    // Padding starts after the letter, so the letter stays at the anchor and only the number
    // moves: 512.3 after 'A' gives "A 512.3".
    char* end = PadLeft(number, records::FormatFixed1Width4(number, v), buf.data() + buf.size(), 6);
    steps.AddText(at, std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
}

void AddWavelengthText(Point at, int nm, StepList& steps) {
    std::array<char, 32> buf{};
    // Left unpadded, so the unit follows the last digit directly; the buffer has ample room for
    // the longest int and the unit.
    char* end = records::FormatInt(buf.data(), nm);
    constexpr std::string_view kUnit = " nm";
    end = std::copy(kUnit.begin(), kUnit.end(), end);
    steps.AddText(at, std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
}

}  // namespace korvex::plot::detail
