// The window in English: with the English translation in, no text a user can see in the main
// window, the form or any dialog is left in Japanese, except data (LED names, device texts).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

#include "core.h"
#include "device/device_access.h"
#include "dialogs/led_dialog.h"
#include "dialogs/led_panel.h"
#include "plot/viewer_plot.h"
#include "sensor_editor/sensor_editor.h"
#include "sensor_editor/setting_dialog.h"
#include "session/clock.h"
#include "session/engine.h"
#include "shell/about_dialog.h"
#include "shell/command_ids.h"
#include "shell/main_window.h"
#include "shell/translations.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"
#include "view/comparisons.h"
#include "view/engine_bridge.h"
#include "view/form_text.h"
#include "view/measurement_form.h"
#include "view/status_bar.h"
#include "view/trend_window.h"
#include "viewer/record_viewer_dialog.h"

namespace korvex::shell {
namespace {

namespace cmd = session::cmd;

// Kana, CJK ideographs and punctuation, full-width forms: what an English user must not meet.
bool HasJapanese(const QString& text) {
    // Compiled once and kept for later calls. The degree sign, U+00B0, lies outside these ranges,
    // so a temperature in English passes, while a full-width colon, U+FF1A, is caught.
    static const QRegularExpression japanese(QStringLiteral(
        "[\\x{3000}-\\x{30FF}\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return japanese.match(text).hasMatch();
}

QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Every text of `root` and the widgets and actions under it a user can read: captions, titles,
// list entries, tool tips and status tips. Widgets named in `data` hold data and are skipped.
QStringList Untranslated(QWidget* root, const QStringList& data = {}) {
    QStringList found;
    // Takes a QObject because both widgets and actions are checked; a finding names the object and
    // its class so that it can be located in the form.
    const auto check = [&](const QObject* o, const QString& text) {
        if (HasJapanese(text)) {
            found << QStringLiteral("%1 (%2): %3")
                         .arg(o->objectName(), QString::fromLatin1(o->metaObject()->className()),
                              text);
        }
    };
    // findChildren searches the whole tree but leaves out the root itself, whose title counts too.
    // Hidden widgets are included, since they may be shown later.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // Skips this widget's texts and its actions, but not its children, which have entries of
        // their own in the flat list.
        if (data.contains(w->objectName())) {
            continue;
        }
        check(w, w->windowTitle());
        check(w, w->toolTip());
        check(w, w->statusTip());
        // The first matching class decides. QAbstractButton also covers check boxes and tool
        // buttons, so they need no branch of their own.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            check(w, b->text());
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            check(w, l->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            check(w, g->title());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Every entry is read, not just the current one, because the user sees the others on
            // opening the list.
            for (int i = 0; i < c->count(); ++i) {
                check(w, c->itemText(i));
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            check(w, e->text());
            check(w, e->placeholderText());
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i) {
                check(w, list->item(i)->text());
            }
        } else if (auto* m = qobject_cast<QMenu*>(w)) {
            check(w, m->title());
        }
        // Menu entries are actions of their menu, so they are reached here. An action that sits in
        // several widgets is reported once for each of them.
        for (const QAction* a : w->actions()) {
            if (data.contains(a->objectName())) {
                continue;
            }
            check(a, a->text());
            check(a, a->toolTip());
            check(a, a->statusTip());
        }
    }
    return found;
}

// The captions of `root`'s buttons, check boxes and labels that need more room than their
// control has.
QStringList Cut(QWidget* root) {
    QStringList found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Asks whether the widget would show if root did, so a dialog that was never shown can be
        // measured too.
        if (!w->isVisibleTo(root)) {
            continue;
        }
        QString text;
        int needed = 0;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            // The ampersand marks the shortcut letter and takes no room, so it is removed before
            // measuring. A caption 50 px wide then needs 56.
            text = b->text().remove(QLatin1Char('&'));
            // The frame and a little air on each side.
            needed = b->fontMetrics().horizontalAdvance(text) + 6;
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            text = c->text();
            QStyle* st = c->style();
            // The box and the gap beside it come from the control's own style, as their sizes
            // differ from style to style.
            needed = st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                     st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c) +
                     c->fontMetrics().horizontalAdvance(text);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
            // A label that wraps can use more lines, so it needs 0 here and is never reported.
            needed = l->wordWrap() ? 0 : l->fontMetrics().horizontalAdvance(text);
        }
        // A caption that fills its control exactly still counts as fitting.
        if (!text.isEmpty() && needed > w->width()) {
            found << QStringLiteral("%1 \"%2\": %3 px for %4")
                         .arg(w->objectName(), text)
                         .arg(w->width())
                         .arg(needed);
        }
    }
    return found;
}

// One finding a line, for a readable failure.
std::string Lines(const QStringList& found) {
    // An empty list gives an empty string, so the tests compare with "" and a failure prints the
    // findings themselves.
    return found.join(QLatin1Char('\n')).toStdString();
}

