// Where on an image drawing went, in tiles: a redraw that knows which tiles the last picture's
// changing parts touched restores, lays over and repaints those alone, instead of the whole
// image. Marks are bounding boxes rounded out to tiles, so a mask never misses a pixel drawn;
// the boxes themselves are kept too, for what wants less than whole tiles.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <algorithm>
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

// The rows of an image that boxes cover, in columns a tile wide, a bit per row: each row of a
// column once, however many boxes cover it, and its runs found a word at a time.
class ColumnRows {
public:
    static constexpr int kColumn = TileMask::kTile;

    // None marked, over an image of `size`.
    void Reset(QSize size);
    QSize size() const { return m_size; }
    // Marks the rows of `box` (the part within the image) in every column it reaches.
    void Mark(const QRect& box);
    template <typename Boxes>
    void MarkAll(const Boxes& boxes) {
        for (const QRect& box : boxes) {
            Mark(box);
        }
    }

    // Calls fn(QRect) for each run of marked rows, column by column, top to bottom, each as wide
    // as its column (cut at the image); runs at most `joinRows` rows apart are one.
    template <typename Fn>
    void ForEachRun(int joinRows, Fn&& fn) const {
        for (int column = 0; column < m_columns; ++column) {
            const std::uint64_t* rows = Column(column);
            const int left = column * kColumn;
            const int width = std::min(kColumn, m_size.width() - left);
            int top = Next(rows, 0, true);
            while (top < m_size.height()) {
                int end = Next(rows, top, false);
                int next = Next(rows, end, true);
                while (next < m_size.height() && next - end <= joinRows) {
                    end = Next(rows, next, false);
                    next = Next(rows, end, true);
                }
                fn(QRect(left, top, width, std::min(end, m_size.height()) - top));
                top = next;
            }
        }
    }

private:
    std::size_t ColumnStart(int column) const {
        return static_cast<std::size_t>(column) * static_cast<std::size_t>(m_words);
    }
    const std::uint64_t* Column(int column) const { return m_bits.data() + ColumnStart(column); }
    // The first row from `from` on that is marked (`marked`) or not; past the image if none.
    int Next(const std::uint64_t* rows, int from, bool marked) const;

    QSize m_size;
    int m_columns = 0;
    int m_words = 0;  // per column
    std::vector<std::uint64_t> m_bits;
};

// Copies the rows of `rows` from `from` onto `to`, both RGB32 of the size `rows` is over.
void CopyRows(const QImage& from, QImage& to, const ColumnRows& rows);

}  // namespace korvex::view
