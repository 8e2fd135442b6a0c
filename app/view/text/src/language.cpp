/*
 * Picks the window's language by comparing the profile's value first and the locale name second;
 * both come from the caller and nothing is stored.
 */
#include "view/language.h"

namespace korvex::view {
namespace {

// The language part of a locale name: up to the first '_', '.' or '@'.
std::string_view LanguagePart(std::string_view name) {
    return name.substr(0, name.find_first_of("_.@"));
}

}  // namespace

Language LanguageOfLocale(std::string_view localeName) {
    const std::string_view part = LanguagePart(localeName);
    // The match is exact and case-sensitive: "ja_JP.UTF-8" is cut to "ja" and counts as Japanese,
    // but "japanese" has no separator, stays whole and gives English.
    if (part.empty() || part == "C" || part == "POSIX" || part == "ja") {
        return Language::Japanese;
    }
    return Language::English;
}

Language ChosenLanguage(std::string_view profileChoice, std::string_view localeName) {
    if (profileChoice == ProfileValue(Language::Japanese)) {
        return Language::Japanese;
    }
    if (profileChoice == ProfileValue(Language::English)) {
        return Language::English;
    }
    return LanguageOfLocale(localeName);
}

std::string_view ProfileValue(Language language) {
    return language == Language::English ? "en" : "ja";
}

}  // namespace korvex::view
