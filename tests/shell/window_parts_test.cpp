// The window put together as the program does it (frame, form and status bar over virtual
// instruments, the engine's timers stepped by the test): the dialogs the form asks for open
// from the shell, the trend window follows the ticks, and the status bar tells of saturation
// and of references taken at another exposure.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "core.h"
#include "device/device_access.h"
#include "dialogs/led_dialog.h"
#include "helpers.h"
#include "session/clock.h"
#include "session/engine.h"
#include "shell/command_ids.h"
#include "shell/main_window.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"
#include "view/engine_bridge.h"
#include "view/form_template.h"
#include "view/measurement_form.h"
#include "view/status_bar.h"
#include "view/trend_window.h"
#include "viewer/record_viewer_dialog.h"

namespace korvex::shell {
namespace {

using test::SpinUntil;
namespace cmd = session::cmd;

// QSettings cannot be copied, so the object is built directly in the caller. Each call gives a new
// handle on the same organisation and application store, which lets one call write a value and
// another clear it.
QSettings Settings() {
    return QSettings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
}

class WindowPartsTest : public ::testing::Test {
protected:
    // Cleared before the test as well as after it, because a run that died midway would have left
    // its values in the store.
    void SetUp() override { Settings().clear(); }

    void TearDown() override {
        // The window was built on the bridge and the bridge on the engine, so they go in the
        // reverse order of make(). The virtual transport is dropped after the engine, which
        // therefore never outlives the instruments it works with.
        window.reset();
        bridge.reset();
        engine.reset();
        usbif::ResetForTesting(nullptr);
        Settings().clear();
    }

    // Call once per test, after any setting the window should start with has been stored. The
    // transport is replaced before the engine exists. With ownTimers off no acquisition happens by
    // itself, so a test decides through tick() how many there are.
    void make(const std::string& instruments) {
        usbif::ResetForTesting(sim::MakeVirtualBackend(instruments));
        engine = std::make_unique<session::Engine>(dev, clock,
                                                   session::Engine::Options{.ownTimers = false});
        bridge = std::make_unique<view::EngineBridge>(*engine);
        window = std::make_unique<MainWindow>(*bridge);
        form = new view::MeasurementForm(*bridge);
        window->setForm(form);
        window->show();
        form->initialUpdate();
        settle();
    }

    // Every command posted so far has run, and the window has taken the newest snapshot.
    session::SnapshotRef settle() {
        // Sync is queued behind the earlier commands, so its completion means that they have run.
        // The two minutes are a ceiling for slow machines and not a delay.
        const auto done = engine->WaitFor(engine->Post(cmd::Sync{}), std::chrono::minutes(2));
        // ASSERT_ macros need a function returning void, so a timeout is recorded here and the
        // test continues with whatever snapshot is newest.
        EXPECT_TRUE(done.has_value());
        // The snapshot and outcomes queued to the window's thread.
        for (int i = 0; i < 3; ++i) {
            // Handling one queued event can queue another, hence several rounds instead of one.
            QCoreApplication::processEvents();
        }
        return engine->Latest();
    }

