/*
 * Moves per-pixel tables between the host and a head over USB: wavelengths and dark offsets in
 * both directions, gain only towards the head. Each public function hands transferPixels a frame
 * builder and a reply handler, and that loop does one write and one read per pixel slot. The
 * result is the number of pixels completed, so a value below kPixelSlots is also the index of the
 * pixel where the exchange stopped. Nothing is rolled back: the pixels before it have already been
 * transferred.
 */
#include "model/onboard.h"

#include <KorvexUsbIf.h>

#include <array>
#include <bit>

#include "model/kind_table.h"

namespace korvex::model {
namespace {

constexpr unsigned char kReadWavelength = 0x58;   // 'X'
constexpr unsigned char kWriteWavelength = 0x78;  // 'x'
constexpr unsigned char kReadDark = 0x5A;         // 'Z'
constexpr unsigned char kWriteDark = 0x7A;        // 'z'
constexpr unsigned char kWriteGain = 0x79;        // 'y'

// The head reads its dark and gain writes from a full 64-byte buffer.
constexpr int kPaddedFrame = 64;

using FrameBytes = std::array<unsigned char, kPaddedFrame>;
using Reply = std::array<unsigned char, 4>;

// Letter, parameter and little-endian pixel number start every table frame.
FrameBytes tableFrame(unsigned char letter, int parameter, int pixel) {
    FrameBytes f{};
    f[0] = letter;
    f[1] = static_cast<unsigned char>(parameter);
    // Low byte first: pixel 260 is 0x0104 and goes out as 0x04, 0x01.
    f[2] = static_cast<unsigned char>(pixel & 0xFF);
    f[3] = static_cast<unsigned char>((pixel >> 8) & 0xFF);
    return f;
}

void putFloat(FrameBytes& f, std::size_t at, float v) {
    // Shifting the bit pattern fixes the byte order whatever the host's own is: 1.0f is 0x3F800000
    // and is stored as 00 00 80 3F.
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (std::size_t b = 0; b < 4; ++b) {
        f[at + b] = static_cast<unsigned char>((bits >> (8 * b)) & 0xFF);
    }
}

// One frame and one reply per pixel, in pixel order. `frameFor(p)` builds the frame;
// `take(p, reply, count)` consumes the reply. Stops at the first frame not sent or not answered.
template <typename FrameFor, typename Take>
int transferPixels(int device, int frameLength, int replyLength, FrameFor frameFor, Take take) {
    // The replyLength passed in must not exceed the four bytes of this buffer.
    Reply reply{};
    for (int p = 0; p < kPixelSlots; ++p) {
        const FrameBytes frame = frameFor(p);
        if (WriteData(device, frame.data(), frameLength) <= 0) {
            return p;
        }
        reply.fill(0);
        const int count = ReadData(device, reply.data(), replyLength);
        if (count <= 0) {
            return p;
        }
        take(p, reply, count);
    }
    return kPixelSlots;
}

void ignoreReply(int, const Reply&, int) {}

// Bytes a short reply leaves out keep the entry's previous value.
std::uint32_t overlayLittleEndian(std::uint32_t old, const Reply& reply, int count) {
    // count may be at most 4, the size of both the reply and the word. With old 0x11223344 and the
    // two bytes AA BB the result is 0x1122BBAA.
    for (int b = 0; b < count; ++b) {
        const int shift = 8 * b;
        old = (old & ~(0xFFu << shift)) |
              (static_cast<std::uint32_t>(reply[static_cast<std::size_t>(b)]) << shift);
    }
    return old;
}

}  // namespace

int ReadOnboardWavelengths(int device, std::span<float, kPixelSlots> wavelength) {
    return transferPixels(
        device, 4, 4, [](int p) { return tableFrame(kReadWavelength, 4, p); },
        [&](int p, const Reply& reply, int count) {
            float& entry = wavelength[static_cast<std::size_t>(p)];
            entry = std::bit_cast<float>(
                overlayLittleEndian(std::bit_cast<std::uint32_t>(entry), reply, count));
        });
}

int WriteOnboardWavelengths(int device, std::span<const float, kPixelSlots> wavelength) {
    return transferPixels(
        device, 8, 1,
        [&](int p) {
            FrameBytes f = tableFrame(kWriteWavelength, 8, p);
            putFloat(f, 4, wavelength[static_cast<std::size_t>(p)]);
            return f;
        },
        ignoreReply);
}

int ReadOnboardDark(int device, std::span<std::int16_t, kPixelSlots> darkOffset) {
    return transferPixels(
        device, 4, 2, [](int p) { return tableFrame(kReadDark, 4, p); },
        [&](int p, const Reply& reply, int count) {
            std::int16_t& entry = darkOffset[static_cast<std::size_t>(p)];
            // The unsigned step keeps the bit pattern of a negative offset. An entry of -2 is
            // 0xFFFE; a reply of the single byte 0x10 turns it into 0xFF10, which is -240.
            const auto old = static_cast<std::uint16_t>(entry);
            entry = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(overlayLittleEndian(old, reply, count)));
        });
}

int WriteOnboardDark(int device, int kind, std::span<const std::int16_t, kPixelSlots> darkOffset) {
    // A kind without onboard tables gets no traffic at all; the 0 returned is the same as for a
    // failure at the first pixel.
    if (!hasOnboardTables(kind)) {
        return 0;
    }
    return transferPixels(
        device, kPaddedFrame, 1,
        [&](int p) {
            // The parameter matches the bytes in use, four of header and two of value, although
            // the whole zero-padded buffer is sent.
            FrameBytes f = tableFrame(kWriteDark, 6, p);
            const auto v = static_cast<std::uint16_t>(darkOffset[static_cast<std::size_t>(p)]);
            f[4] = static_cast<unsigned char>(v & 0xFF);
            f[5] = static_cast<unsigned char>(v >> 8);
            return f;
        },
        ignoreReply);
}

int WriteOnboardGain(int device, std::span<const float, kPixelSlots> gain) {
    return transferPixels(
        device, kPaddedFrame, 1,
        [&](int p) {
            FrameBytes f = tableFrame(kWriteGain, 8, p);
            putFloat(f, 4, gain[static_cast<std::size_t>(p)]);
            return f;
        },
        ignoreReply);
}

}  // namespace korvex::model
