// The window's language and the translations that make it speak it: Qt's own (file dialogs,
// the buttons of message boxes, the context menus of edit boxes), the program's texts (written
// in Japanese, translations/*.ts compiled into the program) and the plain code's texts through
// its hook (view/translate.h).
#pragma once

#include <QString>
#include <string>

#include "view/language.h"

class QSettings;

namespace korvex::shell {

// The profile key of the user's choice ("ja" or "en"; absent: the locale decides).
inline constexpr char kLanguageKey[] = "Settings/language";

// The locale that names the language of messages: LC_ALL, LC_MESSAGES, then LANG, as the C
// library reads them; where none is set, the system's locale as Qt knows it (Windows).
std::string MessagesLocaleName();

// The language the window starts in: the profile's choice, or the locale's.
view::Language StartLanguage(const QSettings& profile);

struct InstalledTranslations {
    bool qt = false;       // Qt's own texts follow (false: they stay Qt's English)
    bool program = false;  // the program's texts follow (always true for Japanese)
};

// Makes `language` the window's: replaces the translations an earlier call installed. Call after
// the application exists and before windows are made (their texts are taken once).
InstalledTranslations InstallTranslations(view::Language language);

// The language the last InstallTranslations made the window's (Japanese before any).
view::Language WindowLanguage();

// The folder Qt's translations are read from.
QString QtTranslationsFolder();

}  // namespace korvex::shell
