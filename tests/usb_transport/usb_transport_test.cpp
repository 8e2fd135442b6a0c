// The library on its real libusb transport, talking to virtual instruments behind emulated
// USB devices. Every emulated round trip costs about a millisecond, so these stay few.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KorvexUsbIf.h"
#include "core.h"
#include "emulated_usb.h"
#include "sim/virtual_backend.h"

namespace korvex::usbtest {
namespace {

using Clock = std::chrono::steady_clock;

std::string nameOf(int index) {
    char path[korvex::usbif::kPathCapacity] = {};
    GetName(index, path, sizeof path);
    return path;
}

class UsbTransport : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"KORVEX_SIM", "KORVEX_USB_IDS", "KORVEX_USB_TIMEOUT_MS", "KORVEX_USB_TRACE"}) {
            unsetenv(name);
        }
        m_bus = std::make_unique<UsbBus>();
    }

    void TearDown() override {
        // The slots and the libusb context go before the devices they talk to.
        korvex::usbif::ResetForTesting(nullptr);
        m_bus.reset();
    }

    // A fresh library on the libusb transport; it reads the environment as at load.
    static void startLibrary() {
        korvex::usbif::ResetForTesting(korvex::transport::MakeLibusbBackend());
    }

    std::unique_ptr<UsbBus> m_bus;
};

TEST_F(UsbTransport, IndicesFollowPortOrderOfDevicesAnnouncingTheClassOrNamedByTheUser) {
    // Plugged in out of order: the index follows bus and port, not the order of arrival.
    EmulatedDevice& led = m_bus->plug("2-1", Announce::MsOs10, instrument("13"));
    EmulatedDevice& other = m_bus->plug("1-2", Announce::OtherGuid, instrument("2"));
    m_bus->plug("1-3", Announce::None, instrument("29"));
    EmulatedDevice& head = m_bus->plug("1-1", Announce::MsOs20, instrument("1"));

    struct Case {
        const char* ids;
        std::vector<std::pair<std::string, int>> found;  // path and kind, by index
    };
    const Case cases[] = {
        {nullptr, {{"usb:1-1:1209:4b01", 1}, {"usb:2-1:1209:4b0d", 13}}},
        {"1209:4b1d",
         {{"usb:1-1:1209:4b01", 1}, {"usb:1-3:1209:4b1d", 29}, {"usb:2-1:1209:4b0d", 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids != nullptr ? c.ids : "no KORVEX_USB_IDS");
        if (c.ids != nullptr) {
            setenv("KORVEX_USB_IDS", c.ids, 1);
        }
        startLibrary();
        const int n = static_cast<int>(c.found.size());
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(DetectDevice(i), 1) << "index " << i;
            EXPECT_EQ(nameOf(i), c.found[i].first);
            EXPECT_EQ(korvex::usbif::CachedKind(i), c.found[i].second);
        }
        EXPECT_EQ(DetectDevice(n), 0);
        EXPECT_EQ(korvex::usbif::CachedKind(n), 0);

        // What a device announced is learned once, not asked on every enumeration.
        const std::array asked = {head.osDescriptorRequests(), led.osDescriptorRequests(),
                                  other.osDescriptorRequests()};
        for (int i = 0; i <= n; ++i) {
            CloseDevice(i);
            DetectDevice(i);
        }
        EXPECT_EQ(head.osDescriptorRequests(), asked[0]);
        EXPECT_EQ(led.osDescriptorRequests(), asked[1]);
        EXPECT_EQ(other.osDescriptorRequests(), asked[2]);
    }
}

TEST_F(UsbTransport, HeadAnswersOverUsbExactlyAsTheVirtualHead) {
    constexpr const char* kHead = "4:seed=7:noise=0";
    m_bus->plug("1-4", Announce::MsOs20, instrument(kHead));
    startLibrary();
    ASSERT_EQ(DetectDevice(0), 1);
    EXPECT_EQ(GetDeviceKind(0), 4);
    std::array<unsigned short, 288> overUsb{};
    EXPECT_EQ(GetDeviceData(0, overUsb.data()), 64);  // the last 32-pixel block

    korvex::usbif::ResetForTesting(korvex::sim::MakeVirtualBackend(kHead));
    ASSERT_EQ(DetectDevice(0), 1);
    std::array<unsigned short, 288> direct{};
    ASSERT_EQ(GetDeviceData(0, direct.data()), 64);
    EXPECT_EQ(overUsb, direct);
    EXPECT_NE(overUsb, (std::array<unsigned short, 288>{}));
}

TEST_F(UsbTransport, UnansweredReadEndsAtItsTimeOutAndTheDeviceStaysUsable) {
    setenv("KORVEX_USB_TIMEOUT_MS", "100", 1);
    m_bus->plug("1-1", Announce::MsOs20, instrument("29"));
    startLibrary();
    ASSERT_EQ(DetectDevice(0), 1);

    const std::uint8_t unknownCommand[2] = {'#', 0};  // taken, never answered
    EXPECT_EQ(WriteData(0, unknownCommand, 2), 2);
    std::uint8_t reply[64];
    const auto start = Clock::now();
    EXPECT_EQ(ReadData(0, reply, sizeof reply), 0);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::seconds(5));

    EXPECT_EQ(GetDeviceKind(0), 29);
}

