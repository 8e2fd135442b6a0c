/*
 * Checks the slot table behind the device calls: detection fills a slot with a connection, a path
 * and a kind, and later calls reach the device through that slot's index. Closing drops only the
 * connection, so several tests look at what a closed or failed slot still reports. The rest cover
 * transfer counts, read time-outs, the trace file, replacing the transport during a read and
 * choosing it from the environment. The environment is read when the library state is reloaded, so
 * a variable must be set before the reload.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "library_fixture.h"

namespace korvex::testing {
namespace {

using SlotsTest = LibraryTest;

TEST_F(SlotsTest, DetectsDevicesByEnumerationPositionAndCachesTheirKinds) {
    backend->add(4);
    backend->add(29);
    EXPECT_EQ(DetectDevice(0), 1);
    EXPECT_EQ(DetectDevice(1), 1);
    EXPECT_EQ(DetectDevice(2), 0);
    EXPECT_EQ(usbif::CachedKind(0), 4);
    EXPECT_EQ(usbif::CachedKind(1), 29);
    EXPECT_EQ(usbif::CachedKind(2), 0);
    // Detection asks for the kind with 'K', 0 and reads up to four bytes.
    EXPECT_EQ(backend->devices[0]->written, std::vector<Bytes>{Bytes({'K', 0})});
    EXPECT_EQ(backend->devices[0]->readCapacities, std::vector<int>{4});
}

TEST_F(SlotsTest, FailedDetectionKeepsTheCachedKind) {
    backend->add(4);
    backend->add(29);
    backend->add(30);
    ASSERT_EQ(DetectDevice(2), 1);
    CloseDevice(2);
    // With the third device gone, index 2 no longer exists in the enumeration, yet the slot still
    // reports the kind 30 it learned earlier.
    backend->devices.pop_back();
    EXPECT_EQ(DetectDevice(2), 0);
    EXPECT_EQ(usbif::CachedKind(2), 30);
}

TEST_F(SlotsTest, ShortDescriptorOrUnopenableDeviceFailsDetection) {
    auto shortDescriptor = backend->add(4);
    // A USB device descriptor has 18 bytes, so 17 is one short. The device opens, but detection
    // gives up before it sends the kind query.
    shortDescriptor->descriptorBytes = 17;
    auto locked = backend->add(4);
    locked->openable = false;
    EXPECT_EQ(DetectDevice(0), 0);
    EXPECT_FALSE(shortDescriptor->connected) << "the slot must be closed again";
    EXPECT_TRUE(shortDescriptor->written.empty());
    EXPECT_EQ(DetectDevice(1), 0);
}

TEST_F(SlotsTest, OverlongPathFailsDetection) {
    backend->add(4, std::string(260, 'p'));
    EXPECT_EQ(DetectDevice(0), 0);
    char name[300] = {};
    // The buffer has room for all 260 characters, so the 259 show the limit of the slot's own
    // copy, not of GetName.
    EXPECT_EQ(GetName(0, name, sizeof name), 259) << "the cut path stays, as the copy left it";
}

TEST_F(SlotsTest, RepeatedDetectionReleasesThePreviousConnection) {
    auto d = backend->add(4);
    ASSERT_EQ(DetectDevice(0), 1);
    ASSERT_EQ(DetectDevice(0), 1);
    EXPECT_TRUE(d->connected);
    // A single close must be enough after two detections, because the second replaced the first
    // connection instead of adding to it.
    EXPECT_EQ(CloseDevice(0), 1);
    EXPECT_FALSE(d->connected);
}

TEST_F(SlotsTest, ClosedSlotKeepsPathAndKindButMovesNothing) {
    auto d = attach(4);
    EXPECT_EQ(CloseDevice(0), 1);
    EXPECT_FALSE(d->connected);
    char name[64] = {};
    EXPECT_EQ(GetName(0, name, sizeof name), static_cast<int>(d->path.size()));
    EXPECT_EQ(std::string(name), d->path);
    double exposure = 7.0;
    // The bytes are 0x000186A0 in little-endian order, a valid exposure of 100000 us. The 0
    // returned below therefore comes from the closed slot and not from a missing reply.
    d->queue({0xA0, 0x86, 0x01, 0x00});
    EXPECT_EQ(GetDeviceExposure(0, &exposure), 0)
        << "the gate passes on the old kind, but nothing moves";
    EXPECT_TRUE(d->written.empty());
    EXPECT_EQ(CloseDevice(0), 1);
}

TEST_F(SlotsTest, CloseOfANeverOpenedSlotDoesNothing) {
    EXPECT_EQ(CloseDevice(3), 1);
    char name[8];
    // Filled with a visible character, so that the check below proves GetName wrote the terminator
    // of an empty path itself.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(GetName(3, name, sizeof name), 0);
    EXPECT_EQ(name[0], '\0');
}

TEST_F(SlotsTest, GetNameCopiesAtMostLengthBytesWithoutRoomForTheTerminator) {
    const std::string path(40, 'q');
    backend->add(4, path);
    ASSERT_EQ(DetectDevice(0), 1);
    char name[12];
    std::memset(name, '#', sizeof name);
    // Ten of the forty characters fit and no terminator follows, so a caller must not treat a
    // completely filled buffer as a C string.
    EXPECT_EQ(GetName(0, name, 10), 10);
    EXPECT_EQ(std::string(name, 10), std::string(10, 'q'));
    EXPECT_EQ(name[10], '#') << "nothing beyond length is written";

    char a[64] = {};
    char b[64] = {};
    EXPECT_EQ(GetVersionStr(0, a, sizeof a), 40);
    EXPECT_EQ(GetName(0, b, sizeof b), 40);
    EXPECT_STREQ(a, b);
}

TEST_F(SlotsTest, IndicesOutsideTheTableAndEmptyBuffersMoveNothing) {
    auto d = attach(4);
    std::uint8_t buffer[8] = {};
    char name[8] = {};
    // Index 10 is the first one past the table. The last value is INT_MIN, written as a difference
    // because 2147483648 does not fit an int literal.
    for (int bad : {-1, 10, 1000, -2147483647 - 1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DetectDevice(bad), 0);
        EXPECT_EQ(CloseDevice(bad), 1);
        EXPECT_EQ(WriteData(bad, buffer, 2), 0);
        EXPECT_EQ(ReadData(bad, buffer, 2), 0);
        EXPECT_EQ(GetName(bad, name, 8), 0);
        EXPECT_EQ(GetDeviceKind(bad), 0);
        EXPECT_EQ(GetDeviceName(bad, name, 8), 0);
    }
    // Slot 0 is attached here, so only the length can stop these calls. Zero and negative lengths
    // count as nothing to move and must not reach the device.
    EXPECT_EQ(WriteData(0, buffer, 0), 0);
    EXPECT_EQ(WriteData(0, buffer, -5), 0);
    EXPECT_EQ(ReadData(0, buffer, 0), 0);
    EXPECT_EQ(ReadData(0, buffer, -1), 0);
    EXPECT_EQ(GetName(0, name, 0), 0);
    EXPECT_EQ(GetName(0, name, -3), 0);
    EXPECT_EQ(GetDeviceName(0, name, 0), 0);
    EXPECT_EQ(GetDeviceVersion(0, name, -1), 0);
    EXPECT_EQ(GetDeviceEeprom(0, 0, buffer, 0), 0);
    EXPECT_EQ(GetDeviceSerialNo(0, buffer, -4), 0);
    EXPECT_TRUE(d->written.empty());
    EXPECT_TRUE(d->readCapacities.empty());
}

TEST_F(SlotsTest, RawTransfersReportTheCountsMoved) {
    auto d = attach(4);
    const std::uint8_t frame[3] = {'V', 0, 9};
    EXPECT_EQ(WriteData(0, frame, 3), 3);
    EXPECT_EQ(d->written.back(), (Bytes{'V', 0, 9}));
    d->queue({'1', '.', '1'});
    std::uint8_t reply[2] = {};
    EXPECT_EQ(ReadData(0, reply, 2), 2) << "a reply longer than the buffer is cut to it";
    EXPECT_EQ(reply[0], '1');
    EXPECT_EQ(reply[1], '.');
}

TEST_F(SlotsTest, ReadTimeOutFollowsTheLastExposure) {
    auto d = attach(4);
    std::uint8_t reply[4];
    ReadData(0, reply, 4);
    const unsigned unknown = d->readTimeouts.back();
    EXPECT_GE(unknown, 1000u);

    SetDeviceExposure(0, 5'000'000.0);
    // SetDeviceExposure reads from the device itself, and that read already uses the new limit:
    // 5,000,000 us is 5000 ms, plus 1000.
    EXPECT_EQ(d->readTimeouts.back(), 6000u) << "5 s exposure plus a one-second margin";

    d->queue({0x40, 0x42, 0x0F, 0x00});  // the head reports 1 s
    double exposure = 0;
    GetDeviceExposure(0, &exposure);
    // The read that brought the exposure began before its value was known, so a further read is
    // needed to see the new limit. 0x000F4240 is 1,000,000 us, which gives 1000 + 1000 ms.
    ReadData(0, reply, 4);
    EXPECT_EQ(d->readTimeouts.back(), 2000u);

    // Nothing the program sets or a head reports makes a read wait beyond 100 s and a margin.
    constexpr unsigned kLongest = 101'000;
    SetDeviceExposure(0, 1e300);
    ReadData(0, reply, 4);
    EXPECT_EQ(d->readTimeouts.back(), kLongest);
    SetDeviceExposure(0, 100'000'000.0);
    ReadData(0, reply, 4);
    EXPECT_EQ(d->readTimeouts.back(), kLongest);

    d->queue({0xFF, 0xFF, 0xFF, 0x7F});  // a head reporting 2^31 - 1 us (about 36 minutes)
    GetDeviceExposure(0, &exposure);
    EXPECT_EQ(exposure, 2147483647.0) << "the caller still sees what the head said";
    ReadData(0, reply, 4);
    EXPECT_EQ(d->readTimeouts.back(), kLongest);

    // 0x2710 is 10,000 us, so the limit becomes 10 + 1000 ms. It drops again after the long
    // values, which shows that the cap does not stick.
    d->queue({0x10, 0x27, 0x00, 0x00});  // 10 ms
    GetDeviceExposure(0, &exposure);
    ReadData(0, reply, 4);
    EXPECT_EQ(d->readTimeouts.back(), 1010u);
}

TEST_F(SlotsTest, EnvironmentOverridesTheTimeOut) {
    setenv("KORVEX_USB_TIMEOUT_MS", "75", 1);
    // The variable takes effect only on a reload. It then replaces the computed limit entirely:
    // the 9 s exposure would otherwise give 10000 ms.
    reset();
    auto d = attach(4);
    SetDeviceExposure(0, 9'000'000.0);
    std::uint8_t reply[4];
    EXPECT_EQ(ReadData(0, reply, 4), 0) << "a silent device counts 0 after its time-out";
    EXPECT_EQ(d->readTimeouts.back(), 75u);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(SlotsTest, TraceRecordsEveryTransferTheLibraryMakes) {
    const std::string path = ::testing::TempDir() + "korvex_trace_test.txt";
    // Remove what an earlier run may have left, since the whole file is compared below.
    std::remove(path.c_str());
    setenv("KORVEX_USB_TRACE", path.c_str(), 1);
    reset();
    auto d = backend->add(4);
    ASSERT_EQ(DetectDevice(0), 1);
    d->queue({0xA0, 0x86, 0x01, 0x00});
    double exposure = 0;
    GetDeviceExposure(0, &exposure);
    short temperature = 0;
    EXPECT_EQ(GetDeviceTemp(0, &temperature), 0) << "kind 4 has no thermometer";
    CloseDevice(0);
    GetDeviceExposure(0, &exposure);
    const std::uint8_t raw[1] = {0x7f};
    WriteData(0, raw, 1);

    // A line holds the direction, the slot, the count moved and the bytes in hex. After the close
    // the count is 0, but the bytes of the attempted write are still listed. The refused
    // temperature call leaves no line, as it never reached a transfer. The library is still loaded
    // here, so lines must reach the file without waiting for a reload.
    EXPECT_EQ(readFile(path),
              "W 0 2 4b 00\n"
              "R 0 4 04 00 00 00\n"
              "W 0 2 45 00\n"
              "R 0 4 a0 86 01 00\n"
              "W 0 0 45 00\n"
              "R 0 0\n"
              "W 0 0 7f\n");
    std::remove(path.c_str());
}

TEST_F(SlotsTest, BackendSwapWaitsForAReadInFlight) {
    auto d = attach(4);
    std::atomic<bool> entered = false;
    std::atomic<bool> finished = false;
    d->responder = [&](const Bytes&) -> std::optional<Bytes> {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
        return Bytes{1, 2};
    };
    int count = -1;
    std::thread reader([&] {
        std::uint8_t reply[2];
        count = ReadData(0, reply, 2);
    });
    // Swap only once the read is inside the responder. Otherwise the reset could come first and
    // the test would prove nothing about waiting.
    while (!entered) {
        std::this_thread::yield();
    }
    reset();
    EXPECT_TRUE(finished) << "the swap returned while the old connection was still reading";
    // The join must come before count is read, because count is a plain int written by the other
    // thread.
    reader.join();
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(d->connected);
}

// A backend outside the library that registers itself is taken when KORVEX_SIM names a set,
// with the variable's text; without a registration the variable gives no devices at all.
TEST_F(SlotsTest, KorvexSimSelectsTheRegisteredVirtualBackend) {
    // Static, so that the lambda can reach it without a capture.
    static std::string described;
    const transport::BackendFactory registered = [](const std::string& description) {
        described = description;
        auto b = std::make_unique<ScriptedBackend>();
        b->add(29);
        return std::unique_ptr<transport::Backend>(std::move(b));
    };
    struct Case {
        transport::BackendFactory factory;
        int detected;
    };
    for (const Case& c : {Case{registered, 1}, Case{nullptr, 0}}) {
        described.clear();
        transport::RegisterVirtualBackend(c.factory);
        setenv("KORVEX_SIM", "29:seed=3", 1);
        // Passing no backend makes the library choose one itself, which is when it looks at the
        // variable and the registration.
        usbif::ResetForTesting(nullptr);
        EXPECT_EQ(DetectDevice(0), c.detected);
        EXPECT_EQ(usbif::CachedKind(0), c.detected == 1 ? 29 : 0);
        EXPECT_EQ(described, c.factory != nullptr ? "29:seed=3" : "");
    }
    // TearDown does not clear this variable or the registration, so both are undone here, before
    // its own reset and the tests that follow.
    unsetenv("KORVEX_SIM");
    transport::RegisterVirtualBackend(nullptr);
}

}  // namespace
}  // namespace korvex::testing
