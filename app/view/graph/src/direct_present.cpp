#include "view/direct_present.h"

#include "view/tile_mask.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#if defined(KORVEX_DIRECT_PRESENT_XCB) && QT_CONFIG(xcb)
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#endif

namespace korvex::view {

namespace {
// The toolkit's switch for displays whose shared memory misbehaves.
constexpr const char* kToolkitSwitch = "QT_XCB_NO_MITSHM";
// Set when the program turned the toolkit's sharing off for itself, not for presenters.
bool g_sharingLeftToPresenters = false;
}  // namespace

void DirectPresenter::LeaveSharedMemoryToPresenters() {
    if (g_sharingLeftToPresenters || qEnvironmentVariableIsSet(kToolkitSwitch)) {
        return;
    }
    qputenv(kToolkitSwitch, "1");
    g_sharingLeftToPresenters = true;
    // Read by the toolkit as the application is made; gone again before anything the program
    // starts (a file manager showing a record folder) could inherit it.
    qAddPreRoutine([] { qunsetenv(kToolkitSwitch); });
}

#if defined(KORVEX_DIRECT_PRESENT_XCB) && QT_CONFIG(xcb)
namespace {

// The toolkit's switch is also the user's.
bool SharingAllowed() {
    return g_sharingLeftToPresenters || !qEnvironmentVariableIsSet(kToolkitSwitch);
}

// Spans of a column this close are sent as one: the rows between cost less than a request.
constexpr int kJoinRows = 2;
// One request stays well under any server's limit and lets the server serve other clients
// between the strips of a whole picture.
constexpr std::size_t kMaxRequestBytes = 256 * 1024;
// What a request costs, in pixels sent besides: through the socket every pixel is copied by both
// sides, from shared memory only the display copies it.
constexpr qint64 kSocketRequestPixels = 64;
constexpr qint64 kSharedRequestPixels = 1024;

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

// A picture's pixels in memory shared with the display, which reads them in place: a tick then
// sends only the requests naming its boxes, and nothing is copied on this side. The memory goes
// with the last image using it; the display keeps its own attachment until the detach request,
// which comes after every request reading it, so no answer is ever waited for.
//
// The picture may change while the display still reads an earlier tick's boxes from it: those
// pixels are then a tick newer, and the next tick's boxes, which hold every pixel changed since,
// bring the window to that picture all the same.
struct SharedPixels {
    xcb_connection_t* connection = nullptr;
    xcb_shm_seg_t segment = 0;
    std::uint8_t* base = nullptr;
    QSize size;

    SharedPixels() = default;
    SharedPixels(const SharedPixels&) = delete;
    SharedPixels& operator=(const SharedPixels&) = delete;
    ~SharedPixels() {
        xcb_shm_detach(connection, segment);
        xcb_flush(connection);
        ::shmdt(base);
    }

    // Null where the display cannot attach this process's memory (another machine, another
    // namespace, the system's limits).
    static std::shared_ptr<SharedPixels> Attach(xcb_connection_t* connection, QSize size) {
        const std::size_t bytes = static_cast<std::size_t>(size.width()) *
                                  static_cast<std::size_t>(size.height()) * sizeof(QRgb);
        if (bytes == 0) {
            return nullptr;
        }
        // Private and removed at once: it goes when both sides let go of it, and no other
        // process can attach it meanwhile.
        const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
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
        auto pixels = std::make_shared<SharedPixels>();
        pixels->connection = connection;
        pixels->segment = segment;
        pixels->base = static_cast<std::uint8_t*>(base);
        pixels->size = size;
        return pixels;
    }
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
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(m_connection, &xcb_shm_id);
        m_mayShare = SharingAllowed() && extension != nullptr && extension->present != 0;
    }
    XcbPresenter(const XcbPresenter&) = delete;
    XcbPresenter& operator=(const XcbPresenter&) = delete;
    ~XcbPresenter() override {
        xcb_free_gc(m_connection, m_gc);
        xcb_flush(m_connection);
    }

