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
    if (m_image.isNull()) {
        return;
    }
    std::memset(m_image.bits(), 0, static_cast<std::size_t>(m_image.sizeInBytes()));
    canvas.Execute(steps, m_image);
    for (int y = 0; y < m_image.height(); ++y) {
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
}

void OverlayCache::Forget() {
    m_image = QImage();
    m_runs.clear();
}

void OverlayCache::LayOver(QImage& target) const {
    if (m_image.isNull() || target.size() != m_image.size() ||
        target.format() != QImage::Format_RGB32) {
        return;
    }
    for (const Run& r : m_runs) {
        const auto* from = reinterpret_cast<const QRgb*>(m_image.constScanLine(r.y)) + r.x;
        auto* to = reinterpret_cast<QRgb*>(target.scanLine(r.y)) + r.x;
        std::memcpy(to, from, static_cast<std::size_t>(r.length) * sizeof(QRgb));
    }
}

}  // namespace korvex::view
