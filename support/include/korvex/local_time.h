// Calendar time to local broken-down time, the one conversion every file, title and time
// stamp goes through, so that Windows and POSIX differ in one place only. Times come from
// files as well as from the clock, so any 64-bit value must be safe to pass.
#pragma once

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

namespace korvex {

// False (and `out` untouched) when `t` cannot be converted.
inline bool ToLocalTime(std::int64_t t, std::tm& out) {
    if (t < static_cast<std::int64_t>(std::numeric_limits<std::time_t>::min()) ||
        t > static_cast<std::int64_t>(std::numeric_limits<std::time_t>::max())) {
        return false;
    }
    const auto tt = static_cast<std::time_t>(t);
    std::tm local{};
#if defined(_WIN32)
    if (localtime_s(&local, &tt) != 0) {
        return false;
    }
#else
    if (localtime_r(&tt, &local) == nullptr) {
        return false;
    }
#endif
    out = local;
    return true;
}

// ISO 8601 in local time with its offset from UTC ("Z" when there is none); empty when the time
// cannot be converted.
inline std::string IsoLocalTime(std::int64_t t) {
    std::tm tm{};
    char text[64];
    if (!ToLocalTime(t, tm) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm) == 0) {
        return {};
    }
    std::string iso = text;
    char zone[16];
    if (std::strftime(zone, sizeof zone, "%z", &tm) != 5) {
        return iso;  // the platform does not know the offset
    }
    if (std::string(zone) == "+0000") {
        return iso + "Z";
    }
    return iso + std::string(zone, 3) + ":" + std::string(zone + 3, 2);
}

}  // namespace korvex
