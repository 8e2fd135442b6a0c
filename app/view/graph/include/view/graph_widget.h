// The measurement graph on screen: renders the graph into an image it keeps and paints that
// image, so whatever the window system erases comes back at once. What only the frame decides
// (blank, plot frame, grid, labels, colour bar) is drawn once into a background kept beside it;
// a tick restores from it just the tiles the last picture's changing parts covered, draws the
// new ones and repaints the tiles either touched. A change of the frame (size, range, plot
// width, zoom) or of the overlays starts afresh, so the image is always the picture of the
// input last rendered.
//
// A tick can also be drawn on another thread (the one that acquired it), which spares the
// window's thread a wake-up per tick: drawTick() draws the live layer of new data into the
// picture last rendered here and sends it straight to the window. It does so only where
// render() left it a plan for it; anything else falls back to render() on this thread.
//
// Viewing aids the user switches, all off at first: a zoomed view (PlotNavigation: drag, wheel,
// pan, double click or Home back to the full view), the counts axis fitted to the curves in
// sight (autoscale), and the peak of the current head's spectrum marked with its width at half
// maximum. With all of them off the picture is the graph's own.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/peak.h"
#include "plot/graph_steps.h"
#include "plot/steps.h"
#include "view/direct_present.h"
#include "view/graph_canvas.h"
#include "view/overlay_cache.h"
#include "view/plot_navigation.h"
#include "view/tile_mask.h"

class QAction;
class QMenu;
class QWindow;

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
    // one rendered. The widget's zoom, autoscale and peak marker are applied to the input.
    void render(const plot::GraphInput& input);

    // Draws a tick on the calling thread, whichever it is: the live data of `live` (its live
    // records, heads, range, wavelengths and time stamp; the rest is ignored) in the picture last
    // rendered, as render() would draw them with the same view. True when it drew and sent the
    // tick to the window. False, touching nothing, when the tick cannot be drawn so: no window
    // to send to, a band being dragged, autoscale or the peak marker on, overlays that are not
    // kept, the widget hidden, or live data that asks for another frame (range, plot width,
    // heads). render() is then the way, and draws it as ever.
    bool drawTick(const plot::GraphInput& live);

    // On the window's thread, while no other thread draws a tick.
    const QImage& image() const { return m_image; }
    // What the last render changed and asked to be repainted: the whole graph, or on a tick
    // the tiles where the changing parts were or are now drawn.
    QRegion repainted() const;

    // The viewing aids' commands, for the window's View menu as for the graph's context menu:
    // back to the full view (Home), autoscale and the peak marker (both checkable).
    QAction* resetZoomAction() const { return m_resetZoom; }
    QAction* autoscaleAction() const { return m_autoscale; }
    QAction* peakAction() const { return m_peakShown; }
    QList<QAction*> viewActions() const { return {m_resetZoom, m_autoscale, m_peakShown}; }
    // The context menu's entries.
    void fillContextMenu(QMenu& menu);

    const PlotNavigation& navigation() const { return m_navigation; }
    // The input of the last render as drawn: views resolved, client size set.
    const plot::GraphInput& lastInput() const { return m_last; }
    // The peak marked in the last render, and its text (empty when the marker is off).
    const std::optional<model::Peak>& peak() const { return m_peak; }
    QString peakText() const { return m_peakText; }
    // The text for a peak: wavelength, value and the width at half maximum.
    static QString PeakText(const model::Peak& peak);

    // Writes the image as PNG, aside and then in place of `path`; false when it could not.
    bool saveImage(const QString& path) const;
    void copyImage() const;

    // Zooms into wavelengths `nm` (and counts, when given), as a dragged rectangle would.
    void zoomTo(plot::AxisSpan nm, std::optional<plot::AxisSpan> counts = std::nullopt);

public slots:
    // Back to the full view.
    void resetZoom();

signals:
    // Each render ends with this (the peak text may have changed).
    void rendered();
    // A click without a drag on grid point `index`: cursor 1, or cursor 2 with Shift held.
    void gridPointClicked(int cursor, int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void saveImageAs();
    void createActions();
    // Renders the last input again (from the source when there is one) after a change of view.
    void rerender();
    void follow(PlotNavigation::Result result);
    // Draws the picture of `in` into the kept image (from a new background when `whole`), and
    // marks what changed in m_dirty.
    void drawPicture(plot::GraphInput& in, bool whole, const plot::GraphFrame& frame,
                     const std::optional<plot::OverlayKey>& key);
    // Leaves drawTick() what it needs to draw the next ticks as this picture was drawn, or
    // nothing when they cannot be.
    void planTicks(const plot::GraphInput& in, const std::optional<plot::OverlayKey>& key,
                   DirectPresenter* direct);
    void stopTicksElsewhere();
    // Shows what the last render changed: straight on the window through `direct` where there
    // is one, else by a repaint.
    void present(DirectPresenter* direct);
    void sendStraight(DirectPresenter& direct);
    DirectPresenter* directPresenter();

    // Held while the picture and what it was drawn from change or are read: render() and
    // paints on this thread, drawTick() on another.
    mutable std::mutex m_drawing;
    QImage m_image;
    // The picture of the frame alone (blank, plot frame, grid, labels, colour bar): a tick
    // restores from it the tiles the last picture drew over, draws the changing parts and
    // repaints those tiles, rather than the whole graph.
    QImage m_background;
    TileMask m_touched;  // by the last picture's changing parts
    TileMask m_drawn;    // by this one's
    TileMask m_dirty;
    ColumnRows m_restore;         // the rows the last picture drew in, to restore
    bool m_renderedWhole = true;  // the last render drew the whole graph afresh
    ColumnRows m_changed;         // rows sent straight to the window
    // Sends ticks to the window past the backing store, where the window system allows it.
    std::unique_ptr<DirectPresenter> m_presenter;
    quintptr m_presenterTried = 0;           // the native window last asked about
    bool m_ownWindowWanted = false;          // on X11
    QPointer<QWindow> m_waitingForTopLevel;  // to be on the screen before the graph's own window
    plot::StepList m_steps;
    Canvas m_canvas;
    // The overlays' pixels, kept while their key holds: a tick then redraws the live layer only.
    plot::StepList m_overlaySteps;
    OverlayCache m_overlays;
    std::optional<plot::OverlayKey> m_overlayKey;
    InputSource m_source;
    std::optional<plot::GraphFrame> m_rendered;
    // What drawTick() draws with: the last picture's input without its data, and the legend's
    // names, which that input's own names may no longer be by then.
    struct TickPlan {
        plot::GraphInput input;
        std::vector<std::string> names;
    };
    std::optional<TickPlan> m_tickPlan;

    PlotNavigation m_navigation;
    std::optional<int> m_rangeMin;  // a new range starts at the full view
    plot::GraphInput m_last;
    std::optional<model::Peak> m_peak;
    QString m_peakText;
    QByteArray m_peakUtf8;
    QAction* m_resetZoom = nullptr;
    QAction* m_autoscale = nullptr;
    QAction* m_peakShown = nullptr;
    QAction* m_saveImage = nullptr;
    QAction* m_copyImage = nullptr;
    // A click waits out the double-click time, so the first half of a double click (which
    // returns to the full view) moves no cursor.
    QTimer m_clickTimer;
    int m_clickedCursor = 0;
    int m_clickedIndex = 0;
    bool m_bandShown = false;  // as last painted
};

}  // namespace korvex::view
