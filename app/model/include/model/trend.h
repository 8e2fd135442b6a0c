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
    std::chrono::milliseconds span() const { return m_span; }

    // Appends a sample and drops those older than the span before it. A time earlier than the
    // newest sample's (a clock that went back) starts the trend afresh.
    void Add(std::int64_t timeMs, double cursor1, double cursor2);
    void Clear();

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Sample i, 0 being the oldest.
    const TrendSample& operator[](std::size_t i) const {
        return m_ring[(m_first + i) % m_ring.size()];
    }

private:
    void DropOlderThan(std::int64_t oldestKept);

    std::chrono::milliseconds m_span;
    std::vector<TrendSample> m_ring;
    std::size_t m_first = 0;
    std::size_t m_count = 0;
};

}  // namespace korvex::model
