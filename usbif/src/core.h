// Library-internal state and the one write-then-read exchange every export goes through.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "korvex/family.h"
#include "korvex/frame.h"
#include "usbif/transport.h"

// Frames and replies are copied straight between the wire and callers' word and float
// buffers; that is only right on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "KorvexUsbIf assumes a little-endian host");

namespace korvex::usbif {

inline constexpr int kSlotCount = family::kDeviceSlots;
inline constexpr int kPathCapacity = 260;
inline constexpr int kMaxFrame = family::kMaxFrame;

inline bool ValidIndex(int index) {
    return index >= 0 && index < kSlotCount;
}

// Cached kind code of a slot; 0, a code no export accepts, for an index outside the table.
int CachedKind(int index);

// The kind gate: true when the slot's cached kind is one of `kinds`.
bool KindIn(int index, std::span<const int> kinds);

// The traced transfers behind the exports WriteData and ReadData.
int SlotWriteData(int index, const void* data, int length);
int SlotReadData(int index, void* buffer, int length);

// Frames are built with the family's codec, so the virtual instruments read them field by
// field exactly as they were put.
using korvex::Frame;
using korvex::Le16At;
using korvex::Le32At;

// Sends `frame`, then reads one reply of up to `capacity` bytes into `reply`; returns the
// reply's count. Every family export is built on this.
int exchange(int index, const Frame& frame, void* reply, int capacity);

// Sends `frame` and drops an acknowledgement of up to `capacity` bytes; returns its count.
int command(int index, const Frame& frame, int capacity);

// The read time-out follows the exposure the head is integrating, as last set or reported,
// never believed beyond the longest the program sets.
void NoteExposure(int index, double exposureUs);
unsigned TransferTimeoutMs(int index);

// The motor controller's open flag lives beside the slot table.
bool& MotorOpenFlag();

// Replaces the backend and returns the library to its state at load, re-reading the
// environment. For tests only; never exported from the shared object.
void ResetForTesting(std::unique_ptr<transport::Backend> backend);

}  // namespace korvex::usbif
