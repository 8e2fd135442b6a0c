#include "view/graph_widget.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QSaveFile>
#include <utility>

namespace korvex::view {

GraphWidget::GraphWidget(QWidget* parent) : QWidget(parent) {
    // Every pixel comes from the kept image; nothing needs the background painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    plot::ReserveForRedraw(m_steps);
    plot::ReserveForRedraw(m_overlaySteps);
}

void GraphWidget::setInputSource(InputSource source) {
    m_source = std::move(source);
}

void GraphWidget::render(const plot::GraphInput& input) {
    if (m_image.size() != size()) {
        m_image = QImage(size(), QImage::Format_RGB32);
        m_image.fill(Qt::white);
        m_rendered.reset();
    }
    plot::GraphInput in = input;
    in.clientWidth = m_image.width();
    in.clientHeight = m_image.height();
    const plot::GraphFrame frame = plot::FrameOf(in);
    in.repaintAll = input.repaintAll || m_rendered != frame;
    const auto key = plot::OverlayKeyOf(in);
    if (!key) {
        m_overlayKey.reset();
        m_overlays.Forget();
        plot::RedrawAll(in, m_steps);
        m_canvas.Execute(m_steps, m_image);
    } else {
        plot::DrawUnderOverlays(in, m_steps);
        m_canvas.Execute(m_steps, m_image);
        if (m_overlayKey != key || m_overlays.size() != m_image.size()) {
            plot::DrawOverlays(in, m_overlaySteps);
            m_overlays.Build(m_overlaySteps, m_image.size(), m_canvas);
            m_overlayKey = key;
        }
        m_overlays.LayOver(m_image);
        plot::DrawOverOverlays(in, m_steps);
        m_canvas.Execute(m_steps, m_image);
    }
    m_rendered = frame;
    update();
}

bool GraphWidget::saveImage(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (!m_image.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void GraphWidget::copyImage() const {
    QGuiApplication::clipboard()->setImage(m_image);
}

void GraphWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    // The image is opaque: only what it does not cover (before the first render) needs white.
    const QRegion uncovered = QRegion(area).subtracted(QRegion(m_image.rect()));
    for (const QRect& r : uncovered) {
        painter.fillRect(r, Qt::white);
    }
    painter.drawImage(area.topLeft(), m_image, area);
}

void GraphWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_source) {
        render(m_source());
    }
}

void GraphWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* save = menu.addAction(tr("画像を保存..."));
    QAction* copy = menu.addAction(tr("画像をコピー"));
    const bool hasImage = !m_image.isNull();
    save->setEnabled(hasImage);
    copy->setEnabled(hasImage);
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == save) {
        saveImageAs();
    } else if (chosen == copy) {
        copyImage();
    }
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
