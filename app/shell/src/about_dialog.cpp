/*
 * Lays out the about box in its constructor. Positions are given in dialog units and turned into
 * pixels with the base of the template's font, so the layout follows the font the box uses. The
 * labels and the button are children of the dialog, which deletes them with itself; OK closes it
 * through accept.
 */
#include "shell/about_dialog.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRect>

#include "view/form_template.h"
#include "view/template_font.h"

namespace korvex::shell {
namespace {

QRect Map(view::DialogUnitBase base, int x, int y, int cx, int cy) {
    const auto r = view::DuToPixels(
        view::TemplateControl{view::kNoId, view::ControlKind::Label, {}, x, y, cx, cy}, base);
    return {r.x, r.y, r.width, r.height};
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("バージョン情報 lumivane_tool"));
    const auto templateFont = view::TemplateFontOf(view::Template::About);
    setFont(templateFont.font);
    const view::DialogUnitBase u = templateFont.base;

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    const QRect iconRect = Map(u, 14, 14, 21, 20);
    icon->setPixmap(QIcon(QStringLiteral(":/lumivane/lumivane_tool.png")).pixmap(32, 32));
    // Only the corner comes from the mapped rectangle: the size stays 32 by 32 to match the pixmap
    // requested above, whatever the font.
    icon->setGeometry(iconRect.x(), iconRect.y(), 32, 32);

    auto* version = new QLabel(QStringLiteral("lumivane_tool, Version 1.0"), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setGeometry(Map(u, 42, 14, 114, 8));

    auto* second = new QLabel(QStringLiteral("Copyright (C) Korvex"), this);
    second->setObjectName(QStringLiteral("aboutCopyright"));
    second->setGeometry(Map(u, 42, 26, 114, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("aboutOk"));
    ok->setDefault(true);
    ok->setGeometry(Map(u, 113, 41, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Only the size of the mapped rectangle counts here; fixing it keeps the user from resizing
    // the box.
    setFixedSize(Map(u, 0, 0, 170, 62).size());
}

}  // namespace korvex::shell
