// Puts an image's pixels straight onto a widget's own native window, past the toolkit's backing
// store. A tick that changes a few strips of the graph then costs a few small requests to the
// window system instead of a paint into the backing store, a round trip and a flush.
//
// Only where the window system takes the image's bytes as they are: X11 with a true-colour
// window of 8 bits per channel, 32 bits per pixel in this machine's byte order and one device
// pixel per pixel. Elsewhere (another platform, the offscreen one the tests use, a scaled
// screen) Create gives nothing and the widget paints as usual.
//
// The presenter keeps a copy of what it has put on the window and, within the region it is
// given, sends only the boxes whose pixels differ from it: a noisy curve's strip changes in a
// few rows of each tile, and every byte sent is copied through the socket. Whatever paints the
// window by other means makes that copy worthless: after Forget the next present sends the
// whole image.
//
// What the widget last painted through the toolkit stays in the backing store; the caller keeps
// it from being shown again by repainting the widget whenever its window is exposed.
#pragma once

#include <QImage>
#include <QRegion>
#include <memory>

class QWidget;

namespace korvex::view {

class DirectPresenter {
public:
    virtual ~DirectPresenter() = default;

    // For `widget`, which must have a native window of its own already; null where the pixels
    // cannot be sent as they are.
    static std::unique_ptr<DirectPresenter> Create(QWidget& widget);

    // The native window it sends to: a widget whose window was made anew needs a new presenter.
    virtual quintptr Window() const = 0;

    // Puts the pixels of `image` (RGB32) under `region` at the same place on the window, where
    // they differ from what it shows, and hands them to the window system at once.
    virtual void Present(const QImage& image, const QRegion& region) = 0;

    // The window has been painted by other means since the last present.
    virtual void Forget() = 0;
};

}  // namespace korvex::view
