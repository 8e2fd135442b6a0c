/*
 * Records drawing as a flat list of steps, while polyline points and text bytes lie in two shared
 * buffers that steps refer to by offset and count. A polyline is begun, given its points, then
 * ended, which fixes its count. No other step may be added in between, because ending patches
 * whichever step is last.
 */
#include "plot/steps.h"

namespace korvex::plot {

void StepList::Reserve(std::size_t steps, std::size_t points, std::size_t textBytes) {
    m_steps.reserve(steps);
    m_points.reserve(points);
    m_text.reserve(textBytes);
}

void StepList::Clear() {
    m_steps.clear();
    m_points.clear();
    m_text.clear();
    m_open = false;
}

void StepList::AddRectangle(Rect r, Colour outline, Colour fill) {
    m_steps.push_back(Step{StepKind::Rectangle, outline, fill, r, 1, TextAlign::Left, 0, 0});
}

void StepList::AddCell(Rect r, Colour fill) {
    m_steps.push_back(Step{StepKind::Cell, fill, fill, r, 1, TextAlign::Left, 0, 0});
}

void StepList::AddClip(Rect r) {
    m_steps.push_back(Step{StepKind::Clip, kBlack, kBlack, r, 1, TextAlign::Left, 0, 0});
}

void StepList::AddUnclip() {
    m_steps.push_back(Step{StepKind::Unclip, kBlack, kBlack, Rect{}, 1, TextAlign::Left, 0, 0});
}

void StepList::AddText(Point topLeft, std::string_view utf8, Colour text, Colour background,
                       TextAlign align) {
    // An offset stays valid when a later append moves the buffer; a pointer would not.
    const auto first = static_cast<std::uint32_t>(m_text.size());
    m_text.append(utf8);
    m_steps.push_back(Step{StepKind::Text, text, background, Rect{topLeft.x, topLeft.y, 0, 0}, 1,
                           align, first, static_cast<std::uint32_t>(utf8.size())});
}

void StepList::BeginPolyline(Colour pen, int width) {
    // Held to 1..15: 0 becomes 1 and 20 becomes 15.
    const auto w = static_cast<std::uint8_t>(width < 1 ? 1 : width > 15 ? 15 : width);
    m_steps.push_back(Step{StepKind::Polyline, pen, pen, Rect{}, w, TextAlign::Left,
                           static_cast<std::uint32_t>(m_points.size()), 0});
    m_open = true;
}

void StepList::EndPolyline() {
    if (!m_open) {
        return;
    }
    m_open = false;
    Step& s = m_steps.back();
    s.count = static_cast<std::uint32_t>(m_points.size()) - s.first;
    // A polyline without points leaves no step behind.
    if (s.count == 0) {
        m_steps.pop_back();
    }
}

}  // namespace korvex::plot
