// The row spool's layout: blocks, each one channel's rows as the record file holds them behind a
// 12-byte header (a mark, the channel, the bytes that follow; little-endian). The recorder
// appends a block per channel at each flush, all in one write, so that a flush costs one write
// and one sync however many channels there are; a channel's rows are its blocks' bytes in file
// order, which a record file copies extent by extent.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "records/log_data.h"
#include "records/spool_recovery.h"

namespace korvex::records::spool_blocks {

inline constexpr std::size_t kHeaderBytes = 12;
inline constexpr std::uint32_t kMark = 0x424c564cu;  // "LVLB"
// No block holds more: the recorder's buffer per channel is smaller.
inline constexpr std::uint32_t kMaxBlockBytes = std::uint32_t{1} << 24;

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
};
using ChannelExtents = std::array<std::vector<Extent>, kLogChannels>;

inline void PutHeader(std::byte* out, int channel, std::uint32_t bytes) {
    const std::uint32_t words[3] = {kMark, static_cast<std::uint32_t>(channel), bytes};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            out[i * 4 + b] = static_cast<std::byte>((words[i] >> (8 * b)) & 0xffu);
        }
    }
}

// The extents of every channel's rows in a row spool of `size` bytes whose first `size` bytes
// `read(offset, out, n)` reads (true when all n came). Blocks are taken in order up to the first
// that is not one (a crash's torn header, zeros where data never arrived); a block cut short by
// the end of the file gives what it holds.
template <typename ReadFn>
ChannelExtents ReadBlocks(std::uint64_t size, int channels, ReadFn&& read) {
    ChannelExtents extents;
    std::uint64_t at = 0;
    while (size - at >= kHeaderBytes) {
        std::byte raw[kHeaderBytes];
        if (!read(at, raw, kHeaderBytes)) {
            break;
        }
        std::uint32_t words[3] = {};
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t b = 0; b < 4; ++b) {
                words[i] |= std::to_integer<std::uint32_t>(raw[i * 4 + b]) << (8 * b);
            }
        }
        if (words[0] != kMark || words[1] >= static_cast<std::uint32_t>(channels) ||
            words[2] == 0 || words[2] > kMaxBlockBytes) {
            break;
        }
        at += kHeaderBytes;
        const std::uint64_t bytes = std::min<std::uint64_t>(words[2], size - at);
        extents[words[1]].push_back(Extent{at, bytes});
        at += bytes;
    }
    return extents;
}

// The bytes of a channel's extents, of the spool's blocks or of open spools alike.
template <typename AnExtent>
std::uint64_t TotalBytes(const std::vector<AnExtent>& extents) {
    std::uint64_t total = 0;
    for (const AnExtent& e : extents) {
        total += e.bytes;
    }
    return total;
}

// The first `channels` channels' blocks as extents of the open row spool `fd`, as a record file
// is assembled from them.
inline std::array<std::vector<SpoolExtent>, kLogChannels> InSpool(int fd,
                                                                  const ChannelExtents& blocks,
                                                                  std::size_t channels) {
    std::array<std::vector<SpoolExtent>, kLogChannels> extents;
    for (std::size_t c = 0; c < std::min(channels, blocks.size()); ++c) {
        extents[c].reserve(blocks[c].size());
        for (const Extent& e : blocks[c]) {
            extents[c].push_back(SpoolExtent{fd, e.offset, e.bytes});
        }
    }
    return extents;
}

}  // namespace korvex::records::spool_blocks
