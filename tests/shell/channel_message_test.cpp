// The request format both platforms' channels share, without any channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "shell/channel_message.h"

namespace korvex::shell {
namespace {

using channel::RequestReader;

TEST(RequestReaderTest, FramesArriveWholeHoweverTheyAreCut) {
    // The empty path gives a request without a body, the second holds multi-byte characters and a
    // line break, and the third is exactly kMaxMessage bytes long.
    const std::string cases[] = {
        std::string(), "/data/測定\nrun.lvtdata",
        "/" + std::string(channel::kMaxMessage - 1, 'a'),  // the longest taken
    };
    for (const std::string& path : cases) {
        const std::string frame = channel::EncodeRequest(path);
        // Pieces of three bytes split the four-byte length at the front of the frame.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, frame.size()}) {
            RequestReader reader;
            std::size_t at = 0;
            while (at < frame.size() && reader.state() == RequestReader::State::Reading) {
                // The reader asks for no more than the request holds.
                ASSERT_LE(reader.Wanted(), frame.size() - at);
                // Even the whole-frame piece is cut down to what the reader wants, as a channel
                // reading on request would do.
                const std::size_t n = std::min({piece, reader.Wanted(), frame.size() - at});
                reader.Feed(frame.data() + at, n);
                at += n;
            }
            ASSERT_EQ(reader.state(), RequestReader::State::Done) << path.size() << "/" << piece;
            EXPECT_EQ(reader.message(), path);
            EXPECT_EQ(at, frame.size());
            EXPECT_EQ(reader.Wanted(), 0u);
        }
    }
}

TEST(RequestReaderTest, TooLongARequestIsRefusedAtItsLength) {
    // The first length over the limit, and one so large that adding the four length bytes in 32
    // bits would wrap round to 2.
    for (const std::uint32_t length :
         {std::uint32_t{channel::kMaxMessage + 1}, std::uint32_t{0xFFFFFFFE}}) {
        std::string frame = channel::EncodeRequest("");
        // Overwrites the length, lowest byte first: 0xFFFFFFFE becomes FE FF FF FF.
        for (int i = 0; i < 4; ++i) {
            frame[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
        }
        // The body arrives in the same Feed as the length, yet none of it may end up in the
        // message.
        frame += std::string(1000, 'x');
        RequestReader reader;
        EXPECT_EQ(reader.Feed(frame.data(), frame.size()), RequestReader::State::TooLong);
        EXPECT_TRUE(reader.message().empty());
        EXPECT_EQ(reader.Wanted(), 0u);
    }
}

}  // namespace
}  // namespace korvex::shell
