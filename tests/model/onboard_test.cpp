/*
 * Checks how the on-board tables of a head are read and written, one frame per pixel, by comparing
 * the exact bytes sent. Each test sets `answer` to script the head's reply to a frame, or leaves
 * it unset for a silent head, then makes the transfer. The fixture's `head` logs the frames in
 * `written` and the reply sizes asked for in `readCapacities`. The calls return the number of
 * pixels transferred, so a full table gives 288.
 */
#include "onboard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "head_fixture.h"

namespace korvex::model {
namespace {

using testing::Bytes;

// Lays a 32-bit value out low byte first, the order used for floats in both replies and write
// frames: 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F.
Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Bytes 2 and 3 of a frame hold the pixel index, low byte first: 0x1F, 0x01 is 31 + 256 = 287.
int pixelOf(const Bytes& f) {
    return f[2] | (f[3] << 8);
}

class OnboardTest : public testing::HeadFixture {
protected:
    void SetUp() override { connect(33); }
};

TEST_F(OnboardTest, ReadsWavelengthsPixelByPixel) {
    answer = [](const Bytes& f) -> std::optional<Bytes> {
        // The reply depends on the pixel asked for, so a swapped or repeated index shows up in the
        // table. Halves of this size are exact in a float, which allows the equality checks below.
        return le32(std::bit_cast<std::uint32_t>(300.5f + static_cast<float>(pixelOf(f))));
    };
    WavelengthTable wl{};
    EXPECT_EQ(ReadOnboardWavelengths(0, wl), 288);
    ASSERT_EQ(head->written.size(), 288u);
    // The second byte is the count of meaningful bytes in the frame: 4 for a bare header, 8 with a
    // float behind it, 6 with a 16-bit offset. It is not the reply size, as the dark read also
    // sends 4 but asks for 2 bytes.
    EXPECT_EQ(head->written[0], (Bytes{0x58, 4, 0, 0}));
    EXPECT_EQ(head->written[287], (Bytes{0x58, 4, 0x1F, 0x01}));
    EXPECT_EQ(head->readCapacities.back(), 4);
    EXPECT_EQ(wl[0], 300.5f);
    EXPECT_EQ(wl[287], 587.5f);
}

TEST_F(OnboardTest, ReadsSignedDarkOffsets) {
    answer = [](const Bytes& f) -> std::optional<Bytes> {
        // One negative offset proves the sign survives: -5 travels as FB FF and must not come back
        // as 65531.
        const int v = pixelOf(f) == 250 ? -5 : pixelOf(f);
        return Bytes{static_cast<std::uint8_t>(v & 0xFF),
                     static_cast<std::uint8_t>((v >> 8) & 0xFF)};
    };
    RawFrame dark{};
    EXPECT_EQ(ReadOnboardDark(0, dark), 288);
    EXPECT_EQ(head->written[5], (Bytes{0x5A, 4, 5, 0}));
    EXPECT_EQ(head->readCapacities.back(), 2);
    EXPECT_EQ(dark[250], -5);
    EXPECT_EQ(dark[287], 287);
}

TEST_F(OnboardTest, WritesWavelengthsAsEightByteFrames) {
    answer = [](const Bytes&) -> std::optional<Bytes> { return Bytes{0}; };
    WavelengthTable wl{};
    for (std::size_t p = 0; p < wl.size(); ++p) {
        wl[p] = 340.25f + static_cast<float>(p);
    }
    EXPECT_EQ(WriteOnboardWavelengths(0, wl), 288);
    ASSERT_EQ(head->written.size(), 288u);
    Bytes first = {0x78, 8, 0, 0};
    const Bytes value = le32(std::bit_cast<std::uint32_t>(340.25f));
    first.insert(first.end(), value.begin(), value.end());
    EXPECT_EQ(head->written[0], first);
    EXPECT_EQ(Bytes(head->written[1].begin(), head->written[1].begin() + 4),
              (Bytes{0x78, 8, 1, 0}));
    EXPECT_EQ(Bytes(head->written[287].begin(), head->written[287].begin() + 4),
              (Bytes{0x78, 8, 0x1F, 0x01}));
    EXPECT_EQ(head->readCapacities.back(), 1);
}

TEST_F(OnboardTest, WritesDarkAndGainInPaddedFrames) {
    answer = [](const Bytes&) -> std::optional<Bytes> { return Bytes{0}; };
    RawFrame dark{};
    // As a 16-bit value -2 is 0xFFFE, hence FE then FF at bytes 4 and 5 of the frame for pixel 3.
    dark[3] = -2;
    EXPECT_EQ(WriteOnboardDark(0, 33, dark), 288);
    ASSERT_EQ(head->written.size(), 288u);
    // Dark and gain frames are filled up with zeros to 64 bytes, unlike the 8-byte wavelength
    // frames, while the length byte still counts only header and value.
    Bytes expected(64, 0);
    expected[0] = 0x7A;
    expected[1] = 6;
    expected[2] = 3;
    expected[4] = 0xFE;
    expected[5] = 0xFF;
    EXPECT_EQ(head->written[3], expected);

    // The log keeps growing across calls, so without this the size check would see 576 frames and
    // index 287 would still be a dark frame.
    head->written.clear();
    AveragedFrame gain{};
    gain.fill(1.0f);
    EXPECT_EQ(WriteOnboardGain(0, gain), 288);
    ASSERT_EQ(head->written.size(), 288u);
    expected.assign(64, 0);
    expected[0] = 0x79;
    expected[1] = 8;
    expected[2] = 0x1F;
    expected[3] = 0x01;
    const Bytes one = le32(std::bit_cast<std::uint32_t>(1.0f));
    std::copy(one.begin(), one.end(), expected.begin() + 4);
    EXPECT_EQ(head->written[287], expected);
}

TEST_F(OnboardTest, DarkWriteIsRefusedForOtherKinds) {
    RawFrame dark{};
    // Kind 4 is turned away before the first frame goes out, so the log stays empty as well as the
    // count being 0.
    EXPECT_EQ(WriteOnboardDark(0, 4, dark), 0);
    EXPECT_TRUE(head->written.empty());
}

TEST_F(OnboardTest, SilentHeadEndsTheTransferAtOnceAndKeepsEntries) {
    WavelengthTable wl{};
    wl.fill(123.0f);
    EXPECT_EQ(ReadOnboardWavelengths(0, wl), 0);
    // One request goes out and gets no answer; the remaining 287 pixels are not tried, and the
    // caller's old values stay in the table.
    EXPECT_EQ(head->written.size(), 1u);
    EXPECT_EQ(wl[0], 123.0f);
    EXPECT_EQ(wl[287], 123.0f);
}

TEST_F(OnboardTest, ShortReplyKeepsTheMissingBytes) {
    answer = [](const Bytes&) -> std::optional<Bytes> { return Bytes{0x34}; };
    RawFrame dark{};
    // The one-byte reply replaces just the low byte of each entry. The high byte 0x12 stays from
    // before, giving 0x1234, and the pixel still counts as read.
    dark.fill(0x1200);
    EXPECT_EQ(ReadOnboardDark(0, dark), 288);
    EXPECT_EQ(dark[0], 0x1234);
}

}  // namespace
}  // namespace korvex::model
