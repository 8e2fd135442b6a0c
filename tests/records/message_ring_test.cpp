// The recorder's ring: messages come out whole and in order across the end of its storage, and
// a message that does not fit now is refused without disturbing what is queued.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "message_ring.h"

namespace korvex::records {
namespace {

std::vector<std::byte> Bytes(std::size_t n, int seed) {
    std::vector<std::byte> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::byte>((seed * 31 + static_cast<int>(i)) & 0xFF);
    }
    return v;
}

TEST(MessageRing, MessagesWrapAroundTheEndAndComeOutWhole) {
    MessageRing ring(64);
    std::vector<std::byte> payload;
    std::uint32_t type = 0;
    // 8 + 13 bytes a message: the write position passes the ring's end on the fourth.
    for (int i = 0; i < 12; ++i) {
        const auto a = Bytes(5, i);
        const auto b = Bytes(8, i + 100);
        ASSERT_TRUE(ring.Push(static_cast<std::uint32_t>(i), a, b)) << i;
        ASSERT_TRUE(ring.Pending());
        ASSERT_TRUE(ring.Pop(type, payload));
        EXPECT_EQ(type, static_cast<std::uint32_t>(i));
        std::vector<std::byte> expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        EXPECT_EQ(payload, expected) << i;
    }
    EXPECT_FALSE(ring.Pending());
    EXPECT_FALSE(ring.Pop(type, payload));
}

TEST(MessageRing, RefusesWhatDoesNotFitAndKeepsWhatIsQueued) {
    MessageRing ring(64);
    const auto first = Bytes(30, 1);
    ASSERT_TRUE(ring.Push(1, first));
    EXPECT_FALSE(ring.Push(2, Bytes(19, 2))) << "8 + 30 + 8 + 19 is more than 64";
    ASSERT_TRUE(ring.Push(3, Bytes(18, 3))) << "exactly full";
    EXPECT_FALSE(ring.Push(4, {})) << "not even an empty message fits a full ring";

    std::vector<std::byte> payload;
    std::uint32_t type = 0;
    ASSERT_TRUE(ring.Pop(type, payload));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(payload, first);
    ASSERT_TRUE(ring.Pop(type, payload));
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(payload, Bytes(18, 3));
    EXPECT_TRUE(ring.Push(4, {})) << "room again once taken";
}

}  // namespace
}  // namespace korvex::records
