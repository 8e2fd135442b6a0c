#include "shell/deferred_icon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>

namespace korvex::shell {
namespace {

QImage Painted(const QIcon& icon, QSize size, QIcon::Mode mode) {
    QImage image(size + QSize(6, 4), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(3, 2), size), Qt::AlignCenter, mode);
    return image;
}

// The deferred icon is the style's, pixel for pixel, in every size and mode the window asks
// for (the tool bar's 16x15, the menus', a large one) and painted as well as taken as a pixmap.
TEST(DeferredStandardIcon, DrawsAsTheStylesOwn) {
    const QStyle* style = QApplication::style();
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_FileIcon, QStyle::SP_DialogOpenButton, QStyle::SP_DialogSaveButton,
          QStyle::SP_MessageBoxInformation}) {
        SCOPED_TRACE(static_cast<int>(which));
        const QIcon own = style->standardIcon(which);
        const QIcon deferred = DeferredStandardIcon(style, which);
        EXPECT_FALSE(deferred.isNull());
        EXPECT_EQ(deferred.availableSizes(), own.availableSizes());
        for (const QSize size : {QSize(16, 15), QSize(16, 16), QSize(22, 22), QSize(64, 64)}) {
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
                SCOPED_TRACE(testing::Message()
                             << size.width() << "x" << size.height() << " mode " << mode);
                EXPECT_EQ(deferred.actualSize(size, mode), own.actualSize(size, mode));
                EXPECT_EQ(deferred.pixmap(size, mode).toImage(), own.pixmap(size, mode).toImage());
                EXPECT_EQ(Painted(deferred, size, mode), Painted(own, size, mode));
            }
        }
    }
}

}  // namespace
}  // namespace korvex::shell
