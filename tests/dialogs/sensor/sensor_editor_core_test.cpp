// The editor's texts, its state across "更新", "List" and "登録", and the calibration line, without
// a display.
#include "sensor_editor/sensor_editor.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "model/calibration.h"
#include "model/sensor_table.h"

namespace korvex::sensor_editor {
namespace {

namespace fs = std::filesystem;

// Exercises the sensor editor's logic through plain calls: numbers to and from box texts, the
// editor's state, the outcome of a registration and the calibration line saved to disk. The state
// tests build an Opening, hand it to a SensorEditor, change it through Select() or Apply() and
// read it back through the accessors and RegisterRequest(). These coefficients are the shared
// yardstick: HeadOpening() shifts them by 0.4, so a head's own record can be told from the table
// row of the same serial. The file tests work in a folder made and removed around each of them.
const model::Coefficients kRow14J00004 = {315.0949296,      2.700213191,     -0.001053135078,
                                          -9.414243769e-06, 1.836400722e-08, -1.019880984e-11};

// The C library's %E writes at least two exponent digits, so on Linux the third digit has to come
// from the formatter itself. Six decimals are kept: 315.0949296 becomes 3.150949 times ten to the
// second. The sign is written even for zero, and negative zero keeps its minus.
TEST(SensorEditorTexts, CoefficientsAsSignedScientificWithThreeExponentDigits) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {315.0949296, "+3.150949E+002"},
        {-9.414243769e-06, "-9.414244E-006"},
        {2.700213191, "+2.700213E+000"},
        {-1.019880984e-11, "-1.019881E-011"},
        {0.0, "+0.000000E+000"},
        {-0.0, "-0.000000E+000"},
        {9.9999999, "+1.000000E+001"},  // rounding carries into the exponent
        {1e-300, "+1.000000E-300"},
        {-1.5e300, "-1.500000E+300"},
        {std::numeric_limits<double>::infinity(), "+INF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CoefficientText(c.value), c.text) << c.value;
    }
}

// The pixel number is right-aligned to three places and the wavelength to four with one decimal,
// so 5.0 gets one extra blank while 1234.56 simply runs wider as 1234.6. 886.65f is stored
// slightly above 886.65, which is why it rounds up to 886.7.
TEST(SensorEditorTexts, PixelLinesAndTableLines) {
    const struct {
        int pixel;
        float wavelength;
        const char* line;
    } pixels[] = {
        {1, 317.794f, "  1: 317.8"}, {10, 5.0f, " 10:  5.0"},      {288, 886.65f, "288: 886.7"},
        {99, -0.04f, " 99: -0.0"},   {7, 1234.56f, "  7: 1234.6"},
    };
    for (const auto& c : pixels) {
        EXPECT_EQ(PixelLine(c.pixel, c.wavelength), c.line) << c.pixel;
    }
    // Rows count from 0. Row 119 still has a line, while 120 and -1 lie just outside the table and
    // must give an empty text instead of reading past it.
    const struct {
        int row;
        const char* line;
    } rows[] = {
        {0, "C11708MA 911U0064"},
        {2, "C10988MA B12W0131"},
        {27, "C12880MA 14J00004"},
        {37, "C12666MA 14K00045"},
        {119, "C12880MA 17F00330"},
        {120, ""},
        {-1, ""},
    };
    for (const auto& c : rows) {
        EXPECT_EQ(SelectLine(c.row), c.line) << c.row;
    }
}

// A user's locale with a decimal comma must change neither what is shown nor what is read.
TEST(SensorEditorTexts, NumbersIgnoreTheUserLocale) {
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "ru_RU.UTF-8"}) {
        // A failed setlocale() returns null and leaves the locale as it was, so trying the names
        // in turn has no side effect until one succeeds.
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        // Leaving here needs no restore, because no call has changed the locale.
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    EXPECT_EQ(CoefficientText(315.0949296), "+3.150949E+002");
    EXPECT_EQ(PixelLine(1, 317.794f), "  1: 317.8");
    EXPECT_EQ(CoefficientFromText("1.5"), 1.5);
    // With a decimal comma in force, a locale-dependent parser would read this as 1.5. It must
    // stay refused, as it is in the "C" locale.
    EXPECT_EQ(CoefficientFromText("1,5"), std::nullopt);
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECTs, which carry on after a failure and still reach this line.
    std::setlocale(LC_ALL, "C");
}

