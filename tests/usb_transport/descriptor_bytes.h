// Byte images of the descriptors an instrument presents: its configuration, a BOS with the
// MS OS 2.0 platform capability, MS OS 2.0 descriptor sets and the MS OS 1.0 string and
// extended properties. Shared by the parser tests and the emulated devices.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvex::usbtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kInstrumentGuid = "{0FAF8E02-A6B6-489A-9D26-58BDE8BE15AC}";
inline constexpr std::string_view kOtherGuid = "{6E45736A-2B1B-4078-B772-B3AF2B6FDE1C}";
inline constexpr std::uint8_t kVendorCode = 0x20;

inline void put16(Bytes& b, std::size_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline void putUtf16(Bytes& b, std::string_view text) {
    for (char c : text) {
        put16(b, static_cast<unsigned char>(c));
    }
}

inline void patch16(Bytes& b, std::size_t at, std::size_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// One configuration, one vendor-class interface with the two bulk endpoints given.
inline Bytes configurationDescriptor(std::uint8_t outEndpoint = 0x01,
                                     std::uint8_t inEndpoint = 0x81) {
    return {9, 2, 32,          0, 1,  1,    0, 0x80, 50,  // configuration
            9, 4, 0,           0, 2,  0xFF, 0, 0,    0,   // interface 0
            7, 5, outEndpoint, 2, 64, 0,    0,            // bulk OUT
            7, 5, inEndpoint,  2, 64, 0,    0};           // bulk IN
}

// The DeviceInterfaceGUIDs value: REG_MULTI_SZ, the GUID, then two terminators.
inline Bytes guidValue(std::string_view guid) {
    Bytes v;
    putUtf16(v, guid);
    put16(v, 0);
    put16(v, 0);
    return v;
}

inline Bytes propertyName(std::string_view name = "DeviceInterfaceGUIDs") {
    Bytes n;
    putUtf16(n, name);
    put16(n, 0);
    return n;
}

inline Bytes msOs20RegistryProperty(std::string_view guid,
                                    std::string_view name = "DeviceInterfaceGUIDs") {
    const Bytes n = propertyName(name);
    const Bytes v = guidValue(guid);
    Bytes p;
    put16(p, 10 + n.size() + v.size());
    put16(p, 0x04);  // registry property
    put16(p, 0x07);  // REG_MULTI_SZ
    put16(p, n.size());
    p.insert(p.end(), n.begin(), n.end());
    put16(p, v.size());
    p.insert(p.end(), v.begin(), v.end());
    return p;
}

// A descriptor set: the header, then `body` (features and subsets), total length patched.
inline Bytes msOs20Set(const Bytes& body) {
    Bytes s;
    put16(s, 10);
    put16(s, 0x00);
    put32(s, 0x06030000);  // Windows 8.1
    put16(s, 0);
    s.insert(s.end(), body.begin(), body.end());
    patch16(s, 8, s.size());
    return s;
}

// A whole-device set: the WINUSB compatible id and the interface GUID.
inline Bytes msOs20DeviceSet(std::string_view guid) {
    Bytes body = {20, 0, 3, 0, 'W', 'I', 'N', 'U', 'S', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes property = msOs20RegistryProperty(guid);
    body.insert(body.end(), property.begin(), property.end());
    return msOs20Set(body);
}

// A set whose GUID sits in the function subset of `firstInterface`.
inline Bytes msOs20FunctionSet(std::string_view guid, std::uint8_t firstInterface) {
    const Bytes property = msOs20RegistryProperty(guid);
    Bytes function = {8, 0, 2, 0, firstInterface, 0, 0, 0};
    function.insert(function.end(), property.begin(), property.end());
    patch16(function, 6, function.size());
    Bytes configuration = {8, 0, 1, 0, 0, 0, 0, 0};
    configuration.insert(configuration.end(), function.begin(), function.end());
    patch16(configuration, 6, configuration.size());
    return msOs20Set(configuration);
}

// BOS with the MS OS 2.0 platform capability pointing at a set of `setLength` bytes.
inline Bytes bosWithMsOs20(std::size_t setLength) {
    Bytes b = {5,    0x0F, 0,    0,    1,  // BOS header
               28,   0x10, 0x05, 0,        // platform capability
               0xDF, 0x60, 0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C,
               0x9C, 0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F};
    put32(b, 0x06030000);
    put16(b, setLength);
    b.push_back(kVendorCode);
    b.push_back(0);
    patch16(b, 2, b.size());
    return b;
}

inline Bytes msOs10String() {
    Bytes s = {18, 3};
    putUtf16(s, "MSFT100");
    s.push_back(kVendorCode);
    s.push_back(0);
    return s;
}

inline Bytes msOs10Properties(std::string_view guid) {
    const Bytes n = propertyName();
    const Bytes v = guidValue(guid);
    Bytes p;
    put32(p, 0);  // total length, patched below
    put16(p, 0x0100);
    put16(p, 0x0005);
    put16(p, 1);
    put32(p, static_cast<std::uint32_t>(14 + n.size() + v.size()));  // section size
    put32(p, 7);                                                     // REG_MULTI_SZ
    put16(p, n.size());
    p.insert(p.end(), n.begin(), n.end());
    put32(p, static_cast<std::uint32_t>(v.size()));
    p.insert(p.end(), v.begin(), v.end());
    patch16(p, 0, p.size());
    return p;
}

}  // namespace korvex::usbtest
