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

TrendBuffer::TrendBuffer(milliseconds span) : span_(Clamped(span)), ring_(RoomFor(span_)) {}

void TrendBuffer::SetSpan(milliseconds span) {
    span_ = Clamped(span);
    std::vector<TrendSample> kept;
    kept.reserve(RoomFor(span_));
    const std::size_t from = count_ > RoomFor(span_) ? count_ - RoomFor(span_) : 0;
    for (std::size_t i = from; i < count_; ++i) {
        kept.push_back((*this)[i]);
    }
    count_ = kept.size();
    kept.resize(RoomFor(span_));
    ring_ = std::move(kept);
    first_ = 0;
    if (count_ > 0) {
        DropOlderThan((*this)[count_ - 1].timeMs - span_.count());
    }
}

void TrendBuffer::Add(std::int64_t timeMs, double cursor1, double cursor2) {
    if (count_ > 0 && timeMs < (*this)[count_ - 1].timeMs) {
        Clear();
    }
    if (count_ == ring_.size()) {
        first_ = (first_ + 1) % ring_.size();
        --count_;
    }
    ring_[(first_ + count_) % ring_.size()] = TrendSample{timeMs, {cursor1, cursor2}};
    ++count_;
    DropOlderThan(timeMs - span_.count());
}

void TrendBuffer::Clear() {
    first_ = 0;
    count_ = 0;
}

void TrendBuffer::DropOlderThan(std::int64_t oldestKept) {
    while (count_ > 0 && ring_[first_].timeMs < oldestKept) {
        first_ = (first_ + 1) % ring_.size();
        --count_;
    }
}

}  // namespace korvex::model
