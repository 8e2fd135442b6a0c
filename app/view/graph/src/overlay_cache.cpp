/*
 * Draws a list of plot steps once into an image of its own and remembers which pixels were
 * written, as horizontal runs sorted by row. Build does both, and leaves an index of where each
 * row's runs begin. LayOver then puts the overlay on another image by copying runs, all of them or
 * just the parts inside a mask's rectangles, with no test of single pixels.
 */
#include "view/overlay_cache.h"

#include <algorithm>
#include <cstring>

namespace korvex::view {
namespace {

// The canvas writes every pixel opaque; a blank of all-zero words (transparent in memory,
// though the format ignores alpha, and so set bytewise: fill() would make them opaque) tells
// the written pixels from the untouched ones.
bool Written(QRgb p) {
    return qAlpha(p) != 0;
}

}  // namespace

void OverlayCache::Build(const plot::StepList& steps, QSize size, Canvas& canvas) {
    m_image = QImage(size, QImage::Format_RGB32);
    m_runs.clear();
    m_rowStart.clear();
    if (m_image.isNull()) {
        return;
    }
    std::memset(m_image.bits(), 0, static_cast<std::size_t>(m_image.sizeInBytes()));
    canvas.Execute(steps, m_image);
    for (int y = 0; y < m_image.height(); ++y) {
        m_rowStart.push_back(m_runs.size());
        const auto* row = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
        int x = 0;
        while (x < m_image.width()) {
            while (x < m_image.width() && !Written(row[x])) {
                ++x;
            }
            const int start = x;
            while (x < m_image.width() && Written(row[x])) {
                ++x;
            }
            if (x > start) {
                m_runs.push_back(Run{y, start, x - start});
            }
        }
    }
    // A closing entry lets LayOver read m_rowStart[row + 1] for the last row too. Rows holding 2,
    // 0 and 1 runs give 0, 2, 2, 3, so an empty row loops zero times.
    m_rowStart.push_back(m_runs.size());
}

void OverlayCache::Forget() {
    m_image = QImage();
    m_runs.clear();
    m_rowStart.clear();
}

// Columns go from `from` up to but not including `to`: a run at x 10 of length 5, asked for 12 to
// 20, copies columns 12 to 14.
void OverlayCache::Copy(const Run& run, int from, int to, QImage& target) const {
    const int left = std::max(run.x, from);
    const int right = std::min(run.x + run.length, to);
    if (left >= right) {
        return;
    }
    const auto* source = reinterpret_cast<const QRgb*>(m_image.constScanLine(run.y)) + left;
    auto* dest = reinterpret_cast<QRgb*>(target.scanLine(run.y)) + left;
    std::memcpy(dest, source, static_cast<std::size_t>(right - left) * sizeof(QRgb));
}

void OverlayCache::LayOver(QImage& target, const TileMask* within) const {
    // Runs are positions in m_image and are copied as raw 32-bit words, so a target of another
    // size or format is left untouched.
    if (m_image.isNull() || target.size() != m_image.size() ||
        target.format() != QImage::Format_RGB32) {
        return;
    }
    if (within == nullptr || within->size() != m_image.size()) {
        for (const Run& r : m_runs) {
            Copy(r, r.x, r.x + r.length, target);
        }
        return;
    }
    within->ForEachRect([&](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto row = static_cast<std::size_t>(y);
            for (std::size_t i = m_rowStart[row]; i < m_rowStart[row + 1]; ++i) {
                Copy(m_runs[i], area.left(), area.right() + 1, target);
            }
        }
    });
}

}  // namespace korvex::view
