// Dialogs 130 and 131 on the offscreen platform, over the virtual instruments, with the engine's
// timers stepped by the tests and the questions answered by scripted prompts.
#include "sensor_editor/setting_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "device/device_access.h"
#include "forwarding_devices.h"
#include "model/sensor_table.h"
#include "session/clock.h"
#include "session/engine.h"
#include "sim/virtual_backend.h"
#include "usb_trace.h"
#include "usbif/transport.h"
#include "view/engine_bridge.h"

namespace korvex::sensor_editor {
namespace {

namespace fs = std::filesystem;

// Counts what the dialog asked and answers as told.
struct Script {
    // nullopt stands for a cancelled list, while an empty string stands for OK with no row
    // selected. The dialog treats the two differently.
    std::optional<std::string> serialChoice;
    // Off by default, so a test that wants the calibration line on disk must set this and file as
    // well.
    bool saveAnswer = false;
    QString file;
    int chooseSerialCalls = 0;
    int askCalls = 0;
    int fileCalls = 0;
    // Kept in the order they were raised, so tests can check both how many messages there were and
    // what each said.
    QStringList failures;
    QStringList questions;
    // On by default, so tests that are not about the questions pass straight through them.
    bool confirmAnswer = true;

    // The callbacks hold a pointer to this Script, so it must stay in place and outlive the dialog
    // that received them.
    SettingDialog::Prompts prompts() {
        SettingDialog::Prompts p;
        p.chooseSerial = [this](QWidget*) {
            ++chooseSerialCalls;
            return serialChoice;
        };
        p.askToSave = [this](QWidget*) {
            ++askCalls;
            return saveAnswer;
        };
        p.chooseFile = [this](QWidget*) {
            ++fileCalls;
            return file;
        };
        p.showFailure = [this](QWidget*, const QString& m) { failures << m; };
        p.confirm = [this](QWidget*, const QString& q) {
            questions << q;
            return confirmAnswer;
        };
        return p;
    }
};

// A head access that refuses the calibration record, as a head that does not take it would.
class RecordRefusingDevices final : public testing::ForwardingDevices {
public:
    // Returns 0, the failure result, without touching the device. Otherwise the call goes on to
    // the wrapped library, so the other writes of a registration still happen.
    int SetDeviceComp(int i, const unsigned char* r) override {
        return refuseRecord ? 0 : lib.SetDeviceComp(i, r);
    }
    bool refuseRecord = false;
};

// Runs the real dialog, bridge and engine over virtual instruments. A test calls open() first,
// works the controls by id and then reads the editor, the script, the USB trace or the engine's
// snapshot.
class SettingDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("setting_dialog_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        tracePath = dir / "trace.txt";
    }
    // Takes things down in the reverse order of open(): the dialog was built on the bridge and the
    // bridge on the engine, so each goes before what it was built on. The transport and the folder
    // follow once nothing uses them.
    void TearDown() override {
        dialog.reset();
        bridge.reset();
        engine.reset();
        // The environment outlives the test, and the path points into a folder that is about to
        // vanish.
        unsetenv("KORVEX_USB_TRACE");
        usbif::ResetForTesting(nullptr);
        fs::remove_all(dir);
    }

    // Connects the instruments through the engine and opens the dialog on the current head.
    void open(const std::string& instruments, bool detect = true) {
        setenv("KORVEX_USB_TRACE", tracePath.c_str(), 1);
        // The text lists instruments by kind code, separated by commas, each with optional
        // settings after colons. In "29,4:serial=14J00004:cal=0" the serial belongs to the second
        // instrument.
        usbif::ResetForTesting(sim::MakeVirtualBackend(instruments));
        engine = std::make_unique<session::Engine>(dev, clock,
                                                   session::Engine::Options{.ownTimers = false});
        bridge = std::make_unique<view::EngineBridge>(*engine);
        if (detect) {
            // Waits for the detection to finish, so the heads are known before the dialog is built
            // on the current one.
            ASSERT_TRUE(engine->WaitFor(engine->Post(session::cmd::Detect{})));
        }
        // Empties the trace after detection, so that writtenFrames() sees just what the dialog
        // causes.
        std::ofstream(tracePath, std::ios::trunc);
        // The scripted prompts replace the modal questions, which would otherwise block the test
        // waiting for a user.
        dialog = std::make_unique<SettingDialog>(*bridge, nullptr, script.prompts());
        dialog->show();
    }

