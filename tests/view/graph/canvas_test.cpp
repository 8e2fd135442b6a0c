#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pixel_helpers.h"
#include "plot/steps.h"
#include "view/graph_canvas.h"
#include "view/tile_mask.h"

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

// The canvas's polylines as they were drawn before curves got their shortcut, kept verbatim as
// the reference: every segment clipped, checked for reach and gathered into the touched boxes on
// its own, with one Bresenham loop for every direction. The canvas must give these pixels.
namespace reference {

constexpr std::int64_t kMaxCoordinate = std::int64_t{1} << 28;

class Surface {
public:
    Surface(QImage& image, const ClipBox& clip, TileMask* touched)
        : m_bits(image.bits()),
          m_stride(image.bytesPerLine()),
          m_clip{std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, image.width()),
                 std::min(clip.bottom, image.height())},
          m_touched(touched) {}
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface() { FlushTouched(); }

    QRgb* Row(int y) { return reinterpret_cast<QRgb*>(m_bits + m_stride * y); }

    void Line(Point a, Point b, QRgb c) {
        if (Inside(a) && Inside(b)) {
            ShortRun(a, b, c);
            return;
        }
        const std::int64_t dx = std::int64_t{b.x} - a.x;
        const std::int64_t dy = std::int64_t{b.y} - a.y;
        if ((dx == 0 && dy == 0) || m_clip.left >= m_clip.right || m_clip.top >= m_clip.bottom) {
            return;
        }
        if ((a.x < m_clip.left && b.x < m_clip.left) ||
            (a.x >= m_clip.right && b.x >= m_clip.right) ||
            (a.y < m_clip.top && b.y < m_clip.top) ||
            (a.y >= m_clip.bottom && b.y >= m_clip.bottom)) {
            return;
        }
        if (m_touched != nullptr) {
            const auto lo = [](std::int64_t p, std::int64_t q, int bound) {
                return static_cast<int>(std::max<std::int64_t>(std::min(p, q), bound));
            };
            const auto hi = [](std::int64_t p, std::int64_t q, int bound) {
                return static_cast<int>(std::min<std::int64_t>(std::max(p, q) + 1, bound));
            };
            Touch(lo(a.x, b.x, m_clip.left), lo(a.y, b.y, m_clip.top), hi(a.x, b.x, m_clip.right),
                  hi(a.y, b.y, m_clip.bottom));
        }
        const std::int64_t rowPixels = m_stride / static_cast<qsizetype>(sizeof(QRgb));
        const Axis x{a.x, dx, m_clip.left, m_clip.right, 1};
        const Axis y{a.y, dy, m_clip.top, m_clip.bottom, rowPixels};
        if (std::llabs(dx) >= std::llabs(dy)) {
            Run(x, y, c);
        } else {
            Run(y, x, c);
        }
    }

    void Touch(int left, int top, int right, int bottom) {
        if (m_touched == nullptr || left >= right || top >= bottom) {
            return;
        }
        if (m_pending.left < m_pending.right) {
            const int l = std::min(left, m_pending.left);
            const int r = std::max(right, m_pending.right);
            if (r - l <= TileMask::kTile) {
                m_pending =
                    ClipBox{l, std::min(top, m_pending.top), r, std::max(bottom, m_pending.bottom)};
                return;
            }
            FlushTouched();
        }
        m_pending = ClipBox{left, top, right, bottom};
    }

private:
    void FlushTouched() {
        if (m_touched != nullptr && m_pending.left < m_pending.right) {
            m_touched->Mark(m_pending.left, m_pending.top, m_pending.right, m_pending.bottom);
        }
        m_pending = ClipBox{};
    }

    bool Inside(Point p) const {
        return p.x >= m_clip.left && p.x < m_clip.right && p.y >= m_clip.top && p.y < m_clip.bottom;
    }

