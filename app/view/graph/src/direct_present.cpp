#include "view/direct_present.h"

#include <QGuiApplication>
#include <QWidget>

#if defined(KORVEX_DIRECT_PRESENT_XCB) && QT_CONFIG(xcb)
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#endif

namespace korvex::view {

#if defined(KORVEX_DIRECT_PRESENT_XCB) && QT_CONFIG(xcb)
namespace {

// The boxes' rows are gathered in columns this wide, the width a curve's boxes are drawn in.
constexpr int kColumn = 16;
// Spans of a column this close are sent as one: the rows between cost less than a request.
constexpr int kJoinRows = 2;
// One request stays well under any server's limit and lets the server serve other clients
// between the strips of a whole picture.
constexpr std::size_t kMaxRequestBytes = 256 * 1024;
// Each half of the shared ring holds many ticks' boxes, and the ring stays small enough to stay
// in the caches; a box larger than a half (a whole picture drawn afresh) goes through the socket.
constexpr std::size_t kRingHalfBytes = 256 * 1024;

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

// The pixels of `r` packed row after row into `to`, as a request carries them.
void PackRows(const QImage& image, const QRect& r, std::uint8_t* to) {
    const std::size_t rowBytes = static_cast<std::size_t>(r.width()) * sizeof(QRgb);
    const auto stride = static_cast<std::size_t>(image.bytesPerLine());
    const auto* from = reinterpret_cast<const std::uint8_t*>(Pixels(image, r.x(), r.y()));
    for (int y = r.top(); y <= r.bottom(); ++y, to += rowBytes, from += stride) {
        std::memcpy(to, from, rowBytes);
    }
}

// Memory shared with the display: the boxes of a tick are copied into it one after the other and
// the display reads them in place, so the socket carries only the requests naming them. It is
// used as a ring of two halves. Before writing into a half again, the ring waits for the
// display's answer to a request sent after the last one reading that half: one answer per lap of
// a half, not one per tick (an answer wakes the toolkit's reader thread).
class SharedRing {
public:
    // Null where the display cannot attach this process's memory (another machine, another
    // namespace, the extension missing or switched off).
    static std::unique_ptr<SharedRing> Attach(xcb_connection_t* connection, std::size_t halfBytes) {
        // The toolkit's own switch for displays whose shared memory misbehaves.
        if (qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
            return nullptr;
        }
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(connection, &xcb_shm_id);
        if (extension == nullptr || extension->present == 0) {
            return nullptr;
        }
        // Private and removed at once: it goes when both sides let go of it, and no other
        // process can attach it meanwhile.
        const int id = ::shmget(IPC_PRIVATE, 2 * halfBytes, IPC_CREAT | 0600);
        if (id < 0) {
            return nullptr;
        }
        void* base = ::shmat(id, nullptr, 0);
        if (base == reinterpret_cast<void*>(-1)) {
            ::shmctl(id, IPC_RMID, nullptr);
            return nullptr;
        }
        const xcb_shm_seg_t segment = xcb_generate_id(connection);
        xcb_generic_error_t* error = xcb_request_check(
            connection,
            xcb_shm_attach_checked(connection, segment, static_cast<std::uint32_t>(id), 1));
        ::shmctl(id, IPC_RMID, nullptr);
        if (error != nullptr) {
            std::free(error);
            ::shmdt(base);
            return nullptr;
        }
        return std::unique_ptr<SharedRing>(
            new SharedRing(connection, segment, static_cast<std::uint8_t*>(base), halfBytes));
    }

    SharedRing(const SharedRing&) = delete;
    SharedRing& operator=(const SharedRing&) = delete;
    ~SharedRing() {
        for (const auto& fence : m_fences) {
            if (fence) {
                xcb_discard_reply(m_connection, fence->sequence);
            }
        }
        xcb_shm_detach(m_connection, m_segment);
        xcb_flush(m_connection);
        // The display keeps its own mapping until it has detached.
        ::shmdt(m_base);
    }

    xcb_shm_seg_t Segment() const { return m_segment; }
    std::uint8_t* At(std::size_t offset) const { return m_base + offset; }

    // An offset with room for `bytes` that no request sent may still read; none when the box is
    // larger than a half.
    std::optional<std::size_t> Reserve(std::size_t bytes) {
        constexpr std::size_t kAlign = 64;
        bytes = (bytes + kAlign - 1) / kAlign * kAlign;
        if (bytes > m_half) {
            return std::nullopt;
        }
        if (m_used + bytes > m_half) {
            // Every request reading this half has been sent: the answer to one sent now says
            // the display has read them.
            m_fences[m_current] = xcb_get_input_focus(m_connection);
            m_current = 1 - m_current;
            m_used = 0;
            if (m_fences[m_current]) {
                std::free(xcb_get_input_focus_reply(m_connection, *m_fences[m_current], nullptr));
                m_fences[m_current].reset();
            }
        }
        const std::size_t offset = m_current * m_half + m_used;
        m_used += bytes;
        return offset;
    }

private:
    SharedRing(xcb_connection_t* connection, xcb_shm_seg_t segment, std::uint8_t* base,
               std::size_t half)
        : m_connection(connection), m_segment(segment), m_base(base), m_half(half) {}