    // Finds a control by its id and fails the test if it is missing or of another type. In
    // ctl(ctl::kOk) the inner ctl is the namespace: a name before :: is never looked up as a
    // function.
    template <class T = QWidget>
    T* ctl(int id) const {
        auto* w = qobject_cast<T*>(dialog->control(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    QString text(int id) const { return ctl<QLineEdit>(id)->text(); }
    // item() gives null for a row that does not exist, so tests check lines() before they rely on
    // a row.
    QString line(int row) const { return ctl<QListWidget>(ctl::kList)->item(row)->text(); }
    int lines() const { return ctl<QListWidget>(ctl::kList)->count(); }
    // Like a user's click, click() does nothing on a disabled button.
    void click(int id) { ctl<QPushButton>(id)->click(); }

    // Clicks "登録" and lets the event loop run until the dialog has handled the outcome.
    bool registerAndWait() {
        // Set up before the click, so the signal cannot be missed however soon it comes.
        QSignalSpy finished(dialog.get(), &SettingDialog::registrationFinished);
        // The register button is enabled in edit mode alone; without this the click below would do
        // nothing.
        if (!ctl<QCheckBox>(ctl::kEditMode)->isChecked()) {
            ctl<QCheckBox>(ctl::kEditMode)->click();
        }
        click(ctl::kRegister);
        // The write finishes later, through the event loop. Until then the dialog must be busy and
        // must not let itself be closed with OK. This also means script.confirmAnswer has to be
        // true here.
        EXPECT_TRUE(dialog->busy());
        EXPECT_FALSE(ctl(ctl::kOk)->isEnabled());
        // Runs the event loop until the signal arrives, for at most 60 seconds.
        EXPECT_TRUE(finished.wait(60000));
        EXPECT_FALSE(dialog->busy());
        // The signal's argument tells whether the registration succeeded. The check for an empty
        // spy keeps a timeout from reading a signal that never came.
        return !finished.isEmpty() && finished.first().first().toBool();
    }

    std::vector<std::vector<int>> writtenFrames() const {
        std::vector<std::vector<int>> out;
        for (auto& t : testing::WrittenFrames(tracePath)) {
            out.push_back(std::move(t.bytes));
        }
        return out;
    }

    // Waits for a Sync command posted after whatever the dialog has posted, then returns the
    // snapshot that shows its effect.
    session::SnapshotRef settle() {
        auto done = engine->WaitFor(engine->Post(session::cmd::Sync{}));
        EXPECT_TRUE(done.has_value());
        return engine->Latest();
    }

    static std::string ReadFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    fs::path dir;
    fs::path tracePath;
    // Declared before the dialog and so destroyed after it, as the dialog's prompts point here.
    Script script;
    session::ManualClock clock;
    RecordRefusingDevices dev;
    std::unique_ptr<session::Engine> engine;
    std::unique_ptr<view::EngineBridge> bridge;
    std::unique_ptr<SettingDialog> dialog;
};

TEST_F(SettingDialogTest, OpensOnTheCurrentHeadWithItsTextsAndEditModeOff) {
    open("29,4:serial=14J00004:cal=0");
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("センサー情報編集"));
    const struct {
        int id;
        const char* caption;
    } buttons[] = {{ctl::kApply, "更新"},
                   {ctl::kRegister, "登録"},
                   {ctl::kSelectFromList, "List"},
                   {ctl::kOk, "終了"}};
    for (const auto& b : buttons) {
        EXPECT_EQ(ctl<QPushButton>(b.id)->text(), QString::fromUtf8(b.caption)) << b.id;
    }
    // The default button is the one Enter presses.
    EXPECT_TRUE(ctl<QPushButton>(ctl::kOk)->isDefault());
    EXPECT_EQ(ctl<QCheckBox>(ctl::kEditMode)->text(), QStringLiteral("登録・修正"));
    QStringList labels;
    // Labels are searched by text among all the dialog's children.
    for (auto* l : dialog->findChildren<QLabel*>()) {
        labels << l->text();
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(labels.contains(QStringLiteral("補正 A%1").arg(i))) << i;
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("シリアル番号")));
    EXPECT_TRUE(labels.contains(QStringLiteral("ピクセル波長")));

    EXPECT_EQ(text(ctl::kSerial), "14J00004");
    const char* coef[] = {"+3.150949E+002", "+2.700213E+000", "-1.053135E-003",
                          "-9.414244E-006", "+1.836401E-008", "-1.019881E-011"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(text(ctl::kCoef0 + i), coef[i]) << i;
        EXPECT_TRUE(ctl<QLineEdit>(ctl::kCoef0 + i)->isReadOnly());
    }
    EXPECT_TRUE(ctl<QLineEdit>(ctl::kSerial)->isReadOnly());
    EXPECT_FALSE(ctl<QCheckBox>(ctl::kEditMode)->isChecked());
    EXPECT_FALSE(ctl(ctl::kApply)->isEnabled());
    EXPECT_FALSE(ctl(ctl::kRegister)->isEnabled());
    // ASSERT, because the next lines read rows that must exist.
    ASSERT_EQ(lines(), 288);
    EXPECT_EQ(line(0), "  1: 317.8");
    EXPECT_EQ(line(287), "288: 886.7");

    // Ticking the box opens all the fields and both buttons at once, without changing any value.
    ctl<QCheckBox>(ctl::kEditMode)->click();
    EXPECT_FALSE(ctl<QLineEdit>(ctl::kSerial)->isReadOnly());
    EXPECT_FALSE(ctl<QLineEdit>(ctl::kCoef0 + 5)->isReadOnly());
    EXPECT_TRUE(ctl(ctl::kApply)->isEnabled());
    EXPECT_TRUE(ctl(ctl::kRegister)->isEnabled());

    // Laid out from the template through the form's conversion.
    EXPECT_EQ(dialog->size(), dialog->templateSize());
    EXPECT_GT(ctl(ctl::kSerial)->x(), ctl(ctl::kList)->x() + ctl(ctl::kList)->width());
}

TEST_F(SettingDialogTest, AHeadWithAnEmptySerialOpensEmptyAndEditable) {
    open("4:serial=:cal=0");
    // Shows that a head was found, so the empty boxes come from its empty serial and not from a
    // missing head.
    ASSERT_TRUE(engine->Latest()->specFound);
    ASSERT_EQ(engine->Latest()->serial[0], "");
    EXPECT_EQ(text(ctl::kSerial), "");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(text(ctl::kCoef0 + i), "") << i;
        EXPECT_FALSE(ctl<QLineEdit>(ctl::kCoef0 + i)->isReadOnly());
    }
    EXPECT_FALSE(ctl<QLineEdit>(ctl::kSerial)->isReadOnly());
    // No coefficients are shown, so there is nothing to compute a wavelength list from yet.
    EXPECT_EQ(lines(), 0);
    EXPECT_TRUE(ctl(ctl::kApply)->isEnabled());