    void ShortRun(Point a, Point b, QRgb c) {
        const int dx = b.x - a.x;
        const int dy = b.y - a.y;
        const int adx = std::abs(dx);
        const int ady = std::abs(dy);
        if (adx == 0 && ady == 0) {
            return;
        }
        Touch(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
              std::max(a.y, b.y) + 1);
        const qsizetype rowPixels = m_stride / static_cast<qsizetype>(sizeof(QRgb));
        const qsizetype xStep = dx < 0 ? -1 : 1;
        const qsizetype yStep = dy < 0 ? -rowPixels : rowPixels;
        const bool acrossMost = adx >= ady;
        const int steps = acrossMost ? adx : ady;
        const int twiceAlong = 2 * (acrossMost ? ady : adx);
        const int denominator = 2 * steps;
        const qsizetype majorStep = acrossMost ? xStep : yStep;
        const qsizetype minorStep = acrossMost ? yStep : xStep;
        QRgb* pixel = Row(a.y) + a.x;
        int remainder = steps;
        for (int i = 0; i < steps; ++i) {
            *pixel = c;
            pixel += majorStep;
            remainder += twiceAlong;
            if (remainder >= denominator) {
                remainder -= denominator;
                pixel += minorStep;
            }
        }
    }

    struct Axis {
        std::int64_t start;
        std::int64_t delta;
        std::int64_t lo;
        std::int64_t hi;
        std::int64_t stride;
    };

    void Run(const Axis& major, const Axis& minor, QRgb c) {
        const std::int64_t steps = std::llabs(major.delta);
        const std::int64_t along = std::llabs(minor.delta);
        const std::int64_t sMajor = major.delta < 0 ? -1 : 1;
        const std::int64_t sMinor = minor.delta < 0 ? -1 : 1;
        std::int64_t first = 0;
        std::int64_t last = steps - 1;
        if (sMajor > 0) {
            first = std::max(first, major.lo - major.start);
            last = std::min(last, major.hi - 1 - major.start);
        } else {
            first = std::max(first, major.start - (major.hi - 1));
            last = std::min(last, major.start - major.lo);
        }
        if (first > last) {
            return;
        }
        const std::int64_t denominator = 2 * steps;
        const std::int64_t twiceAlong = 2 * along;
        std::int64_t m = minor.start;
        std::int64_t remainder = steps;
        if (first > 0) {
            const std::int64_t numerator = 2 * first * along + steps;
            m += sMinor * (numerator / denominator);
            remainder = numerator % denominator;
        }
        auto* pixels = reinterpret_cast<QRgb*>(m_bits);
        const auto minorRoom = static_cast<std::uint64_t>(minor.hi - minor.lo);
        std::int64_t majorOffset = (major.start + sMajor * first) * major.stride;
        const std::int64_t majorStep = sMajor * major.stride;
        for (std::int64_t i = first; i <= last; ++i) {
            if (static_cast<std::uint64_t>(m - minor.lo) < minorRoom) {
                pixels[majorOffset + m * minor.stride] = c;
            }
            majorOffset += majorStep;
            remainder += twiceAlong;
            const bool carry = remainder >= denominator;
            remainder -= carry ? denominator : 0;
            m += carry ? sMinor : 0;
        }
    }

    uchar* m_bits;
    qsizetype m_stride;
    ClipBox m_clip;
    TileMask* m_touched;
    ClipBox m_pending;
};

bool WithinReach(Point p) {
    return std::llabs(p.x) < kMaxCoordinate && std::llabs(p.y) < kMaxCoordinate;
}

// One polyline step, as Canvas::Execute drew it inside `clip` (a whole Execute when `touched`
// is given: its boxes are marked when the step ends).
void DrawPolyline(QImage& image, const ClipBox& clip, TileMask* touched,
                  std::span<const Point> points, Colour colour, int width) {
    Surface s(image, clip, touched);
    const QRgb c = qRgb(colour.red, colour.green, colour.blue);
    const int low = -(width - 1) / 2;
    const int high = low + width - 1;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point a = points[i - 1];
        const Point b = points[i];
        if (!WithinReach(a) || !WithinReach(b)) {
            continue;
        }
        if (width == 1) {
            s.Line(a, b, c);
            continue;
        }
        const bool across =
            std::llabs(std::int64_t{b.x} - a.x) >= std::llabs(std::int64_t{b.y} - a.y);
        for (int d = low; d <= high; ++d) {
            const int dx = across ? 0 : d;
            const int dy = across ? d : 0;
            s.Line(Point{a.x + dx, a.y + dy}, Point{b.x + dx, b.y + dy}, c);
        }
    }
}

}  // namespace reference

