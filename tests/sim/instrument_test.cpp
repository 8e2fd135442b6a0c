// The instrument interface on its own, as the USB emulation drives it: frames in, one reply out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/instrument.h"

namespace korvex::sim {
namespace {

std::unique_ptr<Instrument> make(const std::string& entry) {
    std::string errors;
    auto made = MakeInstruments(entry, errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(made.size(), 1u);
    return std::move(made.front());
}

TEST(Instrument, OneReplyPerCommandCutToTheHostsBuffer) {
    auto head = make("4:name=Bench head");
    EXPECT_EQ(head->kind(), 4);
    std::uint8_t buffer[64];
    EXPECT_EQ(head->reply(buffer, 64), -1);  // nothing asked yet

    const std::uint8_t name[2] = {'N', 0};
    EXPECT_EQ(head->receive(name, 2), 2);
    EXPECT_EQ(head->ReplyDelayUs(), 0);
    EXPECT_EQ(head->reply(buffer, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "Bench");
    EXPECT_EQ(head->reply(buffer, 64), -1);  // the rest went with that transfer

    // A newer command replaces a reply the host never collected.
    EXPECT_EQ(head->receive(name, 2), 2);
    const std::uint8_t kind[2] = {'K', 0};
    EXPECT_EQ(head->receive(kind, 2), 2);
    EXPECT_EQ(head->reply(buffer, 64), 1);
    EXPECT_EQ(buffer[0], 4);

    const std::uint8_t unknown[2] = {'Q', 0};
    EXPECT_EQ(head->receive(unknown, 2), 2);
    EXPECT_EQ(head->reply(buffer, 64), -1);
}

TEST(Instrument, DescriptorIsAnUsbDeviceDescriptor) {
    auto source = make("29");
    std::uint8_t d[18] = {};
    source->DeviceDescriptor(d);
    EXPECT_EQ(d[0], 18);  // bLength
    EXPECT_EQ(d[1], 1);   // device descriptor
    EXPECT_EQ(d[7], 64);  // control packet size
    EXPECT_EQ(d[17], 1);  // one configuration
}

TEST(Instrument, UnplugAndStallAsTheHostSeesThem) {
    auto gone = make("4:unplug_after=1");
    const std::uint8_t kind[2] = {'K', 0};
    std::uint8_t buffer[4];
    EXPECT_EQ(gone->receive(kind, 2), 2);
    EXPECT_EQ(gone->reply(buffer, 4), 1);
    EXPECT_FALSE(gone->unplugged());
    EXPECT_EQ(gone->receive(kind, 2), 0);
    EXPECT_TRUE(gone->unplugged());
    EXPECT_EQ(gone->reply(buffer, 4), 0);

    auto stalled = make("4:stall_after=1");
    EXPECT_EQ(stalled->receive(kind, 2), 2);
    EXPECT_EQ(stalled->reply(buffer, 4), 1);
    EXPECT_EQ(stalled->receive(kind, 2), 2);
    EXPECT_EQ(stalled->reply(buffer, 4), -1);
    EXPECT_FALSE(stalled->unplugged());
}

TEST(Instrument, PacedFrameIsReadyAfterItsExposure) {
    auto head = make("4:pace=real");
    const std::uint8_t start[2] = {'s', 0};
    const std::uint8_t status[2] = {'S', 0};
    std::uint8_t buffer[32];
    head->receive(start, 2);
    EXPECT_EQ(head->reply(buffer, 32), 2);
    head->receive(status, 2);
    const long long delay = head->ReplyDelayUs();
    EXPECT_GT(delay, 50'000);  // the default exposure is 100 ms
    EXPECT_LE(delay, 100'000);
}

}  // namespace
}  // namespace korvex::sim
