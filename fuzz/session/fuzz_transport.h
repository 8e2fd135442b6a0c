// A transport whose every reply, its length and its bytes, comes from the fuzzer's input, so
// that the library, the device layer and the session above it meet whatever a device could
// send. Only the fuzz targets link it; the shipped library never sees it.
//
// The reply stream is a sequence of records, one per read:
//   length (2 bytes, little-endian; may exceed what the host asked for), mode (1 byte),
//   then, when mode is odd, the bytes of the reply; when mode is even, the reply is the mode
//   byte repeated, which lets short inputs make whole frames.
// A device descriptor read takes one byte: 0xFF fails it. When the stream ends, every device
// falls silent.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "usbif/transport.h"

namespace korvex::fuzz {

class ReplyStream {
public:
    explicit ReplyStream(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool empty() const { return m_at >= m_bytes.size(); }
    int takeByte();  // -1 when the stream has ended
    // Fills `buffer` (room for `capacity` bytes) with the next reply; returns the bytes moved.
    int takeReply(std::uint8_t* buffer, int capacity);

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// `devices` paths, all answering from one shared stream in the order the host reads.
std::unique_ptr<transport::Backend> makeStreamBackend(std::shared_ptr<ReplyStream> stream,
                                                      int devices);

// Passes everything to `inner` and appends each reply to `out` in the stream's format, so a run
// over the virtual instruments becomes a seed whose replies are real-shaped.
std::unique_ptr<transport::Backend> makeRecordingBackend(
    std::unique_ptr<transport::Backend> inner, std::shared_ptr<std::vector<std::uint8_t>> out);

}  // namespace korvex::fuzz
