/*
 * Covers filling numbered places in a pattern and looking texts up through a replaceable,
 * process-wide hook.
 */
#include "view/translate.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex::view {
namespace {

// Places go by number, not by order, and may repeat. A place without an argument and a lone
// percent sign stay as written.
TEST(TranslateTest, ArgFillsNumberedPlacesOnce) {
    struct Case {
        const char* pattern;
        std::initializer_list<std::string_view> args;
        const char* expected;
    };
    const Case cases[] = {
        {"装置 %1 が応答しません", {"3"}, "装置 3 が応答しません"},
        {"%2 then %1", {"a", "b"}, "b then a"},
        // An argument's own "%1" is not filled again.
        {"file %1 in %2", {"100%2.csv", "dir"}, "file 100%2.csv in dir"},
        {"%3 missing, 50% and %", {"a"}, "%3 missing, 50% and %"},
        {"%1%1", {"x"}, "xx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Arg(c.pattern, c.args), c.expected) << c.pattern;
    }
}

TEST(TranslateTest, TheHookSpeaksAndItsAbsenceLeavesTheSource) {
    EXPECT_EQ(Tr("Ctx", "開始"), "開始");
    SetTranslateHook([](const char* context, const char* source) {
        return std::string(context) + ":" + source;
    });
    EXPECT_EQ(Tr("Ctx", "開始"), "Ctx:開始");
    // A view of a longer text is looked up as the view alone.
    const std::string_view entry = std::string_view("検出解除").substr(0, 6);
    // Six bytes are two three-byte characters; a lookup that ran on to the end of the literal
    // would also return 解除.
    EXPECT_EQ(Translated("Form", entry), "Form:検出");
    EXPECT_EQ(Translated("Form", ""), "");
    // The hook outlives the test, so it is removed here to give later tests the source texts
    // again.
    SetTranslateHook(nullptr);
    EXPECT_EQ(Translated("Form", entry), "検出");
}

}  // namespace
}  // namespace korvex::view
