/*
 * Holds the form's text functions to exact strings, from captions and number boxes to error
 * messages and the recording status. Most tests walk a local table of inputs and expected texts
 * and stream a label or input into the assertion, so a mismatch points to its row. Expected texts
 * are UTF-8, while names and serials from a device go in as raw bytes, some of them code page 932.
 * The tests share no fixture, but the locale test changes process-wide state and has to put it
 * back.
 */
#include "view/form_text.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <string>
#include <vector>

namespace korvex::view::text {
namespace {

using session::Description;
using session::Temperature;

TEST(FormText, Captions) {
    EXPECT_EQ(DetectCaption(false), "検出");
    EXPECT_EQ(DetectCaption(true), "解除");
    EXPECT_EQ(StartStopCaption(false), "開始");
    EXPECT_EQ(StartStopCaption(true), "停止");
}

// An entry is the model name, a blank and the serial. The head's index is added only to serials
// that occur more than once: 14J00004 on heads 0 and 3 gets #0 and #3, while 13L00020 between them
// stays bare. A kind without a model name leaves the serial alone, with no leading blank.
TEST(FormText, HeadSelectorNamesModelAndSerialAndTheIndexWhereSerialsRepeat) {
    // Indexed by the head's own number, not by its place in the list: {"13L00020", 2} comes second
    // but reads kinds[2], which is 1, and so becomes C12666MA.
    std::array<int, 10> kinds{};
    kinds[0] = 4;
    kinds[2] = 1;
    kinds[3] = 4;
    kinds[5] = 99;  // a kind without a model name
    const struct {
        std::vector<session::HeadEntry> heads;
        std::vector<std::string> entries;
    } cases[] = {
        {{}, {}},
        {{{"14J00004", 0}}, {"C12880MA 14J00004"}},
        {{{"14J00004", 0}, {"13L00020", 2}}, {"C12880MA 14J00004", "C12666MA 13L00020"}},
        {{{"14J00004", 0}, {"13L00020", 2}, {"14J00004", 3}},
         {"C12880MA 14J00004 #0", "C12666MA 13L00020", "C12880MA 14J00004 #3"}},
        {{{"X1", 5}}, {"X1"}},
        // Not code page 932: shown, not hidden.
        {{{"\x81", 0}}, {"C12880MA " + FromDevice("\x81")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeadSelectorEntries(c.heads, kinds), c.entries);
    }
}

// The comparison goes by position, so swapping two modes fails even though both texts are still
// there.
TEST(FormText, DisplayModesInValueOrder) {
    const std::vector<std::string> expected = {"生データ",         "ホワイト",         "ダーク",
                                               "生、ホワイト",     "正規化データ",     "正規化、生",
                                               "正規化、ホワイト", "生データ 感度補正"};
    // Has to be an ASSERT: the loop runs to the expected size and would index past the end of a
    // shorter kDisplayModes.
    ASSERT_EQ(kDisplayModes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(kDisplayModes[i], expected[i]) << i;
    }
}

// One description and the line it must give; name only labels a failure.
struct DescriptionCase {
    const char* name;
    Description d;
    std::string expected;
};

// An instrument's line is its name and version, followed by the model name where the flag after
// the kind is true. An offset follows "x " in at least four columns: 87 is padded with two blanks,
// -12345 is wider and is printed whole.
TEST(FormText, DescriptionLine) {
    const std::vector<DescriptionCase> cases = {
        {"initial", Description{}, "ーーーーーーーーーー"},
        {"released", Description{Description::State::Released, {}, {}, 0, false, {}},
         " ------------ "},
        {"led source", Description{Description::State::Instrument, "LS16", "2.0", 29, false, {}},
         "LS16 2.0"},
        // Heads without on-board tables keep the blank of the empty suffix.
        {"kind-4 head", Description{Description::State::Instrument, "MS", "1.1", 4, true, {}},
         "MS 1.1 C12880MA "},
        {"kind-33 head", Description{Description::State::Instrument, "MS", "3.0", 33, true, 87},
         "MS 3.0 C12880MA x   87"},
        {"kind-33 wide offset",
         Description{Description::State::Instrument, "MS", "3.0", 33, true, -12345},
         "MS 3.0 C12880MA x -12345"},
        // A name that is not code page 932 shows its readable part.
        {"undecodable name",
         Description{Description::State::Instrument, "A\xff", "1", 13, false, {}},
         "A\xEF\xBF\xBD 1"},
        // Code page 932 from the device becomes UTF-8.
        {"cp932 name",
         Description{
             Description::State::Instrument, "\x83\x65\x83\x58\x83\x67", "1", 29, false, {}},
         "テスト 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescriptionText(c.d), c.expected) << c.name;
    }
}

// The actual text is computed while the table is built, so functions with different parameters can
// share one loop.
struct NumberCase {
    const char* name;
    std::string actual;
    std::string expected;
};

// The two exposure functions differ on fractions: at the initial update 999.6 rounds to 1000,
// after detection 999.9 is cut to 999, and 1e12 stops at the largest 32-bit int. Temperatures fill
// at least four columns and cursor entries three; longer numbers are not cut.
TEST(FormText, NumberFormats) {
    const std::vector<NumberCase> cases = {
        {"temperature initial", TemperatureText(Temperature{}), "-----"},
        {"temperature none", TemperatureText({Temperature::State::None, 0.0}), "---"},
        {"temperature 25.3", TemperatureText({Temperature::State::Celsius, 25.3}), "25.3"},
        {"temperature padded", TemperatureText({Temperature::State::Celsius, 5.0}), " 5.0"},
        {"temperature negative", TemperatureText({Temperature::State::Celsius, -0.5}), "-0.5"},
        {"exposure initial", ExposureAtInitialUpdate(100000.0), "100000"},
        {"exposure initial zero", ExposureAtInitialUpdate(0.0), "0"},
        {"exposure initial rounds", ExposureAtInitialUpdate(999.6), "1000"},
        {"exposure initial wide", ExposureAtInitialUpdate(123456789.0), "123456789"},
        {"exposure detected", ExposureAfterDetection(100000.0), "100000"},
        {"exposure detected truncates", ExposureAfterDetection(999.9), "999"},
        {"exposure detected saturates", ExposureAfterDetection(1e12), "2147483647"},
        {"average", AverageText(4), "4"},
        {"average negative", AverageText(-3), "-3"},
        {"cursor 340", CursorEntry(340), "340"},
        {"cursor short", CursorEntry(7), "  7"},
        {"cursor wide", CursorEntry(1100), "1100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}

TEST(FormText, NumbersIgnoreTheUsersDecimalComma) {
    // Qt sets the user's locale for the C library; a decimal comma must not reach the form.
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    // setlocale returns null and changes nothing where the German locale is not installed. The
    // checks then run under C.UTF-8, which already writes a decimal point.
    if (set == nullptr) {
        set = std::setlocale(LC_ALL, "C.UTF-8");
    }
    EXPECT_EQ(TemperatureText({Temperature::State::Celsius, 25.3}), "25.3");
    EXPECT_EQ(ExposureAtInitialUpdate(1500.0), "1500");
    // The locale belongs to the whole process, so later tests would inherit it. The checks above
    // are EXPECTs, so this line is reached even when one of them fails.
    std::setlocale(LC_ALL, "C");
}

// The exposure and averaging boxes take a whole number in their range and nothing else.
TEST(FormText, ParseWholeNumber) {
    struct Case {
        const char* text;
        std::optional<int> expected;  // within 0..100000000
    };
    // Blanks around the number and one leading plus are accepted, but the rest must be digits to
    // the end. 100000001 is just past the upper bound; the 23-digit number does not fit an int and
    // must be refused, not wrapped.
    const Case cases[] = {
        {"1000", 1000},
        {"   1000", 1000},  // what "%8.0f" leaves in the box reads back as the number
        {" 1000 ", 1000},
        {"+42", 42},
        {"0", 0},
        {"100000000", 100000000},
        {"100000001", std::nullopt},
        {"-1", std::nullopt},
        {"  1000x", std::nullopt},
        {"300abc", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {"12 34", std::nullopt},
        {"1e3", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseWholeNumber(c.text, 0, 100000000), c.expected) << '"' << c.text << '"';
    }
    // The bounds come from the arguments and are inclusive: 0 is accepted above but refused from 1
    // up, and 10000 is accepted as the upper limit itself.
    EXPECT_EQ(ParseWholeNumber("0", 1, 10000), std::nullopt);
    EXPECT_EQ(ParseWholeNumber("10000", 1, 10000), 10000);
}

// Each undecodable byte becomes its own U+FFFD, which is EF BF BD in UTF-8, so two bad bytes give
// two marks.
TEST(FormText, DeviceTexts) {
    EXPECT_EQ(FromDevice("SN-001"), "SN-001");
    EXPECT_EQ(FromDevice("\xff\xff"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Every error in the window's words: what happened to which file or instrument, and what
// follows; a file's or system's reason only where it adds to them.
TEST(FormText, ErrorsSayWhatHappened) {
    using session::ErrorCode;
    struct Case {
        session::Error error;
        std::string expected;
    };
    // The fields are code, device, path, detail and, for dropped rows, a count; -1 stands where no
    // device is involved. The detail of the two device errors must not show up, while a failed
    // write, recovery or load quotes it in full-width brackets.
    const Case cases[] = {
        {{ErrorCode::DeviceNotAnswering, 1, {}, "no frame could be read"},
         "装置 1 が応答しません。応答するまで、その読み取りを飛ばします"},
        {{ErrorCode::DeviceGone, 2, "/r/log00003.lvlog", "every read fails at once"},
         "装置 2 の読み取りがすぐに失敗し続けます（外れた可能性があります）。記録を終了し、それまで"
         "の記録を /r/log00003.lvlog に保存しました"},
        {{ErrorCode::RowsDropped, -1, "/r/log00003.lvlog", {}, 12},
         "記録ファイル /r/log00003.lvlog には 12 行が欠けています"},
        {{ErrorCode::RecordWriteFailed, -1, "/r/log00004.lvlog", "No space left on device"},
         "記録ファイル /r/log00004.lvlog を書き込めませんでした（No space left on device）。記録を"
         "止めました。記録済みの行は、このフォルダで次に記録を始めたときに記録ファイルになります"},
        // A failed recovery names the folder as a folder and says it failed.
        {{ErrorCode::RecordRecoveryFailed, -1, "/r", "cannot save /r/log00002.lvlog: full"},
         "フォルダ /r の書き終わらなかった記録を記録ファイルにできませんでした（cannot save "
         "/r/log00002.lvlog: full）"},
        {{ErrorCode::NotADocument, -1, "/d/x.lvtdata", "device count -1 is outside 0 to 10"},
         "/d/x.lvtdata は lvtdata ドキュメントではありません（device count -1 is outside 0 to "
         "10）"},
        {{ErrorCode::DocumentLoad, -1, "/d/x.lvtdata", "cannot open: Permission denied"},
         "ドキュメント /d/x.lvtdata を読み込めませんでした（cannot open: Permission denied）"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorMessage(c.error), c.expected) << session::Describe(c.error);
    }
}

// No code falls back to the command line's English.
TEST(FormText, EveryErrorCodeHasItsOwnWords) {
    // Walks the codes by number, so it relies on them running from 0 without gaps and on
    // OutOfMemory being the last. A code added after OutOfMemory would not be checked until this
    // bound moves.
    for (int code = 0; code <= static_cast<int>(session::ErrorCode::OutOfMemory); ++code) {
        const session::Error e{static_cast<session::ErrorCode>(code), 0, "/p", {}};
        EXPECT_NE(ErrorMessage(e), session::Describe(e)) << code;
    }
}

// The notice's last field is the number of recovered rows, shown in brackets before the file's
// path.
TEST(FormText, RecoveredRecordingIsNewsInTheWindowsWords) {
    const session::Notice n{session::NoticeCode::RecordRecovered, "/r/log00002.lvlog", 35};
    EXPECT_EQ(NoticeMessage(n),
              "前回書き終わらなかった記録（35 行）を記録ファイル /r/log00002.lvlog にしました");
}

TEST(FormText, RecordFilesAndFolder) {
    EXPECT_EQ(RecordFileWritten("log00002.lvlog", "/home/u/rec"),
              "記録ファイル log00002.lvlog を書き込みました（フォルダ /home/u/rec）");
    EXPECT_EQ(RecordFolderSet("/mnt/data"), "記録フォルダを /mnt/data にしました");
}

}  // namespace
}  // namespace korvex::view::text

namespace korvex::view::text {
namespace {

// The time left is the average time per row so far multiplied by the rows still to come: 3100 s is
// shown as 0:51:40. With no rows yet there is no average, so that part is left out. One row left
// at 100 ms is under a second and shows 0:00:00. File numbers are padded to five digits, and
// 123456 keeps all six.
TEST(RecordingStatus, FileRowsAndTimeToTheNextFile) {
    struct Case {
        int number;
        int rows;
        std::int32_t elapsedMs;
        std::string text;
    };
    const Case cases[] = {
        {-1, 10, 1000, ""},  // nothing recorded
        {12, 0, 0, "記録中 log00012.lvlog  0/32000"},
        // 100 ms a row: 31000 rows left are 3100 s.
        {12, 1000, 100000, "記録中 log00012.lvlog  1000/32000  次のファイルまで 0:51:40"},
        {123456, 31999, 3199900, "記録中 log123456.lvlog  31999/32000  次のファイルまで 0:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingStatus(c.number, c.rows, c.elapsedMs), c.text) << c.rows;
    }
}

}  // namespace
}  // namespace korvex::view::text
