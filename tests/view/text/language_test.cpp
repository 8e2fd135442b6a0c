/*
 * Checks how the language is picked: a profile value of "ja" or "en" decides, and otherwise the
 * locale's name does.
 */
#include "view/language.h"

#include <gtest/gtest.h>

namespace korvex::view {
namespace {

// The language part must match as a whole, so "jam" and "Cy" are English although they begin like
// "ja" and "C". An empty or unknown profile value ("fr") must give the locale's answer.
TEST(LanguageTest, LocaleDecidesWithoutAChoice) {
    struct Case {
        const char* locale;
        Language expected;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", Language::Japanese},
        {"ja", Language::Japanese},
        {"ja_JP.eucJP@x", Language::Japanese},
        {"C", Language::Japanese},
        {"C.UTF-8", Language::Japanese},
        {"C.utf8", Language::Japanese},
        {"POSIX", Language::Japanese},
        {"", Language::Japanese},
        {"en_US.UTF-8", Language::English},
        {"de_DE", Language::English},
        {"jam", Language::English},
        {"Cy", Language::English},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageOfLocale(c.locale), c.expected) << c.locale;
        EXPECT_EQ(ChosenLanguage("", c.locale), c.expected) << c.locale;
        EXPECT_EQ(ChosenLanguage("fr", c.locale), c.expected) << c.locale;
    }
}

TEST(LanguageTest, TheProfilesChoiceWins) {
    EXPECT_EQ(ChosenLanguage("en", "ja_JP.UTF-8"), Language::English);
    EXPECT_EQ(ChosenLanguage("ja", "en_US.UTF-8"), Language::Japanese);
    // Round trip: what ProfileValue writes must be read back as the same language, even against a
    // German locale.
    for (const auto l : {Language::Japanese, Language::English}) {
        EXPECT_EQ(ChosenLanguage(ProfileValue(l), "de_DE"), l);
    }
}

}  // namespace
}  // namespace korvex::view