    // "更新" computes the list from what was typed; boxes left empty read as 0.
    ctl<QLineEdit>(ctl::kCoef0)->setText("300");
    ctl<QLineEdit>(ctl::kCoef0 + 1)->setText("2");
    click(ctl::kApply);
    ASSERT_EQ(lines(), 288);
    // 300 + 2 * 1 = 302.0 for pixel 1, and 300 + 2 * 288 = 876.0 for pixel 288.
    EXPECT_EQ(line(0), "  1: 302.0");
    EXPECT_EQ(line(287), "288: 876.0");
}

// Escape and the close box both stand for the apply button, including its disabled state, so
// leaving the dialog takes the OK button.
TEST_F(SettingDialogTest, CancelKeyAndCloseBoxActAsApplyAndNeverClose) {
    open("4:serial=14J00004:cal=0");
    const auto before = dialog->editor().Coef();
    // Edit mode off: "更新" is disabled, so neither does anything.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->editor().Coef(), before);

    // Edit mode on: both apply the boxes and the dialog stays.
    ctl<QCheckBox>(ctl::kEditMode)->click();
    ctl<QLineEdit>(ctl::kCoef0)->setText("320");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->editor().Coef()[0], 320.0);
    // 320 + 2.7002 - 0.0011 is about 322.699. The list follows the new A0 while the other five
    // coefficients keep their exact values.
    EXPECT_EQ(line(0), "  1: 322.7");
    ctl<QLineEdit>(ctl::kCoef0)->setText("321");
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->editor().Coef()[0], 321.0);
    // 0 is QDialog::Rejected and also the value before any result is set, so the dialog has not
    // been accepted.
    EXPECT_EQ(dialog->result(), 0);
}

