// A ring of typed messages between one producer and one consumer thread. Its storage is taken
// once, so a producer that finds room never allocates and never waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace korvex::records {

class MessageRing {
public:
    // Every message costs this much on top of its payload.
    static constexpr std::size_t kFrameBytes = 8;

    explicit MessageRing(std::size_t bytes);

    std::size_t Capacity() const { return m_bytes; }

    // Producer: queues one message whose payload is `a` then `b`. False, queuing nothing, when
    // the ring has no room for it now.
    bool Push(std::uint32_t type, std::span<const std::byte> a, std::span<const std::byte> b = {});

    // Producer: bytes queued and not yet taken, frames included.
    std::size_t Queued() const { return m_bytes - Free(); }

    // Consumer: true while a message waits.
    bool Pending() const;
    // Consumer: takes the oldest message; false when none waits. `payload` should have room
    // reserved for the largest message, so that taking one does not allocate.
    bool Pop(std::uint32_t& type, std::vector<std::byte>& payload);

private:
    std::size_t Free() const;
    void Write(std::uint64_t at, const void* data, std::size_t n);
    void Read(std::uint64_t at, void* data, std::size_t n) const;

    std::size_t m_bytes;
    std::unique_ptr<std::byte[]> m_ring;
    std::atomic<std::uint64_t> m_head{0};  // bytes ever queued (producer)
    std::atomic<std::uint64_t> m_tail{0};  // bytes ever taken (consumer)
};

}  // namespace korvex::records
