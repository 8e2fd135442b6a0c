#include "view/graph_canvas.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>

namespace korvex::view {
namespace {

// Coordinates this far out lie beyond any window; a step reaching them is dropped rather than
// risking overflow in the line arithmetic.
constexpr std::int64_t kMaxCoordinate = std::int64_t{1} << 28;

QRgb ToRgb(plot::Colour c) {
    return qRgb(c.red, c.green, c.blue);
}

// Direct access to the pixels of an RGB32 image; every write is bounds-checked against the clip
// box, which lies within the image.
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
    const ClipBox& clip() const { return m_clip; }

    // Pixels left..right-1, top..bottom-1, clipped.
    void Fill(int left, int top, int right, int bottom, QRgb c) {
        const int l = std::max(left, m_clip.left);
        const int t = std::max(top, m_clip.top);
        const int r = std::min(right, m_clip.right);
        const int b = std::min(bottom, m_clip.bottom);
        if (l >= r || t >= b) {
            return;
        }
        Touch(l, t, r, b);
        for (int y = t; y < b; ++y) {
            std::fill(Row(y) + l, Row(y) + r, c);
        }
    }

    // From a to b, b itself excluded. Pixel i of the major axis sits at the minor coordinate
    // nearest to the exact line (halves away from a), computed incrementally from the first
    // visible pixel so that a long line costs only its visible part.
    void Line(plot::Point a, plot::Point b, QRgb c) {
        if (Inside(a) && Inside(b)) {
            ShortRun(a, b, c);
            return;
        }
        const std::int64_t dx = std::int64_t{b.x} - a.x;
        const std::int64_t dy = std::int64_t{b.y} - a.y;
        if ((dx == 0 && dy == 0) || m_clip.left >= m_clip.right || m_clip.top >= m_clip.bottom) {
            return;
        }
        // Both ends beyond one edge: every pixel between them is too.
        if ((a.x < m_clip.left && b.x < m_clip.left) ||
            (a.x >= m_clip.right && b.x >= m_clip.right) ||
            (a.y < m_clip.top && b.y < m_clip.top) ||
            (a.y >= m_clip.bottom && b.y >= m_clip.bottom)) {
            return;
        }
        if (m_touched != nullptr) {
            // The line's box, which holds every pixel it draws, as far as the clip lets it.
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
        if (m_touched != nullptr && left < right && top < bottom) {
            Gather(m_pending, ClipBox{left, top, right, bottom});
        }
    }

    // A polyline of 1-pixel pen whose points all lie inside the clip: the pixels and boxes
    // Line() gives segment by segment, for a fraction of its cost. A curve is hundreds of such
    // segments of a few pixels each, so what Line() spends around the pixels (testing both ends
    // against the clip, a call per box gathered, a branch per pixel) was most of its drawing.
    // Every segment lies inside, so none needs clipping and none is beyond reach.
    void Curve(std::span<const plot::Point> points, QRgb c) {
        ClipBox pending = m_pending;  // in a local: pixel writes could alias the member
        // Once a segment is gathered the box holds its end, where the next segment starts: the
        // next one's box then joins as its end point alone does.
        bool holdsStart = false;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const plot::Point a = points[i - 1];
            const plot::Point b = points[i];
            if (a == b) {
                continue;
            }
            DrawInside(a, b, c);
            if (m_touched == nullptr) {
                continue;
            }
            if (holdsStart) {
                const int l = std::min(pending.left, b.x);
                const int r = std::max(pending.right, b.x + 1);
                if (r - l <= TileMask::kTile) {
                    pending = ClipBox{l, std::min(pending.top, b.y), r,
                                      std::max(pending.bottom, b.y + 1)};
                    continue;
                }
            }
            Gather(pending, ClipBox{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
                                    std::max(a.y, b.y) + 1});
            holdsStart = true;
        }
        m_pending = pending;
    }

