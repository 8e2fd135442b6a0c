/*
 * Records which parts of an image were touched, in two grains, and copies just those parts.
 * TileMask flags whole square tiles, while ColumnRows keeps one bit per pixel row in each
 * fixed-width column, packed into 64-bit words. In both, Reset sets the size and drops the old
 * marks, and Mark clips a box to that size, so a box wholly outside leaves no trace. CopyRows
 * walks the runs of marked rows and copies them between two images of the same size.
 */
#include "view/tile_mask.h"

#include <QImage>
#include <algorithm>
#include <bit>
#include <cstring>

namespace korvex::view {

void TileMask::Reset(QSize size) {
    m_size = size.isValid() ? size : QSize(0, 0);
    // Rounded up so that a partial tile at the edge is still covered: were kTile 16, a width of
    // 100 would make 7 columns, the last one 4 pixels wide.
    m_columns = (m_size.width() + kTile - 1) / kTile;
    m_rows = (m_size.height() + kTile - 1) / kTile;
    m_marks.assign(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows), 0);
    m_boxes.clear();
}

bool TileMask::empty() const {
    return std::none_of(m_marks.begin(), m_marks.end(), [](std::uint8_t m) { return m != 0; });
}

// `right` and `bottom` lie just outside the box. Besides flagging tiles, it keeps the exact
// clipped box in m_boxes.
void TileMask::Mark(int left, int top, int right, int bottom) {
    const int l = std::max(left, 0);
    const int t = std::max(top, 0);
    const int r = std::min(right, m_size.width());
    const int b = std::min(bottom, m_size.height());
    if (l >= r || t >= b) {
        return;
    }
    m_boxes.emplace_back(l, t, r - l, b - t);
    // The box's last pixel is r - 1; dividing r itself would flag one tile too many when the box
    // ends on a tile boundary.
    const int lastColumn = (r - 1) / kTile;
    for (int row = t / kTile; row <= (b - 1) / kTile; ++row) {
        std::uint8_t* marks = m_marks.data() + static_cast<std::size_t>(row * m_columns);
        std::fill(marks + l / kTile, marks + lastColumn + 1, std::uint8_t{1});
    }
}

void TileMask::Unite(const TileMask& other) {
    // Masks with different tile counts cannot be matched tile by tile, so everything is marked:
    // too much rather than too little.
    if (other.m_marks.size() != m_marks.size()) {
        MarkAll();
        return;
    }
    for (std::size_t i = 0; i < m_marks.size(); ++i) {
        m_marks[i] |= other.m_marks[i];
    }
}

// `endColumn` is one past the last tile. Tiles at the right and bottom edges are cut to the image,
// so no rectangle reaches outside it.
QRect TileMask::Clipped(int firstColumn, int row, int endColumn) const {
    const int left = firstColumn * kTile;
    const int top = row * kTile;
    const int right = std::min(endColumn * kTile, m_size.width());
    const int bottom = std::min(top + kTile, m_size.height());
    return QRect(left, top, right - left, bottom - top);
}

QRegion TileMask::Region() const {
    // The runs come row by row, left to right, none touching another in its row: already the
    // banded form a region is made of, with no union to compute.
    std::vector<QRect> rects;
    ForEachRect([&](const QRect& r) { rects.push_back(r); });
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

void ColumnRows::Reset(QSize size) {
    m_size = size.isValid() ? size : QSize(0, 0);
    m_columns = (m_size.width() + kColumn - 1) / kColumn;
    m_words = (m_size.height() + 63) / 64;
    m_bits.assign(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_words), 0);
}

void ColumnRows::Mark(const QRect& box) {
    const int left = std::max(box.left(), 0);
    // QRect's right() and bottom() are the last pixels inside, hence the + 1 for an exclusive end.
    const int right = std::min(box.right() + 1, m_size.width());
    const int top = std::max(box.top(), 0);
    const int bottom = std::min(box.bottom() + 1, m_size.height());
    if (left >= right || top >= bottom) {
        return;
    }
    // The same words in every column the box reaches: their masks are made once.
    const int first = top / 64;
    const int last = (bottom - 1) / 64;
    // For rows 60 to 69, firstMask keeps bits 60 to 63 of word 0 and lastMask bits 0 to 5 of word
    // 1. When both ends fall in the same word, the two masks are combined with &.
    const std::uint64_t firstMask = ~std::uint64_t{0} << (top % 64);
    const std::uint64_t lastMask = ~std::uint64_t{0} >> (63 - (bottom - 1) % 64);
    for (int column = left / kColumn; column <= (right - 1) / kColumn; ++column) {
        // A box spans a word or two: a call to fill the whole ones between would cost more.
        std::uint64_t* rows = m_bits.data() + ColumnStart(column);
        for (int word = first; word <= last; ++word) {
            rows[word] |= (word == first ? firstMask : ~std::uint64_t{0}) &
                          (word == last ? lastMask : ~std::uint64_t{0});
        }
    }
}

// Finds the first row at or after `from` that is marked, or unmarked when `marked` is false, a
// word at a time. With no such row it returns m_words * 64, which can lie past the image height:
// 128 for a height of 70.
int ColumnRows::Next(const std::uint64_t* rows, int from, bool marked) const {
    int word = from / 64;
    if (word >= m_words) {
        return m_words * 64;
    }
    // Inverting the word turns the search for an unmarked row into one for a set bit; the shift
    // drops the rows before `from`, and is needed for the first word only.
    std::uint64_t bits = (marked ? rows[word] : ~rows[word]) & (~std::uint64_t{0} << (from % 64));
    while (bits == 0) {
        if (++word == m_words) {
            return m_words * 64;
        }
        bits = marked ? rows[word] : ~rows[word];
    }
    return word * 64 + std::countr_zero(bits);
}

void CopyRows(const QImage& from, QImage& to, const ColumnRows& rows) {
    if (from.size() != rows.size() || to.size() != rows.size() ||
        from.format() != QImage::Format_RGB32 || to.format() != QImage::Format_RGB32) {
        return;
    }
    // Each image advances by its own stride, as equal sizes do not guarantee equal bytes per line.
    const auto fromStride = static_cast<std::size_t>(from.bytesPerLine());
    const auto toStride = static_cast<std::size_t>(to.bytesPerLine());
    const uchar* source = from.constBits();
    // bits() detaches an image that shares its data, so the pointer is taken once, ahead of the
    // copying.
    uchar* target = to.bits();
    rows.ForEachRun(0, [&](const QRect& r) {
        const std::size_t offset = static_cast<std::size_t>(r.left()) * sizeof(QRgb);
        const uchar* s = source + static_cast<std::size_t>(r.top()) * fromStride + offset;
        uchar* t = target + static_cast<std::size_t>(r.top()) * toStride + offset;
        if (r.width() == ColumnRows::kColumn) {
            // A whole column's row is one fixed-size copy the compiler does in a few moves.
            for (int y = 0; y < r.height(); ++y, s += fromStride, t += toStride) {
                std::memcpy(t, s, ColumnRows::kColumn * sizeof(QRgb));
            }
            return;
        }
        const auto bytes = static_cast<std::size_t>(r.width()) * sizeof(QRgb);
        for (int y = 0; y < r.height(); ++y, s += fromStride, t += toStride) {
            std::memcpy(t, s, bytes);
        }
    });
}

}  // namespace korvex::view