// The whole program over virtual instruments (an LED source and a head), in English.
class EnglishTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Done before a test makes its first widget, so that captions set during construction are
        // already in English.
        const InstalledTranslations installed = InstallTranslations(view::Language::English);
        ASSERT_TRUE(installed.program);
        // The virtual instruments are in place before the engine that works over them is made.
        usbif::ResetForTesting(sim::MakeVirtualBackend("29,4"));
        // With its own timers off, the engine acquires only when a test posts FireTimer, so no
        // tick arrives between two checks.
        m_engine = std::make_unique<session::Engine>(m_dev, m_clock,
                                                     session::Engine::Options{.ownTimers = false});
        m_bridge = std::make_unique<view::EngineBridge>(*m_engine);
    }

    void TearDown() override {
        // Taken down in the reverse of the order in SetUp: the bridge refers to the engine, and
        // the engine works over the instruments that are reset next.
        m_bridge.reset();
        m_engine.reset();
        usbif::ResetForTesting(nullptr);
        // The translation holds for the whole process, so later tests in it would otherwise run in
        // English.
        InstallTranslations(view::Language::Japanese);
    }

    void settle(view::MeasurementForm& form) {
        // Sync is posted behind the commands already sent, so its completion means they have been
        // handled. Only then are the pending Qt events delivered and the form redrawn from the
        // result. A timeout ends this helper, not the test that called it.
        ASSERT_TRUE(m_engine->WaitFor(m_engine->Post(cmd::Sync{}), std::chrono::minutes(2)));
        QCoreApplication::processEvents();
        form.refresh();
    }

    // The engine is built over the device access and the clock, so both are declared before it and
    // outlive it.
    device::LibraryDeviceAccess m_dev;
    session::ManualClock m_clock;
    std::unique_ptr<session::Engine> m_engine;
    std::unique_ptr<view::EngineBridge> m_bridge;
};

// The save question, asked as the window asks it.
class QuestionWindow : public MainWindow {
public:
    using MainWindow::askSaveChanges;
    using MainWindow::MainWindow;
};

TEST_F(EnglishTest, MainWindowFormAndStatusBarSpeakEnglish) {
    QuestionWindow window(*m_bridge);
    auto* form = new view::MeasurementForm(*m_bridge);
    window.setView(form, form->templateSize());
    window.show();
    form->initialUpdate();
    settle(*form);
    // The language's own name stays as it is in every language.
    const QStringList languageName{QStringLiteral("command%1").arg(ids::kViewLanguageJapanese)};
    // The scan covers the window with the form in it, while the width check is for the form alone.
    EXPECT_EQ(Lines(Untranslated(&window, languageName)), "");
    EXPECT_EQ(Lines(Cut(form)), "");

    // Detected and acquiring: the captions that change with the state, and the recording pane.
    form->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(view::ctl::kDetect))->click();
    // A click only starts the work, so each one is settled before the next; the start button is
    // pressed once detection is through.
    settle(*form);
    form->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(view::ctl::kStartStop))->click();
    settle(*form);
    // Stands in for the timer the engine does not run here, so that one acquisition tick happens.
    m_engine->Post(cmd::FireTimer{session::kAcquisitionTimer});
    settle(*form);
    EXPECT_EQ(
        form->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(view::ctl::kDetect))->text(),
        QStringLiteral("Release"));
    // The error and the notice are put up before the second scan, so their sentences are among the
    // texts it reads.
    window.news()->showError(
        Q(view::text::ErrorMessage({session::ErrorCode::DeviceNotAnswering, 1, "", "", 0})));
    window.news()->showNotice(Q(view::text::RecordFolderSet("/tmp/records")));
    EXPECT_EQ(Lines(Untranslated(&window, languageName)), "");

    // The question before unsaved changes are dropped.
    QStringList question;
    // Queued before the question is asked: askSaveChanges blocks in the box's own event loop, and
    // that loop runs this function while the box is open.
    QTimer::singleShot(0, &window, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        question = Untranslated(box);
        // A box without buttons adds an entry that fails the comparison below. Otherwise an empty
        // string is added, and the next line removes it.
        question << (box->findChildren<QAbstractButton*>().isEmpty() ? QStringLiteral("no buttons")
                                                                     : QString());
        question.removeAll(QString());
        // Closes the box so that askSaveChanges can return; the rejection is what it reports as
        // Cancel.
        qobject_cast<QDialog*>(box)->reject();
    });
    EXPECT_EQ(window.askSaveChanges(), MainWindow::SaveAnswer::Cancel);
    EXPECT_EQ(Lines(question), "");
    window.closeDiscarding();
}