    // Curve() for a curve whose x grows from every point to the next, as a spectrum's does
    // across a plot that is not zoomed in: one or two pixels from one point to the next. Its
    // steps take only the few shapes such a step can have, and its boxes grow only rightwards,
    // so both are found with a fraction of the arithmetic a step of any direction needs.
    void RisingCurve(std::span<const plot::Point> points, QRgb c) {
        const qsizetype rowPixels = m_stride / static_cast<qsizetype>(sizeof(QRgb));
        auto* const origin = reinterpret_cast<QRgb*>(m_bits);
        for (std::size_t i = 1; i < points.size(); ++i) {
            const plot::Point a = points[i - 1];
            const plot::Point b = points[i];
            const int across = b.x - a.x;
            const int dy = b.y - a.y;
            const int down = std::abs(dy);
            QRgb* pixel = origin + a.y * rowPixels + a.x;
            if (across == 1 && down <= 1) {
                *pixel = c;
            } else if (across == 1) {
                SplitRun(pixel, down, 1, dy < 0 ? -rowPixels : rowPixels, 1, c);
            } else if (across == 2 && down <= 2) {
                // Two pixels across; the second a row on unless the step is level.
                pixel[0] = c;
                pixel[1 + (dy < 0 ? -rowPixels : dy > 0 ? rowPixels : 0)] = c;
            } else {
                DrawInside(a, b, c);
            }
        }
        if (m_touched == nullptr || points.size() < 2) {
            return;
        }
        // The first step's box joins what is pending as any box does; after it, a box that
        // holds the start of the next step only ever grows to the right.
        ClipBox first = m_pending;
        Gather(first, BoxOf(points[0], points[1]));
        // In plain locals, which stay in registers: the box's address was taken above.
        int left = first.left;
        int top = first.top;
        int right = first.right;
        int bottom = first.bottom;
        // Box by box: the points a box takes in are found by their x alone (it grows only
        // rightwards, and while it stays a tile wide), then only their heights are compared.
        const std::size_t n = points.size();
        std::size_t i = 2;
        for (;;) {
            const int last = right - left <= TileMask::kTile ? left + TileMask::kTile - 1
                                                             : std::numeric_limits<int>::min();
            for (; i < n && points[i].x <= last; ++i) {
                top = std::min(top, points[i].y);
                bottom = std::max(bottom, points[i].y + 1);
            }
            right = std::max(right, points[i - 1].x + 1);
            if (i == n) {
                break;
            }
            m_touched->Mark(left, top, right, bottom);
            const plot::Point a = points[i - 1];
            const plot::Point b = points[i];
            left = a.x;
            top = std::min(a.y, b.y);
            right = b.x + 1;
            bottom = std::max(a.y, b.y) + 1;
            ++i;
        }
        m_pending = ClipBox{left, top, right, bottom};
    }

    // Whether every point lies inside the clip, by the points' bounding box, and whether x grows
    // from every point to the next.
    struct Extent {
        bool inside = false;
        bool rising = false;
    };
    Extent Measure(std::span<const plot::Point> points) const {
        if (points.empty()) {
            return {true, false};
        }
        int left = points[0].x;
        int right = left;
        int top = points[0].y;
        int bottom = top;
        // The smallest step across, as a difference of neighbours that cannot overflow.
        std::int64_t narrowest = std::numeric_limits<std::int64_t>::max();
        // By member rather than by point and without an early exit, which lets the compiler
        // use vectors.
        for (std::size_t i = 1; i < points.size(); ++i) {
            left = std::min(left, points[i].x);
            right = std::max(right, points[i].x);
            top = std::min(top, points[i].y);
            bottom = std::max(bottom, points[i].y);
            narrowest = std::min(narrowest, std::int64_t{points[i].x} - points[i - 1].x);
        }
        return {Inside(plot::Point{left, top}) && Inside(plot::Point{right, bottom}),
                narrowest > 0};
    }

private:
    static ClipBox BoxOf(plot::Point a, plot::Point b) {
        return ClipBox{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
                       std::max(a.y, b.y) + 1};
    }

    // Boxes drawn one after the other (a curve's segments) are gathered while they stay within
    // a tile's width, so that a curve marks its tiles once rather than once per segment.
    void Gather(ClipBox& pending, const ClipBox& box) {
        if (pending.left < pending.right) {
            const int l = std::min(box.left, pending.left);
            const int r = std::max(box.right, pending.right);
            if (r - l <= TileMask::kTile) {
                pending = ClipBox{l, std::min(box.top, pending.top), r,
                                  std::max(box.bottom, pending.bottom)};
                return;
            }
            m_touched->Mark(pending.left, pending.top, pending.right, pending.bottom);
        }
        pending = box;
    }

