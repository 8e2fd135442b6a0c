#include "view/template_font.h"

#include <QFontMetrics>
#include <QStringList>

namespace korvex::view {
namespace {

struct FaceChoice {
    const char* family;      // as the template names it
    const char* substitute;  // what stands in where it is not installed
    const char* windows;     // on Windows first: its English name, or what Windows maps it to
};

// The one place that picks a face per platform: the templates' faces are Windows faces, so
// elsewhere a face with the Japanese glyphs and the same metrics takes their place.
FaceChoice ChoiceOf(TemplateFace face) {
    switch (face) {
        case TemplateFace::ShellDialog:
            return {"MS Shell Dlg", "IPAPGothic", "MS UI Gothic"};
        case TemplateFace::Gothic:
            break;
    }
    return {"ＭＳ ゴシック", "IPAGothic", "MS Gothic"};
}

struct FaceAndSize {
    TemplateFace face;
    int pointSize;
};

// Each template's FONT line.
FaceAndSize FaceAndSizeOf(Template t) {
    switch (t) {
        case Template::Form:
        case Template::About:
            return {TemplateFace::Gothic, 9};
        case Template::SensorEditor:
        case Template::RecordViewer:
            return {TemplateFace::Gothic, 10};
        case Template::LedDialog:
            return {TemplateFace::ShellDialog, 8};
    }
    return {TemplateFace::Gothic, 9};
}

}  // namespace

QString FaceFamily(TemplateFace face) {
    const FaceChoice choice = ChoiceOf(face);
    const QString family = QString::fromUtf8(choice.family);
#ifdef _WIN32
    // Windows has the face itself, under its Japanese name or its English one, or stands in for
    // the logical "MS Shell Dlg" with a face of its own; a system without the Japanese fonts
    // (Wine) takes the substitute as elsewhere.
    QFont::insertSubstitutions(family, QStringList{QString::fromUtf8(choice.windows),
                                                   QString::fromUtf8(choice.substitute)});
#else
    QFont::insertSubstitution(family, QString::fromUtf8(choice.substitute));
#endif
    return family;
}

TemplateFont TemplateFontOf(Template t) {
    const FaceAndSize chosen = FaceAndSizeOf(t);
    QFont font(FaceFamily(chosen.face));
    font.setPointSize(chosen.pointSize);
    const QFontMetrics metrics(font);
    return {font, DialogUnitBase{metrics.averageCharWidth(), metrics.height()}};
}

}  // namespace korvex::view
