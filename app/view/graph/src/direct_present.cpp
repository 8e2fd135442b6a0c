#include "view/direct_present.h"

#include <QGuiApplication>
#include <QWidget>

#if defined(KORVEX_DIRECT_PRESENT_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace korvex::view {

#if defined(KORVEX_DIRECT_PRESENT_XCB) && QT_CONFIG(xcb)
namespace {

// Boxes are compared and sent in blocks this size: a curve crossing a block usually changes a
// few of its rows, and a box this small still goes out in the connection's buffer with others.
constexpr int kBlock = 16;
// One request stays well under any server's limit and lets the server serve other clients
// between the strips of a whole picture.
constexpr std::size_t kMaxRequestBytes = 256 * 1024;

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

const xcb_visualtype_t* FindVisual(const xcb_setup_t* setup, xcb_visualid_t id) {
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == id) {
                    return visuals.data;
                }
            }
        }
    }
    return nullptr;
}

bool ThirtyTwoBitsPerPixel(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth) {
            return formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
        }
    }
    return false;
}

const QRgb* Pixels(const QImage& image, int x, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y)) + x;
}

QRgb* Pixels(QImage& image, int x, int y) {
    return reinterpret_cast<QRgb*>(image.scanLine(y)) + x;
}

class XcbPresenter final : public DirectPresenter {
public:
    XcbPresenter(xcb_connection_t* connection, xcb_window_t window, std::uint8_t depth)
        : m_connection(connection), m_window(window), m_depth(depth) {
        m_gc = xcb_generate_id(m_connection);
        // Puts never need exposure events back: the widget repaints on the window's own.
        const std::uint32_t values[] = {0};
        xcb_create_gc(m_connection, m_gc, m_window, XCB_GC_GRAPHICS_EXPOSURES, values);
        const std::size_t serverMax =
            static_cast<std::size_t>(xcb_get_maximum_request_length(m_connection)) * 4;
        m_maxData = std::min(kMaxRequestBytes, serverMax - sizeof(xcb_put_image_request_t));
    }
    XcbPresenter(const XcbPresenter&) = delete;
    XcbPresenter& operator=(const XcbPresenter&) = delete;
    ~XcbPresenter() override {
        xcb_free_gc(m_connection, m_gc);
        xcb_flush(m_connection);
    }

    quintptr Window() const override { return m_window; }

    void Forget() override { m_known = false; }

    void Present(const QImage& image, const QRegion& region) override {
        if (image.format() != QImage::Format_RGB32 || image.isNull()) {
            return;
        }
        if (!m_known || m_shown.size() != image.size()) {
            // What the window shows is not known: all of it goes.
            m_shown = image.copy();
            m_known = true;
            Put(image, image.rect());
        } else {
            const QRect bounds = image.rect();
            for (const QRect& wanted : region) {
                const QRect r = wanted.intersected(bounds);
                for (int y = r.top(); y <= r.bottom(); y += kBlock) {
                    const int rows = std::min(kBlock, r.bottom() + 1 - y);
                    for (int x = r.left(); x <= r.right(); x += kBlock) {
                        Gather(image,
                               ChangedBox(image,
                                          QRect(x, y, std::min(kBlock, r.right() + 1 - x), rows)));
                    }
                    // Boxes of one band are joined; another band starts afresh.
                    SendPending(image);
                }
            }
        }
        xcb_flush(m_connection);
    }

private:
    // The smallest box of `block` whose pixels differ from those shown; empty when none do.
    QRect ChangedBox(const QImage& image, const QRect& block) const {
        const int width = block.width();
        const qsizetype nowStride = image.bytesPerLine() / qsizetype{sizeof(QRgb)};
        const qsizetype wasStride = m_shown.bytesPerLine() / qsizetype{sizeof(QRgb)};
        const QRgb* now = Pixels(image, block.left(), block.top());
        const QRgb* was = Pixels(m_shown, block.left(), block.top());
        int top = -1;
        int bottom = -1;
        int first = width;
        int last = -1;
        for (int y = block.top(); y <= block.bottom(); ++y, now += nowStride, was += wasStride) {
            if (!RowDiffers(now, was, width)) {
                continue;
            }
            int i = 0;
            while (now[i] == was[i]) {
                ++i;
            }
            int j = width - 1;
            while (now[j] == was[j]) {
                --j;
            }
            top = top < 0 ? y : top;
            bottom = y;
            first = std::min(first, i);
            last = std::max(last, j);
        }
        return top < 0
                   ? QRect()
                   : QRect(QPoint(block.left() + first, top), QPoint(block.left() + last, bottom));
    }