TEST_F(EnglishTest, EveryDialogSpeaksEnglish) {
    view::MeasurementForm form(*m_bridge);
    form.initialUpdate();
    settle(form);
    // The instruments are detected first, so the dialogs open with a source and a head present.
    form.findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(view::ctl::kDetect))->click();
    settle(form);

    dialogs::led::LedDialog led(*m_bridge);
    led.show();
    QStringList names;  // the LED names are the source's data
    // These controls are skipped by object name, so a Japanese LED name does not count as a
    // missing translation.
    for (const int id : dialogs::led::ctl::kName) {
        names << QStringLiteral("ctl%1").arg(id);
    }
    EXPECT_EQ(Lines(Untranslated(&led, names)), "");
    EXPECT_EQ(Lines(Cut(&led)), "");

    sensor_editor::SettingDialog setting(*m_bridge);
    setting.show();
    EXPECT_EQ(Lines(Untranslated(&setting)), "");
    EXPECT_EQ(Lines(Cut(&setting)), "");
    sensor_editor::SelectSerialDialog select;
    EXPECT_EQ(Lines(Untranslated(&select)), "");
    EXPECT_EQ(Lines(Cut(&select)), "");

    // The folder is empty, so the viewer shows only its own texts and none from a record.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    dialogs::viewer::RecordViewerDialog viewer(folder.path());
    viewer.show();
    EXPECT_EQ(Lines(Untranslated(&viewer)), "");
    EXPECT_EQ(Lines(Cut(&viewer)), "");

    view::TrendWindow trend([] { return view::TrendWindow::Cursors{}; });
    trend.show();
    EXPECT_EQ(Lines(Untranslated(&trend)), "");
    EXPECT_EQ(Lines(Cut(&trend)), "");

    AboutDialog about;
    EXPECT_EQ(Lines(Untranslated(&about)), "");
    EXPECT_EQ(Lines(Cut(&about)), "");
}

// The plain code's sentences for the status bar, the dialogs and the plots, each in every form
// it takes.
TEST_F(EnglishTest, ThePlainCodesSentencesSpeakEnglish) {
    using session::ErrorCode;
    std::vector<std::string> texts;
    // Counts through the codes by number, so OutOfMemory has to stay the last of them; a code
    // added after it would not be reached.
    for (int code = 0; code <= static_cast<int>(ErrorCode::OutOfMemory); ++code) {
        // Each code is tried with and without a device, a path and a reason, because the sentence
        // may take another form when they are absent.
        for (const bool particulars : {false, true}) {
            session::Error e;
            e.code = static_cast<ErrorCode>(code);
            e.device = particulars ? 2 : -1;
            e.path = particulars ? "/tmp/log00001.lvlog" : "";
            e.reason = particulars ? "No space left on device" : "";
            e.count = 12;
            texts.push_back(view::text::ErrorMessage(e));
        }
    }
    texts.push_back(view::text::NoticeMessage({session::NoticeCode::RecordRecovered, "f", 3}));
    texts.push_back(view::text::RecordFileWritten("log00001.lvlog", "/tmp"));
    texts.push_back(view::text::RecordingStatus(12, 1234, 60000));
    // An empty description has to give a sentence too, since the loop below refuses empty texts.
    texts.push_back(view::text::DescriptionText({}));
    for (const auto& mode : view::text::DisplayModeEntries()) {
        texts.push_back(mode);
    }
    using view::compare::AddResult;
    for (const auto r : {AddResult::Full, AddResult::TooManyRecords, AddResult::TooManyPoints,
                         AddResult::Unreadable, AddResult::NotADocument}) {
        texts.push_back(view::compare::RefusalText(r, "a.lvtdata"));
    }
    using W = session::CalibrationWrite::Result;
    // Only the failures are listed, as the text made from them is the one shown when registering
    // fails.
    for (const auto r : {W::NoHead, W::SerialTooLong, W::SerialFailed, W::CoefficientsFailed,
                         W::WavelengthsFailed}) {
        session::CalibrationWrite w;
        w.result = r;
        texts.push_back(sensor_editor::RegisterFailureText(w));
    }
    texts.push_back(sensor_editor::CoefficientRefusal(3, "x"));
    texts.push_back(sensor_editor::SaveCalibrationLine("/nonexistent/dir/x.csv", 29, "S", {}));
    texts.push_back(dialogs::led::text::BoardTemperature(31.5));
    texts.push_back(plot::ViewerCaption(std::tm{}, 0, 10, 100));
    for (const auto& t : texts) {
        // An empty string contains no Japanese either, so without this check a sentence that is
        // missing altogether would pass.
        EXPECT_FALSE(t.empty());
        EXPECT_FALSE(HasJapanese(Q(t))) << t;
    }
    // Compares the exact wording once, which shows that the English sentence itself comes out and
    // not just something free of Japanese.
    EXPECT_EQ(dialogs::led::text::BoardTemperature(31.5), "Board temperature 31.5 °C");
}

}  // namespace
}  // namespace korvex::shell
