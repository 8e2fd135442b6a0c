#include "view/tile_mask.h"

#include <QImage>
#include <algorithm>
#include <cstring>

namespace korvex::view {

void TileMask::Reset(QSize size) {
    m_size = size.isValid() ? size : QSize(0, 0);
    m_columns = (m_size.width() + kTile - 1) / kTile;
    m_rows = (m_size.height() + kTile - 1) / kTile;
    m_marks.assign(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows), 0);
    m_boxes.clear();
}

bool TileMask::empty() const {
    return std::none_of(m_marks.begin(), m_marks.end(), [](std::uint8_t m) { return m != 0; });
}

void TileMask::Mark(int left, int top, int right, int bottom) {
    const int l = std::max(left, 0);
    const int t = std::max(top, 0);
    const int r = std::min(right, m_size.width());
    const int b = std::min(bottom, m_size.height());
    if (l >= r || t >= b) {
        return;
    }
    m_boxes.emplace_back(l, t, r - l, b - t);
    const int lastColumn = (r - 1) / kTile;
    for (int row = t / kTile; row <= (b - 1) / kTile; ++row) {
        std::uint8_t* marks = m_marks.data() + static_cast<std::size_t>(row * m_columns);
        std::fill(marks + l / kTile, marks + lastColumn + 1, std::uint8_t{1});
    }
}

void TileMask::Unite(const TileMask& other) {
    if (other.m_marks.size() != m_marks.size()) {
        MarkAll();
        return;
    }
    for (std::size_t i = 0; i < m_marks.size(); ++i) {
        m_marks[i] |= other.m_marks[i];
    }
}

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

void CopyTiles(const QImage& from, QImage& to, const TileMask& tiles) {
    if (from.size() != tiles.size() || to.size() != tiles.size() ||
        from.format() != QImage::Format_RGB32 || to.format() != QImage::Format_RGB32) {
        return;
    }
    tiles.ForEachRect([&](const QRect& r) {
        const auto bytes = static_cast<std::size_t>(r.width()) * sizeof(QRgb);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            std::memcpy(reinterpret_cast<QRgb*>(to.scanLine(y)) + r.left(),
                        reinterpret_cast<const QRgb*>(from.constScanLine(y)) + r.left(), bytes);
        }
    });
}

}  // namespace korvex::view
