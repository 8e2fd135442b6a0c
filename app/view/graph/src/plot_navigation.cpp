/*
 * Turns presses, drags and wheel turns over a drawn plot into zoomed or shifted views of its two
 * axes. Pointer positions are converted with the area and spans last given to setDrawn, so presses
 * and wheel turns do nothing until an area with some width and height has been drawn. A press
 * chooses between band and pan, move follows the pointer, and release ends the drag as a click, a
 * zoom or nothing. Callers act on the returned Result and read the views back through gridView and
 * countView, which are empty for an axis that is not zoomed.
 */
#include "view/plot_navigation.h"

#include <algorithm>
#include <cmath>

namespace korvex::view {
namespace {

// A press and release this close together are a click, not a drag; a rectangle narrower than
// kBandMinimum on one axis leaves that axis as it is.
constexpr double kClickSlack = 3.0;
constexpr double kBandMinimum = 4.0;
// One notch of the wheel shows this share of the counts span.
constexpr double kWheelFactor = 0.8;
constexpr double kNotch = 120.0;

}  // namespace

PlotNavigation::PlotNavigation(double minGridWidth, double minCountsWidth)
    : m_grid({0.0, 1.0}, minGridWidth), m_counts({0.0, 1.0}, minCountsWidth) {}

void PlotNavigation::setFull(plot::AxisSpan grid, plot::AxisSpan counts) {
    if (grid != m_grid.full()) {
        m_grid.SetFull(grid);
    }
    if (counts != m_counts.full()) {
        m_counts.SetFull(counts);
    }
}

void PlotNavigation::setDrawn(const plot::PlotArea& area, plot::AxisSpan grid,
                              plot::AxisSpan counts) {
    m_area = area;
    m_shownGrid = grid;
    m_shownCounts = counts;
    // gridAt and countsAt divide by the area's width and height; inPlot refuses every position
    // while this is false, which keeps a press or wheel turn from dividing by zero.
    m_drawn = area.right > area.left && area.bottom > area.top;
}

std::optional<plot::AxisSpan> PlotNavigation::gridView() const {
    return m_grid.zoomed() ? std::optional(m_grid.view()) : std::nullopt;
}

std::optional<plot::AxisSpan> PlotNavigation::countView() const {
    return m_counts.zoomed() ? std::optional(m_counts.view()) : std::nullopt;
}

void PlotNavigation::zoomTo(std::optional<plot::AxisSpan> grid,
                            std::optional<plot::AxisSpan> counts) {
    if (grid) {
        m_grid.ZoomInto(grid->lo, grid->hi);
    }
    m_countsByHand = counts.has_value();
    if (counts) {
        m_counts.ZoomInto(counts->lo, counts->hi);
    }
}

bool PlotNavigation::reset() {
    // Read before the axes are reset, since afterwards it could no longer tell whether the view
    // changed.
    const bool was = zoomed();
    m_grid.Reset();
    m_counts.Reset();
    m_countsByHand = false;
    m_drag = Drag::None;
    return was;
}

double PlotNavigation::gridAt(double x) const {
    return m_shownGrid.lo + m_shownGrid.width() * (x - m_area.left) / (m_area.right - m_area.left);
}

// Pixel rows grow downwards and counts upwards, so the distance is taken from the bottom edge:
// with an area from 0 to 200 showing counts 0 to 1000, y = 50 gives 750.
double PlotNavigation::countsAt(double y) const {
    return m_shownCounts.lo +
           m_shownCounts.width() * (m_area.bottom - y) / (m_area.bottom - m_area.top);
}

bool PlotNavigation::inPlot(QPointF at) const {
    return m_drawn && at.x() >= m_area.left && at.x() < m_area.right && at.y() >= m_area.top &&
           at.y() <= m_area.bottom;
}

// Holds a drag that leaves the plot at its edge. The limits match inPlot, which excludes the right
// edge but includes the bottom one.
QPointF PlotNavigation::heldInPlot(QPointF at) const {
    return {std::clamp(at.x(), double(m_area.left), double(m_area.right - 1)),
            std::clamp(at.y(), double(m_area.top), double(m_area.bottom))};
}

// An unzoomed counts axis may be drawn with a span other than its full one. Making the shown span
// the view first lets the zoom that follows start from what is on the screen.
void PlotNavigation::takeShownCounts() {
    if (!m_counts.zoomed() && m_shownCounts != m_counts.full()) {
        m_counts.ZoomInto(m_shownCounts.lo, m_shownCounts.hi);
    }
}

PlotNavigation::Result PlotNavigation::press(QPointF at, Qt::MouseButton button,
                                             Qt::KeyboardModifiers modifiers) {
    // Every press drops the drag before it, even a press outside the plot or with a button that
    // starts nothing.
    m_drag = Drag::None;
    if (!inPlot(at)) {
        return Result::None;
    }
    const bool pan = button == Qt::MiddleButton ||
                     (button == Qt::LeftButton && (modifiers & Qt::ControlModifier));
    if (pan) {
        m_drag = Drag::Pan;
    } else if (button == Qt::LeftButton) {
        m_drag = Drag::Band;
    } else {
        return Result::None;
    }
    m_from = m_to = at;
    m_modifiers = modifiers;
    return Result::None;
}

PlotNavigation::Result PlotNavigation::move(QPointF at) {
    switch (m_drag) {
        case Drag::None:
            return Result::None;
        case Drag::Band:
            m_to = heldInPlot(at);
            return Result::Band;
        case Drag::Pan: {
            // Steps are measured from the last position, not from the press. Moving 50 pixels
            // right in a plot 200 wide that shows 40 grid points shifts the view by -10.
            const double dx = at.x() - m_to.x();
            const double dy = at.y() - m_to.y();
            m_to = at;
            const auto before = std::make_pair(gridView(), countView());
            // The picture follows the pointer: a drag to the right shows lower grid points.
            m_grid.PanBy(-dx * m_shownGrid.width() / (m_area.right - m_area.left));
            // The sign is the opposite of the grid's because y grows downwards: dragging down
            // brings higher counts into view.
            m_counts.PanBy(dy * m_shownCounts.width() / (m_area.bottom - m_area.top));
            if (before == std::make_pair(gridView(), countView())) {
                return Result::None;
            }
            // Shown spans follow at once, so a fast drag does not wait for the next drawing.
            m_shownGrid = m_grid.view();
            // While not zoomed, the counts keep the span last drawn, which need not be the axis's
            // full one.
            if (m_counts.zoomed()) {
                m_shownCounts = m_counts.view();
            }
            return Result::ViewChanged;
        }
    }
    return Result::None;
}

PlotNavigation::Result PlotNavigation::release(QPointF at, Qt::MouseButton button) {
    // The drag ends here whichever button was released.
    const Drag drag = std::exchange(m_drag, Drag::None);
    if (drag != Drag::Band || button != Qt::LeftButton) {
        return Result::None;
    }
    const QPointF to = heldInPlot(at);
    const double dx = std::abs(to.x() - m_from.x());
    const double dy = std::abs(to.y() - m_from.y());
    if (dx <= kClickSlack && dy <= kClickSlack) {
        // Rounds to the nearest grid point, so 12.6 gives 13. The upper limit is hi - 1, so with a
        // full span of 0 to 100 the last index is 99.
        const double g = std::floor(gridAt(m_from.x()) + 0.5);
        m_clickedIndex = static_cast<int>(std::clamp(g, m_grid.full().lo, m_grid.full().hi - 1));
        m_clickedModifiers = m_modifiers;
        return Result::Clicked;
    }
    bool changed = false;
    if (dx >= kBandMinimum) {
        m_grid.ZoomInto(gridAt(m_from.x()), gridAt(to.x()));
        changed = true;
    }
    m_countsByHand = false;
    if (dy >= kBandMinimum) {
        const double a = countsAt(m_from.y());
        const double b = countsAt(to.y());
        takeShownCounts();
        m_counts.ZoomInto(a, b);
        m_countsByHand = true;
        changed = true;
    }
    // A drag past the click slack but under the band minimum, such as 3.5 pixels, zooms neither
    // axis; band() is already empty by now.
    return changed ? Result::ViewChanged : Result::Band;
}

PlotNavigation::Result PlotNavigation::doubleClick(QPointF at, Qt::MouseButton button) {
    m_drag = Drag::None;
    if (button != Qt::LeftButton || !inPlot(at)) {
        return Result::None;
    }
    return reset() ? Result::ViewChanged : Result::None;
}

PlotNavigation::Result PlotNavigation::wheel(QPointF at, int angle) {
    if (angle == 0 || !inPlot(at)) {
        return Result::None;
    }
    const double anchor = countsAt(at.y());
    // Taken before takeShownCounts, which can itself turn an unzoomed axis into a zoomed one; that
    // must count as a change too.
    const auto before = countView();
    takeShownCounts();
    // The exponent is the number of notches: an angle of 240 scales by 0.8 * 0.8 = 0.64, and -120
    // by 1 / 0.8 = 1.25. Smaller angles give a proportionate part of a notch.
    m_counts.ZoomAround(anchor, std::pow(kWheelFactor, angle / kNotch));
    m_countsByHand = true;
    return before == countView() ? Result::None : Result::ViewChanged;
}

std::optional<QRect> PlotNavigation::band() const {
    if (m_drag != Drag::Band || m_from == m_to) {
        return std::nullopt;
    }
    // A band may be dragged up or to the left, which would give a negative width or height without
    // normalized().
    return QRect(m_from.toPoint(), m_to.toPoint()).normalized();
}

}  // namespace korvex::view