enum class Boxes { NoLarger, Same };

// One polyline drawn by the canvas and by the reference inside `clip` (none: the whole image)
// must give the same pixels; every pixel drawn must lie in a box the canvas reports touched, and
// its boxes must cover no more than the reference's (or be the very boxes the reference gathers).
void ExpectPolylineAsReference(QSize size, const std::optional<Rect>& clip,
                               const std::vector<Point>& points, int width,
                               Boxes boxes = Boxes::NoLarger) {
    StepList steps;
    if (clip) {
        steps.AddClip(*clip);
    }
    steps.BeginPolyline(kRed, width);
    for (const Point p : points) {
        steps.AddPoint(p);
    }
    steps.EndPolyline();
    QImage drawn = Blank(size.width(), size.height());
    TileMask touched(size);
    Canvas canvas;
    canvas.Execute(steps, drawn, &touched);

    QImage expected = Blank(size.width(), size.height());
    TileMask expectedTouched(size);
    const ClipBox box = clip ? ClipBox{clip->left, clip->top, clip->right, clip->bottom}
                             : ClipBox{0, 0, size.width(), size.height()};
    reference::DrawPolyline(expected, box, &expectedTouched, points, kRed, width);

    std::ostringstream what;
    what << "width " << width;
    if (clip) {
        what << " clip " << clip->left << "," << clip->top << "-" << clip->right << ","
             << clip->bottom;
    }
    what << ", " << points.size() << " points:";
    for (std::size_t i = 0; i < std::min<std::size_t>(points.size(), 40); ++i) {
        what << " " << points[i].x << "," << points[i].y;
    }
    ASSERT_EQ(drawn, expected) << what.str();
    const auto area = [](const TileMask& mask) {
        std::int64_t sum = 0;
        for (const QRect& r : mask.Boxes()) {
            sum += std::int64_t{r.width()} * r.height();
        }
        return sum;
    };
    EXPECT_LE(area(touched), area(expectedTouched)) << what.str();
    if (boxes == Boxes::Same) {
        EXPECT_EQ(touched.Boxes(), expectedTouched.Boxes()) << what.str();
    }
    for (const auto& [x, y] : Inked(drawn)) {
        const bool covered = std::any_of(touched.Boxes().begin(), touched.Boxes().end(),
                                         [&](const QRect& r) { return r.contains(x, y); });
        ASSERT_TRUE(covered) << what.str() << ": " << x << "," << y << " drawn outside every box";
    }
}

// Every segment from one point to each point around it, alone: the short steep and shallow
// steps a curve is made of, in every direction, inside the image and running off its edges.
TEST(Canvas, EverySegmentNearAPointIsDrawnAsTheReferenceDraws) {
    constexpr int kReach = 24;
    for (const Point from : {Point{30, 30}, Point{2, 3}, Point{47, 1}}) {
        for (int dy = -kReach; dy <= kReach; ++dy) {
            for (int dx = -kReach; dx <= kReach; ++dx) {
                const std::vector<Point> points{from, Point{from.x + dx, from.y + dy}};
                ExpectPolylineAsReference(QSize(61, 57), std::nullopt, points, 1);
            }
        }
    }
}

