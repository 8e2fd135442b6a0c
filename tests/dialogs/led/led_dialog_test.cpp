/*
 * Drives the LED dialog's real widgets over virtual instruments, and checks both what the window
 * shows and which bytes arrive at the device layer. A click passes through the bridge to the
 * engine as a command, and the engine calls the access object, which notes the bytes and hands the
 * call on to the library. The engine's own timers are off, so an acquisition tick happens when a
 * test posts one, while the dialog's timers are real and need the event loop to turn. Tests
 * therefore act, let events and commands finish, and only then look at the recorded calls or the
 * engine's snapshot.
 */
#include "dialogs/led_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QThread>
#include <QValidator>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "device/device_access.h"
#include "forwarding_devices.h"
#include "records/cp932.h"
#include "session/clock.h"
#include "session/engine.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"
#include "view/engine_bridge.h"

namespace korvex::dialogs::led {
namespace {

namespace cmd = session::cmd;
using Bytes = std::vector<std::uint8_t>;

// The virtual instruments behind the library, with every LED write and temperature read
// remembered as it reached the device layer; a temperature reply can be made short.
class RecordingAccess final : public testing::ForwardingDevices {
public:
    struct Call {
        std::string what;
        Bytes bytes;
    };

    std::vector<Call> calls(const std::string& what) {
        // Locked, and the matches are returned as copies, so a call recorded meanwhile cannot
        // disturb the list a test is looking at.
        std::lock_guard lock(m_mutex);
        std::vector<Call> out;
        for (const auto& c : m_calls) {
            if (c.what == what) {
                out.push_back(c);
            }
        }
        return out;
    }
    void forget() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    std::atomic<int> temperatureReply{-1};  // -1: the device's own

    int SetDeviceLED(int i, const unsigned char* l) override {
        // Noted before it is passed on, so the call is remembered whatever the library returns.
        // The lengths in these overrides are fixed: 16 bytes of levels, 2 of mask and 48 of names
        // must be readable behind the pointer.
        record("levels", l, 16);
        return lib.SetDeviceLED(i, l);
    }
    int SetDeviceLEDSW(int i, const unsigned char* m) override {
        record("mask", m, 2);
        return lib.SetDeviceLEDSW(i, m);
    }
    int SetDeviceLEDName(int i, const char* n) override {
        record("names", n, 48);
        return lib.SetDeviceLEDName(i, n);
    }
    int GetDeviceLEDTemp(int i, short* t) override {
        record("temperature", nullptr, 0);
        const int reply = temperatureReply.load();
        // A forced reply returns at once, without asking the library and without writing to `t`,
        // as a read that came back short would.
        return reply >= 0 ? reply : lib.GetDeviceLEDTemp(i, t);
    }

private:
    void record(const std::string& what, const void* p, int n) {
        std::lock_guard lock(m_mutex);
        const auto* b = static_cast<const std::uint8_t*>(p);
        // A temperature read has nothing to copy and passes a null pointer, which is stored as an
        // empty byte list.
        m_calls.push_back({what, b != nullptr ? Bytes(b, b + n) : Bytes{}});
    }
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

class LedDialogTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Taken down from the top: the dialog was built on the bridge and the bridge on the
        // engine. The backend goes last, when no engine is left to call into it.
        dialog.reset();
        bridge.reset();
        engine.reset();
        usbif::ResetForTesting(nullptr);
    }

    // Instruments detected, then the dialog opened and left to answer its setup query.
    void open(const std::string& instruments) {
        // The backend has to be in place before the engine detects anything. The recorded calls
        // are dropped after detection and before the dialog exists, so what remains was caused by
        // the dialog.
        usbif::ResetForTesting(sim::MakeVirtualBackend(instruments));
        engine = std::make_unique<session::Engine>(dev, clock,
                                                   session::Engine::Options{.ownTimers = false});
        bridge = std::make_unique<view::EngineBridge>(*engine);
        settle(cmd::Detect{});
        dev.forget();
        dialog = std::make_unique<LedDialog>(*bridge);
        dialog->show();
        ASSERT_TRUE(waitFor([&] { return dialog->panel().phase() != Phase::Opening; }));
    }

    // Posts a command, waits until it has run and returns the snapshot after it.
    session::SnapshotRef settle(session::Command c = cmd::Sync{}) {
        // With the default Sync the command itself does nothing of interest; waiting for it shows
        // that the commands posted earlier have run.
        const auto id = engine->Post(std::move(c));
        auto done = engine->WaitFor(id, std::chrono::minutes(2));
        EXPECT_TRUE(done.has_value());
        // On a timeout the failure is recorded and an empty reference is returned, since a helper
        // with a result cannot use a fatal assertion.
        return done ? *done : session::SnapshotRef{};
    }

