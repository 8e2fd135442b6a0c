/*
 * Fixes which differences between two successive snapshots OnlyDataMoved takes for mere data and
 * which for news. Both tests walk a table whose rows pair a label with a function that alters the
 * later of two equal snapshots. The first table has to leave the answer true, the second has to
 * turn it false. Each row starts from a fresh pair, so no change carries over into the next.
 */
#include "session/snapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace korvex::session {
namespace {

// Two ticks' snapshots of a running acquisition that differ in nothing yet.
std::pair<Snapshot, Snapshot> QuietTicks() {
    // The values are chosen so that the rows below really change something: recording is on so
    // that clearing it shows, two heads are listed so that one can be dropped, and the filling
    // number is 4 so that 5 differs.
    Snapshot s;
    s.step = Step::Tick;
    s.tickOutcome = TickOutcome::Acquired;
    s.specFound = true;
    s.running = true;
    s.initialised = true;
    s.deviceCount = 2;
    s.heads = {HeadEntry{"A1", 0}, HeadEntry{"B2", 1}};
    s.headSelection = 0;
    // Well below 4095, where saturation begins: a move from 3000 to 4094 stays quiet, while one
    // from 3000 to 4095 is news.
    s.rawPeak = 3000;
    s.tickArmed = true;
    s.fillingNumber = 4;
    s.checks.recording = true;
    return {s, s};
}

using Change = std::function<void(Snapshot&)>;

// What every tick moves leaves a tick quiet.
TEST(OnlyDataMoved, TheDataTheirTimeAndTheCountsMoveQuietly) {
    // A row may move several fields that change together, such as the sequence and the tick count.
    const std::vector<std::pair<const char*, Change>> moves = {
        {"nothing", [](Snapshot&) {}},
        {"sequence and ticks",
         [](Snapshot& s) {
             ++s.sequence;
             ++s.acquiredTicks;
         }},
        {"a spectrum", [](Snapshot& s) { s.measure[1].m_data[10] += 5.0; }},
        {"the time", [](Snapshot& s) { s.timeStamp[0] = '9'; }},
        {"the frame time", [](Snapshot& s) { s.frameTime += 1; }},
        {"the raw peak below full scale", [](Snapshot& s) { s.rawPeak = 4094; }},
        {"the temperature",
         [](Snapshot& s) {
             s.temperature = Temperature{Temperature::State::Celsius, 25.5};
         }},
        {"the recording's rows",
         [](Snapshot& s) {
             s.logRows += 1;
             s.logElapsedMs += 100;
         }},
    };
    for (const auto& [what, move] : moves) {
        // The binding holds its own copy of the pair, so altering after leaves before as it was.
        auto [before, after] = QuietTicks();
        move(after);
        // EXPECT lets the loop go on after a failure, and the label tells which row failed.
        EXPECT_TRUE(OnlyDataMoved(before, after)) << what;
    }
}

// Anything else a viewer shows makes it speak, as do steps other than ticks and whatever a
// tick raised.
TEST(OnlyDataMoved, EveryOtherChangeOrStepIsNews) {
    // The rows that change the step, the errors or the notices show that such a snapshot is news
    // even when its data stand still.
    const std::vector<std::pair<const char*, Change>> news = {
        {"a command's snapshot", [](Snapshot& s) { s.step = Step::Command; }},
        {"a dark poll", [](Snapshot& s) { s.step = Step::DarkPoll; }},
        {"an error", [](Snapshot& s) { s.errors.emplace_back(); }},
        {"a notice", [](Snapshot& s) { s.notices.emplace_back(); }},
        {"a command done", [](Snapshot& s) { ++s.completedCommand; }},
        {"the tick's outcome", [](Snapshot& s) { s.tickOutcome = TickOutcome::Idle; }},
        {"stopped", [](Snapshot& s) { s.running = false; }},
        {"the instrument lost", [](Snapshot& s) { s.specFound = false; }},
        {"another head", [](Snapshot& s) { s.curDevice = 1; }},
        {"the heads listed", [](Snapshot& s) { s.heads.pop_back(); }},
        {"the range", [](Snapshot& s) { s.rangeMax = 800; }},
        {"the exposure", [](Snapshot& s) { s.exposure = 2000.0; }},
        {"the checks", [](Snapshot& s) { s.checks.recording = false; }},
        {"the controls", [](Snapshot& s) { s.controls.saveCsv = true; }},
        {"saturated", [](Snapshot& s) { s.rawPeak = 4095; }},
        {"a record file written", [](Snapshot& s) { s.writtenLogFiles.emplace_back("x.lvlog"); }},
        {"the next file filled", [](Snapshot& s) { s.fillingNumber = 5; }},
        {"rows dropped", [](Snapshot& s) { s.droppedRows = 1; }},
        {"frames rejected", [](Snapshot& s) { s.rejectedFrames = 1; }},
        {"a white registered",
         [](Snapshot& s) {
             ++s.whiteRegistrations;
             s.whiteExposure = 1000;
         }},
        {"the document changed", [](Snapshot& s) { s.documentModified = true; }},
        {"the tick left unarmed", [](Snapshot& s) { s.tickArmed = false; }},
    };
    for (const auto& [what, change] : news) {
        auto [before, after] = QuietTicks();
        change(after);
        EXPECT_FALSE(OnlyDataMoved(before, after)) << what;
    }
    // Out of saturation is news as much as into it.
    auto [before, after] = QuietTicks();
    // The table alters only the later snapshot, so the way back, from 4095 down to 3000, needs a
    // case of its own with the earlier one changed.
    before.rawPeak = 4095;
    EXPECT_FALSE(OnlyDataMoved(before, after)) << "out of saturation";
}

}  // namespace
}  // namespace korvex::session
