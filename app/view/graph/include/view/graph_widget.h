// The measurement graph on screen: renders the graph into an image it keeps and paints that
// image, so whatever the window system erases comes back at once. The parts drawn only on a
// repaint-all (outer blank, colour bar) stay in the kept image between redraws; a change of
// what they show (size, range, plot width) repaints all, so the image is always the picture of
// the input last rendered.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "plot/graph_steps.h"
#include "plot/steps.h"
#include "view/graph_canvas.h"
#include "view/overlay_cache.h"

namespace korvex::view {

class GraphWidget : public QWidget {
    Q_OBJECT

public:
    // Supplies the current input when the widget itself needs a redraw (after a resize).
    using InputSource = std::function<plot::GraphInput()>;

    explicit GraphWidget(QWidget* parent = nullptr);

    void setInputSource(InputSource source);

    // One RedrawAll onto the kept image at this widget's size (the input's client size is
    // ignored), then a repaint; overlays whose key has not changed come from their kept pixels.
    // A repaint-all is made when the input asks for one or when its frame differs from the last
    // one rendered.
    void render(const plot::GraphInput& input);

    const QImage& image() const { return m_image; }

    // Writes the image as PNG, aside and then in place of `path`; false when it could not.
    bool saveImage(const QString& path) const;
    void copyImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void saveImageAs();

    QImage m_image;
    plot::StepList m_steps;
    Canvas m_canvas;
    // The overlays' pixels, kept while their key holds: a tick then redraws the live layer only.
    plot::StepList m_overlaySteps;
    OverlayCache m_overlays;
    std::optional<plot::OverlayKey> m_overlayKey;
    InputSource m_source;
    std::optional<plot::GraphFrame> m_rendered;
};

}  // namespace korvex::view
