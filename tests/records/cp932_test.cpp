// Code page 932 as the files hold it: the same bytes from iconv on Linux and from the system's
// tables on Windows, for the characters where the code page's variants disagree.
#include <gtest/gtest.h>

#include <string>

#include "records/cp932.h"
#include "records/errors.h"

namespace korvex::records {
namespace {

struct Pair {
    const char* utf8;
    const char* cp932;
};

TEST(Cp932Table, BothWaysForTheCodePagesOwnCharacters) {
    for (const Pair& p : {
             Pair{"A~\\", "A~\\"},              // ASCII, backslash and tilde as they are
             Pair{"ｱｲｳ", "\xB1\xB2\xB3"},       // half-width katakana
             Pair{"波長", "\x94\x67\x92\xB7"},  // JIS X 0208 kanji
             Pair{"～", "\x81\x60"},            // U+FF5E, the wave dash's code
             Pair{"＼", "\x81\x5F"},            // U+FF3C
             Pair{"－", "\x81\x7C"},            // U+FF0D
             Pair{"―", "\x81\x5C"},             // U+2015
             Pair{"∥", "\x81\x61"},             // U+2225
             Pair{"￢", "\x81\xCA"},            // U+FFE2
             Pair{"①", "\x87\x40"},             // NEC row 13
             Pair{"≒", "\x81\xE0"},             // in JIS X 0208 and NEC row 13: the first
             Pair{"ⅰ", "\xFA\x40"},             // in NEC-selected and IBM rows: IBM's
             Pair{"纊", "\xFA\x5C"},            // IBM extension kanji
             Pair{"\xEE\x80\x80", "\xF0\x40"},  // U+E000, the first user-defined code
         }) {
        EXPECT_EQ(Utf8ToCp932(p.utf8), p.cp932) << p.utf8;
        EXPECT_EQ(Cp932ToUtf8(p.cp932), p.utf8) << p.utf8;
    }
    // NEC-selected IBM extensions read as the same characters as IBM's own codes.
    EXPECT_EQ(Cp932ToUtf8("\xEE\xEF"), "ⅰ");
    EXPECT_EQ(Cp932ToUtf8("\xED\x40"), "纊");
}

TEST(Cp932Table, RefusesUndefinedBytesAndLookAlikes) {
    for (const char* bytes : {"\x80", "\xA0", "\xFD", "\xFF", "\x85\x40", "\xFC\x4C", "\x81"}) {
        EXPECT_THROW(Cp932ToUtf8(bytes), ConversionError) << std::string(bytes);
        EXPECT_FALSE(IsCp932Text(bytes));
    }
    // Characters outside the code page.
    for (const char* text : {"é", "¦", "😀"}) {
        EXPECT_THROW(Utf8ToCp932(text), ConversionError) << text;
    }
    // For display, each undefined byte becomes U+FFFD and what follows still shows.
    EXPECT_EQ(Cp932ToDisplay("\xFF\x94\x67\x92\xB7"), "\xEF\xBF\xBD波長");
    EXPECT_EQ(Utf16LeToCp932(std::string("\xE2\x6C\x77\x95", 4)), "\x94\x67\x92\xB7");
}

}  // namespace
}  // namespace korvex::records