    // Most rows of a block are unchanged: a whole block's row is compared without a branch per
    // pixel.
    static bool RowDiffers(const QRgb* now, const QRgb* was, int width) {
        if (width == kBlock) {
            QRgb differences = 0;
            for (int i = 0; i < kBlock; ++i) {
                differences |= now[i] ^ was[i];
            }
            return differences != 0;
        }
        return std::memcmp(now, was, static_cast<std::size_t>(width) * sizeof(QRgb)) != 0;
    }

    // Joins `box` to the one waiting to be sent while that adds few pixels that did not change:
    // a request costs about as much as this many pixels.
    void Gather(const QImage& image, const QRect& box) {
        constexpr qint64 kRequestPixels = 64;
        if (box.isEmpty()) {
            return;
        }
        const qint64 area = qint64{box.width()} * box.height();
        if (!m_pending.isEmpty()) {
            const QRect joined = m_pending.united(box);
            if (qint64{joined.width()} * joined.height() <= m_pendingArea + area + kRequestPixels) {
                m_pending = joined;
                m_pendingArea += area;
                return;
            }
        }
        SendPending(image);
        m_pending = box;
        m_pendingArea = area;
    }

    void SendPending(const QImage& image) {
        if (m_pending.isEmpty()) {
            return;
        }
        const std::size_t bytes = static_cast<std::size_t>(m_pending.width()) * sizeof(QRgb);
        for (int y = m_pending.top(); y <= m_pending.bottom(); ++y) {
            std::memcpy(Pixels(m_shown, m_pending.left(), y), Pixels(image, m_pending.left(), y),
                        bytes);
        }
        Put(image, m_pending);
        m_pending = QRect();
    }

    void Put(const QImage& image, const QRect& r) {
        const std::size_t stride = static_cast<std::size_t>(image.bytesPerLine());
        const std::size_t rowBytes = static_cast<std::size_t>(r.width()) * sizeof(QRgb);
        const int rowsPerRequest = static_cast<int>(
            std::clamp<std::size_t>(m_maxData / rowBytes, 1, static_cast<std::size_t>(r.height())));
        // A strip as wide as the image is already one run of bytes; a narrower one is gathered.
        const bool contiguous = r.x() == 0 && stride == rowBytes;
        for (int y = r.top(); y <= r.bottom(); y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, r.bottom() + 1 - y);
            const std::size_t bytes = rowBytes * static_cast<std::size_t>(rows);
            const auto* data = reinterpret_cast<const std::uint8_t*>(Pixels(image, r.x(), y));
            if (!contiguous) {
                m_gather.resize(bytes);
                for (int row = 0; row < rows; ++row) {
                    std::memcpy(m_gather.data() + rowBytes * static_cast<std::size_t>(row),
                                data + stride * static_cast<std::size_t>(row), rowBytes);
                }
                data = m_gather.data();
            }
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc,
                          static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(rows),
                          static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(y), 0,
                          m_depth, static_cast<std::uint32_t>(bytes), data);
        }
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    std::uint8_t m_depth;
    xcb_gcontext_t m_gc = 0;
    std::size_t m_maxData = kMaxRequestBytes;
    std::vector<std::uint8_t> m_gather;
    QImage m_shown;  // what the window shows, as far as presents have put it there
    bool m_known = false;
    QRect m_pending;           // changed pixels waiting to be sent, with a few unchanged ones
    qint64 m_pendingArea = 0;  // of the changed boxes in it
};

}  // namespace

std::unique_ptr<DirectPresenter> DirectPresenter::Create(QWidget& widget) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    const auto window = static_cast<xcb_window_t>(widget.internalWinId());
    if (connection == nullptr || window == 0 || widget.devicePixelRatioF() != 1.0) {
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? XCB_IMAGE_ORDER_LSB_FIRST
                                                                     : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != order) {
        return nullptr;
    }
    const auto geometryCookie = xcb_get_geometry(connection, window);
    const auto attributesCookie = xcb_get_window_attributes(connection, window);
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, attributesCookie, nullptr));
    if (!geometry || !attributes) {
        return nullptr;
    }
    const xcb_visualtype_t* visual = FindVisual(setup, attributes->visual);
    // An image pixel is 0xffRRGGBB in this machine's order: the window must read it as such.
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
        visual->red_mask != 0xff0000u || visual->green_mask != 0x00ff00u ||
        visual->blue_mask != 0x0000ffu || (geometry->depth != 24 && geometry->depth != 32) ||
        !ThirtyTwoBitsPerPixel(setup, geometry->depth)) {
        return nullptr;
    }
    return std::make_unique<XcbPresenter>(connection, window, geometry->depth);
}

#else

std::unique_ptr<DirectPresenter> DirectPresenter::Create(QWidget&) {
    return nullptr;
}

#endif

}  // namespace korvex::view
