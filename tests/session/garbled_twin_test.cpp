// Two noise-free heads in the same light, one of which garbles some of its replies: whatever it
// sends, what is recorded for it is what its clean twin measured, or nothing, and the run says
// that replies were refused.
#include <algorithm>

#include "records/log_data.h"
#include "session_fixture.h"

namespace korvex::sessiontest {
namespace {

constexpr session::ProcessingChecks kRecord{false, false, true};
constexpr int kTicks = 100;
constexpr int kGarbled = 1;
constexpr int kTwin = 2;

// The seeds garble different replies: with 3, frames only; with 7 also the calibration record
// read at detection. The twins' records hold their model's built-in row (cal=0), so a record
// refused for being garbled leaves the garbled head calibrated as its twin is.
class GarbledTwin : public SessionTest, public ::testing::WithParamInterface<int> {};

TEST_P(GarbledTwin, RecordsOnlyWhatTheTwinMeasuredAndReportsTheRest) {
    useAndDetect(
        "29,4:noise=0:cal=0:garble=0.05:seed=" + std::to_string(GetParam()) + ",4:noise=0:cal=0",
        false);
    ASSERT_EQ(session->HeadSelector().size(), 2u);
    start(100000, 1, true);
    for (int t = 0; t < kTicks; ++t) {
        tick(kRecord);
    }
    stop(true);

    ASSERT_EQ(session->WrittenLogFiles().size(), 1u);
    records::CLogData back;
    back.Load(session->WrittenLogFiles()[0]);
    ASSERT_EQ(back.m_channelCount, 3);
    const int points = back.m_pointCount[kTwin];
    ASSERT_GT(points, 0);
    for (int r = 0; r < back.m_rowCount; ++r) {
        const float* garbled = back.Spectrum(kGarbled, r);
        const float* twin = back.Spectrum(kTwin, r);
        ASSERT_TRUE(std::equal(garbled, garbled + points, twin)) << "row " << r;
        ASSERT_GT(twin[points / 2], 100.0f) << "row " << r << " holds no light";
    }
    // Some frames were refused and some rows kept, or the comparison proved nothing.
    EXPECT_GT(session->RejectedFrames(), 0);
    EXPECT_GT(back.m_rowCount, kTicks / 2);
    EXPECT_EQ(back.m_rowCount + session->DroppedRows(), kTicks);

    bool refusedReported = false;
    for (const auto& e : session->TakeErrors()) {
        refusedReported = refusedReported || (e.code == session::ErrorCode::DeviceReplyInvalid &&
                                              e.device == kGarbled);
    }
    EXPECT_TRUE(refusedReported);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GarbledTwin, ::testing::Values(3, 7));

}  // namespace
}  // namespace korvex::sessiontest