TEST_F(SettingDialogTest, CloseReturnsTheCoefficientsLastAppliedNotTheBoxes) {
    open("4:serial=14J00004:cal=0");
    // Copied out of the snapshot, to be compared with the one taken after the dialog closes.
    const auto before = settle()->curCoef;
    ctl<QCheckBox>(ctl::kEditMode)->click();
    // Typed but never applied, so closing must drop it.
    ctl<QLineEdit>(ctl::kCoef0)->setText("999");
    click(ctl::kOk);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(settle()->curCoef, before);  // exact: not the seven digits the box showed

    // A second dialog on the same engine, this time with an apply before the close. It is not
    // shown, which click() does not need.
    dialog = std::make_unique<SettingDialog>(*bridge, nullptr, script.prompts());
    ctl<QCheckBox>(ctl::kEditMode)->click();
    ctl<QLineEdit>(ctl::kCoef0)->setText("310.5");
    click(ctl::kApply);
    click(ctl::kOk);
    auto expected = before;
    // Just A0 differs; the other five must come back exactly, not as the rounded texts in their
    // boxes.
    expected[0] = 310.5;
    EXPECT_EQ(settle()->curCoef, expected);
}

// The list button works with edit mode off, and the boxes it fills are the ones that are read-only
// to the user.
TEST_F(SettingDialogTest, ListFillsFromTheTableOrChangesNothingWhenCancelled) {
    open("4:serial=13L00020:cal=0");
    script.serialChoice = std::nullopt;
    click(ctl::kSelectFromList);
    EXPECT_EQ(text(ctl::kSerial), "13L00020");

    script.serialChoice = "14J00004";
    click(ctl::kSelectFromList);
    // The cancelled call counts too: the dialog asked both times and acted once.
    EXPECT_EQ(script.chooseSerialCalls, 2);
    EXPECT_EQ(text(ctl::kSerial), "14J00004");
    EXPECT_EQ(text(ctl::kCoef0), "+3.150949E+002");
    EXPECT_EQ(line(0), "  1: 317.8");

    // A serial not in the table keeps the coefficients.
    script.serialChoice = "";
    click(ctl::kSelectFromList);
    EXPECT_EQ(text(ctl::kSerial), "");
    EXPECT_EQ(text(ctl::kCoef0), "+3.150949E+002");
}

TEST_F(SettingDialogTest, TheSerialBoxTakesAtMostFifteenBytes) {
    open("4:serial=14J00004:cal=0");
    // The box is read-only until edit mode is on, and key presses would have no effect.
    ctl<QCheckBox>(ctl::kEditMode)->click();
    auto* box = ctl<QLineEdit>(ctl::kSerial);
    box->clear();
    // Nineteen digits are typed; each one after the fifteenth is refused by itself and the earlier
    // ones stay.
    QTest::keyClicks(box, "1234567890123456789");
    EXPECT_EQ(box->text(), "123456789012345");

    // Typed one character at a time, as an input method hands them over.
    const auto type = [box](const QString& text) {
        for (const QChar c : text) {
            // insert() puts the box's validator to work on the resulting text, so just the
            // character that goes too far is lost.
            box->insert(QString(c));
        }
    };
    box->clear();
    type(QStringLiteral("センサー12345678"));
    EXPECT_EQ(box->text(), QStringLiteral("センサー1234567"));  // 15 bytes in code page 932

    // A paste that would not fit, or holds a character the head cannot store, is refused whole.
    box->clear();
    box->insert(QStringLiteral("ABC"));
    // 3 + 13 = 16 bytes, one too many.
    box->insert(QStringLiteral("1234567890123"));
    EXPECT_EQ(box->text(), QStringLiteral("ABC"));
    box->insert(QStringLiteral("€"));
    EXPECT_EQ(box->text(), QStringLiteral("ABC"));
}

