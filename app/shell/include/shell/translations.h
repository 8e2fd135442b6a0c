// The window speaks Japanese whatever the user's locale: Qt's own texts (file dialogs, the
// buttons of message boxes, the context menus of edit boxes) come from Qt's translations.
#pragma once

#include <QString>

class QTranslator;

namespace korvex::shell {

// The language of the window's texts.
inline constexpr const char* kWindowLanguage = "ja";

// Loads Qt's translations for the window's language into the application and returns them
// (owned by the application); nullptr, and Qt's English texts stay, when they are not
// installed. Call once, after the application exists.
QTranslator* InstallQtTranslations();

// The folder Qt's translations are read from.
QString QtTranslationsFolder();

}  // namespace korvex::shell
