// The command frame as it crosses the wire: a letter, a parameter byte, then a little-endian
// payload, never more than 64 bytes. The host builds frames with `Frame`; a device reads them
// with `FrameView`, so both sides agree on every field's place by construction.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "korvex/family.h"

namespace korvex {

// Little-endian field readers over bytes the caller knows to be there.
inline std::uint16_t Le16At(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int32_t Le32At(const std::uint8_t* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

class Frame {
public:
    static constexpr int kCapacity = family::kMaxFrame;

    Frame(char letter, int parameter) {
        u8(static_cast<unsigned char>(letter));
        u8(parameter);
    }
    // Bytes beyond the capacity are dropped: a frame never grows past what a device reads.
    Frame& u8(int v) {
        if (m_size < kCapacity) {
            m_bytes[static_cast<std::size_t>(m_size++)] = static_cast<std::uint8_t>(v & 0xFF);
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
    Frame& f32(float v) { return le32(std::bit_cast<std::int32_t>(v)); }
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
    // Zero filler up to `size` bytes, for devices that read a whole fixed-size buffer.
    Frame& PadTo(int size) { return zeros(size - m_size); }

    const std::uint8_t* data() const { return m_bytes.data(); }
    int size() const { return m_size; }

private:
    std::array<std::uint8_t, kCapacity> m_bytes{};
    int m_size = 0;
};

// A received command frame. Fields past its end read as zero, never as stray memory.
class FrameView {
public:
    FrameView(const std::uint8_t* bytes, int length)
        : m_bytes(bytes), m_length(bytes == nullptr || length < 0 ? 0 : length) {}
    explicit FrameView(const Frame& frame) : FrameView(frame.data(), frame.size()) {}

    int length() const { return m_length; }
    bool has(int count) const { return m_length >= count; }
    char letter() const { return static_cast<char>(u8(0)); }
    int parameter() const { return u8(1); }
    std::uint8_t u8(int at) const { return at >= 0 && at < m_length ? m_bytes[at] : 0; }
    std::uint16_t le16(int at) const {
        return static_cast<std::uint16_t>(u8(at) | (u8(at + 1) << 8));
    }
    std::int32_t le32(int at) const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(le16(at)) |
                                         (static_cast<std::uint32_t>(le16(at + 2)) << 16));
    }
    float f32(int at) const { return std::bit_cast<float>(le32(at)); }
    const std::uint8_t* bytes() const { return m_bytes; }

private:
    const std::uint8_t* m_bytes;
    int m_length;
};

}  // namespace korvex
