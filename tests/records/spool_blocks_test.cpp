// Reading the row spool back: every channel's rows in order, up to where a crash left something
// that is not a block.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "spool_blocks.h"

namespace korvex::records::spool_blocks {
namespace {

// Builds spool images in memory and checks what ReadBlocks makes of them. Block and Raw append to
// one byte vector and return the Spool, so a case reads as a chain in file order; Read then hands
// those bytes to ReadBlocks through a copying callback. One test compares extent sizes per
// channel, including where reading must end, and the other checks the offsets.
struct Spool {
    std::vector<std::byte> bytes;

    // The header carries announced, while present decides how many filler bytes really follow.
    // Block(1, 100, 30) promises 100 bytes and holds 30, and the table expects an extent of 30
    // from it.
    Spool& Block(int channel, std::uint32_t announced, std::size_t present) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kHeaderBytes + present, std::byte{0x5a});
        PutHeader(bytes.data() + at, channel, announced);
        return *this;
    }
    Spool& Raw(std::vector<std::byte> more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    ChannelExtents Read(int channels) const {
        // The callback copies without a bounds check, so it relies on being asked only for ranges
        // inside the size passed first.
        return ReadBlocks(bytes.size(), channels,
                          [this](std::uint64_t at, std::byte* out, std::size_t n) {
                              std::memcpy(out, bytes.data() + at, n);
                              return true;
                          });
    }
};

std::vector<std::uint64_t> Sizes(const std::vector<Extent>& extents) {
    std::vector<std::uint64_t> sizes;
    for (const Extent& e : extents) {
        sizes.push_back(e.bytes);
    }
    return sizes;
}

TEST(RowSpoolBlocks, EachChannelsRowsInFileOrderUpToTheFirstThingThatIsNoBlock) {
    using Sizes3 = std::vector<std::vector<std::uint64_t>>;
    const struct {
        const char* name;
        Spool spool;
        Sizes3 want;  // per channel 0..2
    } cases[] = {
        {"empty", Spool{}, {{}, {}, {}}},
        {"blocks of a flush and of a full buffer",
         Spool{}.Block(0, 40, 40).Block(2, 8, 8).Block(0, 20, 20),
         {{40, 20}, {}, {8}}},
        {"a block cut short gives what came",
         Spool{}.Block(1, 16, 16).Block(1, 100, 30),
         {{}, {16, 30}, {}}},
        {"a header cut short ends it",
         Spool{}.Block(0, 8, 8).Raw({std::byte{'L'}, std::byte{'V'}}),
         {{8}, {}, {}}},
        {"zeros where data never came end it",
         Spool{}.Block(0, 8, 8).Raw(std::vector<std::byte>(40, std::byte{0})),
         {{8}, {}, {}}},
        {"a channel the series does not have ends it",
         Spool{}.Block(0, 8, 8).Block(3, 8, 8),
         {{8}, {}, {}}},
        {"an empty block ends it", Spool{}.Block(0, 0, 0).Block(0, 8, 8), {{}, {}, {}}},
        {"a block larger than any recorder writes ends it",
         Spool{}.Block(1, kMaxBlockBytes + 1, 8),
         {{}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three channels make 0 to 2 valid, which is why the block for channel 3 has to end the
        // reading.
        const ChannelExtents got = c.spool.Read(3);
        for (std::size_t ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(Sizes(got[ch]), c.want[ch]) << "channel " << ch;
        }
    }
}

TEST(RowSpoolBlocks, ExtentsPointAtTheRowsBehindEachHeader) {
    const Spool spool = Spool{}.Block(0, 8, 8).Block(1, 4, 4).Block(0, 12, 12);
    const ChannelExtents got = spool.Read(2);
    ASSERT_EQ(got[0].size(), 2u);
    ASSERT_EQ(got[1].size(), 1u);
    EXPECT_EQ(got[0][0].offset, kHeaderBytes);
    EXPECT_EQ(got[1][0].offset, 2 * kHeaderBytes + 8);
    // Three headers and 8 + 4 = 12 payload bytes come before these rows, counted across both
    // channels.
    EXPECT_EQ(got[0][1].offset, 3 * kHeaderBytes + 12);
    EXPECT_EQ(TotalBytes(got[0]), 20u);
}

}  // namespace
}  // namespace korvex::records::spool_blocks
