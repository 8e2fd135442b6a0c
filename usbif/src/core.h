// Library-internal state and the one write-then-read exchange every export goes through.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "transport.h"

// Frames and replies are copied straight between the wire and callers' word and float
// buffers; that is only right on a little-endian host.
static_assert(std::endian::native == std::endian::little, "KorvexUsbIf assumes a little-endian host");

namespace korvex::usbif {

inline constexpr int kSlotCount = 10;
inline constexpr int kPathCapacity = 260;
inline constexpr int kMaxFrame = 64;

inline bool validIndex(int index) { return index >= 0 && index < kSlotCount; }

// Cached kind code of a slot; 0, a code no export accepts, for an index outside the table.
int cachedKind(int index);

// The kind gate: true when the slot's cached kind is one of `kinds`.
bool kindIn(int index, std::span<const int> kinds);

// The traced transfers behind the exports WriteData and ReadData.
int writeData(int index, const void* data, int length);
int readData(int index, void* buffer, int length);

// A command frame: letter, parameter byte, then a little-endian payload.
class Frame {
public:
    Frame(char letter, int parameter) {
        u8(static_cast<unsigned char>(letter));
        u8(parameter);
    }
    Frame& u8(int v) {
        if (size_ < kMaxFrame) {
            bytes_[static_cast<std::size_t>(size_++)] = static_cast<std::uint8_t>(v & 0xFF);
        }
        return *this;
    }
    Frame& le16(int v) { return u8(v).u8(v >> 8); }
    Frame& le32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        return u8(static_cast<int>(u & 0xFF))
            .u8(static_cast<int>((u >> 8) & 0xFF))
            .u8(static_cast<int>((u >> 16) & 0xFF))
            .u8(static_cast<int>(u >> 24));
    }
    Frame& bytes(const void* data, int count) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (int i = 0; i < count; ++i) {
            u8(p[i]);
        }
        return *this;
    }
    Frame& zeros(int count) {
        for (int i = 0; i < count; ++i) {
            u8(0);
        }
        return *this;
    }
    const std::uint8_t* data() const { return bytes_.data(); }
    int size() const { return size_; }

private:
    std::array<std::uint8_t, kMaxFrame> bytes_{};
    int size_ = 0;
};

// Sends `frame`, then reads one reply of up to `capacity` bytes into `reply`; returns the
// reply's count. Every family export is built on this.
int exchange(int index, const Frame& frame, void* reply, int capacity);

// Sends `frame` and drops an acknowledgement of up to `capacity` bytes; returns its count.
int command(int index, const Frame& frame, int capacity);

// Little-endian field readers for replies.
inline std::int32_t le32At(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                     (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}
inline std::uint16_t le16At(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The read time-out follows the longest exposure the head may be integrating.
void noteExposure(int index, double exposureUs);
unsigned transferTimeoutMs(int index);

// The motor controller's open flag lives beside the slot table.
bool& motorOpenFlag();

// Replaces the backend and returns the library to its state at load, re-reading the
// environment. For tests only; never exported from the shared object.
void resetForTesting(std::unique_ptr<transport::Backend> backend);

}  // namespace korvex::usbif
