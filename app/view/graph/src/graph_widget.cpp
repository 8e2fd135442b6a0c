#include "view/graph_widget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QResizeEvent>
#include <QSaveFile>
#include <QWheelEvent>
#include <QWindow>
#include <cstring>
#include <utility>

namespace korvex::view {
namespace {

// The narrowest zoomed views: a few grid points, a few counts.
constexpr double kMinGridView = 10.0;
constexpr double kMinCountsView = 10.0;

}  // namespace

GraphWidget::GraphWidget(QWidget* parent)
    : QWidget(parent), m_navigation(kMinGridView, kMinCountsView) {
    // Every pixel comes from the kept image; nothing needs the background painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A click gives the graph the keyboard, so Home returns to the full view.
    setFocusPolicy(Qt::ClickFocus);
    m_ownWindowWanted = QGuiApplication::platformName() == QLatin1String("xcb");
    plot::ReserveForRedraw(m_steps);
    plot::ReserveForRedraw(m_overlaySteps);
    createActions();
    m_clickTimer.setSingleShot(true);
    connect(&m_clickTimer, &QTimer::timeout, this,
            [this] { emit gridPointClicked(m_clickedCursor, m_clickedIndex); });
}

void GraphWidget::createActions() {
    m_resetZoom = new QAction(tr("全体表示に戻す"), this);
    m_resetZoom->setObjectName(QStringLiteral("graphResetZoom"));
    m_resetZoom->setShortcut(QKeySequence(Qt::Key_Home));
    // Home belongs to the graph only while it has the keyboard: in the form's boxes and lists it
    // keeps its own meaning.
    m_resetZoom->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_resetZoom->setStatusTip(tr("拡大したグラフを全体の表示に戻します"));
    m_resetZoom->setEnabled(false);
    addAction(m_resetZoom);
    connect(m_resetZoom, &QAction::triggered, this, &GraphWidget::resetZoom);

    m_autoscale = new QAction(tr("縦軸の自動調整"), this);
    m_autoscale->setObjectName(QStringLiteral("graphAutoscale"));
    m_autoscale->setCheckable(true);
    m_autoscale->setStatusTip(tr("縦軸を表示中のスペクトルに合わせます"));
    connect(m_autoscale, &QAction::toggled, this, &GraphWidget::rerender);

    m_peakShown = new QAction(tr("ピーク表示"), this);
    m_peakShown->setObjectName(QStringLiteral("graphPeak"));
    m_peakShown->setCheckable(true);
    m_peakShown->setStatusTip(tr("表示中のスペクトルの最大点と半値幅を示します"));
    connect(m_peakShown, &QAction::toggled, this, &GraphWidget::rerender);

    m_saveImage = new QAction(tr("画像を保存..."), this);
    connect(m_saveImage, &QAction::triggered, this, &GraphWidget::saveImageAs);
    m_copyImage = new QAction(tr("画像をコピー"), this);
    connect(m_copyImage, &QAction::triggered, this, &GraphWidget::copyImage);
}

QString GraphWidget::PeakText(const model::Peak& peak) {
    const QString width =
        peak.fwhm ? QStringLiteral("%1 nm").arg(*peak.fwhm, 0, 'f', 1) : QStringLiteral("-");
    return tr("ピーク %1 nm  %2  半値幅 %3")
        .arg(peak.wavelength, 0, 'f', 0)
        .arg(peak.value, 0, 'f', 1)
        .arg(width);
}

void GraphWidget::resetZoom() {
    if (m_navigation.reset()) {
        rerender();
    }
}

void GraphWidget::zoomTo(plot::AxisSpan nm, std::optional<plot::AxisSpan> counts) {
    const double first = m_rangeMin.value_or(0);
    m_navigation.zoomTo(plot::AxisSpan{nm.lo - first, nm.hi - first}, counts);
    follow(PlotNavigation::Result::ViewChanged);
}

void GraphWidget::rerender() {
    render(m_source ? m_source() : m_last);
}

void GraphWidget::setInputSource(InputSource source) {
    m_source = std::move(source);
}

void GraphWidget::render(const plot::GraphInput& input) {
    {
        std::lock_guard lock(m_drawing);
        // Drawn where the presenter can send it from without a copy, once it has a window to
        // send to.
        DirectPresenter* direct = directPresenter();
        if (m_image.size() != size() || (direct != nullptr && !direct->Suits(m_image))) {
            m_image =
                direct != nullptr ? direct->Image(size()) : QImage(size(), QImage::Format_RGB32);
            m_image.fill(Qt::white);
            m_rendered.reset();
        }
        plot::GraphInput in = input;
        in.clientWidth = m_image.width();
        in.clientHeight = m_image.height();
        // Views apply to the range they were made in: another range starts at the full view.
        if (m_rangeMin != in.rangeMin) {
            m_rangeMin = in.rangeMin;
            m_navigation.reset();
        }
        const plot::AxisSpan fullGrid{0.0, static_cast<double>(plot::PlotWidth(in))};
        const plot::AxisSpan fullCounts{0.0, static_cast<double>(plot::kFullScale)};
        m_navigation.setFull(fullGrid, fullCounts);
        in.gridView = m_navigation.gridView();
        in.countView = m_navigation.countView();
        in.autoscale = m_autoscale->isChecked();
        plot::ResolveAutoscale(in);
        in.peak = m_peakShown->isChecked();
        m_peak = in.peak ? plot::PeakOf(in) : std::nullopt;
        m_peakText = m_peak ? PeakText(*m_peak) : QString();
        m_peakUtf8 = m_peakText.toUtf8();
        in.peakText =
            std::string_view(m_peakUtf8.constData(), static_cast<std::size_t>(m_peakUtf8.size()));
        const plot::GraphFrame frame = plot::FrameOf(in);
        const auto key = plot::OverlayKeyOf(in);
        // The kept background serves while the frame holds and the overlays' pixels are the same;
        // anything else starts the picture afresh from a new background.
        const bool whole = input.repaintAll || m_rendered != frame ||
                           m_background.size() != m_image.size() || m_overlayKey != key;
        drawPicture(in, whole, frame, key);
        m_last = in;
        m_navigation.setDrawn(plot::GraphArea(in), in.gridView.value_or(fullGrid),
                              in.countView.value_or(fullCounts));
        m_resetZoom->setEnabled(m_navigation.zoomed());
        present(direct);
        std::swap(m_touched, m_drawn);
        planTicks(in, key, direct);
    }
    emit rendered();
}

void GraphWidget::drawPicture(plot::GraphInput& in, bool whole, const plot::GraphFrame& frame,
                              const std::optional<plot::OverlayKey>& key) {
    in.repaintAll = whole;
    if (whole) {
        if (m_background.size() != m_image.size()) {
            m_background = QImage(m_image.size(), QImage::Format_RGB32);
        }
        plot::DrawBackground(in, m_steps);
        m_canvas.Execute(m_steps, m_background);
        std::memcpy(m_image.bits(), m_background.constBits(),
                    static_cast<std::size_t>(m_image.sizeInBytes()));
        m_overlays.Forget();
        m_overlayKey = key;
        if (key) {
            plot::DrawOverlays(in, m_overlaySteps);
            m_overlays.Build(m_overlaySteps, m_image.size(), m_canvas);
        }
        m_touched.Reset(m_image.size());
    } else {
        // What the last picture drew over the background goes: the rows of its boxes, in the
        // columns they reach. The rest of the touched tiles holds the background and the
        // overlays, laid over it again below.
        m_restore.Reset(m_image.size());
        m_restore.MarkAll(m_touched.Boxes());
        CopyRows(m_background, m_image, m_restore);
    }
    m_drawn.Reset(m_image.size());
    plot::DrawLive(in, m_steps);
    m_canvas.Execute(m_steps, m_image, &m_drawn);
    // The tiles restored and those drawn so far; after the parts on top, the ones to repaint.
    m_dirty = m_touched;
    m_dirty.Unite(m_drawn);
    if (key) {
        // Over what was restored and what was drawn afresh: elsewhere they lie there still.
        m_overlays.LayOver(m_image, whole ? nullptr : &m_dirty);
    } else {
        plot::DrawOverlays(in, m_steps);
        m_canvas.Execute(m_steps, m_image, &m_drawn);
    }
    plot::DrawOverOverlays(in, m_steps);
    m_canvas.Execute(m_steps, m_image, &m_drawn);
    m_rendered = frame;
    m_dirty.Unite(m_drawn);
    m_renderedWhole = whole;
}

void GraphWidget::planTicks(const plot::GraphInput& in, const std::optional<plot::OverlayKey>& key,
                            DirectPresenter* direct) {
    // A tick can be drawn elsewhere when it changes nothing but the live layer and goes straight
    // to the window: not while a band is shown over the picture (only a paint draws it), and
    // not when what it draws depends on this thread's state beyond the input (the counts fitted
    // to the curves, the peak and its text) or on overlays drawn with the live layer rather
    // than kept.
    if (direct == nullptr || m_navigation.band() || in.autoscale || in.peak ||
        (!key && in.compareCount > 0)) {
        m_tickPlan.reset();
        return;
    }
    TickPlan& plan = m_tickPlan.emplace();
    plan.input = in;
    plan.input.repaintAll = false;
    // The caller's storage: a tick reads neither the kept overlays' records nor the live data
    // this picture was drawn from, only the names of the legend, which it keeps.
    plan.input.compare = {};
    plan.names.assign(in.compareNames.begin(), in.compareNames.end());
    plan.input.compareNames = plan.names;
    plot::TakeLiveData(plot::GraphInput{}, plan.input);
}

bool GraphWidget::drawTick(const plot::GraphInput& live) {
    std::lock_guard lock(m_drawing);
    if (!m_tickPlan || m_presenter == nullptr) {
        return false;
    }
    plot::GraphInput in = m_tickPlan->input;
    plot::TakeLiveData(live, in);
    // Another range, another plot width or set of heads: a new frame, and the views of this
    // thread to fit to it first.
    const plot::GraphFrame frame = plot::FrameOf(in);
    if (m_rangeMin != live.rangeMin || m_rendered != frame ||
        m_background.size() != m_image.size() || m_overlayKey != plot::OverlayKeyOf(in)) {
        return false;
    }
    drawPicture(in, false, frame, m_overlayKey);
    sendStraight(*m_presenter);
    std::swap(m_touched, m_drawn);
    return true;
}

void GraphWidget::stopTicksElsewhere() {
    std::lock_guard lock(m_drawing);
    m_tickPlan.reset();
}

bool GraphWidget::saveImage(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QImage picture;
    {
        std::lock_guard lock(m_drawing);
        picture = m_image.copy();
    }
    if (!picture.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void GraphWidget::copyImage() const {
    // A copy of its own: the clipboard may hold it past the memory the picture is drawn in.
    QImage picture;
    {
        std::lock_guard lock(m_drawing);
        picture = m_image.copy();
    }
    QGuiApplication::clipboard()->setImage(picture);
}

QRegion GraphWidget::repainted() const {
    return m_renderedWhole ? QRegion(m_image.rect()) : m_dirty.Region();
}

void GraphWidget::present(DirectPresenter* direct) {
    // The band being dragged is drawn only by a repaint, over the picture.
    if (direct == nullptr || m_navigation.band()) {
        update(repainted());
        return;
    }
    sendStraight(*direct);
}

void GraphWidget::sendStraight(DirectPresenter& direct) {
    // What changed lies in the boxes drawn into then and now (before the swap: m_touched and
    // m_drawn); restored and laid-over pixels elsewhere are as they were. The rows of the old
    // boxes were marked already, to be restored.
    if (m_renderedWhole) {
        m_changed.Reset(m_image.size());
        m_changed.Mark(m_image.rect());
    } else {
        m_changed = m_restore;
        m_changed.MarkAll(m_drawn.Boxes());
    }
    direct.Present(m_image, m_changed);
}

DirectPresenter* GraphWidget::directPresenter() {
    const quintptr window = internalWinId();
    if (window == 0 || !isVisible()) {
        return nullptr;
    }
    if (m_presenter && m_presenter->Window() == window) {
        return m_presenter.get();
    }
    m_presenter.reset();
    if (m_presenterTried != window) {
        m_presenterTried = window;
        m_presenter = DirectPresenter::Create(*this);
        if (m_presenter && windowHandle() != nullptr) {
            windowHandle()->installEventFilter(this);
        }
    }
    return m_presenter.get();
}

// On X11 the graph gets a window of its own, so a tick can send its few changed strips there
// directly (DirectPresenter) instead of repainting through the window's backing store. It is
// made once the program's window is on the screen, so that showing the window waits for none of
// it. Its ancestors get windows too: the window system then cuts the graph where a scrolled view
// hides part of it and moves it with the view.
void GraphWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_ownWindowWanted || testAttribute(Qt::WA_NativeWindow) || m_waitingForTopLevel) {
        return;
    }
    QWindow* top = window()->windowHandle();
    if (top == nullptr) {
        return;
    }
    if (top->isExposed()) {
        setAttribute(Qt::WA_NativeWindow);
        return;
    }
    m_waitingForTopLevel = top;
    top->installEventFilter(this);
}

bool GraphWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose) {
        // The backing store still holds the picture last painted through it, not the ticks
        // sent since: whatever the window system exposes is painted afresh from the image.
        if (watched == windowHandle()) {
            update();
        }
        if (watched == m_waitingForTopLevel && m_waitingForTopLevel->isExposed()) {
            m_waitingForTopLevel->removeEventFilter(this);
            m_waitingForTopLevel = nullptr;
            // Not while the window system's event is being handled.
            QMetaObject::invokeMethod(
                this, [this] { setAttribute(Qt::WA_NativeWindow); }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GraphWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    std::lock_guard lock(m_drawing);
    // The image is opaque: only what it does not cover (before the first render) needs white.
    const QRegion uncovered = event->region().subtracted(QRegion(m_image.rect()));
    for (const QRect& r : uncovered) {
        painter.fillRect(r, Qt::white);
    }
    // A tick repaints a few strips of the plot: their bounding box would copy most of it.
    for (const QRect& r : event->region()) {
        painter.drawImage(r.topLeft(), m_image, r);
    }
    // The rectangle being dragged is shown over the picture, never drawn into it.
    if (const auto band = m_navigation.band()) {
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(band->adjusted(0, 0, -1, -1));
    }
}

void GraphWidget::follow(PlotNavigation::Result result) {
    // A band dropped by whatever ended the drag (another button pressed among them) leaves the
    // screen too, which ticks sent straight to the window would never repaint.
    const bool bandShown = m_navigation.band().has_value();
    if (bandShown) {
        // Ticks drawn elsewhere would go straight to the window, over the band's paint.
        stopTicksElsewhere();
    }
    if (std::exchange(m_bandShown, bandShown) && !bandShown) {
        update();
    }
    switch (result) {
        case PlotNavigation::Result::None:
            return;
        case PlotNavigation::Result::Band:
            update();
            return;
        case PlotNavigation::Result::ViewChanged:
            // A counts axis set by hand takes the place of autoscale.
            if (m_navigation.countsSetByHand() && m_autoscale->isChecked()) {
                m_autoscale->setChecked(false);  // which renders again
                return;
            }
            rerender();
            return;
        case PlotNavigation::Result::Clicked:
            m_clickedCursor = m_navigation.clickedModifiers() & Qt::ShiftModifier ? 1 : 0;
            m_clickedIndex = m_navigation.clickedIndex();
            m_clickTimer.start(QApplication::doubleClickInterval());
            update();
            return;
    }
}

void GraphWidget::mousePressEvent(QMouseEvent* event) {
    follow(m_navigation.press(event->position(), event->button(), event->modifiers()));
}

void GraphWidget::mouseMoveEvent(QMouseEvent* event) {
    follow(m_navigation.move(event->position()));
}

void GraphWidget::mouseReleaseEvent(QMouseEvent* event) {
    follow(m_navigation.release(event->position(), event->button()));
    update();
}

void GraphWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    m_clickTimer.stop();
    follow(m_navigation.doubleClick(event->position(), event->button()));
}

void GraphWidget::wheelEvent(QWheelEvent* event) {
    const auto result = m_navigation.wheel(event->position(), event->angleDelta().y());
    if (result == PlotNavigation::Result::None) {
        event->ignore();
        return;
    }
    event->accept();
    follow(result);
}

void GraphWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nothing to send to; shown again, render() plans afresh.
    stopTicksElsewhere();
}

void GraphWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_source) {
        render(m_source());
    }
}

void GraphWidget::fillContextMenu(QMenu& menu) {
    menu.addAction(m_resetZoom);
    menu.addAction(m_autoscale);
    menu.addAction(m_peakShown);
    menu.addSeparator();
    const bool hasImage = !m_image.isNull();
    m_saveImage->setEnabled(hasImage);
    m_copyImage->setEnabled(hasImage);
    menu.addAction(m_saveImage);
    menu.addAction(m_copyImage);
}

void GraphWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillContextMenu(menu);
    menu.exec(event->globalPos());
}

void GraphWidget::saveImageAs() {
    QString path = QFileDialog::getSaveFileName(this, tr("画像を保存"), QStringLiteral("graph.png"),
                                                tr("PNG 画像 (*.png)"));
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".png");
    }
    if (!saveImage(path)) {
        QMessageBox::warning(this, tr("画像を保存"),
                             tr("画像を保存できませんでした。\n%1").arg(path));
    }
}

}  // namespace korvex::view
