// Where on an image drawing went, in tiles: a redraw that knows which tiles the last picture's
// changing parts touched restores, lays over and repaints those alone, instead of the whole
// image. Marks are bounding boxes rounded out to tiles, so a mask never misses a pixel drawn;
// the boxes themselves are kept too, for what wants less than whole tiles.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <cstdint>
#include <vector>

namespace korvex::view {

class TileMask {
public:
    static constexpr int kTile = 16;

    TileMask() = default;
    explicit TileMask(QSize size) { Reset(size); }

    // Unmarked, over an image of `size`.
    void Reset(QSize size);
    QSize size() const { return m_size; }
    bool empty() const;

    // Marks the tiles of pixels left..right-1, top..bottom-1 (the part within the image).
    void Mark(int left, int top, int right, int bottom);
    void MarkAll() { Mark(0, 0, m_size.width(), m_size.height()); }
    // Marks what `other` marks (everything, when the two are of different sizes). The boxes
    // stay this mask's own.
    void Unite(const TileMask& other);
    // The boxes marked, clipped to the image, in the order marked.
    const std::vector<QRect>& Boxes() const { return m_boxes; }

    // The marked tiles as rectangles within the image: per row of tiles, each run of marked
    // tiles side by side.
    template <typename Fn>
    void ForEachRect(Fn&& fn) const {
        for (int row = 0; row < m_rows; ++row) {
            const std::uint8_t* marks = m_marks.data() + static_cast<std::size_t>(row * m_columns);
            int column = 0;
            while (column < m_columns) {
                while (column < m_columns && marks[column] == 0) {
                    ++column;
                }
                const int first = column;
                while (column < m_columns && marks[column] != 0) {
                    ++column;
                }
                if (column > first) {
                    fn(Clipped(first, row, column));
                }
            }
        }
    }
    QRegion Region() const;

private:
    QRect Clipped(int firstColumn, int row, int endColumn) const;

    QSize m_size;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<std::uint8_t> m_marks;
    std::vector<QRect> m_boxes;
};

// Copies the marked tiles of `from` onto `to`; both RGB32 of the mask's size.
void CopyTiles(const QImage& from, QImage& to, const TileMask& tiles);

}  // namespace korvex::view