// A coefficient box holds a number and nothing else, or nothing at all (0).
TEST(SensorEditorTexts, TypedCoefficientsAreWholeNumbersOrNothing) {
    // Blanks around the number are ignored, but anything left over after it refuses the whole
    // text: "1e" and "2E-x" must not pass as 1 and 2. Overflow (1e999), hexadecimal, INF and nan
    // are refused too, although CoefficientText() itself can show +INF.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"315.0949296", 315.0949296},
        {"  +3.150949E+002 ", 315.0949},
        {"-9.414244E-006", -9.414244e-06},
        {"\t7", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"", 0.0},
        {"   ", 0.0},
        {"300abc", std::nullopt},
        {"1.5abc", std::nullopt},
        {"1,5", std::nullopt},
        {"1e", std::nullopt},
        {"2E-x", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"1e999", std::nullopt},
        {"INF", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes make blank and empty texts visible in a failure message.
        EXPECT_EQ(CoefficientFromText(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(SensorEditorTexts, SerialMustFitFifteenBytesOfCodePage932) {
    // The limit counts code page 932 bytes, not characters or UTF-8 bytes. The accepted katakana
    // case is 8 + 7 = 15 bytes there but 12 + 7 = 19 in UTF-8, so measuring the UTF-8 text would
    // wrongly refuse it.
    const struct {
        const char* utf8;
        bool fits;
    } cases[] = {
        {"14J00004", true},
        {"", true},
        {"123456789012345", true},
        {"1234567890123456", false},
        {"センサー1234567", true},    // four double-byte characters and seven digits: 15 bytes
        {"センサー12345678", false},  // 16 bytes
        {"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿ", true},    // half-width kana take one byte each
        {"€", false},                 // not in code page 932
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SerialAcceptable(c.utf8), c.fits) << c.utf8;
    }
}

// Builds what the editor is opened with: device 2, a kind-4 head unless told otherwise, and a
// record that deliberately differs from the table's.
Opening HeadOpening(std::string serial, int kind = 4) {
    Opening o;
    o.device = 2;
    o.kind = kind;
    o.serial = std::move(serial);
    o.coef = kRow14J00004;
    // A0 becomes 315.4949296, so a test can see whether a value came from the head
    // (+3.154949E+002) or from the table row (+3.150949E+002).
    o.coef[0] += 0.4;
    // Has to follow the shift, or the wavelengths would not belong to the coefficients beside
    // them.
    model::ComputeWavelengths(o.coef, o.wavelength);
    return o;
}

TEST(SensorEditorState, OpensFilledOnlyForAHeadWithASerial) {
    // The opening carries valid coefficients even here; the missing serial alone keeps the boxes
    // from being filled.
    const SensorEditor empty(HeadOpening(""));
    EXPECT_FALSE(empty.FillsAtStart());

    const SensorEditor head(HeadOpening("14J00004"));
    EXPECT_TRUE(head.FillsAtStart());
    EXPECT_FALSE(head.EditMode());
    const BoxTexts t = head.Texts();
    EXPECT_EQ(t.serial, "14J00004");
    EXPECT_EQ(t.coef[0], "+3.154949E+002");
    EXPECT_EQ(t.coef[3], "-9.414244E-006");
    const auto lines = head.PixelLines();
    ASSERT_EQ(lines.size(), 288u);
    // Pixel 1 evaluates the polynomial at 1: 315.4949 + 2.7002 - 0.0011 is about 318.194, shown as
    // 318.2.
    EXPECT_EQ(lines[0], "  1: 318.2");
}

// Select() takes over the serial in every case tried here, but replaces coefficients and
// wavelengths just when the table has a row for it.
TEST(SensorEditorState, ChoosingFromTheTableTakesItsRowOrKeepsTheCoefficients) {
    SensorEditor e(HeadOpening("14J00004"));
    e.Select("14J00004");
    // Compared exactly: the row's full values arrive, not the seven digits shown in the box.
    EXPECT_EQ(e.Coef(), kRow14J00004);
    EXPECT_EQ(e.Texts().coef[0], "+3.150949E+002");
    EXPECT_EQ(e.PixelLines()[0], "  1: 317.8");
    // Index 287 is pixel 288, since pixels are numbered from 1.
    EXPECT_NEAR(e.PixelWavelength()[287], 886.650, 0.001);

    // A copy, as auto drops any reference, so the later comparisons are against the state before
    // the two unlisted serials.
    const auto before = e.Coef();
    e.Select("NOT-LISTED");  // also what an OK without a selection gives: ""
    EXPECT_EQ(e.Serial(), "NOT-LISTED");
    EXPECT_EQ(e.Coef(), before);
    e.Select("");
    EXPECT_EQ(e.Serial(), "");
    EXPECT_EQ(e.Coef(), before);
}

// Apply() compares each box with the text the editor would show. An unchanged box keeps the stored
// value, as parsing it would turn 315.4949296 into 315.4949; a changed one is read as a number.
TEST(SensorEditorState, ApplyKeepsExactValuesOfUntouchedBoxesAndReadsEditedOnes) {
    const Opening o = HeadOpening("14J00004");
    SensorEditor e(o);
    BoxTexts boxes = e.Texts();
    e.Apply(boxes);
    // The boxes show seven digits; registering untouched boxes must not round the head's record.
    EXPECT_EQ(e.Coef(), o.coef);
    EXPECT_EQ(e.Serial(), "14J00004");

    // A box that holds no number changes nothing, and says which box it is.
    boxes.coef[2] = "300abc";
    boxes.serial = "NEW0001";
    // Apply() is all or nothing. The valid new serial travels in the same call as the bad box, and
    // the next two lines show that neither was taken.
    EXPECT_EQ(e.Apply(boxes), CoefficientRefusal(2, "300abc"));
    EXPECT_EQ(e.Coef(), o.coef);
    EXPECT_EQ(e.Serial(), "14J00004");

    // Restoring the displayed text makes the box count as untouched again, so A2 keeps its exact
    // value.
    boxes.coef[2] = e.Texts().coef[2];
    boxes.coef[0] = "316.25";
    // An empty text from Apply() means that the boxes were accepted.
    EXPECT_EQ(e.Apply(boxes), "");
    EXPECT_EQ(e.Coef()[0], 316.25);
    EXPECT_EQ(e.Coef()[1], o.coef[1]);
    EXPECT_EQ(e.Serial(), "NEW0001");
    // Apply() must also recompute the wavelengths. Both sides come from the same function and the
    // same input, so they can be compared exactly.
    model::WavelengthTable expected{};
    model::ComputeWavelengths(e.Coef(), expected);
    EXPECT_EQ(e.PixelWavelength(), expected);

    // The same edited text applied again keeps what it was read as.
    e.Apply(boxes);
    EXPECT_EQ(e.Coef()[0], 316.25);
}

// The opening has nonzero coefficients that were never displayed, because the serial is empty.
// Applying empty boxes must give 0 and not bring those hidden values back.
TEST(SensorEditorState, BoxesLeftEmptyAtOpeningReadAsZero) {
    SensorEditor e(HeadOpening(""));
    BoxTexts typed;
    typed.coef[0] = "300";
    typed.coef[1] = "2";
    e.Apply(typed);
    EXPECT_EQ(e.Coef(), (model::Coefficients{300.0, 2.0, 0.0, 0.0, 0.0, 0.0}));
    // Pixel 288 is 300 + 2 * 288 = 876.0.
    EXPECT_EQ(e.PixelLines()[287], "288: 876.0");
}

TEST(SensorEditorState, AnErasedSerialStaysItsBytesUnlessRetyped) {
    // Nine 0xFF bytes are not readable text, so the shown serial cannot be converted back to them.
    const std::string erased(9, '\xFF');
    SensorEditor e(HeadOpening(erased));
    const BoxTexts shown = e.Texts();
    EXPECT_NE(shown.serial, erased);  // shown with replacement characters
    e.Apply(shown);
    // The serial box follows the same rule as the coefficients: text equal to what was shown
    // leaves the stored bytes alone.
    EXPECT_EQ(e.Serial(), erased);
    EXPECT_TRUE(e.RegisterRequest().command.has_value());

    BoxTexts typed = shown;
    typed.serial += "€";  // only reachable past the box's validator
    e.Apply(typed);
    // The unstorable character is turned down here, when the command is built, with a text that
    // names the serial number.
    const auto r = e.RegisterRequest();
    EXPECT_FALSE(r.command.has_value());
    EXPECT_NE(r.refusal.find("シリアル番号"), std::string::npos);
}

TEST(SensorEditorState, RegisterRequestCarriesWhatWasAppliedAndRefusesLongSerials) {
    SensorEditor e(HeadOpening("14J00004", 33));
    BoxTexts boxes = e.Texts();
    boxes.serial = "センサー1234567";
    e.Apply(boxes);
    const auto r = e.RegisterRequest();
    ASSERT_TRUE(r.command.has_value());
    EXPECT_EQ(r.command->device, 2);
    EXPECT_EQ(r.command->kind, 33);
    // The literal is split because a hex escape takes in all hex digits that follow it: written as
    // one piece, \x5B would swallow the 1234567 as well.
    EXPECT_EQ(r.command->serial,
              "\x83\x5A\x83\x93\x83\x54\x81\x5B"
              "1234567");
    EXPECT_EQ(r.command->coefficients, e.Coef());
    EXPECT_EQ(r.command->wavelengths, e.PixelWavelength());

    // Select() accepts 16 bytes without complaint; the length is enforced by RegisterRequest(),
    // whose refusal names the limit of 15.
    e.Select("1234567890123456");
    const auto tooLong = e.RegisterRequest();
    EXPECT_FALSE(tooLong.command.has_value());
    EXPECT_NE(tooLong.refusal.find("15"), std::string::npos);
}

// A failed wavelength write also reports how far it got: 37 pixels written must appear as "37 /
// 288".
TEST(SensorEditorOutcome, OnlyACompleteRegistrationAsksToSaveAndEveryFailureNamesItsWrite) {
    using R = session::CalibrationWrite::Result;
    const struct {
        R result;
        int pixels;
        bool asks;
        const char* names;
    } cases[] = {
        {R::Written, 288, true, ""},
        {R::NoHead, 0, false, "センサー"},
        {R::SerialTooLong, 0, false, "15 バイト"},
        {R::SerialFailed, 0, false, "シリアル番号を書込めません"},
        {R::CoefficientsFailed, 0, false, "波長補正係数を書込めません"},
        {R::WavelengthsFailed, 37, false, "37 / 288"},
    };
    for (const auto& c : cases) {
        session::CalibrationWrite w;
        w.count = 1;
        w.result = c.result;
        w.pixelsWritten = c.pixels;
        EXPECT_EQ(AsksToSave(w), c.asks) << static_cast<int>(c.result);
        const std::string text = RegisterFailureText(w);
        // Searching for an empty text succeeds in any string, so the success case needs its own
        // check that there is no message at all.
        if (c.asks) {
            EXPECT_TRUE(text.empty());
        } else {
            EXPECT_NE(text.find(c.names), std::string::npos) << text;
        }
    }
}

// Several kinds share a sensor model: 28 and 33 give the line of kind 4, and 30 that of kind 1. A
// kind without a model yields no line rather than one with a blank name.
TEST(SensorEditorCsv, EveryHeadKindWritesItsModelsLine) {
    const std::string numbers =
        ", 14J00004, +3.150949E+002, +2.700213E+000, -1.053135E-003, -9.414244E-006, "
        "+1.836401E-008, -1.019881E-011, 0,\r\n";
    const struct {
        int kind;
        const char* model;  // nullptr: no line
    } cases[] = {
        {1, "C12666MA"},  {2, "C10988MA"},  {3, "C11708MA"},  {4, "C12880MA"},
        {28, "C12880MA"}, {30, "C12666MA"}, {33, "C12880MA"}, {0, nullptr},
        {5, nullptr},     {13, nullptr},    {29, nullptr},    {34, nullptr},
    };
    for (const auto& c : cases) {
        const auto line = CalibrationLine(c.kind, "14J00004", kRow14J00004);
        if (c.model == nullptr) {
            EXPECT_FALSE(line.has_value()) << c.kind;
        } else {
            // ASSERT, because the optional is dereferenced on the next line.
            ASSERT_TRUE(line.has_value()) << c.kind;
            EXPECT_EQ(*line, c.model + numbers) << c.kind;
        }
    }
    // The serial goes out as its code page 932 bytes.
    EXPECT_EQ(CalibrationLine(4, "\x83\x5A", kRow14J00004)->substr(0, 12), "C12880MA, \x83\x5A");
}

// Gives each test an empty folder whose name holds the process id and the test's name, so tests
// running in parallel do not meet.
class SensorEditorFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("sensor_editor_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Binary mode keeps the \r\n as written; a file that cannot be opened reads as an empty text.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    fs::path dir;
};

TEST_F(SensorEditorFiles, SavesTheLineForKind28AndReplacesAnOldFile) {
    const fs::path file = dir / "cal.csv";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the save starts.
    std::ofstream(file) << "old content that is longer than the line will ever be ......";
    EXPECT_EQ(SaveCalibrationLine(file, 28, "14J00004", kRow14J00004), "");
    // Kind 28 must produce the same bytes as kind 4, with nothing of the old content left.
    EXPECT_EQ(Read(file), *CalibrationLine(4, "14J00004", kRow14J00004));
}

// A refused kind must leave no empty file behind, and a missing folder is reported rather than
// created.
TEST_F(SensorEditorFiles, SaysWhyWhenTheLineCannotBeWrittenAndWritesNothing) {
    const fs::path noModel = dir / "led.csv";
    const std::string why = SaveCalibrationLine(noModel, 13, "14J00004", kRow14J00004);
    EXPECT_NE(why.find("13"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(noModel));

    const fs::path missingFolder = dir / "no such folder" / "cal.csv";
    EXPECT_FALSE(SaveCalibrationLine(missingFolder, 4, "14J00004", kRow14J00004).empty());
    EXPECT_FALSE(fs::exists(missingFolder));
}

}  // namespace
}  // namespace korvex::sensor_editor

namespace korvex::sensor_editor {
namespace {

// Before writing, the question names the head as it is and everything it will get.
TEST(SensorEditorState, QuestionsNameTheHeadAndWhatChanges) {
    Opening o;
    o.device = 1;
    o.kind = 33;
    o.serial = "14J00004";
    o.coef = {315.0949296, 2.7, 0, 0, 0, 0};
    SensorEditor e(o);
    BoxTexts boxes = e.Texts();
    boxes.serial = "NEW0001";
    ASSERT_EQ(e.Apply(boxes), "");
    // Apply() has already replaced the editor's serial, yet the question must still name the head
    // by the serial it has now, beside the one it will get.
    const std::string q = e.RegisterQuestion();
    for (const char* part : {"装置 1 のヘッド（シリアル 14J00004）", "シリアル番号 NEW0001",
                             "A0 +3.150949E+002", "A5 +0.000000E+000", "ピクセル波長 288 点"}) {
        EXPECT_NE(q.find(part), std::string::npos) << part << " in " << q;
    }
    // A kind-33 head is also sent its 288 wavelengths and a kind-4 head is not, so the question
    // must not announce them here.
    o.kind = 4;
    EXPECT_EQ(SensorEditor(o).RegisterQuestion().find("ピクセル波長"), std::string::npos);

    // 14J00004 is a C12880MA row: a kind-4 head takes it without a word, a kind-1 head asks.
    EXPECT_EQ(SensorEditor(o).ModelQuestion("14J00004"), "");
    o.kind = 1;
    const std::string m = SensorEditor(o).ModelQuestion("14J00004");
    EXPECT_NE(m.find("C12880MA"), std::string::npos) << m;
    EXPECT_NE(m.find("C12666MA"), std::string::npos) << m;
    // Without a table row there is no model to compare with, so nothing is asked even for the
    // kind-1 head.
    EXPECT_EQ(SensorEditor(o).ModelQuestion("NOT-IN-TABLE"), "");
}

}  // namespace
}  // namespace korvex::sensor_editor
