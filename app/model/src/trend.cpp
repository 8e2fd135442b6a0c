/*
 * Keeps the cursor readings of a sliding time span in a ring, where m_first marks the oldest
 * sample and m_count the number in use. Add appends and SetSpan rebuilds the ring, and both finish
 * by dropping samples that fall outside the span. That trimming stops at the first sample young
 * enough, so it relies on times never decreasing.
 */
#include "model/trend.h"

#include <algorithm>

namespace korvex::model {
namespace {

using std::chrono::milliseconds;

milliseconds Clamped(milliseconds span) {
    return std::clamp<milliseconds>(span, std::chrono::seconds(1), TrendBuffer::kLongestSpan);
}

std::size_t RoomFor(milliseconds span) {
    // Both ends of the span count, so one more than the ticks it holds.
    return static_cast<std::size_t>(span.count() / TrendBuffer::kMinPeriodMs) + 1;
}

}  // namespace

// The ring is sized from m_span, so m_span must be declared before m_ring in the class.
TrendBuffer::TrendBuffer(milliseconds span) : m_span(Clamped(span)), m_ring(RoomFor(m_span)) {}

void TrendBuffer::SetSpan(milliseconds span) {
    m_span = Clamped(span);
    std::vector<TrendSample> kept;
    kept.reserve(RoomFor(m_span));
    const std::size_t from = m_count > RoomFor(m_span) ? m_count - RoomFor(m_span) : 0;
    for (std::size_t i = from; i < m_count; ++i) {
        kept.push_back((*this)[i]);
    }
    m_count = kept.size();
    kept.resize(RoomFor(m_span));
    m_ring = std::move(kept);
    m_first = 0;
    if (m_count > 0) {
        DropOlderThan((*this)[m_count - 1].timeMs - m_span.count());
    }
}

void TrendBuffer::Add(std::int64_t timeMs, double cursor1, double cursor2) {
    // A clock that steps back would break the time order, so the history restarts; equal times are
    // accepted.
    if (m_count > 0 && timeMs < (*this)[m_count - 1].timeMs) {
        Clear();
    }
    if (m_count == m_ring.size()) {
        m_first = (m_first + 1) % m_ring.size();
        --m_count;
    }
    m_ring[(m_first + m_count) % m_ring.size()] = TrendSample{timeMs, {cursor1, cursor2}};
    ++m_count;
    DropOlderThan(timeMs - m_span.count());
}

void TrendBuffer::Clear() {
    m_first = 0;
    m_count = 0;
}

void TrendBuffer::DropOlderThan(std::int64_t oldestKept) {
    while (m_count > 0 && m_ring[m_first].timeMs < oldestKept) {
        m_first = (m_first + 1) % m_ring.size();
        --m_count;
    }
}

}  // namespace korvex::model
