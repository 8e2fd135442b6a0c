// The font each dialog template is laid out in, and the dialog-unit base it gives: one place for
// both, so the form, its dialogs and the graph's default size agree on every pixel. Templates
// name Windows faces; where a face is not installed, a metric-compatible one stands in, so a
// dialog unit is the size the template was drawn for.
#pragma once

#include <QFont>
#include <QString>

#include "view/form_template.h"

namespace korvex::view {

// The faces the templates name.
enum class TemplateFace {
    Gothic,       // "ＭＳ ゴシック", fixed-pitch Japanese
    ShellDialog,  // "MS Shell Dlg", the system's dialog face
};

// Every template the program lays out.
enum class Template {
    Form,          // the measurement form
    SensorEditor,  // the sensor information editor
    RecordViewer,  // the record viewer
    LedDialog,     // the LED light-source dialog
    About,         // the About box
};

struct TemplateFont {
    QFont font;
    DialogUnitBase base;
};

// The family a face is asked for by on this platform (the template's own name, which the
// substitution below maps where the face is missing).
QString FaceFamily(TemplateFace face);
// The font of `t`: its face at its point size, and the dialog units that font gives.
TemplateFont TemplateFontOf(Template t);

}  // namespace korvex::view
