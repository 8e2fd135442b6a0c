#include "draw_common.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "model/reference_tables.h"
#include "records/number_format.h"

namespace korvex::plot::detail {
namespace {

constexpr int kGridStepNm = 50;
constexpr std::array<int, 5> kGridValues{0, 1000, 2000, 3000, 4000};

// Right-aligns [begin, end) in `width` characters by moving it right within the buffer, which
// ends at `limit`.
char* PadLeft(char* begin, char* end, char* limit, int width) {
    const auto length = static_cast<int>(end - begin);
    if (length >= width || end >= limit) {
        return end;
    }
    const auto pad =
        static_cast<std::size_t>(std::min<std::ptrdiff_t>(width - length, limit - end));
    std::copy_backward(begin, end, end + pad);
    std::fill_n(begin, pad, ' ');
    return end + pad;
}

}  // namespace

void AddGrid(const PlotArea& a, int firstWavelength, int points, int valueLabelX, Colour pen,
             StepList& steps) {
    for (int i = 0; i < points; ++i) {
        const int nm = firstWavelength + i;
        if (nm % kGridStepNm != 0) {
            continue;
        }
        steps.BeginPolyline(pen);
        steps.AddPoint(Point{a.XOf(i), a.top});
        steps.AddPoint(Point{a.XOf(i), a.bottom});
        steps.EndPolyline();
        AddNumberText(Point{a.XOf(i) - 10, a.bottom + 2}, nm, 0, steps);
    }
    for (const int v : kGridValues) {
        const int y = a.YOfGridValue(v);
        if (v > 0) {
            steps.BeginPolyline(pen);
            steps.AddPoint(Point{a.left, y});
            steps.AddPoint(Point{a.right, y});
            steps.EndPolyline();
        }
        AddNumberText(Point{valueLabelX, y - 10}, v, 4, steps);
    }
}

void AddSensitivityCurve(const PlotArea& a, model::SensitivityCurve curve, int points, Colour pen,
                         StepList& steps) {
    const auto rows = model::SensitivityRows(curve);
    steps.BeginPolyline(pen);
    for (int i = 0; i < points; ++i) {
        const auto row = static_cast<std::size_t>(i);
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
    char* end = PadLeft(number, records::FormatFixed1Width4(number, v), buf.data() + buf.size(), 6);
    steps.AddText(at, std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
}

void AddWavelengthText(Point at, int nm, StepList& steps) {
    std::array<char, 32> buf{};
    char* end = records::FormatInt(buf.data(), nm);
    constexpr std::string_view kUnit = " nm";
    end = std::copy(kUnit.begin(), kUnit.end(), end);
    steps.AddText(at, std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
}

}  // namespace korvex::plot::detail
