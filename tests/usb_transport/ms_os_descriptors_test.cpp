// What decides whether a USB device is an instrument: its OS descriptors, bounded however a
// device fills them, and the ids a user names.
#include <gtest/gtest.h>

#include "descriptor_bytes.h"
#include "transport/ms_os_descriptors.h"

namespace korvex::usbtest {
namespace {

namespace msos = korvex::transport::msos;

// The length put into the capability, 178, must come back unchanged with the vendor code.
TEST(MsOs20, FindsTheDescriptorSetThroughTheBosPlatformCapability) {
    const auto location = msos::FindMsOs20(bosWithMsOs20(178));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->vendorCode, kVendorCode);
    EXPECT_EQ(location->totalLength, 178);

    Bytes otherUuid = bosWithMsOs20(178);
    // The BOS header takes 5 bytes and the capability's own header 4, so byte 9 is the first of
    // the UUID.
    otherUuid[9] ^= 0xFF;
    // The capability at offset 5 claims length 0; a walk that stepped by that length would never
    // move on.
    Bytes zeroLengthCapability = {5, 0x0F, 8, 0, 1, 0, 0x10, 5};
    const Bytes whole = bosWithMsOs20(178);
    // Twenty bytes end in the middle of the UUID, which fills offsets 9 to 24.
    const Bytes truncated(whole.begin(), whole.begin() + 20);
    for (const Bytes& bos : {otherUuid, zeroLengthCapability, truncated, Bytes{}}) {
        EXPECT_FALSE(msos::FindMsOs20(bos));
    }
}

// The interface number matters for function sets: one written for function 1 must match interface
// 1 and not 0.
TEST(MsOs20, AnnouncesTheGuidForTheWholeDeviceOrOneFunction) {
    struct Case {
        const char* what;
        Bytes set;
        int interfaceNumber;
        bool announced;
    };
    const Bytes device = msOs20DeviceSet(kInstrumentGuid);
    Bytes cutShort(device.begin(), device.end() - 20);
    Bytes lyingLength = device;
    // The set header takes 10 bytes and the compatible ID descriptor 20, so this is the low byte
    // of the property's length.
    lyingLength.at(10 + 20) = 0xFF;  // the property claims more bytes than the set holds
    const Case cases[] = {
        {"whole device", device, 0, true},
        {"whole device, GUID in lower case",
         msOs20DeviceSet("{0faf8e02-a6b6-489a-9d26-58bde8be15ac}"), 0, true},
        {"other class", msOs20DeviceSet(kOtherGuid), 0, false},
        {"function of the interface", msOs20FunctionSet(kInstrumentGuid, 1), 1, true},
        {"function of another interface", msOs20FunctionSet(kInstrumentGuid, 1), 0, false},
        {"single GUID property",
         msOs20Set(msOs20RegistryProperty(kInstrumentGuid, "DeviceInterfaceGUID")), 0, true},
        {"other property", msOs20Set(msOs20RegistryProperty(kInstrumentGuid, "Label")), 0, false},
        {"cut short", cutShort, 0, false},
        {"length past the end", lyingLength, 0, false},
        {"empty", Bytes{}, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(msos::MsOs20Announces(c.set, c.interfaceNumber), c.announced) << c.what;
    }
}

TEST(MsOs10, ReadsTheVendorCodeAndTheExtendedProperties) {
    EXPECT_EQ(msos::MsOs10VendorCode(msOs10String()), kVendorCode);
    Bytes notMicrosoft = msOs10String();
    // Bytes 0 and 1 are length and type, so this spoils the first character of the signature.
    notMicrosoft[2] = 'X';
    EXPECT_FALSE(msos::MsOs10VendorCode(notMicrosoft));

    const Bytes properties = msOs10Properties(kInstrumentGuid);
    EXPECT_EQ(msos::MsOs10PropertiesLength(properties), static_cast<int>(properties.size()));
    EXPECT_TRUE(msos::MsOs10Announces(properties));
    EXPECT_FALSE(msos::MsOs10Announces(msOs10Properties(kOtherGuid)));

    Bytes huge = properties;
    // The length is a little-endian 32-bit field, so a 1 in byte 2 adds 65536.
    huge[2] = 0x01;  // 64 KiB and more: not believed
    EXPECT_FALSE(msos::MsOs10PropertiesLength(huge));
    Bytes sectionPastEnd = properties;
    // The header takes 10 bytes, so this is the low byte of the first section's size, now at least
    // 240.
    sectionPastEnd[10] = 0xF0;
    EXPECT_FALSE(msos::MsOs10Announces(sectionPastEnd));
    EXPECT_FALSE(msos::MsOs10Announces(Bytes(properties.begin(), properties.begin() + 40)));
}

TEST(UsbIds, ParsesTheListAndReportsWhatItLeavesOut) {
    std::string errors;
    // Surrounding blanks, either letter case and short numbers are accepted: "EF" reads as 0x00EF.
    // Five digits, a missing colon or an empty product are left out, and each such entry is quoted
    // in `errors`; the blank entry just yields no id.
    const auto ids = msos::ParseUsbIds(" 1209:4b01,abcd:EF, ,12345:1,xyz,1209:", errors);
    const std::vector<msos::UsbId> expected = {{0x1209, 0x4B01}, {0xABCD, 0x00EF}};
    EXPECT_EQ(ids, expected);
    EXPECT_NE(errors.find("\"12345:1\""), std::string::npos) << errors;
    EXPECT_NE(errors.find("\"xyz\""), std::string::npos) << errors;
    EXPECT_NE(errors.find("\"1209:\""), std::string::npos) << errors;
}

}  // namespace
}  // namespace korvex::usbtest
