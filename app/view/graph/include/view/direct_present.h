// Puts an image's pixels straight onto a widget's own native window, past the toolkit's backing
// store. A tick that changes a few strips of the graph then costs a few small requests to the
// window system instead of a paint into the backing store, a round trip and a flush.
//
// Only where the window system takes the image's bytes as they are: X11 with a true-colour
// window of 8 bits per channel, 32 bits per pixel in this machine's byte order and one device
// pixel per pixel. Elsewhere (another platform, the offscreen one the tests use, a scaled
// screen) Create gives nothing and the widget paints as usual.
//
// The caller names the boxes that changed since the last picture (the bounding boxes of what it
// drew then and now); the presenter folds them into few requests, so that a noisy curve costs
// the rows it moved in rather than whole tiles. A picture drawn in an image the presenter made
// lies in memory shared with the display, which reads the boxes from there: nothing is copied
// on this side. Any other picture, or one on a display that cannot share this process's memory,
// goes through the socket.
//
// What the widget last painted through the toolkit stays in the backing store; the caller keeps
// it from being shown again by repainting the widget whenever its window is exposed.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <memory>
#include <span>

#include "view/tile_mask.h"

class QWidget;

namespace korvex::view {

class DirectPresenter {
public:
    virtual ~DirectPresenter() = default;

    // For `widget`, which must have a native window of its own already; null where the pixels
    // cannot be sent as they are.
    static std::unique_ptr<DirectPresenter> Create(QWidget& widget);

    // On X11 the toolkit's backing store shares memory with the display too, and before it
    // repaints a region it flushed before it waits for the display to be done with it: a round
    // trip and a wake of the toolkit's event thread for every repaint of a status text, which
    // cost twice what sending the few pixels through the socket does. Presenters never wait
    // for the display, so they keep sharing while the toolkit sends its repaints through the
    // socket.
    // Call before the application object is made; a user who turned the toolkit's sharing off
    // (QT_XCB_NO_MITSHM) has it off for presenters too.
    static void LeaveSharedMemoryToPresenters();

    // The native window it sends to: a widget whose window was made anew needs a new presenter.
    virtual quintptr Window() const = 0;

    // An RGB32 image of `size` to draw pictures in, in memory shared with the display where it
    // can be. It stays valid while any copy of it lives, after the presenter too.
    virtual QImage Image(QSize size) = 0;
    // Whether presenting `image` is as cheap as it gets: the image Image() made last, an empty
    // one, or any where nothing can be shared. A picture in another image is better drawn in a new
    // one.
    virtual bool Suits(const QImage& image) const = 0;

    // Puts the pixels of `image` (RGB32) in the rows `rows` marks (made over the image's size)
    // at the same place on the window and hands them to the window system at once. Elsewhere the
    // image must be what the window shows already: around the rows more may be sent.
    virtual void Present(const QImage& image, const ColumnRows& rows) = 0;
    // The same for the pixels within `boxes`, which may overlap and reach past the image.
    void Present(const QImage& image, std::span<const QRect> boxes) {
        m_boxRows.Reset(image.size());
        m_boxRows.MarkAll(boxes);
        Present(image, m_boxRows);
    }

private:
    ColumnRows m_boxRows;
};

}  // namespace korvex::view
