#include "view/engine_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "fake_device.h"
#include "qt_wait.h"
#include "session/clock.h"

namespace korvex::view {
namespace {

namespace cmd = session::cmd;

using test::SpinUntil;

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev.kinds = {4};
        engine = std::make_unique<session::Engine>(dev, clock,
                                                   session::Engine::Options{.ownTimers = false});
        bridge = std::make_unique<EngineBridge>(*engine);
    }
    void TearDown() override {
        bridge.reset();
        engine.reset();
    }

    static bool spinUntil(const std::function<bool()>& ready) { return SpinUntil(ready); }

    sessiontest::FakeDevices dev;
    session::ManualClock clock;
    std::unique_ptr<session::Engine> engine;
    std::unique_ptr<EngineBridge> bridge;
};

// Two widgets connected to one bridge both hear of new snapshots and see the newest, and every
// command's outcome is announced once with the id its poster was given.
TEST_F(BridgeTest, EveryReceiverHearsAndEachOutcomeComesOnce) {
    QObject first;
    QObject second;
    int firstReady = 0;
    int secondReady = 0;
    std::vector<quint64> finished;
    QObject::connect(bridge.get(), &EngineBridge::snapshotReady, &first, [&] { ++firstReady; });
    QObject::connect(bridge.get(), &EngineBridge::snapshotReady, &second, [&] { ++secondReady; });
    QObject::connect(bridge.get(), &EngineBridge::commandFinished, &first,
                     [&](quint64 id, const session::Outcome& o) {
                         EXPECT_EQ(id, o.id);
                         // The snapshot that shows the command was published before its outcome.
                         EXPECT_GE(bridge->latest()->sequence, o.sequence);
                         finished.push_back(id);
                     });
    const auto detect = bridge->post(cmd::Detect{});
    const auto modified = bridge->post(cmd::SetDocumentModified{true});
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 2; }));
    EXPECT_EQ(finished, (std::vector<quint64>{detect, modified}));
    EXPECT_GE(firstReady, 1);
    EXPECT_EQ(firstReady, secondReady);
    EXPECT_TRUE(bridge->latest()->specFound);
    EXPECT_TRUE(bridge->latest()->documentModified);

    // Nothing more to announce: no outcome comes twice.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 2u);
}

// An outcome reaches the callback of its poster on the window's thread with what the command
// read; a poster gone by then is not called, and its outcome is still announced.
TEST_F(BridgeTest, CallbacksGoToTheirPosterWhileItLives) {
    std::vector<session::Outcome> got;
    QObject poster;
    bridge->post(cmd::SaveDocument{"/nonexistent-folder/x.lvtdata"}, &poster,
                 [&](const session::Outcome& o) {
                     EXPECT_EQ(QThread::currentThread(), poster.thread());
                     got.push_back(o);
                 });
    int lateCalls = 0;
    int announced = 0;
    QObject::connect(bridge.get(), &EngineBridge::commandFinished,
                     [&](quint64, const session::Outcome&) { ++announced; });
    {
        auto gone = std::make_unique<QObject>();
        bridge->post(cmd::Sync{}, gone.get(), [&](const session::Outcome&) { ++lateCalls; });
        engine->WaitFor(engine->Post(cmd::Sync{}));
    }
    ASSERT_TRUE(spinUntil([&] { return announced == 2; }));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].done);
    ASSERT_EQ(got[0].errors.size(), 1u);
    EXPECT_EQ(got[0].errors[0].code, session::ErrorCode::DocumentSave);
    EXPECT_EQ(lateCalls, 0);
}

