/*
 * Passes typed messages through a fixed circular buffer, each as a frame of type and payload
 * length followed by the payload. Push copies bytes in and then advances m_head; Pop copies them
 * out and then advances m_tail. Both counters only grow and are reduced modulo the ring size at
 * each copy, so equal counters mean empty, even though a full ring uses every byte.
 */
#include "message_ring.h"

#include <algorithm>
#include <cstring>

namespace korvex::records {

MessageRing::MessageRing(std::size_t bytes) : m_bytes(bytes), m_ring(new std::byte[bytes]) {
    // Touched now, so that no message of a recording meets a fresh page.
    std::memset(m_ring.get(), 0, m_bytes);
}

// For the producer thread only: m_head is its own, so relaxed is enough, while the acquire pairs
// with Pop's release.
std::size_t MessageRing::Free() const {
    return m_bytes - static_cast<std::size_t>(m_head.load(std::memory_order_relaxed) -
                                              m_tail.load(std::memory_order_acquire));
}

void MessageRing::Write(std::uint64_t at, const void* data, std::size_t n) {
    if (n == 0) {
        return;  // an empty part may come without any storage behind it
    }
    // In a 16-byte ring, 6 bytes at offset 28 start at 12: 4 fill the end and 2 wrap to the front.
    const auto pos = static_cast<std::size_t>(at % m_bytes);
    const std::size_t first = std::min(n, m_bytes - pos);
    std::memcpy(m_ring.get() + pos, data, first);
    std::memcpy(m_ring.get(), static_cast<const std::byte*>(data) + first, n - first);
}

void MessageRing::Read(std::uint64_t at, void* data, std::size_t n) const {
    if (n == 0) {
        return;
    }
    const auto pos = static_cast<std::size_t>(at % m_bytes);
    const std::size_t first = std::min(n, m_bytes - pos);
    std::memcpy(data, m_ring.get() + pos, first);
    std::memcpy(static_cast<std::byte*>(data) + first, m_ring.get(), n - first);
}

bool MessageRing::Push(std::uint32_t type, std::span<const std::byte> a,
                       std::span<const std::byte> b) {
    const std::size_t len = a.size() + b.size();
    if (kFrameBytes + len > Free()) {
        return false;
    }
    const std::uint64_t at = m_head.load(std::memory_order_relaxed);
    const std::uint32_t frame[2] = {type, static_cast<std::uint32_t>(len)};
    Write(at, frame, kFrameBytes);
    Write(at + kFrameBytes, a.data(), a.size());
    Write(at + kFrameBytes + a.size(), b.data(), b.size());
    // Stored last, so a consumer that sees the new head also sees the whole message.
    m_head.store(at + kFrameBytes + len, std::memory_order_release);
    return true;
}

bool MessageRing::Pending() const {
    return m_tail.load(std::memory_order_relaxed) != m_head.load(std::memory_order_acquire);
}

bool MessageRing::Pop(std::uint32_t& type, std::vector<std::byte>& payload) {
    const std::uint64_t tail = m_tail.load(std::memory_order_relaxed);
    if (tail == m_head.load(std::memory_order_acquire)) {
        return false;
    }
    std::uint32_t frame[2];
    Read(tail, frame, kFrameBytes);
    type = frame[0];
    payload.resize(frame[1]);
    Read(tail + kFrameBytes, payload.data(), frame[1]);
    // Released only after both reads, since Push may overwrite these bytes at once.
    m_tail.store(tail + kFrameBytes + frame[1], std::memory_order_release);
    return true;
}

}  // namespace korvex::records
