#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "pixel_helpers.h"
#include "plot/steps.h"
#include "view/graph_canvas.h"

namespace korvex::view {
namespace {

using plot::Colour;
using plot::Point;
using plot::Rect;
using plot::StepList;
using testing_support::PixelAt;

constexpr Colour kRed{255, 0, 0};
constexpr Colour kBlue{0, 0, 255};
constexpr Colour kPaper{10, 20, 30};

QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(kPaper.red, kPaper.green, kPaper.blue));
    return image;
}

// The pixels of `image` that are not paper, as a set of points.
std::set<std::pair<int, int>> Inked(const QImage& image) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (PixelAt(image, x, y) != kPaper) {
                out.insert({x, y});
            }
        }
    }
    return out;
}

std::set<std::pair<int, int>> Line(std::vector<Point> points, int w = 40, int h = 40,
                                   int penWidth = 1) {
    StepList steps;
    steps.BeginPolyline(kRed, penWidth);
    for (const Point p : points) {
        steps.AddPoint(p);
    }
    steps.EndPolyline();
    QImage image = Blank(w, h);
    Canvas canvas;
    canvas.Execute(steps, image);
    return Inked(image);
}

TEST(Canvas, RectangleOutlinesLeftToRightMinusOneAndFillsInside) {
    StepList steps;
    steps.AddRectangle(Rect{2, 3, 7, 9}, kRed, kBlue);
    QImage image = Blank(12, 12);
    Canvas canvas;
    canvas.Execute(steps, image);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x <= 6 && y >= 3 && y <= 8;
            const bool edge = inside && (x == 2 || x == 6 || y == 3 || y == 8);
            const Colour expected = edge ? kRed : inside ? kBlue : kPaper;
            EXPECT_EQ(PixelAt(image, x, y), expected) << x << "," << y;
        }
    }
}

TEST(Canvas, CellFillsLeftToRightMinusOneWithoutOutline) {
    StepList steps;
    steps.AddCell(Rect{1, 1, 4, 3}, kBlue);
    QImage image = Blank(6, 6);
    Canvas canvas;
    canvas.Execute(steps, image);
    const std::set<std::pair<int, int>> expected = {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}};
    EXPECT_EQ(Inked(image), expected);
    EXPECT_EQ(PixelAt(image, 1, 1), kBlue);
}

