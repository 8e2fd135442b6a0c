#include "shell/deferred_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <optional>

namespace korvex::shell {
namespace {

// Everything is asked of the style's own icon, made on the first question; a standard icon is
// never null, so whether it is needs no reading.
class DeferredStandardEngine final : public QIconEngine {
public:
    DeferredStandardEngine(const QStyle* style, QStyle::StandardPixmap which)
        : m_style(const_cast<QStyle*>(style)), m_which(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return icon().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    QIconEngine* clone() const override { return new DeferredStandardEngine(*this); }

private:
    const QIcon& icon() {
        if (!m_icon) {
            // A style replaced in between has taken its icons with it: the one in use draws.
            const QStyle* style = m_style ? m_style.data() : QApplication::style();
            m_icon = style != nullptr ? style->standardIcon(m_which) : QIcon();
        }
        return *m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<QIcon> m_icon;
};

}  // namespace

QIcon DeferredStandardIcon(const QStyle* style, QStyle::StandardPixmap which) {
    return QIcon(new DeferredStandardEngine(style, which));
}

}  // namespace korvex::shell
