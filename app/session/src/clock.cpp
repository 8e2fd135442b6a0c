/*
 * Gives the session its time: a steady millisecond count for intervals, calendar seconds for
 * stamps, and a blocking wait.
 */
#include "session/clock.h"

#include <chrono>
#include <thread>

#include "korvex/local_time.h"

namespace korvex::session {

// Wraps after 2^32 ms, about 49.7 days, so only differences between two readings mean anything.
std::uint32_t SystemClock::TickCountMs() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

std::int64_t SystemClock::CurrentTime() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool SystemClock::LocalTime(std::int64_t t, std::tm& out) {
    return ToLocalTime(t, out);
}

// Zero or a negative time returns at once.
void SystemClock::Wait(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

bool ManualClock::LocalTime(std::int64_t t, std::tm& out) {
    return ToLocalTime(t, out);
}

}  // namespace korvex::session
