// The font a dialog template is laid out in, and the dialog-unit base it gives. Templates name
// Windows faces; each gets a metric-compatible face here, so a dialog unit is the size the
// template was drawn for. One place for it, so the form, its dialogs and the graph's default size
// agree on every pixel.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include "view/form_template.h"

namespace korvex::view {

struct TemplateFont {
    QFont font;
    DialogUnitBase base;
};

inline TemplateFont TemplateFontOf(const char* family, const char* substitute, int pointSize) {
    QFont::insertSubstitution(QString::fromUtf8(family), QString::fromUtf8(substitute));
    QFont font(QString::fromUtf8(family));
    font.setPointSize(pointSize);
    const QFontMetrics metrics(font);
    return {font, DialogUnitBase{metrics.averageCharWidth(), metrics.height()}};
}

}  // namespace korvex::view