TEST(Canvas, PolylinesIncludeTheirFirstPointAndExcludeTheirLast) {
    using Pixels = std::set<std::pair<int, int>>;
    const struct {
        std::vector<Point> points;
        Pixels pixels;
    } cases[] = {
        {{{1, 1}, {5, 1}}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {{{5, 1}, {1, 1}}, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {{{2, 2}, {2, 5}}, {{2, 2}, {2, 3}, {2, 4}}},
        {{{2, 5}, {2, 2}}, {{2, 5}, {2, 4}, {2, 3}}},
        {{{0, 0}, {3, 3}}, {{0, 0}, {1, 1}, {2, 2}}},
        // The joint of two segments is drawn, only the very last point is left out.
        {{{1, 1}, {3, 1}, {3, 3}}, {{1, 1}, {2, 1}, {3, 1}, {3, 2}}},
        // A steep step of a curve: one column per half of the run.
        {{{1, 0}, {2, 4}}, {{1, 0}, {1, 1}, {2, 2}, {2, 3}}},
        // Shallow: each column once, the row changes half way.
        {{{0, 0}, {4, 1}}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        // Nothing for a single point or a line of no length.
        {{{3, 3}}, {}},
        {{{3, 3}, {3, 3}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Line(c.points), c.pixels) << c.points.front().x << "," << c.points.front().y;
    }
}

TEST(Canvas, AWidePenRepeatsTheLineAcrossItsDirection) {
    using Pixels = std::set<std::pair<int, int>>;
    // Across: above and below; down: left and right; the last point still left out.
    EXPECT_EQ(Line({{2, 5}, {5, 5}}, 40, 40, 3),
              (Pixels{{2, 4}, {3, 4}, {4, 4}, {2, 5}, {3, 5}, {4, 5}, {2, 6}, {3, 6}, {4, 6}}));
    EXPECT_EQ(Line({{5, 2}, {5, 4}}, 40, 40, 3),
              (Pixels{{4, 2}, {5, 2}, {6, 2}, {4, 3}, {5, 3}, {6, 3}}));
    // At the image's edge the part outside is dropped.
    EXPECT_EQ(Line({{0, 0}, {2, 0}}, 40, 40, 3), (Pixels{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
}

TEST(Canvas, RightAlignedTextEndsAtItsAnchor) {
    Canvas canvas;
    StepList steps;
    steps.AddText(Point{100, 2}, "a.lvtdata", kRed, kBlue, plot::TextAlign::Right);
    QImage image = Blank(120, 30);
    canvas.Execute(steps, image);
    const int left = 100 - canvas.textWidth("a.lvtdata");
    EXPECT_EQ(PixelAt(image, left, 2), kBlue);
    EXPECT_EQ(PixelAt(image, 99, 2), kBlue);
    EXPECT_EQ(PixelAt(image, left - 1, 2), kPaper);
    EXPECT_EQ(PixelAt(image, 100, 2), kPaper);
}

TEST(Canvas, LinesAreClippedToTheImageAndFarCoordinatesAreHarmless) {
    // A horizontal line from far left ends at x 3 (excluded).
    EXPECT_EQ(Line({{-1000, 2}, {3, 2}}, 8, 8),
              (std::set<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    // Diagonal entering from outside keeps its own pixels.
    EXPECT_EQ(Line({{-2, -2}, {3, 3}}, 8, 8),
              (std::set<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}}));
    const int big = std::numeric_limits<int>::max();
    EXPECT_TRUE(Line({{-big, -big}, {big, big}}, 8, 8).empty());
    EXPECT_TRUE(Line({{0, big}, {0, -big}}, 8, 8).empty());
    // A very long line that stays within reach is drawn where it crosses the image.
    EXPECT_EQ(Line({{4, -100000000}, {4, 100000000}}, 8, 8).size(), 8u);

    StepList steps;
    steps.AddRectangle(Rect{-big, -big, big, big}, kRed, kBlue);
    steps.AddCell(Rect{-5, -5, 100, 2}, kBlue);
    steps.AddRectangle(Rect{5, 5, 5, 9}, kRed, kBlue);  // empty: nothing
    QImage image = Blank(8, 8);
    Canvas canvas;
    canvas.Execute(steps, image);
    EXPECT_EQ(PixelAt(image, 7, 1), kBlue);
    EXPECT_EQ(PixelAt(image, 5, 5), kPaper);
    EXPECT_EQ(PixelAt(image, 0, 7), kPaper);
}

// Every pixel of the text's box is either the text colour or its background, and nothing
// outside the box changes.
void ExpectOpaqueTextBox(const std::string& text) {
    Canvas canvas;
    StepList steps;
    steps.AddText(Point{3, 4}, text, kRed, kBlue);
    QImage image = Blank(200, 40);
    canvas.Execute(steps, image);
    const int w = canvas.textWidth(text);
    const int h = canvas.textHeight();
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 8);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const Colour c = PixelAt(image, x, y);
            const bool inBox = x >= 3 && x < 3 + w && y >= 4 && y < 4 + h;
            if (!inBox) {
                EXPECT_EQ(c, kPaper) << text << " at " << x << "," << y;
            } else {
                EXPECT_TRUE(c == kRed || c == kBlue) << text << " at " << x << "," << y << c;
                ink += c == kRed ? 1 : 0;
            }
        }
    }
    EXPECT_GT(ink, 10) << text;
}

// A clip keeps every kind of step inside its box; the pixels inside are those the step draws
// without the clip, so a clipped curve is the visible part of the whole one.
TEST(Canvas, AClipKeepsStepsInsideItsBoxUntilUnclipped) {
    const Rect box{10, 8, 30, 25};
    const auto inside = [&](const std::pair<int, int>& p) {
        return p.first >= box.left && p.first < box.right && p.second >= box.top &&
               p.second < box.bottom;
    };
    const auto draw = [&](bool clip) {
        StepList steps;
        if (clip) {
            steps.AddClip(box);
        }
        steps.BeginPolyline(kRed);
        steps.AddPoint(Point{-100, 70});
        steps.AddPoint(Point{20, 15});
        steps.AddPoint(Point{26, -300});
        steps.EndPolyline();
        steps.BeginPolyline(kRed, 3);
        steps.AddPoint(Point{0, 20});
        steps.AddPoint(Point{39, 22});
        steps.EndPolyline();
        steps.AddCell(Rect{25, 0, 40, 12}, kBlue);
        steps.AddText(Point{-4, 22}, "Wq", kBlue, kRed);
        steps.AddText(Point{28, 10}, "日本", kBlue, kRed);
        QImage image = Blank(40, 40);
        Canvas canvas;
        canvas.Execute(steps, image);
        return image;
    };
    const QImage whole = draw(false);
    const QImage clipped = draw(true);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const Colour expected = inside({x, y}) ? PixelAt(whole, x, y) : kPaper;
            ASSERT_EQ(PixelAt(clipped, x, y), expected) << x << ", " << y;
        }
    }
    EXPECT_FALSE(Inked(clipped).empty());

    // After Unclip, and in the next Execute, the whole image again.
    StepList steps;
    steps.AddClip(box);
    steps.AddUnclip();
    steps.AddCell(Rect{0, 0, 5, 5}, kBlue);
    QImage image = Blank(40, 40);
    Canvas canvas;
    canvas.Execute(steps, image);
    EXPECT_EQ(PixelAt(image, 0, 0), kBlue);
    StepList clipOnly;
    clipOnly.AddClip(Rect{50, 50, 60, 60});  // beyond the image: nothing at all is drawn
    clipOnly.AddCell(Rect{0, 0, 40, 40}, kRed);
    clipOnly.BeginPolyline(kRed);
    clipOnly.AddPoint(Point{0, 0});
    clipOnly.AddPoint(Point{39, 39});
    clipOnly.EndPolyline();
    QImage untouched = Blank(40, 40);
    canvas.Execute(clipOnly, untouched);
    EXPECT_TRUE(Inked(untouched).empty());
    canvas.Execute(steps, untouched);
    EXPECT_EQ(PixelAt(untouched, 0, 0), kBlue);
}

TEST(Canvas, TextIsAnchoredTopLeftOnAnOpaqueBoxWithoutAntiAliasing) {
    ExpectOpaqueTextBox("R1234.5");
    ExpectOpaqueTextBox("W   0.0 ~!@#$%^&*()_+{}|:<>?");
    ExpectOpaqueTextBox("開始時刻 2024/05/06");
}

TEST(Canvas, AsciiTextStampedFromGlyphsMatchesTextDrawnWhole) {
    // Half-width characters advance by whole pixels, so stamping them one by one looks the
    // same as laying the string out at once; the Japanese path lays it out whole.
    Canvas canvas;
    const std::string text = "N-1234.5 W4095.0";
    EXPECT_EQ(canvas.textWidth(text), 6 * static_cast<int>(text.size()));
    StepList stamped;
    stamped.AddText(Point{2, 2}, text);
    StepList whole;
    whole.AddText(Point{2, 2}, text + "時");
    QImage a = Blank(200, 30);
    QImage b = Blank(200, 30);
    canvas.Execute(stamped, a);
    canvas.Execute(whole, b);
    const int w = canvas.textWidth(text);
    EXPECT_EQ(a.copy(0, 0, 2 + w, 30), b.copy(0, 0, 2 + w, 30));
}

TEST(Canvas, DefaultFontIsIpaGothicAtTwelvePixelsUnsmoothed) {
    const QFont font = Canvas::DefaultFont();
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAGothic"));
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_TRUE(font.styleStrategy() & QFont::NoAntialias);
}

}  // namespace
}  // namespace korvex::view
