/*
 * Checks the binary encoding that record files are built from, and the CP932 conversion of their
 * text. The writer appends to a caller's byte vector and the reader walks such a vector from the
 * front, so fields must be read in the order they were written. Good strings go through two
 * helpers that turn a value into bytes and back; malformed ones go straight to a reader, to check
 * the offset and wording of the error. The last tests call the conversion functions with no
 * archive between.
 */
#include "records/archive.h"

#include <gtest/gtest.h>

#include "records/cp932.h"
#include "records/errors.h"
#include "test_util.h"

namespace korvex::records {
namespace {

using test::AsString;
using test::Builder;
using test::Bytes;

Bytes Encode(std::string_view s) {
    Bytes out;
    ArchiveWriter w(out);
    w.PutString(s);
    return out;
}

// Expecting nothing left over makes each caller also check that the reader consumed exactly the
// string, prefix included.
std::string Decode(const Bytes& b) {
    ArchiveReader r(b, "mem");
    std::string s = r.GetString("name");
    EXPECT_EQ(r.Remaining(), 0u);
    return s;
}

TEST(Archive, FixedWidthFieldsAreLittleEndian) {
    Bytes out;
    ArchiveWriter w(out);
    w.PutI32(-2);
    w.PutU16(0x1234);
    w.PutU8(0xAB);
    w.PutF64(1.0);
    w.PutI64(0x0102030405060708);
    // The parts are 4 + 2 + 1 + 8 + 8 = 23 bytes. The length is passed because the literal holds
    // zero bytes, at which a plain C string would stop. 1.0 is 0x3FF0000000000000, so its last two
    // bytes are F0 3F.
    EXPECT_EQ(AsString(out), std::string("\xFE\xFF\xFF\xFF\x34\x12\xAB"
                                         "\0\0\0\0\0\0\xF0\x3F"
                                         "\x08\x07\x06\x05\x04\x03\x02\x01",
                                         23));
    ArchiveReader r(out, "mem");
    EXPECT_EQ(r.GetI32("a"), -2);
    EXPECT_EQ(r.GetU16("b"), 0x1234);
    EXPECT_EQ(r.GetU8("c"), 0xAB);
    EXPECT_EQ(r.GetF64("d"), 1.0);
    EXPECT_EQ(r.GetI64("e"), 0x0102030405060708);
}

struct PrefixCase {
    std::size_t length;
    std::string prefix;
};

void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << c.length << " bytes";
}

class StringPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(StringPrefix, WritesTheShortestFormAndReadsItBack) {
    const auto& [length, prefix] = GetParam();
    const std::string text(length, 'x');
    const Bytes b = Encode(text);
    // An exact size rules out a longer prefix that would still decode correctly.
    ASSERT_EQ(b.size(), prefix.size() + length);
    EXPECT_EQ(AsString(b).substr(0, prefix.size()), prefix);
    EXPECT_EQ(Decode(b), text);
}

// The lengths sit where the form changes. 254 fits one byte; 255 would be the escape byte FF, so
// it becomes FF and a 16-bit length. 0xFFFE as a 16-bit value is the wide marker, so that length
// moves on to FF FF FF and 32 bits. 70000 is 0x00011170, stored as 70 11 01 00.
INSTANTIATE_TEST_SUITE_P(
    Forms, StringPrefix,
    testing::Values(PrefixCase{0, std::string("\x00", 1)}, PrefixCase{254, "\xFE"},
                    PrefixCase{255, std::string("\xFF\xFF\x00", 3)},
                    PrefixCase{0xFFFD, "\xFF\xFD\xFF"},
                    PrefixCase{0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
                    PrefixCase{70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)}));

TEST(Archive, WideFormLoadsAsCp932) {
    // "ホワイト1" as UTF-16LE after the wide marker.
    Builder b;
    // The length counts UTF-16 units, not bytes: 5 units take 10 bytes here and become 9 bytes of
    // CP932.
    b.u8(0xFF).u16(0xFFFE).u8(5);
    for (unsigned unit : {0x30DBu, 0x30EFu, 0x30A4u, 0x30C8u, 0x0031u}) {
        b.u16(unit);
    }
    EXPECT_EQ(Decode(b.b),
              "\x83\x7a\x83\x8f\x83\x43\x83\x67"
              "1");
    // The wide form with a long length prefix.
    Builder longForm;
    // After the wide marker the length starts over with the same forms, so 300 needs FF and 16
    // bits.
    longForm.u8(0xFF).u16(0xFFFE).u8(0xFF).u16(300);
    for (int i = 0; i < 300; ++i) {
        longForm.u16('a');
    }
    EXPECT_EQ(Decode(longForm.b), std::string(300, 'a'));
}

struct BadString {
    const char* name;
    Bytes bytes;
    std::int64_t offset;
    const char* message;
};

void PrintTo(const BadString& c, std::ostream* os) {
    *os << c.name;
}

class StringRejection : public testing::TestWithParam<BadString> {};

TEST_P(StringRejection, NamesTheFieldAndOffset) {
    const auto& c = GetParam();
    Bytes b = Builder().u32(7).b;  // a field before the string, so offsets are not all zero
    b.insert(b.end(), c.bytes.begin(), c.bytes.end());
    ArchiveReader r(b, "file.lvtdata");
    r.GetU32("lead");
    try {
        r.GetString("LED name");
        FAIL() << "accepted";
    } catch (const LoadError& e) {
        EXPECT_EQ(e.offset(), c.offset) << e.what();
        EXPECT_NE(std::string(e.what()).find("file.lvtdata"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// Errors in a length or in the text give the string's start, 4, even when found further in. A
// prefix that is cut gives the piece that could not be read: after FF at 4, the 16-bit length at 5
// has one byte left, so the offset is 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringRejection,
    testing::Values(
        BadString{"LengthPastEnd", Builder().u8(5).raw("abc").b, 4, "exceeds"},
        BadString{"LongLengthPastEnd", Builder().u8(0xFF).u16(300).raw("abc").b, 4, "exceeds"},
        BadString{"HugeLength", Builder().u8(0xFF).u16(0xFFFF).u32(0xFFFFFFFF).b, 4, "exceeds"},
        BadString{"WideLengthPastEnd", Builder().u8(0xFF).u16(0xFFFE).u8(3).u16('a').b, 4,
                  "exceeds"},
        BadString{"WideMarkerTwice", Builder().u8(0xFF).u16(0xFFFE).u8(0xFF).u16(0xFFFE).b, 4,
                  "repeated"},
        BadString{"UnpairedSurrogate", Builder().u8(0xFF).u16(0xFFFE).u8(1).u16(0xD800).b, 4,
                  "UTF-16"},
        BadString{"NoCp932Counterpart", Builder().u8(0xFF).u16(0xFFFE).u8(1).u16(0x00E9).b, 4,
                  "UTF-16"},
        BadString{"PrefixCutShort", Builder().u8(0xFF).u8(0x01).b, 5, "ends inside"},
        BadString{"NothingLeft", Bytes{}, 4, "ends inside"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Archive, CountsOutsideTheirRangeAreRejectedAtTheirOffset) {
    const Bytes b = Builder().i32(1).i32(11).b;
    ArchiveReader r(b, "f");
    EXPECT_EQ(r.GetCount("device count", 0, 10), 1);
    try {
        r.GetCount("device count", 0, 10);
        FAIL();
    } catch (const LoadError& e) {
        // The offset is where the refused value starts, not where the reader stands after its four
        // bytes.
        EXPECT_EQ(e.offset(), 4);
        EXPECT_NE(std::string(e.what()).find("device count 11 is outside 0 to 10"),
                  std::string::npos);
    }
}

TEST(Cp932, ConvertsBothWaysAndRefusesWhatHasNoCounterpart) {
    EXPECT_EQ(Utf8ToCp932("波長/経過時間"), "\x94\x67\x92\xb7\x2f\x8c\x6f\x89\xdf\x8e\x9e\x8a\xd4");
    EXPECT_EQ(Cp932ToUtf8("\x95\x5c"), "表");  // second byte is a backslash in ASCII
    EXPECT_EQ(Cp932ToUtf8(""), "");
    EXPECT_THROW(Utf8ToCp932("caf\xC3\xA9"), ConversionError);       // é
    EXPECT_THROW(Utf8ToCp932("\xF0\x9F\x98\x80"), ConversionError);  // emoji
    EXPECT_THROW(Utf8ToCp932("\xC3"), ConversionError);              // truncated UTF-8
    EXPECT_THROW(Cp932ToUtf8("ab\x81"), ConversionError);            // lead byte at the end
    EXPECT_THROW(Cp932ToUtf8("\xA0"), ConversionError);
    // One byte is half a UTF-16 unit, so an odd length is refused.
    EXPECT_THROW(Utf16LeToCp932(std::string("a", 1)), ConversionError);
    try {
        // The two ASCII letters take bytes 0 and 1, so the reported position counts input bytes
        // from zero.
        Utf8ToCp932("ab\xC3\xA9");
        FAIL();
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("at byte 2"), std::string::npos) << e.what();
    }
}

// Display never fails: each byte that does not start a valid character shows as U+FFFD, and
// valid text around it still shows.
TEST(Cp932, DisplayReplacesWhatIsNotText) {
    constexpr std::string_view kBad = "\xEF\xBF\xBD";
    // Each row drives both functions, so the text flag must be false just where the shown form has
    // a replacement.
    const struct {
        std::string_view bytes;
        std::string shown;
        bool text;
    } cases[] = {
        {"", "", true},
        {"14J00004", "14J00004", true},
        {"\x95\x5c", "表", true},
        {"\xFF\xFF\xFF", std::string(kBad) + std::string(kBad) + std::string(kBad), false},
        {"ab\x81", "ab" + std::string(kBad), false},  // lead byte at the end
        {"\xA0"
         "A",
         std::string(kBad) + "A", false},  // never a character
        {"\xFF\x95\x5c", std::string(kBad) + "表", false},
        {std::string_view("a\0b", 3), std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp932ToDisplay(c.bytes), c.shown) << test::AsString(
            Bytes(reinterpret_cast<const std::byte*>(c.bytes.data()),
                  reinterpret_cast<const std::byte*>(c.bytes.data()) + c.bytes.size()));
        EXPECT_EQ(IsCp932Text(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace korvex::records
