// The recorder's ring: messages come out whole and in order across the end of its storage, and
// a message that does not fit now is refused without disturbing what is queued.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "message_ring.h"
#include "recorder_messages.h"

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

// A row message: the elapsed time, then each channel's points as single precision, rounded to
// nearest; points beyond the values given (or for a channel given none) are 0.
TEST(RecorderMessages, RowHoldsEachChannelsPointsAndZerosBeyondTheValuesGiven) {
    const std::vector<double> a{1.0, 0.1, -2.5e38, 1e-46, 4095.0};
    const std::vector<double> b{7.0, 8.0};
    const std::span<const double> values[] = {a, b};
    const std::int32_t points[] = {5, 4, 3};
    // Reused storage, as the recorder's is: what an earlier message left must not show through.
    std::vector<std::byte> out(100, std::byte{0x7f});
    messages::EncodeRow(-1234, values, points, out);
    ASSERT_EQ(out.size(), 4u + 4u * 12u);
    std::int32_t elapsed = 0;
    std::memcpy(&elapsed, out.data(), 4);
    EXPECT_EQ(elapsed, -1234);
    std::vector<float> got(12);
    std::memcpy(got.data(), out.data() + 4, 4 * got.size());
    const std::vector<float> expected{1.0f, 0.1f, -2.5e38f, 0.0f, 4095.0f, 7.0f,
                                      8.0f, 0.0f, 0.0f,     0.0f, 0.0f,    0.0f};
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace korvex::records