    void FlushTouched() {
        if (m_touched != nullptr && m_pending.left < m_pending.right) {
            m_touched->Mark(m_pending.left, m_pending.top, m_pending.right, m_pending.bottom);
        }
        m_pending = ClipBox{};
    }

    bool Inside(plot::Point p) const {
        return p.x >= m_clip.left && p.x < m_clip.right && p.y >= m_clip.top && p.y < m_clip.bottom;
    }

    // Line() for a line whose ends both lie inside the clip, so every pixel of it does: the same
    // pixels, without the clipping arithmetic.
    void ShortRun(plot::Point a, plot::Point b, QRgb c) {
        if (a == b) {
            return;
        }
        Touch(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
              std::max(a.y, b.y) + 1);
        DrawInside(a, b, c);
    }

    // The pixels of a step whose minor coordinate moves at most once (`along` 0 or 1): a
    // curve's steep step between neighbouring columns, or a shallow one between neighbouring
    // rows. Bresenham's loop in DrawInside() would move it once its remainder, steps + 2i after
    // i pixels, reaches 2 steps: after the first ceil(steps / 2) pixels. Two straight runs,
    // with no test per pixel.
    static void SplitRun(QRgb* pixel, int steps, int along, qsizetype majorStep,
                         qsizetype minorStep, QRgb c) {
        const int first = steps - along * (steps / 2);
        for (int i = 0; i < first; ++i) {
            *pixel = c;
            pixel += majorStep;
        }
        if (first < steps) {
            pixel += minorStep;
            for (int i = first; i < steps; ++i) {
                *pixel = c;
                pixel += majorStep;
            }
        }
    }

    // The pixels of a line from a to b (b excluded, a != b), both inside the clip.
    void DrawInside(plot::Point a, plot::Point b, QRgb c) {
        const int dx = b.x - a.x;
        const int dy = b.y - a.y;
        const int adx = std::abs(dx);
        const int ady = std::abs(dy);
        const qsizetype rowPixels = m_stride / static_cast<qsizetype>(sizeof(QRgb));
        const qsizetype xStep = dx < 0 ? -1 : 1;
        const qsizetype yStep = dy < 0 ? -rowPixels : rowPixels;
        const bool acrossMost = adx >= ady;
        const int steps = acrossMost ? adx : ady;
        const int along = acrossMost ? ady : adx;
        const qsizetype majorStep = acrossMost ? xStep : yStep;
        const qsizetype minorStep = acrossMost ? yStep : xStep;
        QRgb* pixel = Row(a.y) + a.x;
        if (steps == 1) {
            // A curve's most common step, one grid point to the next: a single pixel.
            *pixel = c;
            return;
        }
        if (along <= 1) {
            SplitRun(pixel, steps, along, majorStep, minorStep, c);
            return;
        }
        // Bresenham: pixel i of the major axis sits at the minor coordinate nearest to the exact
        // line, halves away from a.
        const int twiceAlong = 2 * along;
        const int denominator = 2 * steps;
        int remainder = steps;
        for (int i = 0; i < steps; ++i) {
            *pixel = c;
            pixel += majorStep;
            remainder += twiceAlong;
            const bool carry = remainder >= denominator;
            remainder -= carry ? denominator : 0;
            pixel += carry ? minorStep : 0;
        }
    }

    struct Axis {
        std::int64_t start;
        std::int64_t delta;
        std::int64_t lo;  // coordinates lo..hi-1 may be drawn
        std::int64_t hi;
        std::int64_t stride;  // pixels between neighbours along this axis
    };

