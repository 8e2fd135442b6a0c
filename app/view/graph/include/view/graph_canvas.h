// Executes drawing steps on an image with the graph's pixel rules: 1-pixel pens,
// rectangles outlined on left..right-1 and top..bottom-1, polylines without their last point,
// text anchored top-left on an opaque background, nothing anti-aliased.
#pragma once

#include <QFont>
#include <QImage>
#include <QSize>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "plot/graph_steps.h"
#include "plot/steps.h"
#include "view/tile_mask.h"

namespace korvex::view {

// The pixels left..right-1, top..bottom-1 that steps may draw.
struct ClipBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class Canvas {
public:
    // Uses DefaultFont(). Needs a QGuiApplication once text is drawn.
    Canvas();
    explicit Canvas(const QFont& font);

    // IPAGothic at 12 pixels (falling back to other Japanese or monospaced faces when it is not
    // installed), without anti-aliasing.
    static QFont DefaultFont();

    // Executes the steps in order; pixels outside the image are dropped. An image of another
    // format is converted to Format_RGB32 first. `touched`, when given and of the image's size,
    // gets the tiles of every pixel drawn marked.
    void Execute(const plot::StepList& steps, QImage& image, TileMask* touched = nullptr);

    const QFont& font() const { return m_font; }
    // Height of a text's background box, and its width.
    int textHeight();
    int textWidth(std::string_view utf8);

private:
    struct Glyph {
        int advance = 0;
        std::vector<std::uint8_t> ink;  // textHeight() rows of `advance` bytes, 1 = ink
    };
    static constexpr char kFirstCached = ' ';
    static constexpr char kLastCached = '~';

    void BuildGlyphs();
    void DrawText(QImage& image, const plot::Step& step, std::string_view utf8);
    void DrawTextWithPainter(QImage& image, const plot::Step& step, std::string_view utf8);

    QFont m_font;
    ClipBox m_clip;
    TileMask* m_touched = nullptr;
    bool m_built = false;
    int m_ascent = 0;
    int m_height = 0;
    std::array<Glyph, kLastCached - kFirstCached + 1> m_glyphs;
};

// One full redraw (repaint-all set, at exactly `clientSize`) into a new image, as a saved or
// command-line picture of the graph.
QImage RenderGraphImage(const plot::GraphInput& input, QSize clientSize);

}  // namespace korvex::view
