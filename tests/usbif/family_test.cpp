// The family facts every layer sizes its buffers by, and the frame codec the library builds
// with and the virtual instruments read with.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "korvex/family.h"
#include "korvex/frame.h"

namespace korvex::family {
namespace {

// Compares the facts for each listed kind with a table written out by hand, then checks that no
// other code is recognised and that the published kind lists agree. A new kind has to be added to
// the table as well, or the comparison of the lists fails.
TEST(FamilyFacts, EveryKnownKindIsWhatTheInstrumentsAre) {
    struct Case {
        int kind;
        Family family;
        Sensor sensor;
        int pixels;
        bool thermometer;
        bool realData;
    };
    using enum Sensor;
    const Case cases[] = {
        {1, Family::Head, C12666MA, 256, false, false},
        {2, Family::Head, C10988MA, 256, false, false},
        {3, Family::Head, C11708MA, 256, false, false},
        {4, Family::Head, C12880MA, 288, false, false},
        {28, Family::Head, C12880MA, 288, true, false},
        {30, Family::Head, C12666MA, 256, true, false},
        {33, Family::Head, C12880MA, 288, true, true},
        {13, Family::LedSource, None, 0, false, false},
        {22, Family::LedSource, None, 0, false, false},
        {23, Family::LedSource, None, 0, false, false},
        {29, Family::LedSource, None, 0, true, false},
        {9, Family::IoBoard, None, 0, false, false},
        {12, Family::LoadCell, None, 0, false, false},
        {24, Family::LoadCell, None, 0, false, false},
        {15, Family::Motor, None, 0, false, false},
        {17, Family::Bldc, None, 0, false, false},
        {18, Family::Rs, None, 0, false, false},
        {20, Family::GData, None, 0, false, false},
        {25, Family::SParameter, None, 0, false, false},
        {26, Family::Drone, None, 0, false, false},
    };
    std::vector<int> listed;
    for (const Case& c : cases) {
        // Adds the kind to any failure message, as the checks in the loop do not name it
        // themselves.
        SCOPED_TRACE(c.kind);
        const KindFacts f = FactsOf(c.kind);
        EXPECT_EQ(f.family, c.family);
        EXPECT_EQ(f.sensor, c.sensor);
        EXPECT_EQ(f.pixels, c.pixels);
        EXPECT_EQ(f.thermometer, c.thermometer);
        EXPECT_EQ(f.realData, c.realData);
        listed.push_back(c.kind);
    }
    // Every other code, the unnamed sensor variants 5..8 included, is no device of the family.
    std::vector<int> known;
    // Goes one step past both ends of the byte range, so that -1 and 256 are shown to be unknown
    // too.
    for (int kind = -1; kind <= 256; ++kind) {
        if (FamilyOf(kind) != Family::None) {
            known.push_back(kind);
        }
    }
    // The table is grouped by family, while the scan runs upward. Sorting makes them comparable,
    // and it also means kKnownKinds must be kept in ascending order.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(known, listed);
    EXPECT_EQ(std::vector<int>(kKnownKinds.begin(), kKnownKinds.end()), listed);
    EXPECT_EQ(kHeadKinds, (std::array{1, 2, 3, 4, 28, 30, 33}));
    EXPECT_EQ(kLedSourceKinds, (std::array{13, 22, 23, 29}));
    EXPECT_EQ(kThermometerKinds, (std::array{28, 29, 30, 33}));
}

// The rows match the transfers: kind 23 has 96 LEDs, 12 bytes of switches at one bit each, and 3
// banks. Kinds without LEDs must give a default-constructed block.
TEST(FamilyFacts, LedBlocksAndLoadReadsBySize) {
    struct Case {
        int kind;
        LedBlock block;
    };
    const Case cases[] = {
        {13, {16, 16, 2, 1, 0, false}},
        {29, {16, 16, 2, 1, 48, false}},
        {22, {32, 32, 4, 1, 0, false}},
        {23, {96, 96, 12, 3, 0, true}},
        {4, {}},
        {9, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LedBlockOf(c.kind), c.block) << c.kind;
    }
    EXPECT_EQ(FactsOf(kLoadCell).loadBytes, 4);
    EXPECT_EQ(FactsOf(kLoadCell64).loadBytes, 64);
    // A kind that is no load cell reports 0 bytes.
    EXPECT_EQ(FactsOf(kIoBoard).loadBytes, 0);
}

TEST(FrameCodec, WhatTheHostBuildsTheDeviceReadsFieldByField) {
    Frame f('x', 8);
    // The fields follow the two header bytes directly, at offsets 2, 4, 8 and 12, for 13 bytes in
    // all. The view below reads at those same offsets.
    f.le16(287).f32(401.25f).le32(-2).u8(0x1FF);
    ASSERT_EQ(f.size(), 2 + 2 + 4 + 4 + 1);
    const FrameView v(f);
    EXPECT_EQ(v.letter(), 'x');
    EXPECT_EQ(v.parameter(), 8);
    EXPECT_EQ(v.le16(2), 287);
    EXPECT_EQ(v.f32(4), 401.25f);
    EXPECT_EQ(v.le32(8), -2);
    EXPECT_EQ(v.u8(12), 0xFF) << "a byte field keeps the low byte";
    // On the wire: little-endian, nothing between the fields.
    EXPECT_EQ(f.data()[2], 0x1F);
    // 287 is 0x011F, so 1F goes first and 01 second.
    EXPECT_EQ(f.data()[3], 0x01);
    // Reads the float's four bytes as an integer, which proves that its bit pattern is sent and
    // not a rounded number.
    EXPECT_EQ(Le32At(f.data() + 4), std::bit_cast<std::int32_t>(401.25f));
}

TEST(FrameCodec, FramesNeverOutgrowSixtyFourBytesAndViewsNeverReadPastTheirEnd) {
    Frame padded('z', 6);
    padded.le16(5).le16(-100).PadTo(kMaxFrame);
    EXPECT_EQ(padded.size(), kMaxFrame);
    // -100 is stored in two's complement as 0xFF9C and comes back unsigned, as 65436.
    EXPECT_EQ(FrameView(padded).le16(4), 0xFF9C);
    // The frame is already full, so added bytes are dropped, and padding to a smaller size does
    // not shorten it.
    padded.u8(1).zeros(10).PadTo(10);
    EXPECT_EQ(padded.size(), kMaxFrame);

    const std::uint8_t two[2] = {'K', 7};
    const FrameView v(two, 2);
    EXPECT_TRUE(v.has(2));
    EXPECT_FALSE(v.has(3));
    EXPECT_EQ(v.u8(2), 0);
    // Byte 1 is 7 and the three after it lie outside the view, so the result is 7 + 0 + 0 + 0.
    EXPECT_EQ(v.le32(1), 7) << "bytes past the end read as zero";
    EXPECT_EQ(v.u8(-1), 0);
    // A null pointer or a negative length gives an empty view, whatever the other argument says.
    EXPECT_EQ(FrameView(nullptr, 5).length(), 0);
    EXPECT_EQ(FrameView(two, -3).length(), 0);
}

}  // namespace
}  // namespace korvex::family
