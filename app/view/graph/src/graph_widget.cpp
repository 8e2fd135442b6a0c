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
    plot::ReserveForRedraw(steps_);
}

void GraphWidget::setInputSource(InputSource source) {
    source_ = std::move(source);
}

void GraphWidget::render(const plot::GraphInput& input) {
    if (image_.size() != size()) {
        image_ = QImage(size(), QImage::Format_RGB32);
        image_.fill(Qt::white);
        rendered_.reset();
    }
    plot::GraphInput in = input;
    in.clientWidth = image_.width();
    in.clientHeight = image_.height();
    const plot::GraphFrame frame = plot::FrameOf(in);
    in.repaintAll = input.repaintAll || rendered_ != frame;
    plot::RedrawAll(in, steps_);
    canvas_.Execute(steps_, image_);
    rendered_ = frame;
    update();
}

bool GraphWidget::saveImage(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (!image_.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void GraphWidget::copyImage() const {
    QGuiApplication::clipboard()->setImage(image_);
}

void GraphWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    // The image is opaque: only what it does not cover (before the first render) needs white.
    const QRegion uncovered = QRegion(area).subtracted(QRegion(image_.rect()));
    for (const QRect& r : uncovered) {
        painter.fillRect(r, Qt::white);
    }
    painter.drawImage(area.topLeft(), image_, area);
}

void GraphWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (source_) {
        render(source_());
    }
}

void GraphWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* save = menu.addAction(QStringLiteral("画像を保存..."));
    QAction* copy = menu.addAction(QStringLiteral("画像をコピー"));
    const bool hasImage = !image_.isNull();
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
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("画像を保存"),
                                                QStringLiteral("graph.png"),
                                                QStringLiteral("PNG 画像 (*.png)"));
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".png");
    }
    if (!saveImage(path)) {
        QMessageBox::warning(this, QStringLiteral("画像を保存"),
                             QStringLiteral("画像を保存できませんでした。\n%1").arg(path));
    }
}

}  // namespace korvex::view