// Random polylines: curves of short steps (as the graph's are) and jumps, within the image,
// across its edges, inside clips that lie within it, across it or beyond it, out of reach,
// with pens of one to three pixels.
TEST(Canvas, RandomPolylinesAreDrawnAsTheReferenceDraws) {
    std::mt19937 random(20261217);
    const auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    const QSize size(53, 41);
    constexpr int kBig = std::numeric_limits<int>::max();
    const std::optional<Rect> clips[] = {
        std::nullopt,        Rect{5, 4, 40, 30}, Rect{-10, 20, 30, 90},          Rect{0, 0, 53, 41},
        Rect{60, 0, 90, 41}, Rect{9, 9, 9, 30},  Rect{-kBig, -kBig, kBig, kBig},
    };
    for (int n = 0; n < 6000; ++n) {
        const int width = uniform(0, 9) < 6 ? 1 : uniform(2, 3);
        const std::optional<Rect>& clip = clips[static_cast<std::size_t>(
            uniform(0, 9) < 5 ? 0 : uniform(1, static_cast<int>(std::size(clips)) - 1))];
        const int kind = uniform(0, 4);
        const int count = uniform(1, 40);
        std::vector<Point> points;
        Point p{uniform(-8, size.width() + 8), uniform(-8, size.height() + 8)};
        // Most curves keep to the inside, the way the graph's do.
        if (kind <= 2) {
            p = Point{uniform(0, size.width() - 1), uniform(0, size.height() - 1)};
        }
        const int maxStep = kind == 0 ? 1 : kind == 1 ? 4 : 40;
        const int xStep = uniform(-2, 2);
        for (int i = 0; i < count; ++i) {
            points.push_back(p);
            switch (kind) {
                case 0:
                case 1:
                case 2:  // a curve: x in steady steps, y by up to maxStep
                    p.x += uniform(0, 3) == 0 ? uniform(-2, 2) : xStep;
                    p.y += uniform(-maxStep, maxStep);
                    break;
                case 3:  // anywhere near the image
                    p = Point{uniform(-20, size.width() + 20), uniform(-20, size.height() + 20)};
                    break;
                default:  // far, at the limit of reach, or beyond it
                    switch (uniform(0, 4)) {
                        case 0:
                            p = Point{uniform(-100000, 100000), uniform(-100000, 100000)};
                            break;
                        case 1:
                            p = Point{(1 << 28) - uniform(1, 2), uniform(0, size.height())};
                            break;
                        case 2:
                            p = Point{uniform(0, size.width()), -kBig + uniform(0, 2)};
                            break;
                        default:
                            p = Point{uniform(0, size.width()), uniform(0, size.height())};
                            break;
                    }
                    break;
            }
        }
        ExpectPolylineAsReference(size, clip, points, width);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// The graph's own case at its size: nine curves of 511 points across a wide plot, one step per
// grid point, with noise, drawn in one Execute.
TEST(Canvas, NoisyCurvesAcrossAPlotAreDrawnAsTheReferenceDraws) {
    std::mt19937 random(7);
    const QSize size(782, 570);
    for (const int noise : {0, 3, 8, 60}) {
        std::vector<Point> points;
        for (int i = 0; i < 511; ++i) {
            const int jitter =
                noise == 0 ? 0 : std::uniform_int_distribution<int>(0, noise)(random);
            points.push_back(Point{40 + i * 719 / 510, 300 + (i % 97) - jitter});
        }
        SCOPED_TRACE(noise);
        ExpectPolylineAsReference(size, std::nullopt, points, 1);
        ExpectPolylineAsReference(size, Rect{40, 20, 760, 540}, points, 1);
        // A zoomed view's curve runs out of its plot and back.
        ExpectPolylineAsReference(size, Rect{100, 320, 700, 540}, points, 1);
    }
}

// Curves whose x grows at every point, as a spectrum's does across a plot: a pixel per step, one
// or two (a stretched axis), and many (a zoomed one), from level to jagged, all inside the image
// and along its edges. The same pixels as the reference and the very boxes it gathers.
TEST(Canvas, RisingCurvesAreDrawnAndBoxedAsTheReferenceDoes) {
    std::mt19937 random(20261218);
    const auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    const QSize size(300, 120);
    struct Across {
        int lo;
        int hi;
    };
    for (const Across across : {Across{1, 1}, Across{1, 2}, Across{2, 2}, Across{3, 40}}) {
        for (const int noise : {0, 1, 2, 3, 8, 119}) {
            for (int n = 0; n < 20; ++n) {
                std::vector<Point> points;
                Point p{uniform(0, 20), uniform(0, size.height() - 1)};
                while (p.x < size.width()) {
                    points.push_back(p);
                    p.x += uniform(across.lo, across.hi);
                    p.y = std::clamp(p.y + uniform(-noise, noise), 0, size.height() - 1);
                }
                ExpectPolylineAsReference(size, std::nullopt, points, 1, Boxes::Same);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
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
