// The engine: commands posted from other threads, snapshots after each step, and Stop or a
// deferred LED request arriving while a tick is reading frames.
#include "session/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <numeric>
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
    static std::ptrdiff_t find(const std::vector<std::string>& calls, const std::string& what,
                               std::ptrdiff_t from = 0) {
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
    const auto set = find(calls, "setled 0");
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
    const auto o = engine->Submit(cmd::OpenDocument{dir / "missing.lvtdata"}).get();
    EXPECT_FALSE(o.done);
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(o.errors[0].code, session::ErrorCode::DocumentLoad);
    EXPECT_EQ(o.errors[0].path, (dir / "missing.lvtdata").string());
    EXPECT_FALSE(o.errors[0].reason.empty());
}

// A command's outcome goes to its poster alone, once, after the snapshot that shows it: another
// client's command does not carry its errors, and no snapshot hands them to every subscriber.
TEST_F(EngineTest, OutcomesReachTheirPosterOnlyOnce) {
    make({29, 4});
    run(cmd::Detect{});
    std::mutex mutex;
    std::vector<session::Outcome> mine;
    std::vector<session::Outcome> theirs;
    std::vector<std::size_t> snapshotErrors;
    const auto token = engine->Subscribe([&](const session::SnapshotRef& s) {
        std::lock_guard lock(mutex);
        snapshotErrors.push_back(s->errors.size());
    });
    const auto failing = engine->Post(cmd::SaveDocument{dir / "no" / "such" / "folder.lvtdata"},
                                      [&](const session::Outcome& o) {
                                          std::lock_guard lock(mutex);
                                          mine.push_back(o);
                                      });
    const auto other = engine->Post(cmd::SetDocumentModified{true}, [&](const session::Outcome& o) {
        std::lock_guard lock(mutex);
        theirs.push_back(o);
    });
    const auto read = engine->Submit(cmd::ReadBoardTemperature{}).get();
    engine->Unsubscribe(token);

    std::lock_guard lock(mutex);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].id, failing);
    EXPECT_FALSE(mine[0].done);
    ASSERT_EQ(mine[0].errors.size(), 1u);
    EXPECT_EQ(mine[0].errors[0].code, session::ErrorCode::DocumentSave);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].id, other);
    EXPECT_TRUE(theirs[0].done);
    EXPECT_TRUE(theirs[0].errors.empty());
    EXPECT_GT(theirs[0].sequence, mine[0].sequence);
    EXPECT_TRUE(std::all_of(snapshotErrors.begin(), snapshotErrors.end(),
                            [](std::size_t n) { return n == 0; }));
    // What a command read comes with its outcome: the fake source says 30.0 degrees.
    const auto* temperature = std::get_if<session::BoardTemperature>(&read.reading);
    ASSERT_NE(temperature, nullptr);
    ASSERT_TRUE(temperature->celsius.has_value());
    EXPECT_DOUBLE_EQ(*temperature->celsius, 30.0);
}

// A tick nobody posted raises its errors for every subscriber, in the snapshot of its step; a
// fired timer's poster has them in its outcome as well.
TEST_F(EngineTest, TimerStepErrorsReachEverySubscriberAndTheFiringPoster) {
    make({4});
    run(cmd::Detect{});
    run(cmd::Start{1000, 1, false});
    std::mutex mutex;
    std::array<std::vector<session::Error>, 2> seen;
    std::array<std::uint64_t, 2> tokens{};
    for (std::size_t i = 0; i < 2; ++i) {
        tokens[i] = engine->Subscribe([&, i](const session::SnapshotRef& s) {
            std::lock_guard lock(mutex);
            seen[i].insert(seen[i].end(), s->errors.begin(), s->errors.end());
        });
    }
    dev.framesFail = true;
    const auto fired = engine->Submit(cmd::FireTimer{session::kAcquisitionTimer}).get();
    for (const auto token : tokens) {
        engine->Unsubscribe(token);
    }
    ASSERT_FALSE(fired.errors.empty());
    EXPECT_FALSE(fired.done);
    EXPECT_EQ(fired.errors[0].code, session::ErrorCode::DeviceNotAnswering);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen[0], fired.errors);
    EXPECT_EQ(seen[1], fired.errors);
}

// Every subscriber hears of every snapshot, in order; one that has unsubscribed hears nothing
// more.
TEST_F(EngineTest, EverySubscriberSeesEverySnapshot) {
    make({29, 4});
    std::mutex mutex;
    std::array<std::vector<std::uint64_t>, 3> seen;
    std::array<std::uint64_t, 3> tokens{};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        tokens[i] = engine->Subscribe([&, i](const session::SnapshotRef& s) {
            std::lock_guard lock(mutex);
            seen[i].push_back(s->sequence);
        });
    }
    const auto first = engine->Latest()->sequence;
    for (int i = 0; i < 5; ++i) {
        run(cmd::SetDocumentModified{i % 2 == 0});
    }
    engine->Unsubscribe(tokens[2]);
    run(cmd::Sync{});
    engine->Unsubscribe(tokens[0]);
    engine->Unsubscribe(tokens[1]);

    std::lock_guard lock(mutex);
    std::vector<std::uint64_t> all(6);
    std::iota(all.begin(), all.end(), first + 1);
    EXPECT_EQ(seen[0], all);
    EXPECT_EQ(seen[1], all);
    EXPECT_EQ(seen[2], std::vector<std::uint64_t>(all.begin(), all.end() - 1));
}

// A client that holds more snapshots than the pool has spare slots costs a slot, never a
// snapshot: each step is published, and a caller waiting on an idle engine is answered.
TEST_F(EngineTest, HeldSnapshotsNeverMakeAPublishSkip) {
    make({29, 4});
    std::vector<session::SnapshotRef> held;
    std::uint64_t last = engine->Latest()->sequence;
    for (int i = 0; i < 3 * Engine::kPoolSize; ++i) {
        auto s = run(cmd::SetDocumentModified{i % 2 == 0});
        ASSERT_EQ(s->sequence, last + 1) << i;
        EXPECT_EQ(s->documentModified, i % 2 == 0);
        last = s->sequence;
        held.push_back(std::move(s));
    }
    EXPECT_GE(engine->PoolSlots(), held.size());
    // What each holds stays as it was published while newer ones are written.
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i]->documentModified, i % 2 == 0) << i;
    }
    const auto grown = engine->PoolSlots();
    held.clear();
    for (int i = 0; i < 3 * Engine::kPoolSize; ++i) {
        run(cmd::Sync{});
    }
    EXPECT_EQ(engine->PoolSlots(), grown) << "slots freed are used again";
}

}  // namespace
}  // namespace korvex::sessiontest
