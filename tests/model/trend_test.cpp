/*
 * Checks that a TrendBuffer holds timed samples, each with two values, oldest first, and drops
 * those that fall out of its time span or exceed its room. Times copies the time stamps out by
 * index so that a test can compare the whole content at once.
 */
#include "model/trend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace korvex::model {
namespace {

using namespace std::chrono_literals;

std::vector<std::int64_t> Times(const TrendBuffer& t) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        out.push_back(t[i].timeMs);
    }
    return out;
}

TEST(TrendTest, KeepsTheLastSpanOldestFirst) {
    TrendBuffer t(2s);
    for (std::int64_t ms = 0; ms <= 3000; ms += 500) {
        t.Add(ms, static_cast<double>(ms), -1.0);
    }
    // The newest sample is at 3000 and the span is 2000 ms, so the sample exactly at 1000 still
    // counts as inside.
    EXPECT_EQ(Times(t), (std::vector<std::int64_t>{1000, 1500, 2000, 2500, 3000}));
    EXPECT_EQ(t[0].value[0], 1000.0);
    EXPECT_EQ(t[4].value[1], -1.0);
}

// Ticks closer than the acquisition period still fit: the oldest give way, the room never grows.
TEST(TrendTest, FasterSamplesReplaceTheOldest) {
    TrendBuffer t(1s);  // room for 11 samples
    for (std::int64_t ms = 0; ms < 100; ++ms) {
        t.Add(ms, static_cast<double>(ms), NAN);
    }
    EXPECT_EQ(t.size(), 11u);
    EXPECT_EQ(t[0].timeMs, 89);
    EXPECT_EQ(t[10].timeMs, 99);
    EXPECT_TRUE(std::isnan(t[10].value[1]));
}

TEST(TrendTest, ClockGoingBackStartsAfresh) {
    TrendBuffer t(10s);
    t.Add(5000, 1, 1);
    t.Add(5100, 2, 2);
    t.Add(4000, 3, 3);
    // The step back from 5100 to 4000 drops both earlier samples, not only the later one.
    EXPECT_EQ(Times(t), (std::vector<std::int64_t>{4000}));
}

TEST(TrendTest, NewSpanKeepsTheNewestWithinIt) {
    TrendBuffer t(10s);
    for (std::int64_t ms = 0; ms <= 10000; ms += 100) {
        t.Add(ms, 0, 0);
    }
    ASSERT_EQ(t.size(), 101u);
    t.SetSpan(2s);
    EXPECT_EQ(t.span(), 2s);
    EXPECT_EQ(t.size(), 21u);
    EXPECT_EQ(t[0].timeMs, 8000);
    // A longer span cannot bring back samples already dropped, so the size stays 21 until the next
    // Add.
    t.SetSpan(30s);
    EXPECT_EQ(t.size(), 21u);
    t.Add(10100, 0, 0);
    EXPECT_EQ(t.size(), 22u);
    EXPECT_EQ(t[21].timeMs, 10100);
}

TEST(TrendTest, SpanIsHeldBetweenASecondAndAnHour) {
    EXPECT_EQ(TrendBuffer(0ms).span(), 1s);
    EXPECT_EQ(TrendBuffer(5h).span(), TrendBuffer::kLongestSpan);
    TrendBuffer t(1min);
    t.Add(0, 1, 2);
    t.Clear();
    EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace korvex::model