    quintptr Window() const override { return m_window; }

    QImage Image(QSize size) override {
        if (size.isEmpty()) {
            // Nothing to share; a failure to share it would say nothing of the next size.
            m_pixels.reset();
            return QImage(size, QImage::Format_RGB32);
        }
        std::shared_ptr<SharedPixels> pixels =
            m_mayShare ? SharedPixels::Attach(m_connection, size) : nullptr;
        m_pixels = pixels;
        if (!pixels) {
            // Not now, and likely never: pictures through the socket are as good as any.
            m_mayShare = false;
            return QImage(size, QImage::Format_RGB32);
        }
        // The memory stays while any copy of the image holds it.
        auto* holder = new std::shared_ptr<SharedPixels>(pixels);
        return QImage(
            pixels->base, size.width(), size.height(), size.width() * qsizetype{sizeof(QRgb)},
            QImage::Format_RGB32,
            [](void* info) { delete static_cast<std::shared_ptr<SharedPixels>*>(info); }, holder);
    }

    bool Suits(const QImage& image) const override {
        return !m_mayShare || image.size().isEmpty() || Shared(image) != nullptr;
    }

    using DirectPresenter::Present;
    void Present(const QImage& image, const ColumnRows& rows) override {
        if (image.format() != QImage::Format_RGB32 || image.isNull() ||
            rows.size() != image.size()) {
            return;
        }
        m_shared = Shared(image);
        // Column by column, each row once however many boxes covered it; a gap of a few rows is
        // sent with its neighbours: it costs less than a request.
        rows.ForEachRun(kJoinRows, [&](const QRect& run) { Gather(image, run); });
        SendPending(image);
        m_shared.reset();
        xcb_flush(m_connection);
    }

private:
    // The shared memory `image` lies in, if it is the one made last.
    std::shared_ptr<SharedPixels> Shared(const QImage& image) const {
        std::shared_ptr<SharedPixels> pixels = m_pixels.lock();
        if (pixels && image.constBits() == pixels->base && image.size() == pixels->size &&
            image.bytesPerLine() == image.width() * qsizetype{sizeof(QRgb)}) {
            return pixels;
        }
        return nullptr;
    }

    // Joins `box` to the one waiting to be sent while that adds few pixels besides.
    void Gather(const QImage& image, const QRect& box) {
        const qint64 requestPixels = m_shared ? kSharedRequestPixels : kSocketRequestPixels;
        const qint64 area = qint64{box.width()} * box.height();
        if (!m_pending.isEmpty()) {
            const int left = std::min(m_pending.left(), box.left());
            const int top = std::min(m_pending.top(), box.top());
            const QRect joined(QPoint(left, top),
                               QPoint(std::max(m_pending.right(), box.right()),
                                      std::max(m_pending.bottom(), box.bottom())));
            if (qint64{joined.width()} * joined.height() <= m_pendingArea + area + requestPixels) {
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
        if (!m_shared) {
            PutThroughSocket(image, r);
            return;
        }
        const auto x = static_cast<std::int16_t>(r.x());
        const auto y = static_cast<std::int16_t>(r.y());
        const auto width = static_cast<std::uint16_t>(r.width());
        const auto height = static_cast<std::uint16_t>(r.height());
        xcb_shm_put_image(m_connection, m_window, m_gc, static_cast<std::uint16_t>(image.width()),
                          static_cast<std::uint16_t>(image.height()), static_cast<std::uint16_t>(x),
                          static_cast<std::uint16_t>(y), width, height, x, y, m_depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_shared->segment, 0);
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
    bool m_mayShare = false;
    std::weak_ptr<SharedPixels> m_pixels;    // of the image made last
    std::shared_ptr<SharedPixels> m_shared;  // of the image being presented, if shared
    std::vector<std::uint8_t> m_gather;
    QRect m_pending;           // to be sent, joined from neighbouring boxes
    qint64 m_pendingArea = 0;  // of the boxes joined in it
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