TEST_F(SettingDialogTest, RegisterWritesInOrderThenAsksAndSavesTheLine) {
    open("29,4:serial=14J00004:cal=0");
    script.serialChoice = "16A00113";
    click(ctl::kSelectFromList);
    script.saveAnswer = true;
    const fs::path csv = dir / "cal.csv";
    script.file = QString::fromStdString(csv.string());
    ASSERT_TRUE(registerAndWait());

    const auto frames = writtenFrames();
    // A kind-4 head gets two frames and no wavelength table. ASSERT, as both are indexed below.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(std::vector<int>(frames[0].begin(), frames[0].begin() + 4),
              (std::vector<int>{'p', 9, 0, 0}));
    EXPECT_EQ(std::vector<int>(frames[1].begin(), frames[1].begin() + 4),
              (std::vector<int>{'p', 48, 16, 0}));
    EXPECT_EQ(script.askCalls, 1);
    EXPECT_EQ(script.fileCalls, 1);
    ASSERT_EQ(script.questions.size(), 1);
    // The question names the head by its present serial and also gives the new one.
    EXPECT_TRUE(script.questions[0].contains(QStringLiteral("14J00004")));
    EXPECT_TRUE(script.questions[0].contains(QStringLiteral("16A00113")));
    EXPECT_TRUE(script.failures.isEmpty()) << script.failures.join('\n').toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(ctl(ctl::kOk)->isEnabled());
    EXPECT_TRUE(ctl(ctl::kApply)->isEnabled());  // edit mode as it was

    const std::string line = ReadFile(csv);
    EXPECT_EQ(line.substr(0, 20), "C12880MA, 16A00113, ");
    // The 20-byte start and the 6-byte end are checked separately. Without this a short file would
    // make size() - 6 wrap around and substr() throw.
    ASSERT_GE(line.size(), 26u);
    EXPECT_EQ(line.substr(line.size() - 6), ", 0,\r\n");

    const auto s = settle();
    // The snapshot holds the serial twice: by device, where the kind-29 instrument is 0 and the
    // head is 1, and in the list of heads, where this one comes first. A registration must renew
    // both.
    EXPECT_EQ(s->serial[1], "16A00113");
    EXPECT_EQ(s->heads[0].serial, "16A00113");
}

// Nothing reaches the head without a yes to the question naming it, nor with a coefficient box
// that holds no number; a table row of another model is taken only after a yes.
TEST_F(SettingDialogTest, NothingIsWrittenUnlessAskedAndEveryBoxIsANumber) {
    open("1:serial=13L00020:cal=0");
    ctl<QCheckBox>(ctl::kEditMode)->click();
    script.confirmAnswer = false;
    click(ctl::kRegister);
    // The question was put once, the answer was no, and the dialog never became busy.
    EXPECT_EQ(script.questions.size(), 1);
    EXPECT_FALSE(dialog->busy());

    script.confirmAnswer = true;
    ctl<QLineEdit>(ctl::kCoef0 + 3)->setText(QStringLiteral("300abc"));
    click(ctl::kRegister);
    // Still one question: the boxes are read before the user is asked, so a bad A3 ends the
    // attempt with a message naming that box.
    EXPECT_EQ(script.questions.size(), 1);
    ASSERT_EQ(script.failures.size(), 1);
    EXPECT_TRUE(script.failures[0].contains(QStringLiteral("A3")))
        << script.failures[0].toStdString();
    EXPECT_FALSE(dialog->busy());
    EXPECT_TRUE(writtenFrames().empty());

    // 14J00004 is a C12880MA row; this head is a C12666MA.
    script.serialChoice = "14J00004";
    script.confirmAnswer = false;
    click(ctl::kSelectFromList);
    // The second question is about the differing model. After a no, the serial stays as it was.
    EXPECT_EQ(script.questions.size(), 2);
    EXPECT_EQ(text(ctl::kSerial), "13L00020");
    script.confirmAnswer = true;
    click(ctl::kSelectFromList);
    EXPECT_EQ(text(ctl::kSerial), "14J00004");
}