// A tick's error is nobody's command: every receiver is told, once.
TEST_F(BridgeTest, StepErrorsAreBroadcast) {
    std::vector<session::ErrorCode> first;
    std::vector<session::ErrorCode> second;
    QObject::connect(bridge.get(), &EngineBridge::stepError,
                     [&](const session::Error& e) { first.push_back(e.code); });
    QObject::connect(bridge.get(), &EngineBridge::stepError,
                     [&](const session::Error& e) { second.push_back(e.code); });
    engine->WaitFor(engine->Post(cmd::Detect{}));
    engine->WaitFor(engine->Post(cmd::Start{1000, 1, false}));
    dev.framesFail = true;
    engine->WaitFor(engine->Post(cmd::FireTimer{session::kAcquisitionTimer}));
    ASSERT_TRUE(spinUntil([&] { return !first.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(first, std::vector<session::ErrorCode>{session::ErrorCode::DeviceNotAnswering});
    EXPECT_EQ(second, first);
}

// A bridge destroyed while the engine still works leaves nothing behind that could call it.
TEST_F(BridgeTest, ABridgeGoneBeforeItsOutcomesIsNeverCalled) {
    for (int i = 0; i < 20; ++i) {
        bridge->post(cmd::SetDocumentModified{i % 2 == 0});
    }
    bridge.reset();
    engine->WaitFor(engine->Post(cmd::Sync{}));
    QCoreApplication::processEvents();
    bridge = std::make_unique<EngineBridge>(*engine);
    EXPECT_FALSE(bridge->latest()->documentModified);
}

// Ticks drawn on the engine's thread that moved nothing but the data are not announced until
// the quiet interval has passed; a command still is at once. A receiver that wants every tick,
// a drawer that could not draw a tick and no drawer at all each bring back an announcement per
// tick.
TEST(BridgeTicks, QuietTicksDrawnElsewhereWaitForTheirIntervalAndTheRestAreAnnounced) {
    sessiontest::FakeDevices dev;
    dev.kinds = {4};
    session::ManualClock clock;
    session::Engine engine(dev, clock);  // its own timers: ticks as the window sees them
    EngineBridge bridge(engine);
    bridge.setQuietInterval(std::chrono::hours(1));
    std::atomic<int> drawn{0};
    std::atomic<int> offered{0};
    std::atomic<bool> canDraw{true};
    bridge.setTickDrawer([&](const session::Snapshot& s) {
        EXPECT_EQ(s.step, session::Step::Tick);
        ++offered;
        if (!canDraw) {
            return false;
        }
        ++drawn;
        return true;
    });
    int announced = 0;
    QObject::connect(&bridge, &EngineBridge::snapshotReady, [&] { ++announced; });
    const auto spin = [](const std::function<bool()>& ready) { return SpinUntil(ready, 10000); };
    engine.WaitFor(engine.Post(session::cmd::Detect{}));
    engine.WaitFor(engine.Post(session::cmd::Start{1000, 1, false}));
    ASSERT_TRUE(spin([&] { return drawn >= 3; })) << "no ticks were drawn";
    QCoreApplication::processEvents();
    const int settled = announced;
    ASSERT_TRUE(spin([&] { return drawn >= 9; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, settled) << "quiet ticks drawn elsewhere were announced";

    engine.Post(session::cmd::SetDocumentModified{true});
    EXPECT_TRUE(spin([&] { return announced > settled; })) << "a command was not announced";

    // A tick that changed more than the data (here its head stopped answering) is news at once.
    QCoreApplication::processEvents();
    const int quiet = announced;
    dev.framesFail = true;
    EXPECT_TRUE(spin([&] { return announced > quiet; })) << "a failed tick was not announced";
    dev.framesFail = false;
    engine.WaitFor(engine.Post(session::cmd::Start{1000, 1, false}));

    const auto announcedPerTick = [&](const char* what) {
        QCoreApplication::processEvents();
        const int before = announced;
        // The window's thread takes each announcement as it comes, so each tick makes one.
        EXPECT_TRUE(spin([&] { return announced >= before + 3; })) << what;
    };
    bridge.wantEveryTick(true);
    announcedPerTick("a receiver wants every tick");
    bridge.wantEveryTick(false);
    canDraw = false;
    announcedPerTick("the drawer could not draw");
    EXPECT_GE(offered, drawn + 3) << "the ticks were not offered to the drawer";
    bridge.setTickDrawer({});
    announcedPerTick("no drawer");

    // A short interval: quiet ticks drawn elsewhere are announced again, at its pace.
    canDraw = true;
    bridge.setTickDrawer([&](const session::Snapshot&) {
        ++drawn;
        return true;
    });
    bridge.setQuietInterval(std::chrono::milliseconds(0));
    QCoreApplication::processEvents();
    const int before = announced;
    EXPECT_TRUE(spin([&] { return announced >= before + 3; })) << "a zero interval";
    engine.WaitFor(engine.Post(session::cmd::Stop{}));
}

}  // namespace
}  // namespace korvex::view
