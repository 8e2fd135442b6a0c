// Which language the window speaks: Japanese, its own, or English. The user's choice in the
// profile wins; without one the locale decides, and the C and POSIX locales (a bare system or
// a service account) count as Japanese, since that is what the program always spoke.
#pragma once

#include <string_view>

namespace korvex::view {

enum class Language { Japanese, English };

// A locale name as the C library reads it from LC_ALL, LC_MESSAGES or LANG ("ja_JP.UTF-8",
// "C.UTF-8", "en_GB"); an empty name is the C locale.
Language LanguageOfLocale(std::string_view localeName);

// The profile's value: "ja" or "en" choose; anything else leaves it to the locale.
Language ChosenLanguage(std::string_view profileChoice, std::string_view localeName);

// The profile's value for a choice.
std::string_view ProfileValue(Language language);

}  // namespace korvex::view
