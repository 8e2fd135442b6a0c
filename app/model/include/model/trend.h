// The trend of the cursor values: one sample per acquisition tick, kept for a span of time the
// user chooses, oldest first. The room is taken once for the span (ticks come no faster than
// kMinPeriodMs), so adding a sample never allocates.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvex::model {

struct TrendSample {
    std::int64_t timeMs = 0;      // on a clock that only moves forward
    std::array<double, 2> value;  // cursor 1 and 2; NaN for a cursor that is off
};

class TrendBuffer {
public:
    // The acquisition tick: samples closer together than this still fit, the oldest giving way.
    static constexpr int kMinPeriodMs = 100;
    static constexpr std::chrono::minutes kLongestSpan{60};

    explicit TrendBuffer(std::chrono::milliseconds span = std::chrono::minutes(5));

    // A new span (clamped to 1 s .. kLongestSpan) keeps the newest samples that lie within it.
    void SetSpan(std::chrono::milliseconds span);
    std::chrono::milliseconds span() const { return span_; }

    // Appends a sample and drops those older than the span before it. A time earlier than the
    // newest sample's (a clock that went back) starts the trend afresh.
    void Add(std::int64_t timeMs, double cursor1, double cursor2);
    void Clear();

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Sample i, 0 being the oldest.
    const TrendSample& operator[](std::size_t i) const {
        return ring_[(first_ + i) % ring_.size()];
    }

private:
    void DropOlderThan(std::int64_t oldestKept);

    std::chrono::milliseconds span_;
    std::vector<TrendSample> ring_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

}  // namespace korvex::model