    void Run(const Axis& major, const Axis& minor, QRgb c) {
        const std::int64_t steps = std::llabs(major.delta);
        const std::int64_t along = std::llabs(minor.delta);
        const std::int64_t sMajor = major.delta < 0 ? -1 : 1;
        const std::int64_t sMinor = minor.delta < 0 ? -1 : 1;
        // Steps whose major coordinate falls inside the clip.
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
    ClipBox m_pending;  // touched, not yet marked
};

bool WithinReach(plot::Point p) {
    return std::llabs(p.x) < kMaxCoordinate && std::llabs(p.y) < kMaxCoordinate;
}

bool WithinReach(const plot::Rect& r) {
    return WithinReach(plot::Point{r.left, r.top}) && WithinReach(plot::Point{r.right, r.bottom});
}

void DrawRectangle(Surface& s, const plot::Step& step) {
    const plot::Rect& r = step.rect;
    if (r.right <= r.left || r.bottom <= r.top || !WithinReach(r)) {
        return;
    }
    const QRgb pen = ToRgb(step.pen);
    s.Fill(r.left, r.top, r.right, r.bottom, ToRgb(step.fill));
    s.Fill(r.left, r.top, r.right, r.top + 1, pen);
    s.Fill(r.left, r.bottom - 1, r.right, r.bottom, pen);
    s.Fill(r.left, r.top, r.left + 1, r.bottom, pen);
    s.Fill(r.right - 1, r.top, r.right, r.bottom, pen);
}

// A pen wider than one pixel repeats the line beside itself across its direction: above and
// below a line that runs more across than down, left and right of the others.
void DrawPolyline(Surface& s, std::span<const plot::Point> points, plot::Colour colour, int width) {
    const QRgb c = ToRgb(colour);
    const Surface::Extent extent = width == 1 ? s.Measure(points) : Surface::Extent{};
    if (extent.inside) {
        if (extent.rising) {
            s.RisingCurve(points, c);
        } else {
            s.Curve(points, c);
        }
        return;
    }
    const int low = -(width - 1) / 2;
    const int high = low + width - 1;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const plot::Point a = points[i - 1];
        const plot::Point b = points[i];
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
            s.Line(plot::Point{a.x + dx, a.y + dy}, plot::Point{b.x + dx, b.y + dy}, c);
        }
    }
}

}  // namespace

Canvas::Canvas() : Canvas(DefaultFont()) {}

Canvas::Canvas(const QFont& font) : m_font(font) {}

QFont Canvas::DefaultFont() {
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
                                 QStringLiteral("Noto Sans Mono CJK JP"),
                                 QStringLiteral("DejaVu Sans Mono")});
    font.setPixelSize(12);
    font.setStyleHint(QFont::TypeWriter, QFont::NoAntialias);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false);
    return font;
}

void Canvas::BuildGlyphs() {
    if (m_built) {
        return;
    }
    m_built = true;
    const QFontMetrics metrics(m_font);
    m_ascent = metrics.ascent();
    m_height = metrics.height();
    // Each printable ASCII character is drawn once and then stamped, which keeps the many short
    // labels and readouts of a redraw cheap.
    for (char ch = kFirstCached; ch <= kLastCached; ++ch) {
        Glyph& g = m_glyphs[static_cast<std::size_t>(ch - kFirstCached)];
        const QString text(QChar::fromLatin1(ch));
        g.advance = std::max(metrics.horizontalAdvance(text), 0);
        g.ink.assign(static_cast<std::size_t>(g.advance) * static_cast<std::size_t>(m_height), 0);
        if (g.advance == 0 || m_height <= 0) {
            continue;
        }
        QImage cell(g.advance, m_height, QImage::Format_RGB32);
        cell.fill(Qt::white);
        {
            QPainter p(&cell);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            p.setFont(m_font);
            p.setPen(Qt::black);
            p.drawText(0, m_ascent, text);
        }
        for (int y = 0; y < m_height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(cell.constScanLine(y));
            for (int x = 0; x < g.advance; ++x) {
                g.ink[static_cast<std::size_t>(y * g.advance + x)] = qGray(row[x]) < 128 ? 1 : 0;
            }
        }
    }
}

int Canvas::textHeight() {
    BuildGlyphs();
    return m_height;
}

