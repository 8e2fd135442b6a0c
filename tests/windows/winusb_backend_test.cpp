// The Windows transport against a fake of exactly the SetupAPI and WinUSB calls it makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KorvexUsbIf.h"
#include "core.h"
#include "fake_winusb.h"

namespace korvex::testing {
namespace {

using transport::winusb::EnumerateDevicePath;
using transport::winusb::ToHResult;
using Calls = std::vector<std::string>;

// The expected call texts are built from this interface class, and both device paths end in it.
const std::string kGuid = "{0FAF8E02-A6B6-489A-9D26-58BDE8BE15AC}";
const std::string kPath0 = "\\\\?\\usb#vid_1234&pid_0001#a#" + kGuid;
const std::string kPath1 = "\\\\?\\usb#vid_1234&pid_0002#b#" + kGuid;

// What finding the path at `index` asks of SetupAPI, for a path of `pathLength` characters.
Calls enumerationCalls(int index, std::size_t pathLength) {
    // The block holds the 4 bytes of cbSize, the path and its closing NUL. For the 66 characters
    // of kPath0 that is 4 + 66 + 1 = 71.
    const std::string block = std::to_string(4 + pathLength + 1);
    // Flags 0x12 ask for present devices (0x2) by interface (0x10). The first detail call passes
    // no buffer and only learns the size, the second fills the block. Its cbSize is the size of
    // the fixed structure, 8 in a 64-bit build and 5 in a 32-bit one, not the size of the block.
    // The block and then the list are released last.
    return {"SetupDiGetClassDevsA(" + kGuid + ",null,null,0x12)",
            "SetupDiEnumDeviceInterfaces(0x1000,null," + kGuid + "," + std::to_string(index) +
                ",cbSize=" + std::to_string(sizeof(SP_DEVICE_INTERFACE_DATA)) + ")",
            "SetupDiGetDeviceInterfaceDetailA(0x1000,null,0,ptr,null)",
            "LocalAlloc(0x0," + block + ")",
            "SetupDiGetDeviceInterfaceDetailA(0x1000,cbSize=" +
                std::to_string(sizeof(void*) == 8 ? 8 : 5) + "," + block + ",null,null)",
            "LocalFree",
            "SetupDiDestroyDeviceInfoList(0x1000)"};
}

// WinUsb_Initialize needs a file opened for overlapped use, so 0x40000000 belongs in the flags
// even though the transfers themselves pass no OVERLAPPED.
std::string openCall(const std::string& path) {
    // Read and write access, shared for both, existing only, overlapped.
    return "CreateFileA(" + path + ",0xC0000000,0x3,null,3,0x40000080,null)";
}

// Each test gets a fresh fake with two devices and drives it through the library's exported
// functions, then compares the log of system calls. In that log 0x1000 is the device list, 0x2000
// the opened file and 0x3000 the WinUSB interface.
class WinUsbTransport : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakeWinUsb>();
        fake->devices.resize(2);
        fake->devices[0].path = kPath0;
        fake->devices[1].path = kPath1;
        // Device 0 keeps the fake's own kind, which the tests read as 4, so a different kind here
        // shows which device answered.
        fake->devices[1].kind = 29;
        usbif::ResetForTesting(transport::winusb::MakeWinUsbBackend(fake));
    }
    void TearDown() override {
        usbif::ResetForTesting(nullptr);
        fake.reset();
        // The environment belongs to the whole process: a time-out set by one test would otherwise
        // reach the next.
        _putenv_s("KORVEX_USB_TIMEOUT_MS", "");
    }

    // The calls made since the last look.
    Calls take() {
        // A moved-from vector has no specified content, hence the explicit clear that follows.
        Calls c = std::move(fake->calls);
        fake->calls.clear();
        return c;
    }

    // Shared with the backend, so a test can change devices or failures here after the backend is
    // made and the next call meets them.
    std::shared_ptr<FakeWinUsb> fake;
};

TEST_F(WinUsbTransport, DetectionMakesTheListedCallsInOrder) {
    _putenv_s("KORVEX_USB_TIMEOUT_MS", "2500");
    // The backend from SetUp was made before the variable was set, so a new one is put in its
    // place.
    usbif::ResetForTesting(transport::winusb::MakeWinUsbBackend(fake));
    ASSERT_EQ(DetectDevice(0), 1);
    Calls expected = enumerationCalls(0, kPath0.size());
    // In a policy call the numbers are the interface, the pipe, policy 3 (PIPE_TRANSFER_TIMEOUT),
    // the 4 bytes of its value and the milliseconds. Pipe 0x1 takes commands out; 0x81 has the
    // direction bit 0x80 and brings answers in.
    const Calls opened = {
        openCall(kPath0), "WinUsb_Initialize(0x2000)", "WinUsb_GetDescriptor(0x3000,1,0,0,18)",
        // The kind command: each pipe gets its time-out once, then the transfers, never
        // overlapped.
        "WinUsb_SetPipePolicy(0x3000,0x1,3,4,2500)", "WinUsb_WritePipe(0x3000,0x1,2,null)",
        "WinUsb_SetPipePolicy(0x3000,0x81,3,4,2500)", "WinUsb_ReadPipe(0x3000,0x81,4,null)"};
    expected.insert(expected.end(), opened.begin(), opened.end());
    EXPECT_EQ(take(), expected);
    EXPECT_EQ(GetDeviceKind(0), 4);
    // The policy stays as set while the time-out does not change.
    EXPECT_EQ(take(), (Calls{"WinUsb_WritePipe(0x3000,0x1,2,null)",
                             "WinUsb_ReadPipe(0x3000,0x81,4,null)"}));
    // The list and the block serve only to find the path, so both are gone while the device is
    // still open.
    EXPECT_EQ(fake->liveSets, 0);
    EXPECT_EQ(fake->liveBlocks, 0);
}

