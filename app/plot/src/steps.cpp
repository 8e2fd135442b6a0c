#include "plot/steps.h"

namespace korvex::plot {

void StepList::Reserve(std::size_t steps, std::size_t points, std::size_t textBytes) {
    steps_.reserve(steps);
    points_.reserve(points);
    text_.reserve(textBytes);
}

void StepList::Clear() {
    steps_.clear();
    points_.clear();
    text_.clear();
    open_ = false;
}

void StepList::AddRectangle(Rect r, Colour outline, Colour fill) {
    steps_.push_back(Step{StepKind::Rectangle, outline, fill, r, 1, TextAlign::Left, 0, 0});
}

void StepList::AddCell(Rect r, Colour fill) {
    steps_.push_back(Step{StepKind::Cell, fill, fill, r, 1, TextAlign::Left, 0, 0});
}

void StepList::AddText(Point topLeft, std::string_view utf8, Colour text, Colour background,
                       TextAlign align) {
    const auto first = static_cast<std::uint32_t>(text_.size());
    text_.append(utf8);
    steps_.push_back(Step{StepKind::Text, text, background, Rect{topLeft.x, topLeft.y, 0, 0}, 1,
                          align, first, static_cast<std::uint32_t>(utf8.size())});
}

void StepList::BeginPolyline(Colour pen, int width) {
    const auto w = static_cast<std::uint8_t>(width < 1 ? 1 : width > 15 ? 15 : width);
    steps_.push_back(Step{StepKind::Polyline, pen, pen, Rect{}, w, TextAlign::Left,
                          static_cast<std::uint32_t>(points_.size()), 0});
    open_ = true;
}

void StepList::EndPolyline() {
    if (!open_) {
        return;
    }
    open_ = false;
    Step& s = steps_.back();
    s.count = static_cast<std::uint32_t>(points_.size()) - s.first;
    if (s.count == 0) {
        steps_.pop_back();
    }
}

}  // namespace korvex::plot
