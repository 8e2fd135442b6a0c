// The engine: commands posted from other threads, snapshots after each step, and Stop or a
// deferred LED request arriving while a tick is reading frames.
#include "session/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "fake_device.h"

namespace korvex::sessiontest {
namespace {

namespace fs = std::filesystem;
using session::Engine;
namespace cmd = session::cmd;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("engine_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        engine.reset();
        fs::remove_all(dir);
    }
    void make(std::array<int, 10> kinds) {
        dev.kinds = kinds;
        engine = std::make_unique<Engine>(dev, clock, Engine::Options{.ownTimers = false});
    }
    session::SnapshotRef run(session::Command c) {
        auto snap = engine->WaitFor(engine->Post(std::move(c)), std::chrono::seconds(30));
        EXPECT_TRUE(snap.has_value());
        return snap ? std::move(*snap) : engine->Latest();
    }
    // Index of the first logged call equal to `what` at or after `from`, or -1.
    static long find(const std::vector<std::string>& calls, const std::string& what,
                     long from = 0) {
        const auto it = std::find(calls.begin() + from, calls.end(), what);
        return it == calls.end() ? -1 : it - calls.begin();
    }

    fs::path dir;
    FakeDevices dev;
    session::ManualClock clock;
    std::unique_ptr<Engine> engine;
};

TEST_F(EngineTest, SnapshotsAfterDetectionStartTickAndStop) {
    make({29, 4});
    auto s = engine->Latest();
    EXPECT_FALSE(s->specFound);
    EXPECT_EQ(s->description.state, session::Description::State::Initial);

    s = run(cmd::Detect{});
    EXPECT_TRUE(s->specFound);
    EXPECT_TRUE(s->ledFound);
    EXPECT_EQ(s->curDevice, 1);
    EXPECT_EQ(s->deviceCount, 2);
    ASSERT_EQ(s->heads.size(), 1u);
    EXPECT_EQ(s->heads[0].serial, "FAKE0001");
    EXPECT_TRUE(s->controls.startStop);
    EXPECT_DOUBLE_EQ(s->exposure, 1000.0);

    s = run(cmd::Start{2500, 2, false});
    EXPECT_TRUE(s->running);
    EXPECT_TRUE(s->tickArmed);
    EXPECT_EQ(s->averageCount, 2);
    EXPECT_DOUBLE_EQ(s->exposure, 2500.0);

    s = run(cmd::FireTimer{session::kAcquisitionTimer});
    EXPECT_EQ(s->tickOutcome, session::TickOutcome::Acquired);
    EXPECT_TRUE(s->tickArmed);  // a tick that acquired re-arms itself
    EXPECT_EQ(dev.frameReads(), 2);
    EXPECT_NE(s->timeStamp[0], '\0');

    s = run(cmd::Stop{});
    EXPECT_FALSE(s->running);
    EXPECT_TRUE(s->documentModified);
    s = run(cmd::FireTimer{session::kAcquisitionTimer});
    EXPECT_EQ(s->tickOutcome, session::TickOutcome::Idle);
    EXPECT_FALSE(s->tickArmed);  // stopped: the tick only redraws and arms nothing
}

// Stop posted while the tick waits in its second of five frame reads: the tick ends there, the
// head keeps its old spectrum, no row is recorded, and the series is still written.
TEST_F(EngineTest, StopDuringAFrameReadEndsTheTickBeforeTheNextRead) {
    make({4});
    run(cmd::Detect{});
    run(cmd::SetRecordFolder{dir, 1});
    run(cmd::Start{1000, 5, true});
    run(cmd::FireTimer{session::kAcquisitionTimer});  // one whole tick: one row
    ASSERT_EQ(dev.frameReads(), 5);
    const auto before = engine->Latest()->measure[0].m_data;
    ASSERT_EQ(engine->Latest()->logRows, 1);

    dev.holdFrame(7);  // the second read of the next tick
    const auto tick = engine->Post(cmd::FireTimer{session::kAcquisitionTimer});
    dev.waitUntilHeld();
    const auto stop = engine->Post(cmd::Stop{});
    dev.release();
    auto s = engine->WaitFor(stop, std::chrono::seconds(30));
    ASSERT_TRUE(s.has_value());
    EXPECT_GE((*s)->completedCommand, tick);
    EXPECT_EQ(dev.frameReads(), 7);
    EXPECT_FALSE((*s)->running);
    EXPECT_EQ((*s)->measure[0].m_data, before);
    ASSERT_EQ((*s)->writtenLogFiles.size(), 1u);
    records::CLogData back;
    back.Load((*s)->writtenLogFiles[0]);
    EXPECT_EQ(back.m_rowCount, 1);
}

// A deferred LED request posted from another thread while a tick reads frames is carried out
// after the frame reads of a tick, never between them.
TEST_F(EngineTest, LedRequestDuringATickRunsAfterTheFrameReads) {
    make({29, 4});
    run(cmd::Detect{});
    run(cmd::Start{1000, 3, false});
    dev.holdFrame(2);
    const auto tick = engine->Post(cmd::FireTimer{session::kAcquisitionTimer});
    dev.waitUntilHeld();
    std::thread other([&] { engine->Post(cmd::SetLedLevels{{1, 2, 3}}); });
    other.join();
    dev.release();
    engine->WaitFor(tick, std::chrono::seconds(30));
    auto s = run(cmd::FireTimer{session::kAcquisitionTimer});
    EXPECT_EQ(s->pendingLed, session::kLedNone);
    EXPECT_EQ(s->ledLevel[2], 3);

    const auto calls = dev.calls();
    const long set = find(calls, "setled 0");
    ASSERT_GE(set, 0);
    // Every frame read of the tick that carried it out came before it.
    const long lastFrameBefore = [&] {
        long last = -1;
        for (long i = 0; i < set; ++i) {
            last = calls[static_cast<std::size_t>(i)] == "frame 1" ? i : last;
        }
        return last;
    }();
    EXPECT_GE(lastFrameBefore, 0);
    EXPECT_EQ(find(calls, "frame 1", set), -1) << "no frame read after the request in that tick";
    EXPECT_EQ(dev.frameReads(), 6);
}

TEST_F(EngineTest, ReleaseClosesEverySlotDetectionOpenedAndErrorsAreData) {
    make({9, 29, 12, 4});
    auto s = run(cmd::Detect{});
    EXPECT_EQ(s->deviceCount, 4);
    run(cmd::Detect{});  // release
    const auto calls = dev.calls();
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(find(calls, "close " + std::to_string(i)), 0) << i;
    }
    s = run(cmd::OpenDocument{dir / "missing.lvtdata"});
    ASSERT_EQ(s->errors.size(), 1u);
    EXPECT_EQ(s->errors[0].code, session::ErrorCode::DocumentLoad);
    EXPECT_EQ(s->errors[0].path, (dir / "missing.lvtdata").string());
    EXPECT_FALSE(s->errors[0].reason.empty());
    EXPECT_EQ(engine->TakeErrors().size(), 1u);
    s = run(cmd::SetDocumentModified{false});
    EXPECT_TRUE(s->errors.empty());  // each error is in the snapshot of its step only
}

}  // namespace
}  // namespace korvex::sessiontest
