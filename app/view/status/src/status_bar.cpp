#include "view/status_bar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace korvex::view {
namespace {

constexpr int kPadding = 4;
constexpr int kIconSize = 16;
constexpr int kMinimumPaneWidth = 60;
// The recording pane never takes more than this, whatever its text.
constexpr int kRecordingMaxWidth = 420;
// The error pane takes at most this share of what the recording pane leaves, in percent, so a
// menu's status tip still has room; its whole text is in its tooltip and its list.
constexpr int kErrorShare = 60;
constexpr int kMinimumErrorWidth = 120;

QString FirstLine(const QString& text) {
    return text.section(QLatin1Char('\n'), 0, 0);
}

QString Whole(const StatusBar::ErrorEntry& e) {
    return e.detail.isEmpty() ? e.text : e.text + QLatin1Char('\n') + e.detail;
}

}  // namespace

// ---- StatusPane --------------------------------------------------------------------------

StatusPane::StatusPane(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StatusPane::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    advance_ = -1;
    if (sizing_ == Sizing::Fit) {
        updateGeometry();
    } else if (sizing_ == Sizing::Grow && std::min(textWidth(), limit_) > grownWidth_) {
        grownWidth_ = std::min(textWidth(), limit_);
        updateGeometry();
    }
    update();
}

QString StatusPane::shownText() const {
    const int room = std::max(0, width() - textLeft() - kPadding);
    // A text whose advance fits with the slack textWidth() allows is never elided; only a
    // longer one is measured again, character by character.
    if (advance() + 2 <= room) {
        return text_;
    }
    return fontMetrics().elidedText(text_, elide_, room);
}

void StatusPane::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    update();
}

void StatusPane::setTextColour(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

void StatusPane::setIcon(const QIcon& icon) {
    icon_ = icon;
    update();
}

void StatusPane::setSizing(Sizing sizing, int limit) {
    sizing_ = sizing;
    limit_ = limit;
    updateGeometry();
}

int StatusPane::textLeft() const {
    return kPadding + (icon_.isNull() ? 0 : kIconSize + kPadding);
}

int StatusPane::advance() const {
    if (advance_ < 0) {
        advance_ = fontMetrics().horizontalAdvance(text_);
    }
    return advance_;
}

int StatusPane::textWidth() const {
    // One pixel each side beyond the advance: eliding measures with fractional widths, and a
    // text that just fits by the advance could lose its last character.
    return textLeft() + advance() + 2 + kPadding;
}

void StatusPane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        advance_ = -1;
    }
    QWidget::changeEvent(event);
}

QSize StatusPane::sizeHint() const {
    const int h = std::max(fontMetrics().height(), kIconSize) + 2;
    switch (sizing_) {
        case Sizing::Grow:
            return {std::max(grownWidth_, kMinimumPaneWidth), h};
        case Sizing::Fit:
            return {std::max(kMinimumPaneWidth, std::min(textWidth(), maximumWidth())), h};
        case Sizing::Stretch:
            break;
    }
    return {kMinimumPaneWidth * 3, h};
}

QSize StatusPane::minimumSizeHint() const {
    return {sizing_ == Sizing::Grow ? sizeHint().width() : kMinimumPaneWidth, sizeHint().height()};
}

void StatusPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = contentsRect();
    if (!icon_.isNull()) {
        icon_.paint(&p, QRect(r.left() + kPadding, r.top() + (r.height() - kIconSize) / 2,
                              kIconSize, kIconSize));
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r.adjusted(textLeft(), 0, -kPadding, 0), Qt::AlignVCenter | Qt::AlignLeft,
               shownText());
}

void StatusPane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- StatusBar ---------------------------------------------------------------------------

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent),
      notice_(new StatusPane(this)),
      error_(new StatusPane(this)),
      recording_(new StatusPane(this)),
      noticeTimer_(new QTimer(this)),
      menu_(new QMenu(this)) {
    notice_->setObjectName(QStringLiteral("noticePane"));
    error_->setObjectName(QStringLiteral("errorPane"));
    recording_->setObjectName(QStringLiteral("recordingPane"));
    menu_->setObjectName(QStringLiteral("errorMenu"));
    menu_->setToolTipsVisible(true);

    error_->setTextColour(QColor(176, 0, 0));
    error_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    error_->setCursor(Qt::PointingHandCursor);
    error_->hide();
    connect(error_, &StatusPane::clicked, this, &StatusBar::openErrorList);

    error_->setSizing(StatusPane::Sizing::Fit, 0);
    recording_->setSizing(StatusPane::Sizing::Grow, kRecordingMaxWidth);
    recording_->hide();
    notice_->hide();

    // The notice is an ordinary pane, the one a menu's status tip passes over for a while;
    // the error and the recording pane stay in sight, and leave room on their left for the
    // tip.
    addWidget(notice_, 1);
    addPermanentWidget(error_);
    addPermanentWidget(recording_);

    noticeTimer_->setSingleShot(true);
    noticeTimer_->setInterval(kNoticeMs);
    connect(noticeTimer_, &QTimer::timeout, this, [this] {
        notice_->setText(QString());
        notice_->setToolTip(QString());
        notice_->hide();
    });
}