    // Lets the window's event loop run (the dialog's timers are real ones) until `ready`.
    static bool waitFor(const std::function<bool()>& ready, int timeoutMs = 5000) {
        QElapsedTimer t;
        t.start();
        // The condition is tested before the first wait, so one that already holds costs no time.
        // The short sleep gives other threads room to work between rounds.
        while (!ready()) {
            if (t.elapsed() > timeoutMs) {
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return true;
    }
    // A live source whose LEDs 1 to 9 stand at 10, 20, .. 90 when the dialog opens.
    void openLevelled() {
        usbif::ResetForTesting(sim::MakeVirtualBackend("29,4"));
        engine = std::make_unique<session::Engine>(dev, clock,
                                                   session::Engine::Options{.ownTimers = false});
        bridge = std::make_unique<view::EngineBridge>(*engine);
        settle(cmd::Detect{});
        // The levels must stand before the dialog is built, because it is meant to find them on
        // opening. The calls made here are still on record afterwards, so a test that counts
        // writes has to call forget() first.
        settle(cmd::SetLedLevels{{10, 20, 30, 40, 50, 60, 70, 80, 90}});
        dialog = std::make_unique<LedDialog>(*bridge);
        dialog->show();
        ASSERT_TRUE(waitFor([&] { return dialog->panel().live(); }));
    }
    // Runs queued events (the end of a scroll) and every command posted by them.
    void drain() {
        // Events come first because handling them posts the commands. A Sync posted earlier would
        // be finished before those commands were even queued.
        QApplication::processEvents();
        settle();
    }

    template <class T = QWidget>
    T* ctl(int id) const {
        // The cast gives null for a wrong widget type as well as for an unknown id, and the check
        // names the id in both cases.
        auto* w = qobject_cast<T*>(dialog->control(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    QScrollBar* bar(int led) const { return ctl<QScrollBar>(ctl::kLevel[std::size_t(led)]); }
    QCheckBox* box(int led) const { return ctl<QCheckBox>(ctl::kSwitch[std::size_t(led)]); }
    QLineEdit* name(int led) const { return ctl<QLineEdit>(ctl::kName[std::size_t(led)]); }
    // The controls of a live or an inert dialog against the engine's document.
    void check(bool live);

    // Members are destroyed in reverse order, so the access object and the clock outlast the
    // engine that is built on them.
    RecordingAccess dev;
    session::ManualClock clock;
    std::unique_ptr<session::Engine> engine;
    std::unique_ptr<view::EngineBridge> bridge;
    std::unique_ptr<LedDialog> dialog;
};

TEST_F(LedDialogTest, OpensWithTheTemplateTextsAndNothingToSend) {
    usbif::ResetForTesting(sim::MakeVirtualBackend("29,4"));
    engine =
        std::make_unique<session::Engine>(dev, clock, session::Engine::Options{.ownTimers = false});
    bridge = std::make_unique<view::EngineBridge>(*engine);
    settle(cmd::Detect{});
    // Nothing below turns the event loop, so the dialog is seen as it was built. Its phase is
    // still Opening and the captions are the template's, "LED1" without the space that an opened
    // dialog shows.
    LedDialog d(*bridge);
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("LED設定"));
    // The template's height; its width and a column for the level boxes.
    EXPECT_EQ(d.size(), d.dialogSize());
    EXPECT_EQ(d.dialogSize().height(), d.templateSize().height());
    EXPECT_GT(d.dialogSize().width(), d.templateSize().width());
    const auto* bar1 = d.control(1029);
    ASSERT_NE(bar1, nullptr);
    // 112 x 11 dialog units at x 94, through the form's one conversion.
    const auto base = d.dialogUnitBase();
    EXPECT_EQ(bar1->geometry(), QRect(view::DuToPixelsX(94, base), view::DuToPixelsY(8, base),
                                      view::DuToPixelsX(112, base), view::DuToPixelsY(11, base)));
    EXPECT_EQ(qobject_cast<QCheckBox*>(d.control(1045))->text(), "LED1");
    EXPECT_EQ(qobject_cast<QLabel*>(d.control(1068))->text(), QString::fromUtf8("温度       "));
    EXPECT_FALSE(d.control(1029)->isEnabled());
    EXPECT_FALSE(d.control(1045)->isEnabled());
    EXPECT_FALSE(d.control(1047)->isEnabled());
    EXPECT_TRUE(d.control(1)->isEnabled());
    EXPECT_EQ(d.panel().phase(), Phase::Opening);
}

TEST_F(LedDialogTest, KindDecidesLiveOrInert) {
    struct Case {
        const char* instruments;
        bool live;
    };
    for (const auto& k : {Case{"29,4", true}, Case{"13,4", false}}) {
        SCOPED_TRACE(k.instruments);
        open(k.instruments);
        check(k.live);
        // Taken down before the next round, so that open() does not swap the backend while the old
        // engine still exists.
        dialog.reset();
        bridge.reset();
        engine.reset();
    }
}

void LedDialogTest::check(bool live) {
    {
        const auto s = engine->Latest();
        for (int i = 0; i < kLedCount; ++i) {
            // Even with a live source, only the first kNamedLeds rows can be used. The bars and
            // switches after them must be disabled and at rest, although their name boxes stay
            // enabled.
            const bool inUse = live && i < kNamedLeds;
            EXPECT_EQ(bar(i)->isEnabled(), inUse) << i;
            EXPECT_EQ(box(i)->isEnabled(), inUse) << i;
            EXPECT_TRUE(name(i)->isEnabled()) << i;
            EXPECT_EQ(bar(i)->maximum(), 127);
            EXPECT_EQ(bar(i)->value(), inUse ? LevelPosition(s->ledLevel[std::size_t(i)]) : 0);
            // Bit i of the mask belongs to row i, so LED 1 is bit 0. The shift binds tighter than
            // the &, which picks out that single bit.
            EXPECT_EQ(box(i)->isChecked(), inUse && (s->ledSwitch >> i & 1) != 0) << i;
            EXPECT_EQ(box(i)->text(), QString::fromStdString(text::SwitchCaption(i)));
            if (!inUse) {
                EXPECT_TRUE(name(i)->text().isEmpty()) << i;
            }
        }
        EXPECT_EQ(box(0)->text(), "LED 1");
        EXPECT_EQ(box(9)->text(), "LED10");
        EXPECT_EQ(ctl(ctl::kSetNames)->isEnabled(), live);
        EXPECT_TRUE(ctl(ctl::kAllOn)->isEnabled());
        if (live) {
            EXPECT_EQ(name(5)->text(),
                      QString::fromStdString(records::Cp932ToDisplay(s->ledName[5])));
            // The temperature comes from the source twice a second, through the engine.
            ASSERT_TRUE(waitFor([&] {
                return ctl<QLabel>(ctl::kTemperature)
                    ->text()
                    .startsWith(QString::fromUtf8("基板温度 "));
            }));
            EXPECT_TRUE(ctl<QLabel>(ctl::kTemperature)->text().endsWith(QString::fromUtf8("℃")));
            EXPECT_FALSE(dev.calls("temperature").empty());
        } else {
            // The condition cannot become true, so this simply runs the event loop for 700 ms.
            // That is longer than the half second between temperature reads, so an inert dialog
            // that still asked for one would be caught.
            waitFor([] { return false; }, 700);
            EXPECT_EQ(ctl<QLabel>(ctl::kTemperature)->text(), QString::fromUtf8("温度       "));
            EXPECT_TRUE(dev.calls("temperature").empty());
        }
    }
}

TEST_F(LedDialogTest, ShortTemperatureReadShowsDashes) {
    // Set before the dialog opens, so that its first reading is already the short one. Once the
    // reply is back to -1, the label must recover without the dialog being reopened.
    dev.temperatureReply = 1;
    open("29,4");
    ASSERT_TRUE(waitFor([&] { return !dev.calls("temperature").empty(); }));
    ASSERT_TRUE(waitFor([&] { return ctl<QLabel>(ctl::kTemperature)->text() == "---"; }));
    dev.temperatureReply = -1;
    ASSERT_TRUE(waitFor([&] {
        return ctl<QLabel>(ctl::kTemperature)->text().startsWith(QString::fromUtf8("基板温度"));
    }));
}

TEST_F(LedDialogTest, ArrowClickSendsTheOldLevelThenTheNewWhileStopped) {
    // A fatal failure inside the helper returns from the helper only. The wrapper ends the test as
    // well, before it touches a dialog that may not be ready.
    ASSERT_NO_FATAL_FAILURE(openLevelled());
    dev.forget();

    bar(0)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    drain();
    const auto sent = dev.calls("levels");
    // While acquisition is stopped, one step makes two writes: the levels as they were, with 10
    // for LED 1, and then the new ones with 11.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes[0], 10);
    EXPECT_EQ(sent[1].bytes[0], 11);
    EXPECT_EQ(sent[1].bytes[1], 20);
    // The ninth level was set to 90 before the dialog opened. The dialog sends 0 in its place,
    // because it has no usable bar to take a value from.
    EXPECT_EQ(sent[1].bytes[8], 0);  // LED 9's bar is not in use
    EXPECT_EQ(bar(0)->value(), 11);
    EXPECT_EQ(engine->Latest()->ledLevel[0], 11);
    EXPECT_FALSE(engine->Latest()->documentModified);

    // A page step and a drag that ends with the thumb let go.
    dev.forget();
    // A page is ten steps, so LED 2 goes from 20 to 30.
    bar(1)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    drain();
    EXPECT_EQ(dev.calls("levels").back().bytes[1], 30);
    // The thumb is pressed, moved and let go, the same order as a drag with the mouse. Only the
    // last write is checked, so others may come before it.
    bar(2)->setSliderDown(true);
    bar(2)->setSliderPosition(100);
    bar(2)->setSliderDown(false);
    drain();
    EXPECT_EQ(dev.calls("levels").back().bytes[2], 100);
    EXPECT_EQ(engine->Latest()->ledLevel[2], 100);
}

// Each bar's level stands as a number beside it, and either one moves the other.
TEST_F(LedDialogTest, LevelBoxesFollowTheBarsAndMoveThem) {
    ASSERT_NO_FATAL_FAILURE(openLevelled());

    for (int i = 0; i < kLedCount; ++i) {
        QSpinBox* level = dialog->levelBox(i);
        const QRect b = bar(i)->geometry();
        // Beside its bar, in its row, within the dialog.
        EXPECT_GT(level->geometry().left(), b.right()) << i;
        EXPECT_LE(level->geometry().top(), b.top()) << i;
        EXPECT_GE(level->geometry().bottom(), b.bottom()) << i;
        EXPECT_LE(level->geometry().right(), dialog->width()) << i;
        EXPECT_EQ(level->isEnabled(), i < kNamedLeds) << i;
        EXPECT_EQ(level->value(), bar(i)->value()) << i;
    }
    EXPECT_EQ(dialog->levelBox(2)->value(), 30);

    dev.forget();
    bar(0)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    drain();
    EXPECT_EQ(dialog->levelBox(0)->value(), 11);

    // A number put in the box: the old levels, then the new, as a thumb put there sends.
    dev.forget();
    // The box goes from 20 to 100 in one jump, and exactly two writes may follow. Moving the bar
    // to match must not send a second pair.
    dialog->levelBox(1)->setValue(100);
    drain();
    const auto sent = dev.calls("levels");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes[1], 20);
    EXPECT_EQ(sent[1].bytes[1], 100);
    EXPECT_EQ(bar(1)->value(), 100);
    EXPECT_EQ(engine->Latest()->ledLevel[1], 100);
}

TEST_F(LedDialogTest, SwitchesAndButtonsSendTheirMasks) {
    open("29,4");
    settle(cmd::SetLedMask{0x0004});
    dialog.reset();
    // The mask was changed behind the first dialog, so a new one is built to open with LED 3
    // already on. It uses the same bridge and engine.
    dialog = std::make_unique<LedDialog>(*bridge);
    ASSERT_TRUE(waitFor([&] { return dialog->panel().live(); }));
    dev.forget();

    struct Case {
        const char* what;
        std::function<void()> act;
        int mask;
    };
    // The cases build on each other and their order matters. From LED 3 (0x0004) the first moves
    // on to LED 4 (0x0008), the next adds LED 1 (0x0009), then LED 4 goes off (0x0001), and the
    // last switches on all 16 bits.
    const Case cases[] = {
        {"順に点灯 from LED 3", [&] { ctl<QPushButton>(ctl::kLightInOrder)->click(); }, 0x0008},
        {"check LED 1", [&] { box(0)->click(); }, 0x0009},
        {"uncheck LED 4", [&] { box(3)->click(); }, 0x0001},
        {"全て点灯", [&] { ctl<QPushButton>(ctl::kAllOn)->click(); }, 0xFFFF},
    };
    for (const auto& k : cases) {
        k.act();
        drain();
        const auto sent = dev.calls("mask");
        ASSERT_FALSE(sent.empty()) << k.what;
        // The mask travels low byte first, so 0x0008 is sent as 08 00.
        EXPECT_EQ(sent.back().bytes,
                  (Bytes{std::uint8_t(k.mask & 0xFF), std::uint8_t(k.mask >> 8)}))
            << k.what;
        EXPECT_EQ(engine->Latest()->ledSwitch, k.mask) << k.what;
        for (int i = 0; i < kLedCount; ++i) {
            EXPECT_EQ(box(i)->isChecked(), (k.mask >> i & 1) != 0) << k.what << " LED " << i + 1;
        }
    }
    EXPECT_FALSE(engine->Latest()->documentModified);
}

TEST_F(LedDialogTest, LevelAndSwitchWritesWaitForTheNextTickWhileRunning) {
    open("29,4");
    settle(cmd::Start{1000, 1, false});
    ASSERT_TRUE(engine->Latest()->running);
    dev.forget();

    // While running, a click leaves only a note in pendingLed, and nothing reaches the device
    // until the acquisition timer fires.
    box(1)->click();
    auto s = settle();
    EXPECT_EQ(s->pendingLed, session::kLedWriteSwitches);
    EXPECT_TRUE(dev.calls("mask").empty());

    bar(0)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    drain();
    s = engine->Latest();
    EXPECT_EQ(s->pendingLed, session::kLedWriteLevels);  // the newest request replaces the older
    EXPECT_TRUE(dev.calls("levels").empty());

    s = settle(cmd::FireTimer{session::kAcquisitionTimer});
    EXPECT_EQ(s->pendingLed, session::kLedNone);
    // The tick makes one write with the current levels, not the old and new pair that a stopped
    // engine sends.
    ASSERT_EQ(dev.calls("levels").size(), 1u);
    EXPECT_EQ(dev.calls("levels")[0].bytes[0], bar(0)->value());
    // The switch request was displaced by the level request and is not made up for at this tick,
    // so the click on LED 2 has not reached the device.
    EXPECT_TRUE(dev.calls("mask").empty());

    box(1)->click();
    settle();
    EXPECT_TRUE(dev.calls("mask").empty());
    settle(cmd::FireTimer{session::kAcquisitionTimer});
    ASSERT_EQ(dev.calls("mask").size(), 1u);
    EXPECT_EQ(dev.calls("mask")[0].bytes[0] & 0x02, 0);  // checked, then unchecked again
    settle(cmd::Stop{});
}

TEST_F(LedDialogTest, SetWritesTheZeroFilledNameBlockAndMarksTheDocument) {
    open("29,4");
    ASSERT_FALSE(engine->Latest()->documentModified);
    // The texts cover the edges of a five-byte field: too long, a double-byte character across the
    // limit, empty, one that fits exactly, and plain short ones.
    const QString typed[kNamedLeds] = {
        "ABCDEFG", QString::fromUtf8("abcd表"), "", "x", QString::fromUtf8("表示"), "5char", "L7",
        "L8"};
    for (int j = 0; j < kNamedLeds; ++j) {
        name(j)->setText(typed[j]);
    }
    ctl<QPushButton>(ctl::kSetNames)->click();
    const auto s = settle();
    const auto sent = dev.calls("names");
    ASSERT_EQ(sent.size(), 1u);
    Bytes expected(48, 0);
    // The second byte of the first double-byte character here is 0x5C, which is also the ASCII
    // backslash. It has to pass through as part of the character and not be treated as a sign of
    // its own.
    const std::string fields[kNamedLeds] = {"ABCDE", "abcd", "",  "x", "\x95\x5C\x8E\xA6",
                                            "5char", "L7",   "L8"};
    for (int j = 0; j < kNamedLeds; ++j) {
        // Each name starts at a multiple of six. At most five bytes are copied, so the zero fill
        // supplies the terminator even for "5char".
        std::copy(fields[j].begin(), fields[j].end(), expected.begin() + 6 * j);
    }
    EXPECT_EQ(sent[0].bytes, expected);
    EXPECT_EQ(s->ledName[0], "ABCDE");
    EXPECT_EQ(s->ledName[1], "abcd");  // cut before the double-byte character, not inside it
    EXPECT_TRUE(s->documentModified);
}

TEST_F(LedDialogTest, NameBoxRefusesCharactersTheSourceCannotStore) {
    open("29,4");
    int pos = 0;
    QString ok = QString::fromUtf8("表示");
    QString bad = QString::fromUtf8("\xF0\x9F\x98\x80");  // an emoji
    // validate() takes the text and the cursor position by reference, so both need to be named
    // variables. The emoji has no code in CP932 and is Invalid, not Intermediate, which keeps it
    // from being typed at all.
    EXPECT_EQ(name(0)->validator()->validate(ok, pos), QValidator::Acceptable);
    EXPECT_EQ(name(0)->validator()->validate(bad, pos), QValidator::Invalid);
}

}  // namespace
}  // namespace korvex::dialogs::led
