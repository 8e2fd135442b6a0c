// Reading drawing steps back in tests: finding steps by kind, colour and position.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "plot/steps.h"

namespace korvex::plot {

// Lives in the namespace of Colour so that GoogleTest finds it by argument-dependent lookup and
// prints readable values on a failure. int{} makes an 8-bit channel come out as a number, not as a
// character.
inline std::ostream& operator<<(std::ostream& os, const Colour& c) {
    return os << '(' << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ')';
}
inline std::ostream& operator<<(std::ostream& os, const Point& p) {
    return os << '(' << p.x << ", " << p.y << ')';
}
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << '(' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ')';
}

namespace testing_support {

// Keeps drawing order. The pointers refer to the list's steps, so use them before the list is
// drawn into again.
inline std::vector<const Step*> StepsOf(const StepList& list, StepKind kind) {
    std::vector<const Step*> out;
    for (const Step& s : list.steps()) {
        if (s.kind == kind) {
            out.push_back(&s);
        }
    }
    return out;
}

inline bool IsVerticalLine(const StepList& list, const Step& s) {
    const auto p = list.points(s);
    // The size is tested before p[0] and p[1] are read, as a step may hold fewer points. Two equal
    // points pass as vertical and as horizontal.
    return s.kind == StepKind::Polyline && p.size() == 2 && p[0].x == p[1].x;
}
inline bool IsHorizontalLine(const StepList& list, const Step& s) {
    const auto p = list.points(s);
    return s.kind == StepKind::Polyline && p.size() == 2 && p[0].y == p[1].y;
}

// Polylines with more than two points: the curves.
inline std::vector<const Step*> Curves(const StepList& list) {
    std::vector<const Step*> out;
    for (const Step& s : list.steps()) {
        // A curve of one or two points is missed here, so test channels need at least three.
        if (s.kind == StepKind::Polyline && s.count > 2) {
            out.push_back(&s);
        }
    }
    return out;
}

struct PlacedText {
    Point at;
    std::string text;
    friend bool operator==(const PlacedText&, const PlacedText&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const PlacedText& t) {
    return os << t.at << " \"" << t.text << '"';
}

inline std::vector<PlacedText> Texts(const StepList& list) {
    std::vector<PlacedText> out;
    for (const Step& s : list.steps()) {
        if (s.kind == StepKind::Text) {
            // The position is the top left corner of the step's rectangle; the text is copied, so
            // it outlives a redraw.
            out.push_back({Point{s.rect.left, s.rect.top}, std::string(list.text(s))});
        }
    }
    return out;
}

}  // namespace testing_support
}  // namespace korvex::plot