StatusBar::~StatusBar() = default;

void StatusBar::setNoticeTimeout(int ms) {
    noticeTimer_->setInterval(ms);
}

QString StatusBar::notice() const {
    return notice_->text();
}

QString StatusBar::recordingText() const {
    return recordingText_;
}

void StatusBar::showNotice(const QString& text) {
    notice_->setText(FirstLine(text));
    notice_->setToolTip(text);
    // While a status tip is shown the pane stays hidden; the bar shows it when the tip goes.
    if (currentMessage().isEmpty()) {
        notice_->setVisible(!text.isEmpty());
    } else {
        notice_->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    }
    noticeTimer_->start();
}

void StatusBar::showError(const QString& text, const QString& detail) {
    errors_.append({text, detail, QDateTime::currentDateTime()});
    if (errors_.size() > kKeptErrors) {
        errors_.erase(errors_.begin(), errors_.end() - kKeptErrors);
    }
    updateError();
}

void StatusBar::acknowledgeErrors() {
    errors_.clear();
    menu_->hide();
    updateError();
}

void StatusBar::updateError() {
    if (errors_.isEmpty()) {
        error_->setText(QString());
        error_->setToolTip(QString());
        error_->hide();
        emit errorsChanged(0);
        return;
    }
    const ErrorEntry& last = errors_.constLast();
    // The count tells that more wait in the list; the latest is what the pane reads.
    const QString count = errors_.size() > 1 ? tr("(%1件) ").arg(errors_.size()) : QString();
    error_->setText(count + FirstLine(last.text));
    error_->setToolTip(Whole(last) + QStringLiteral("\n\n") +
                       tr("クリックするとエラーの一覧を開きます。"));
    error_->show();
    emit errorsChanged(static_cast<int>(errors_.size()));
}

void StatusBar::openErrorList() {
    menu_->clear();
    if (errors_.isEmpty()) {
        return;
    }
    const int width = std::max(300, window()->width() * 3 / 4);
    for (auto it = errors_.crbegin(); it != errors_.crend(); ++it) {
        const QString whole = Whole(*it);
        const QString line = it->when.toString(QStringLiteral("HH:mm:ss ")) +
                             QString(whole).replace(QLatin1Char('\n'), QStringLiteral(" / "));
        QAction* a = menu_->addAction(fontMetrics().elidedText(line, Qt::ElideRight, width));
        a->setToolTip(whole);
        // Choosing an entry copies it whole, so a long path or cause can be kept or sent on.
        connect(a, &QAction::triggered, this,
                [whole] { QApplication::clipboard()->setText(whole); });
    }
    menu_->addSeparator();
    QAction* clear = menu_->addAction(tr("確認済みにしてエラー表示を消す"));
    clear->setObjectName(QStringLiteral("acknowledgeErrors"));
    connect(clear, &QAction::triggered, this, &StatusBar::acknowledgeErrors);
    menu_->popup(error_->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu_->sizeHint().height()));
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    limitError();
    QStatusBar::resizeEvent(event);
}

void StatusBar::limitError() {
    const int rest = width() - (recording_->isVisible() ? recording_->sizeHint().width() : 0);
    error_->setMaximumWidth(std::max(kMinimumErrorWidth, rest * kErrorShare / 100));
}

void StatusBar::setRecording(const QString& text) {
    recordingText_ = text;
    updateRecording();
}

void StatusBar::setRecordFolder(const QString& folder) {
    folder_ = folder;
    updateRecording();
}

void StatusBar::updateRecording() {
    const QString folderTip = folder_.isEmpty() ? QString() : tr("記録フォルダ: %1").arg(folder_);
    if (!recordingText_.isEmpty()) {
        recording_->setElideMode(Qt::ElideRight);
        recording_->setText(recordingText_);
        recording_->setToolTip(
            folderTip.isEmpty() ? recordingText_ : recordingText_ + QLatin1Char('\n') + folderTip);
    } else if (!folder_.isEmpty()) {
        // A folder's end names it: keep the end.
        recording_->setElideMode(Qt::ElideMiddle);
        recording_->setText(tr("記録先 %1").arg(folder_));
        recording_->setToolTip(folderTip);
    } else {
        recording_->setText(QString());
        recording_->setToolTip(QString());
    }
    recording_->setVisible(!recording_->text().isEmpty());
    limitError();
}

}  // namespace korvex::view
