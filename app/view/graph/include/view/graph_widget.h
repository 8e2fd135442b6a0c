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

namespace korvex::view {

class GraphWidget : public QWidget {
    Q_OBJECT

public:
    // Supplies the current input when the widget itself needs a redraw (after a resize).
    using InputSource = std::function<plot::GraphInput()>;

    explicit GraphWidget(QWidget* parent = nullptr);

    void setInputSource(InputSource source);

    // One RedrawAll onto the kept image at this widget's size (the input's client size is
    // ignored), then a repaint. A repaint-all is made when the input asks for one or when its
    // frame differs from the last one rendered.
    void render(const plot::GraphInput& input);

    const QImage& image() const { return image_; }

    // Writes the image as PNG, aside and then in place of `path`; false when it could not.
    bool saveImage(const QString& path) const;
    void copyImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void saveImageAs();

    QImage image_;
    plot::StepList steps_;
    Canvas canvas_;
    InputSource source_;
    std::optional<plot::GraphFrame> rendered_;
};

}  // namespace korvex::view
