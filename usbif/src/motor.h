// Text framing of the stepping-motor controller.
#pragma once

#include <array>

namespace korvex::usbif {

inline constexpr int kMotorFrameSize = 50;
inline constexpr int kMotorReplySize = 32;

using MotorFrame = std::array<char, kMotorFrameSize>;

// Prints the command text into a zero-filled 50-byte frame (bounded, always terminated).
MotorFrame FormatMotorCommand(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads a signed decimal from the first 12 characters of a reply (at most `available` of
// them): blanks and '+' are skipped, '-' makes the result negative, anything else ends it.
int ParseReplyNumber(const char* reply, int available);

}  // namespace korvex::usbif