TEST_F(WinUsbTransport, IndexIsTheEnumerationPosition) {
    // The second device is detected first, so a slot numbered by order of opening would show the
    // wrong kind.
    EXPECT_EQ(DetectDevice(1), 1);
    EXPECT_EQ(usbif::CachedKind(1), 29);
    EXPECT_EQ(DetectDevice(0), 1);
    EXPECT_EQ(usbif::CachedKind(0), 4);
    take();
    // A third position is past the end: the list is released and nothing is opened.
    EXPECT_EQ(DetectDevice(2), 0);
    EXPECT_EQ(take(), (Calls{"SetupDiGetClassDevsA(" + kGuid + ",null,null,0x12)",
                             "SetupDiEnumDeviceInterfaces(0x1000,null," + kGuid + ",2,cbSize=" +
                                 std::to_string(sizeof(SP_DEVICE_INTERFACE_DATA)) + ")",
                             "SetupDiDestroyDeviceInfoList(0x1000)"}));
    EXPECT_EQ(usbif::CachedKind(2), 0);
    EXPECT_EQ(fake->liveSets, 0);
}

TEST_F(WinUsbTransport, NoMoreItemsIsToldApartFromOtherFailures) {
    std::string path;
    bool noDevice = false;
    EXPECT_EQ(EnumerateDevicePath(*fake, 2, path, &noDevice), ToHResult(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(noDevice);

    // noDevice is still true from the call before, so this also checks that another failure sets
    // it back to false.
    fake->classDevsError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(EnumerateDevicePath(*fake, 0, path, &noDevice), static_cast<HRESULT>(0x80070005));
    EXPECT_FALSE(noDevice);
    fake->classDevsError = 0;

    fake->allocFails = true;
    EXPECT_EQ(EnumerateDevicePath(*fake, 0, path, &noDevice), E_OUTOFMEMORY);
    fake->allocFails = false;

    fake->detailError = ERROR_GEN_FAILURE;
    EXPECT_EQ(EnumerateDevicePath(*fake, 0, path, &noDevice), ToHResult(ERROR_GEN_FAILURE));
    fake->detailError = 0;
    // Whatever failed, every list and block was given back.
    EXPECT_EQ(fake->liveSets, 0);
    EXPECT_EQ(fake->liveBlocks, 0);

    // The flag is optional: a caller that does not need the distinction passes null.
    EXPECT_EQ(EnumerateDevicePath(*fake, 1, path, nullptr), S_OK);
    EXPECT_EQ(path, kPath1);
}

TEST(ToHResult, PositiveCodesBecomeWin32ResultsOthersStay) {
    struct Case {
        DWORD error;
        std::uint32_t result;
    };
    // A code that is positive as a signed number keeps its low 16 bits under 0x80070000: 259 is
    // 0x103 and gives 0x80070103, while 0x12345 loses its top digit and gives 0x80072345. Zero and
    // codes with the top bit set pass unchanged.
    for (const Case& c :
         {Case{0, 0}, Case{5, 0x80070005}, Case{259, 0x80070103}, Case{0x12345, 0x80072345},
          Case{0x80004005, 0x80004005}, Case{0xFFFFFFFF, 0xFFFFFFFF}}) {
        EXPECT_EQ(static_cast<std::uint32_t>(ToHResult(c.error)), c.result) << c.error;
    }
}

TEST_F(WinUsbTransport, ShortDescriptorClosesTheSlotAgain) {
    // One byte less than the 18 of a full device descriptor.
    fake->devices[0].descriptorBytes = 17;
    EXPECT_EQ(DetectDevice(0), 0);
    const Calls calls = take();
    // Stepping back three from the end is undefined on a shorter list, so the test stops here
    // first.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()),
              (Calls{"WinUsb_GetDescriptor(0x3000,1,0,0,18)", "WinUsb_Free(0x3000)",
                     "CloseHandle(0x2000)"}));
    EXPECT_EQ(fake->liveFiles, 0);
    EXPECT_EQ(fake->liveInterfaces, 0);
    // Nothing goes to a slot that is not open.
    const std::uint8_t command[3] = {'K', 0, 0};
    EXPECT_EQ(WriteData(0, command, 3), 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(WinUsbTransport, FailedClaimClosesTheFile) {
    fake->devices[0].claimError = ERROR_NOT_SUPPORTED;
    EXPECT_EQ(DetectDevice(0), 0);
    const Calls calls = take();
    ASSERT_GE(calls.size(), 3u);
    // Without an interface there is no WinUsb_Free, only the file to close.
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()),
              (Calls{openCall(kPath0), "WinUsb_Initialize(0x2000)", "CloseHandle(0x2000)"}));
    EXPECT_EQ(fake->liveFiles, 0);
}

TEST_F(WinUsbTransport, FileThatCannotBeOpenedIsNotClaimed) {
    fake->devices[0].createError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(DetectDevice(0), 0);
    // With the open as the last call, neither a claim nor a CloseHandle followed it.
    EXPECT_EQ(take().back(), openCall(kPath0));
}

TEST_F(WinUsbTransport, PathOfTheFieldsLengthOrMoreIsCutAndNotOpened) {
    struct Case {
        std::size_t length;
        int detected;
    };
    // The field has room for 260 characters with the closing NUL, so 259 is the longest path that
    // stays whole. At 260 one character is lost and detection fails.
    for (const Case& c : {Case{259, 1}, Case{260, 0}, Case{300, 0}}) {
        fake->devices[0].path = "\\\\?\\" + std::string(c.length - 4, 'p');
        usbif::ResetForTesting(transport::winusb::MakeWinUsbBackend(fake));
        take();
        EXPECT_EQ(DetectDevice(0), c.detected) << c.length;
        const Calls calls = take();
        const bool opened =
            std::find(calls.begin(), calls.end(), openCall(fake->devices[0].path)) != calls.end();
        EXPECT_EQ(opened, c.detected == 1) << c.length;
        // Larger than the longest path tried, so a shortened name cannot come from this buffer.
        char name[400] = {};
        // The name is kept even when detection failed: lengths 260 and 300 both report 259.
        EXPECT_EQ(GetName(0, name, sizeof name),
                  static_cast<int>(std::min<std::size_t>(c.length, 259)));
        EXPECT_EQ(std::string(name), fake->devices[0].path.substr(0, 259));
        CloseDevice(0);
    }
}

TEST_F(WinUsbTransport, NameAndVersionAreTheDevicePath) {
    ASSERT_EQ(DetectDevice(1), 1);
    char name[300] = {};
    char version[300] = {};
    EXPECT_EQ(GetName(1, name, sizeof name), static_cast<int>(kPath1.size()));
    EXPECT_EQ(GetVersionStr(1, version, sizeof version), static_cast<int>(kPath1.size()));
    EXPECT_EQ(std::string(name), kPath1);
    EXPECT_EQ(std::string(version), kPath1);
}

TEST_F(WinUsbTransport, CloseFreesTheInterfaceThenTheFileOnce) {
    ASSERT_EQ(DetectDevice(0), 1);
    take();
    EXPECT_EQ(CloseDevice(0), 1);
    EXPECT_EQ(take(), (Calls{"WinUsb_Free(0x3000)", "CloseHandle(0x2000)"}));
    // Closing a closed slot still reports 1 but makes no system call, so no handle is released
    // twice.
    EXPECT_EQ(CloseDevice(0), 1);
    EXPECT_TRUE(take().empty());
    // The path stays after the close.
    char name[300] = {};
    EXPECT_EQ(GetName(0, name, sizeof name), static_cast<int>(kPath0.size()));
}

TEST_F(WinUsbTransport, TransfersUseTheBulkPipesWithTheExposureTimeout) {
    ASSERT_EQ(DetectDevice(0), 1);
    take();
    // Three seconds of exposure and one to spare, from the command that sets it on.
    ASSERT_GT(SetDeviceExposure(0, 3'000'000.0), 0);
    // 3,000,000 microseconds are 3000 ms, and 1000 more make 4000. The changed time-out is set
    // once more on each pipe before its transfer, which makes four calls: policy, write, policy,
    // read.
    const Calls calls = take();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "WinUsb_SetPipePolicy(0x3000,0x1,3,4,4000)");
    EXPECT_EQ(calls[2], "WinUsb_SetPipePolicy(0x3000,0x81,3,4,4000)");

    const std::uint8_t frame[5] = {'X', 1, 2, 3, 4};
    EXPECT_EQ(WriteData(0, frame, 5), 5);
    EXPECT_EQ(fake->devices[0].written.back(), std::vector<std::uint8_t>(frame, frame + 5));
    std::uint8_t reply[64] = {};
    // A read may ask for more than arrives: 64 bytes are requested, and the 4 that came are the
    // result.
    EXPECT_EQ(ReadData(0, reply, sizeof reply), 4);
    EXPECT_EQ(take(), (Calls{"WinUsb_WritePipe(0x3000,0x1,5,null)",
                             "WinUsb_ReadPipe(0x3000,0x81,64,null)"}));
}

}  // namespace
}  // namespace korvex::testing