int Canvas::textWidth(std::string_view utf8) {
    BuildGlyphs();
    int width = 0;
    for (const char ch : utf8) {
        if (ch < kFirstCached || ch > kLastCached) {
            return QFontMetrics(m_font).horizontalAdvance(
                QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
        }
        width += m_glyphs[static_cast<std::size_t>(ch - kFirstCached)].advance;
    }
    return width;
}

void Canvas::DrawText(QImage& image, const plot::Step& anchored, std::string_view utf8) {
    BuildGlyphs();
    if (utf8.empty() || !WithinReach(plot::Point{anchored.rect.left, anchored.rect.top})) {
        return;
    }
    plot::Step step = anchored;
    if (step.align == plot::TextAlign::Right) {
        step.rect.left -= textWidth(utf8);
    }
    const bool cached = std::all_of(
        utf8.begin(), utf8.end(), [](char ch) { return ch >= kFirstCached && ch <= kLastCached; });
    if (!cached) {
        DrawTextWithPainter(image, step, utf8);
        return;
    }
    Surface s(image, m_clip, m_touched);
    const ClipBox& clip = s.clip();
    const QRgb ink = ToRgb(step.pen);
    const QRgb paper = ToRgb(step.fill);
    int x = step.rect.left;
    const int top = step.rect.top;
    s.Touch(std::max(x, clip.left), std::max(top, clip.top),
            std::min(x + textWidth(utf8), clip.right), std::min(top + m_height, clip.bottom));
    for (const char ch : utf8) {
        const Glyph& g = m_glyphs[static_cast<std::size_t>(ch - kFirstCached)];
        for (int y = 0; y < m_height; ++y) {
            if (top + y < clip.top || top + y >= clip.bottom) {
                continue;
            }
            QRgb* row = s.Row(top + y);
            const std::uint8_t* bits = g.ink.data() + static_cast<std::size_t>(y * g.advance);
            const int from = std::max(0, clip.left - x);
            const int to = std::min(g.advance, clip.right - x);
            for (int i = from; i < to; ++i) {
                row[x + i] = bits[i] != 0 ? ink : paper;
            }
        }
        x += g.advance;
    }
}

void Canvas::DrawTextWithPainter(QImage& image, const plot::Step& step, std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const int width = QFontMetrics(m_font).horizontalAdvance(text);
    Surface s(image, m_clip, m_touched);
    s.Fill(step.rect.left, step.rect.top, step.rect.left + width, step.rect.top + m_height,
           ToRgb(step.fill));
    const ClipBox& clip = s.clip();
    // A face's glyphs may reach a little past their advance.
    constexpr int kOverhang = 4;
    s.Touch(std::max(step.rect.left - kOverhang, clip.left),
            std::max(step.rect.top - kOverhang, clip.top),
            std::min(step.rect.left + width + kOverhang, clip.right),
            std::min(step.rect.top + m_height + kOverhang, clip.bottom));
    QPainter p(&image);
    p.setClipRect(QRect(clip.left, clip.top, std::max(0, clip.right - clip.left),
                        std::max(0, clip.bottom - clip.top)));
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(m_font);
    p.setPen(QColor(ToRgb(step.pen)));
    p.drawText(step.rect.left, step.rect.top + m_ascent, text);
}

void Canvas::Execute(const plot::StepList& steps, QImage& image, TileMask* touched) {
    if (image.format() != QImage::Format_RGB32) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    if (image.isNull()) {
        return;
    }
    m_touched = touched != nullptr && touched->size() == image.size() ? touched : nullptr;
    const ClipBox whole{0, 0, image.width(), image.height()};
    m_clip = whole;
    for (const plot::Step& step : steps.steps()) {
        switch (step.kind) {
            case plot::StepKind::Rectangle: {
                Surface s(image, m_clip, m_touched);
                DrawRectangle(s, step);
                break;
            }
            case plot::StepKind::Cell: {
                const plot::Rect& r = step.rect;
                if (WithinReach(r)) {
                    Surface(image, m_clip, m_touched)
                        .Fill(r.left, r.top, r.right, r.bottom, ToRgb(step.fill));
                }
                break;
            }
            case plot::StepKind::Polyline: {
                Surface s(image, m_clip, m_touched);
                DrawPolyline(s, steps.points(step), step.pen, std::max(1, int{step.width}));
                break;
            }
            case plot::StepKind::Text:
                DrawText(image, step, steps.text(step));
                break;
            case plot::StepKind::Clip:
                m_clip = ClipBox{step.rect.left, step.rect.top, step.rect.right, step.rect.bottom};
                break;
            case plot::StepKind::Unclip:
                m_clip = whole;
                break;
        }
    }
    m_clip = whole;
    m_touched = nullptr;
}

QImage RenderGraphImage(const plot::GraphInput& input, QSize clientSize) {
    QImage image(clientSize, QImage::Format_RGB32);
    if (image.isNull()) {
        return image;
    }
    image.fill(Qt::white);
    plot::GraphInput full = input;
    full.clientWidth = clientSize.width();
    full.clientHeight = clientSize.height();
    full.repaintAll = true;
    plot::StepList steps;
    plot::ReserveForRedraw(steps);
    plot::RedrawAll(full, steps);
    Canvas canvas;
    canvas.Execute(steps, image);
    return image;
}

}  // namespace korvex::view
