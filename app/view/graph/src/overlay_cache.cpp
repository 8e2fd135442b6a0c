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
    image_ = QImage(size, QImage::Format_RGB32);
    runs_.clear();
    if (image_.isNull()) {
        return;
    }
    std::memset(image_.bits(), 0, static_cast<std::size_t>(image_.sizeInBytes()));
    canvas.Execute(steps, image_);
    for (int y = 0; y < image_.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        int x = 0;
        while (x < image_.width()) {
            while (x < image_.width() && !Written(row[x])) {
                ++x;
            }
            const int start = x;
            while (x < image_.width() && Written(row[x])) {
                ++x;
            }
            if (x > start) {
                runs_.push_back(Run{y, start, x - start});
            }
        }
    }
}

void OverlayCache::Forget() {
    image_ = QImage();
    runs_.clear();
}

void OverlayCache::LayOver(QImage& target) const {
    if (image_.isNull() || target.size() != image_.size() ||
        target.format() != QImage::Format_RGB32) {
        return;
    }
    for (const Run& r : runs_) {
        const auto* from = reinterpret_cast<const QRgb*>(image_.constScanLine(r.y)) + r.x;
        auto* to = reinterpret_cast<QRgb*>(target.scanLine(r.y)) + r.x;
        std::memcpy(to, from, static_cast<std::size_t>(r.length) * sizeof(QRgb));
    }
}

}  // namespace korvex::view