TEST_F(UsbTransport, DeviceUnpluggedDuringAcquisitionCountsZeroAndIsNotFoundAgain) {
    setenv("KORVEX_USB_TIMEOUT_MS", "10000", 1);  // a hang would show as a long wait
    const EmulatedDevice& head =
        m_bus->plug("1-1", Announce::MsOs20, instrument("4:unplug_after=6"));
    m_bus->plug("1-2", Announce::MsOs20, instrument("29"));
    startLibrary();
    ASSERT_EQ(DetectDevice(0), 1);  // 'K' is the first exchange

    std::array<unsigned short, 288> frame{};
    const auto start = Clock::now();
    EXPECT_EQ(GetDeviceData(0, frame.data()), 0);  // 's', 'S', three blocks, then gone
    EXPECT_EQ(GetDeviceKind(0), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

    // The same list before the system reports the removal as after it: the LED source moves
    // up to index 0.
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "after the removal" : "before the removal");
        if (removed) {
            m_bus->remove(head);
        }
        CloseDevice(0);
        EXPECT_EQ(DetectDevice(0), 1);
        EXPECT_EQ(nameOf(0), "usb:1-2:1209:4b1d");
        EXPECT_EQ(DetectDevice(1), 0);
    }
}

TEST_F(UsbTransport, PermissionDeniedFailsQuietlyAndNamesTheFixOnce) {
    setenv("KORVEX_USB_IDS", "1209:4b1d", 1);
    m_bus->plug("1-1", Announce::MsOs20, instrument("1"));
    m_bus->denyAccess(m_bus->plug("1-2", Announce::MsOs20, instrument("2")));
    m_bus->denyAccess(m_bus->plug("1-3", Announce::None, instrument("29")));
    startLibrary();

    ::testing::internal::CaptureStderr();
    {
        NoPermissionOverride asAnOrdinaryUser;
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(DetectDevice(0), 1);
            // 1-2 cannot be asked what it is; 1-3 is named by the user but cannot be opened.
            EXPECT_EQ(DetectDevice(1), 0);
            EXPECT_EQ(nameOf(1), "usb:1-3:1209:4b1d");
            EXPECT_EQ(DetectDevice(2), 0);
        }
    }
    const std::string messages = ::testing::internal::GetCapturedStderr();
    const auto first = messages.find("no permission");
    ASSERT_NE(first, std::string::npos) << messages;
    EXPECT_EQ(messages.find("no permission", first + 1), std::string::npos) << messages;
    EXPECT_NE(messages.find("lvtool udev-rule"), std::string::npos);
    EXPECT_NE(messages.find("contrib/70-korvex-instruments.rules"), std::string::npos);

    // Once access is granted, the device that could not be asked before is found.
    for (int i = 0; i < 3; ++i) {
        CloseDevice(i);
        EXPECT_EQ(DetectDevice(i), 1) << "index " << i;
    }
    EXPECT_EQ(nameOf(1), "usb:1-2:1209:4b02");
}

TEST_F(UsbTransport, KernelDriverLetsGoOfTheInterfaceWhileTheSlotIsOpen) {
    EmulatedDevice& led = m_bus->plug("1-1", Announce::MsOs20, instrument("29"));
    led.bindKernelDriver();
    startLibrary();
    ASSERT_EQ(DetectDevice(0), 1);
    EXPECT_FALSE(led.kernelDriverBound());
    EXPECT_EQ(GetDeviceKind(0), 29);
    CloseDevice(0);
    EXPECT_TRUE(led.kernelDriverBound());
}

TEST_F(UsbTransport, NothingIsPrintedOnTheNormalPath) {
    m_bus->plug("1-1", Announce::MsOs20, instrument("29"));
    m_bus->plug("1-2", Announce::None, instrument("1"));
    ::testing::internal::CaptureStderr();
    startLibrary();
    EXPECT_EQ(DetectDevice(0), 1);
    EXPECT_EQ(DetectDevice(1), 0);
    std::uint8_t levels[64];
    GetDeviceLED(0, levels);
    CloseDevice(0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// lvtool runs as a child process; umockdev's preload and testbed reach it through the
// environment, and the devices' handlers in this process answer it.
TEST_F(UsbTransport, UdevRuleCoversTheInstrumentsPluggedIn) {
    m_bus->plug("1-1", Announce::MsOs20, instrument("1"));
    m_bus->plug("1-2", Announce::OtherGuid, instrument("2"));
    m_bus->plug("1-3", Announce::None, instrument("29"));
    setenv("KORVEX_USB_IDS", "1209:4b1d", 1);
    std::FILE* child = popen(LVTOOL_PATH " udev-rule", "r");
    ASSERT_NE(child, nullptr);
    std::string rules;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, child) != nullptr) {
        rules += chunk;
    }
    ASSERT_EQ(pclose(child), 0) << rules;
    const std::string rule =
        R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="1209", ATTR{idProduct}==")";
    EXPECT_NE(rules.find(rule + R"(4b01", TAG+="uaccess")"), std::string::npos) << rules;
    EXPECT_NE(rules.find(rule + R"(4b1d", TAG+="uaccess")"), std::string::npos) << rules;
    EXPECT_EQ(rules.find("4b02"), std::string::npos) << rules;
}

}  // namespace
}  // namespace korvex::usbtest