    // Controls are found by object name, "ctl" followed by the id. A wrong T gives null just as an
    // unknown id does. The failure is recorded without stopping the test, so callers that
    // dereference the result need an id and type that match.
    template <class T = QWidget>
    T* ctl(int id) const {
        auto* w = form->findChild<T*>(QStringLiteral("ctl%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // Settles after the click, so the next check sees the outcome of the commands the click
    // posted.
    void click(int id) {
        ctl<QAbstractButton>(id)->click();
        settle();
    }
    void setExposure(int us) {
        auto* box = ctl<QLineEdit>(view::ctl::kExposure);
        box->setText(QString::number(us));
        // setText() does not emit editingFinished, which Qt sends on Enter or loss of focus, so
        // the signal is raised by hand. Nothing is settled here; in startAt() the click that
        // follows does that.
        emit box->editingFinished();
    }
    // One call fires the acquisition timer once and waits for the result, so five calls add five
    // points to the trend.
    void tick() {
        engine->Post(cmd::FireTimer{session::kAcquisitionTimer});
        settle();
    }
    // Start and stop share one button that toggles. This needs a stopped engine and stop() a
    // running one, and the assertion on the running flag catches a click that went the wrong way.
    // A failed ASSERT leaves this helper but not the test that called it.
    void startAt(int us) {
        setExposure(us);
        click(view::ctl::kStartStop);
        ASSERT_TRUE(engine->Latest()->running);
    }
    void stop() {
        click(view::ctl::kStartStop);
        ASSERT_FALSE(engine->Latest()->running);
    }

    // Declared ahead of the engine that is built on them, so they are destroyed after it.
    device::LibraryDeviceAccess dev;
    session::ManualClock clock;
    std::unique_ptr<session::Engine> engine;
    std::unique_ptr<view::EngineBridge> bridge;
    std::unique_ptr<MainWindow> window;
    view::MeasurementForm* form = nullptr;
};

TEST_F(WindowPartsTest, TheFormsDialogsOpenFromTheShellModalOverTheWindow) {
    QTemporaryDir records;
    ASSERT_TRUE(records.isValid());
    // Stored before make() builds the window, because the last check expects this folder in the
    // form's notice.
    Settings().setValue(QStringLiteral("log/path"), records.path());
    make("29,4");
    click(view::ctl::kDetect);
    ASSERT_TRUE(ctl(view::ctl::kLedSettings)->isEnabled());

    // The click returns while the dialog is still up, so the dialog does not block in a loop of
    // its own and the test can inspect it as the active modal widget.
    click(view::ctl::kLedSettings);
    auto* led = window->findChild<dialogs::led::LedDialog*>();
    ASSERT_NE(led, nullptr);
    EXPECT_TRUE(led->isVisible());
    EXPECT_EQ(led->parentWidget(), window.get());
    EXPECT_EQ(QApplication::activeModalWidget(), led);
    led->close();
    // The dialog does not have to be gone the moment close() returns, so its removal from the
    // window's children is polled. The led pointer must not be used after this.
    ASSERT_TRUE(
        SpinUntil([&] { return window->findChild<dialogs::led::LedDialog*>() == nullptr; }));

    // The record viewer lists the form's folder and hands it back on OK.
    QSignalSpy notices(form, &view::MeasurementForm::noticeReported);
    click(view::ctl::kRecordViewer);
    auto* viewer = window->findChild<dialogs::viewer::RecordViewerDialog*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), viewer);
    EXPECT_EQ(viewer->folder(), form->recordFolder());
    viewer->accept();
    // The spy was connected before the viewer opened, so a count of one means that opening it
    // reported nothing and accepting it reported once.
    EXPECT_EQ(notices.count(), 1);
    EXPECT_TRUE(notices.at(0).at(0).toString().contains(records.path()));
}

TEST_F(WindowPartsTest, TrendFollowsTheTicksAtTheCursorOfTheCurrentHead) {
    make("29,4:noise=0");
    QAction* trendCommand = window->action(ids::kViewTrend);
    ASSERT_NE(trendCommand, nullptr);
    ASSERT_TRUE(trendCommand->isEnabled());
    trendCommand->trigger();
    view::TrendWindow* trend = window->trendWindow();
    ASSERT_NE(trend, nullptr);
    EXPECT_TRUE(trend->isVisible());

    click(view::ctl::kDetect);
    ctl<QCheckBox>(view::ctl::kCursor1)->click();
    // The position index is also the pixel index: 150 here is compared with m_data[150] below.
    ctl<QComboBox>(view::ctl::kCursor1Position)->setCurrentIndex(150);
    startAt(100000);
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    // Has to stop the test on failure, since element 4 is read next.
    ASSERT_EQ(trend->trend().size(), 5u);
    const auto s = engine->Latest();
    const auto& m = s->measure[static_cast<std::size_t>(s->curDevice)];
    const auto& last = trend->trend()[4];
    // Compared without a tolerance, because the trend should hold the very value of the snapshot
    // and not one computed again.
    EXPECT_EQ(last.value[0], m.m_data[150]);
    EXPECT_TRUE(std::isnan(last.value[1]));  // cursor 2 is off

    // Hidden, it still follows, so nothing is missing when it is shown again.
    trend->close();
    tick();
    EXPECT_EQ(trend->trend().size(), 6u);
    trendCommand->trigger();
    EXPECT_TRUE(trend->isVisible());
    // The same window object comes back, and with it the six points it has gathered, including the
    // one taken while hidden.
    EXPECT_EQ(window->trendWindow(), trend);
}

TEST_F(WindowPartsTest, StatusBarTellsOfSaturationAndOfReferencesAtAnotherExposure) {
    make("4:noise=0");
    view::StatusBar* news = window->news();
    click(view::ctl::kDetect);
    EXPECT_EQ(news->saturation(), view::StatusBar::Saturation::Hidden);

    // The lamp alone gives about 1500 counts at 100 ms; ten times as long floods the sensor.
    startAt(1000000);
    tick();
    EXPECT_EQ(news->saturation(), view::StatusBar::Saturation::Saturated);
    EXPECT_TRUE(news->saturationPane()->isVisible());
    stop();
    // Stopping gives Hidden and not Clear. Clear is the state of a running measurement whose last
    // frame was not saturated, as seen after the next tick.
    EXPECT_EQ(news->saturation(), view::StatusBar::Saturation::Hidden);

    startAt(100000);
    tick();
    EXPECT_EQ(news->saturation(), view::StatusBar::Saturation::Clear);
    click(view::ctl::kRegisterWhite);
    EXPECT_TRUE(news->notice().contains(QStringLiteral("100000"))) << news->notice();
    EXPECT_TRUE(news->referenceWarning().isEmpty());
    stop();

    // The white reference was taken at 100000 and the measurement now runs at 50000. The warning
    // must name the exposure of the reference, and "50000" alone would not match the text looked
    // for.
    startAt(50000);
    tick();
    EXPECT_TRUE(news->referenceWarning().contains(QStringLiteral("100000")))
        << news->referenceWarning();
    EXPECT_TRUE(news->referencePane()->isVisible());
    // Registering again at the current exposure makes the two agree, which clears the warning
    // without a restart.
    click(view::ctl::kRegisterWhite);
    EXPECT_TRUE(news->referenceWarning().isEmpty());
    stop();
}

}  // namespace
}  // namespace korvex::shell
