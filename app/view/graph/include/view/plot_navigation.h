// How a plot on screen follows the mouse, for the measurement graph and the record viewer alike:
//   - a rectangle dragged with the left button zooms into both axes (into one only, when the
//     drag is flat or narrow);
//   - the wheel zooms the counts axis about the value under the pointer;
//   - a drag with the middle button, or with the left one and Ctrl held, pans a zoomed view,
//     never beyond the data;
//   - a double click returns to the full view;
//   - a left click without a drag picks the grid point under the pointer.
// Positions are in the pixels of the drawn image; the plot's place and the spans it showed come
// from the last drawing, so the pointer always maps through what the user sees.
#pragma once

#include <QPointF>
#include <QRect>
#include <Qt>
#include <optional>

#include "plot/axis_scale.h"
#include "plot/plot_area.h"

namespace korvex::view {

class PlotNavigation {
public:
    enum class Result {
        None,
        Band,         // the rectangle being dragged changed (repaint only)
        ViewChanged,  // draw again with the new views
        Clicked,      // clickedIndex() and clickedModifiers() tell the click
    };

    // The narrowest views, in grid points and counts.
    PlotNavigation(double minGridWidth, double minCountsWidth);

    // The full spans the views zoom into: grid points 0 to the plot's width, counts 0 to full
    // scale. A zoomed view is held inside new spans.
    void setFull(plot::AxisSpan grid, plot::AxisSpan counts);
    // Where the last drawing put the plot and what its axes showed (the counts axis may have
    // been fitted by autoscale).
    void setDrawn(const plot::PlotArea& area, plot::AxisSpan grid, plot::AxisSpan counts);

    // The views to draw; nullopt for an axis at full view.
    std::optional<plot::AxisSpan> gridView() const;
    std::optional<plot::AxisSpan> countView() const;
    bool zoomed() const { return m_grid.zoomed() || m_counts.zoomed(); }
    // Zooms into the parts given (grid points, counts); an absent one stays as it is.
    void zoomTo(std::optional<plot::AxisSpan> grid, std::optional<plot::AxisSpan> counts);
    // Back to the full view; false when it was already there.
    bool reset();
    // The last change of view set the counts axis by hand (autoscale gives way to it).
    bool countsSetByHand() const { return m_countsByHand; }

    Result press(QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    Result move(QPointF at);
    Result release(QPointF at, Qt::MouseButton button);
    Result doubleClick(QPointF at, Qt::MouseButton button);
    // `angle`: the wheel's turn in eighths of a degree (120 a notch; positive away from the
    // user, which zooms in).
    Result wheel(QPointF at, int angle);

    // The rectangle being dragged, in image pixels.
    std::optional<QRect> band() const;
    int clickedIndex() const { return m_clickedIndex; }
    Qt::KeyboardModifiers clickedModifiers() const { return m_clickedModifiers; }

    // The grid point and the counts under a pixel of the plot as last drawn.
    double gridAt(double x) const;
    double countsAt(double y) const;

private:
    enum class Drag { None, Band, Pan };

    bool inPlot(QPointF at) const;
    QPointF heldInPlot(QPointF at) const;
    // A hand change of the counts axis starts from what was shown, autoscaled or not.
    void takeShownCounts();

    plot::AxisZoom m_grid;
    plot::AxisZoom m_counts;
    plot::PlotArea m_area;
    plot::AxisSpan m_shownGrid;
    plot::AxisSpan m_shownCounts;
    bool m_drawn = false;
    bool m_countsByHand = false;

    Drag m_drag = Drag::None;
    QPointF m_from;
    QPointF m_to;
    Qt::KeyboardModifiers m_modifiers;
    int m_clickedIndex = 0;
    Qt::KeyboardModifiers m_clickedModifiers;
};

}  // namespace korvex::view