TEST_F(SettingDialogTest, ARefusedWriteIsReportedAndNoQuestionFollows) {
    // The serial is still accepted and just the coefficient record fails, so the message must name
    // the coefficients.
    dev.refuseRecord = true;
    open("4:serial=14J00004:cal=0");
    EXPECT_FALSE(registerAndWait());
    EXPECT_EQ(script.askCalls, 0);
    ASSERT_EQ(script.failures.size(), 1);
    EXPECT_TRUE(script.failures[0].contains(QStringLiteral("波長補正係数")));
    // The controls come back after a failure, so the user can try again.
    EXPECT_TRUE(ctl(ctl::kRegister)->isEnabled());
}

TEST_F(SettingDialogTest, AKind33HeadGetsItsTableAndItsSensorsLine) {
    open("33:serial=14J00004:cal=0");
    script.saveAnswer = true;
    const fs::path csv = dir / "k33.csv";
    script.file = QString::fromStdString(csv.string());
    ASSERT_TRUE(registerAndWait());
    const auto frames = writtenFrames();
    // The same two frames as for kind 4, then one frame for each of the 288 pixels.
    ASSERT_EQ(frames.size(), 2u + 288u);
    EXPECT_EQ(std::vector<int>(frames[2].begin(), frames[2].begin() + 4),
              (std::vector<int>{0x78, 8, 0, 0}));
    EXPECT_EQ(std::vector<int>(frames[3].begin(), frames[3].begin() + 4),
              (std::vector<int>{0x78, 8, 1, 0}));
    // Frame 289 is 2 + 287, the last pixel. Its index is sent low byte first: 0x1F + 0x01 * 256 =
    // 31 + 256 = 287.
    EXPECT_EQ(std::vector<int>(frames[289].begin(), frames[289].begin() + 4),
              (std::vector<int>{0x78, 8, 0x1F, 0x01}));
    EXPECT_EQ(ReadFile(csv).substr(0, 20), "C12880MA, 14J00004, ");
}

TEST_F(SettingDialogTest, SelectListShowsTheTableAndGivesTheSelectedSerial) {
    // Needs neither engine nor instruments, so open() is not called and TearDown() finds the
    // pointers empty.
    SelectSerialDialog select;
    EXPECT_EQ(select.windowTitle(), QStringLiteral("既存リスト"));
    auto* list = qobject_cast<QListWidget*>(select.control(ctl::kList));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), model::kSensorTableRows);
    EXPECT_EQ(list->item(0)->text(), "C11708MA 911U0064");
    EXPECT_EQ(list->item(27)->text(), "C12880MA 14J00004");
    EXPECT_EQ(list->item(119)->text(), "C12880MA 17F00330");
    EXPECT_EQ(qobject_cast<QPushButton*>(select.control(ctl::kOk))->text(), "選択");
    // No row is selected at first, and OK then hands back an empty serial.
    EXPECT_EQ(select.serial(), "");
    list->setCurrentRow(27);
    // The serial alone, without the model name that stands before it in the list line.
    EXPECT_EQ(select.serial(), "14J00004");
    list->setCurrentRow(70);
    EXPECT_EQ(select.serial(), "17F00280");
}

// Pictures of both dialogs for a look by eye: set SENSOR_EDITOR_RENDER_DIR to keep them.
TEST_F(SettingDialogTest, RendersBothDialogs) {
    open("29,4:serial=14J00004:cal=0");
    const QImage editor = dialog->grab().toImage();
    SelectSerialDialog select;
    select.show();
    const QImage list = select.grab().toImage();
    ASSERT_FALSE(editor.isNull());
    ASSERT_FALSE(list.isNull());
    // grab() returns device pixels, so the layout size is multiplied by the screen's pixel ratio.
    EXPECT_EQ(editor.size(), dialog->templateSize() * dialog->devicePixelRatio());
    // Without the variable the pictures are checked for existence and size but not kept.
    if (const char* out = std::getenv("SENSOR_EDITOR_RENDER_DIR")) {
        EXPECT_TRUE(editor.save(QDir(QString::fromLocal8Bit(out)).filePath("dialog130.png")));
        EXPECT_TRUE(list.save(QDir(QString::fromLocal8Bit(out)).filePath("dialog131.png")));
    }
}

}  // namespace
}  // namespace korvex::sensor_editor
