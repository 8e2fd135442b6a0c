// Drawing steps: what a graph is made of, independent of any drawing surface. A producer
// appends steps in drawing order; a canvas executes them in that order.
//
// Coordinates follow the graph's pixel rules, which the canvas implements: a rectangle
// outlines the pixels left..right-1 and top..bottom-1 and fills inside, a cell fills the same
// pixels, a polyline includes its first point and excludes its last, text is anchored at its
// top-left corner on an opaque background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::plot {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kWhite{255, 255, 255};

struct Point {
    int x = 0;
    int y = 0;
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Where a text stands relative to its anchor point: right of it, or ending at it.
enum class TextAlign : std::uint8_t { Left, Right };

enum class StepKind : std::uint8_t {
    Rectangle,  // outline in `pen`, inside filled with `fill`
    Polyline,   // points joined in `pen`
    Text,       // UTF-8 bytes in `pen` on `fill`, top at rect.top, horizontally per `align`
                // from rect.left (an anchor right of the text is not part of it)
    Cell,       // filled with `fill`, no outline
    Clip,       // the steps that follow draw only inside rect (left..right-1, top..bottom-1)
    Unclip,     // the steps that follow draw anywhere again
};

struct Step {
    StepKind kind = StepKind::Rectangle;
    Colour pen;
    Colour fill;
    Rect rect;
    // Polyline: the pen's width in pixels, the line repeated beside itself across its
    // direction.
    std::uint8_t width = 1;
    TextAlign align = TextAlign::Left;
    // Polyline: range of points; text: range of bytes (in the list's flat stores).
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Steps with their points and texts in two flat stores, so that a list reused across redraws
// stops allocating once it has grown to the largest redraw.
class StepList {
public:
    void Reserve(std::size_t steps, std::size_t points, std::size_t textBytes);
    // Forgets the steps and keeps the storage.
    void Clear();

    void AddRectangle(Rect r, Colour outline, Colour fill);
    void AddCell(Rect r, Colour fill);
    void AddClip(Rect r);
    void AddUnclip();
    void AddText(Point topLeft, std::string_view utf8, Colour text = kBlack,
                 Colour background = kWhite, TextAlign align = TextAlign::Left);

    // A polyline is built point by point; EndPolyline drops it when no point was added.
    void BeginPolyline(Colour pen, int width = 1);
    void AddPoint(Point p) { m_points.push_back(p); }
    // Room for `n` more points of the open polyline, to be written in order.
    std::span<Point> AddPoints(std::size_t n) {
        const std::size_t at = m_points.size();
        m_points.resize(at + n);
        return std::span<Point>(m_points).subspan(at);
    }
    void EndPolyline();

    std::size_t size() const { return m_steps.size(); }
    bool empty() const { return m_steps.empty(); }
    const Step& operator[](std::size_t i) const { return m_steps[i]; }
    std::span<const Step> steps() const { return m_steps; }
    std::span<const Point> points(const Step& s) const {
        return std::span<const Point>(m_points).subspan(s.first, s.count);
    }
    std::string_view text(const Step& s) const {
        return std::string_view(m_text).substr(s.first, s.count);
    }

    std::size_t PointCapacity() const { return m_points.capacity(); }
    std::size_t StepCapacity() const { return m_steps.capacity(); }
    std::size_t TextCapacity() const { return m_text.capacity(); }

private:
    std::vector<Step> m_steps;
    std::vector<Point> m_points;
    std::string m_text;
    bool m_open = false;
};

}  // namespace korvex::plot
