// Time as the measurement session sees it: the millisecond tick count, the calendar time and
// the blocking waits between the on-board table commands. Behind an interface so that tests
// and benchmarks run instantly and deterministically.
#pragma once

#include <cstdint>
#include <ctime>

namespace korvex::session {

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic milliseconds; wraps at 2^32 like the system tick count.
    virtual std::uint32_t TickCountMs() = 0;
    // Seconds since 1970-01-01 00:00:00 UTC.
    virtual std::int64_t CurrentTime() = 0;
    // Local broken-down time of `t`; false when it cannot be converted.
    virtual bool LocalTime(std::int64_t t, std::tm& out) = 0;
    // Blocks for `ms` milliseconds.
    virtual void Wait(int ms) = 0;
};

// The system's clocks and a real sleep.
class SystemClock final : public Clock {
public:
    std::uint32_t TickCountMs() override;
    std::int64_t CurrentTime() override;
    bool LocalTime(std::int64_t t, std::tm& out) override;
    void Wait(int ms) override;
};

// A clock that only moves when told to: waits advance the tick count instead of sleeping, so
// a test sees exactly the time the session asked for.
class ManualClock final : public Clock {
public:
    std::uint32_t TickCountMs() override { return tick; }
    std::int64_t CurrentTime() override { return now; }
    bool LocalTime(std::int64_t t, std::tm& out) override;
    void Wait(int ms) override {
        waitedMs += ms;
        ++waits;
        tick += static_cast<std::uint32_t>(ms);
    }

    std::uint32_t tick = 1000;
    std::int64_t now = 1700000000;  // a fixed calendar time
    long long waitedMs = 0;
    int waits = 0;
};

}  // namespace korvex::session