    xcb_connection_t* m_connection;
    xcb_shm_seg_t m_segment;
    std::uint8_t* m_base;
    std::size_t m_half;
    std::size_t m_current = 0;  // the half written into
    std::size_t m_used = 0;     // of it
    std::array<std::optional<xcb_get_input_focus_cookie_t>, 2> m_fences;
};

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
        m_ring = SharedRing::Attach(m_connection, kRingHalfBytes);
    }
    XcbPresenter(const XcbPresenter&) = delete;
    XcbPresenter& operator=(const XcbPresenter&) = delete;
    ~XcbPresenter() override {
        xcb_free_gc(m_connection, m_gc);
        xcb_flush(m_connection);
    }

    quintptr Window() const override { return m_window; }

    void Present(const QImage& image, std::span<const QRect> boxes) override {
        if (image.format() != QImage::Format_RGB32 || image.isNull()) {
            return;
        }
        // The boxes' rows, column by column: a curve's boxes of this picture and the last one
        // overlap, and neighbouring curves' may too; each row of a column goes once.
        const int height = image.height();
        const auto columns = static_cast<std::size_t>((image.width() + kColumn - 1) / kColumn);
        if (m_spans.size() < columns) {
            m_spans.resize(columns);
        }
        for (std::size_t column = 0; column < columns; ++column) {
            m_spans[column].clear();
        }
        for (const QRect& box : boxes) {
            const int left = std::max(box.left(), 0);
            const int right = std::min(box.right() + 1, image.width());
            const int top = std::max(box.top(), 0);
            const int bottom = std::min(box.bottom() + 1, height);
            if (left >= right || top >= bottom) {
                continue;
            }
            for (int column = left / kColumn; column <= (right - 1) / kColumn; ++column) {
                m_spans[static_cast<std::size_t>(column)].push_back(RowSpan{top, bottom});
            }
        }
        for (std::size_t column = 0; column < columns; ++column) {
            std::vector<RowSpan>& spans = m_spans[column];
            if (spans.empty()) {
                continue;
            }
            std::sort(spans.begin(), spans.end(),
                      [](const RowSpan& a, const RowSpan& b) { return a.top < b.top; });
            const int left = static_cast<int>(column) * kColumn;
            const int width = std::min(kColumn, image.width() - left);
            RowSpan run = spans.front();
            for (const RowSpan& next : spans) {
                // A gap of a few rows is sent with its neighbours: it costs less than a request.
                if (next.top - run.bottom <= kJoinRows) {
                    run.bottom = std::max(run.bottom, next.bottom);
                    continue;
                }
                Gather(image, QRect(left, run.top, width, run.bottom - run.top));
                run = next;
            }
            Gather(image, QRect(left, run.top, width, run.bottom - run.top));
        }
        SendPending(image);
        xcb_flush(m_connection);
    }

private:
    // Joins `box` to the one waiting to be sent while that adds few pixels besides: a request
    // costs about as much as this many pixels.
    void Gather(const QImage& image, const QRect& box) {
        constexpr qint64 kRequestPixels = 64;
        const qint64 area = qint64{box.width()} * box.height();
        if (!m_pending.isEmpty()) {
            const int left = std::min(m_pending.left(), box.left());
            const int top = std::min(m_pending.top(), box.top());
            const QRect joined(QPoint(left, top),
                               QPoint(std::max(m_pending.right(), box.right()),
                                      std::max(m_pending.bottom(), box.bottom())));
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
        if (!m_pending.isEmpty()) {
            Put(image, m_pending);
            m_pending = QRect();
        }
    }

    void Put(const QImage& image, const QRect& r) {
        const std::size_t bytes = static_cast<std::size_t>(r.width()) *
                                  static_cast<std::size_t>(r.height()) * sizeof(QRgb);
        const std::optional<std::size_t> offset = m_ring ? m_ring->Reserve(bytes) : std::nullopt;
        if (!offset) {
            PutThroughSocket(image, r);
            return;
        }
        PackRows(image, r, m_ring->At(*offset));
        const auto width = static_cast<std::uint16_t>(r.width());
        const auto height = static_cast<std::uint16_t>(r.height());
        xcb_shm_put_image(m_connection, m_window, m_gc, width, height, 0, 0, width, height,
                          static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                          m_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_ring->Segment(),
                          static_cast<std::uint32_t>(*offset));
    }

    void PutThroughSocket(const QImage& image, const QRect& r) {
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
                PackRows(image, QRect(r.x(), y, r.width(), rows), m_gather.data());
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
    std::unique_ptr<SharedRing> m_ring;
    struct RowSpan {
        int top;
        int bottom;  // past the last row
    };
    std::vector<std::vector<RowSpan>> m_spans;  // per column, the rows of the boxes in it
    QRect m_pending;                            // to be sent, joined from neighbouring boxes
    qint64 m_pendingArea = 0;                   // of the boxes joined in it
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
