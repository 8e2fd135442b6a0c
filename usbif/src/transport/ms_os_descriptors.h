// What a USB device tells the host about the driver class of its interfaces through the
// Microsoft OS descriptors, and the USB ids a user admits by hand. Pure byte parsing: every
// buffer comes from a device or the environment and is bounded before it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::transport::msos {

// The device-interface class of the instruments.
inline constexpr std::string_view kInstrumentInterfaceGuid = "0FAF8E02-A6B6-489A-9D26-58BDE8BE15AC";

// Request codes and sizes of the descriptor exchanges.
inline constexpr std::uint8_t kBosDescriptorType = 0x0F;
inline constexpr int kBosHeaderSize = 5;
inline constexpr std::uint16_t kMsOs20DescriptorIndex = 0x07;
inline constexpr std::uint8_t kMsOs10StringIndex = 0xEE;
inline constexpr int kMsOs10StringSize = 18;
inline constexpr std::uint16_t kMsOs10ExtendedPropertiesIndex = 0x05;
inline constexpr int kMsOs10HeaderSize = 10;
// No device needs more for its descriptor sets; a larger claim is not believed.
inline constexpr int kMaxDescriptorSet = 4096;

// Where a BOS descriptor says the MS OS 2.0 descriptor set is fetched.
struct MsOs20Location {
    std::uint8_t vendorCode = 0;
    std::uint16_t totalLength = 0;
};

// The MS OS 2.0 platform capability of a complete BOS descriptor; when it lists sets for
// several Windows versions, the one for the newest.
std::optional<MsOs20Location> FindMsOs20(std::span<const std::uint8_t> bos);

// True when the MS OS 2.0 descriptor set announces the instruments' class GUID for interface
// `interfaceNumber`, either in the function subset beginning with it or for the whole device.
bool MsOs20Announces(std::span<const std::uint8_t> set, int interfaceNumber);

// The vendor code of an OS string descriptor ("MSFT100" and the code), if it is one.
std::optional<std::uint8_t> MsOs10VendorCode(std::span<const std::uint8_t> osString);

// Total length announced by the header of an extended-properties descriptor, if valid.
std::optional<int> MsOs10PropertiesLength(std::span<const std::uint8_t> header);

// True when an MS OS 1.0 extended-properties descriptor announces the class GUID.
bool MsOs10Announces(std::span<const std::uint8_t> properties);

struct UsbId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    friend bool operator==(const UsbId&, const UsbId&) = default;
};

// Parses "vvvv:pppp[,vvvv:pppp...]" (hexadecimal). Each malformed entry adds one line to
// `errors` and is left out.
std::vector<UsbId> ParseUsbIds(std::string_view text, std::string& errors);

}  // namespace korvex::transport::msos
