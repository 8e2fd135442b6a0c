// Locale-independent number formatting for the CSV files, producing exactly the bytes glibc's
// snprintf writes in the C locale for the same format (the exponent of "%+E" aside), but
// without its per-call overhead.
// Each function writes at `out` and returns the end of what it wrote (no terminator).
#pragma once

#include <cstddef>

namespace korvex::records {

// Room any single value needs ("%4.1f" of the largest double has 309 integer digits). The
// functions may use all of it as scratch space even when the result is shorter.
inline constexpr std::size_t kMaxFormattedNumber = 320;

char* FormatFixed1Width4(char* out, double v);  // "%4.1f"
// "%4.1f" of the float widened to double, faster: the float's range allows exact shortcuts.
char* FormatFixed1Width4(char* out, float v);
char* FormatInt(char* out, int v);        // "%d"
char* FormatIntWidth3(char* out, int v);  // "%3d"
// "%+E" with at least three exponent digits, as calibration files have always carried them.
char* FormatSignedSci(char* out, double v);

}  // namespace korvex::records
