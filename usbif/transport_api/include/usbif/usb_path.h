// The device path the USB transport gives an instrument: "usb:B-P.P...:vvvv:pppp", its bus,
// the port path from the root hub and its USB ids. Bus and ports name the socket, the ids
// the device in it, so the path stays the same while the device stays plugged in and a
// different device in the same socket gets a different path. lvtool reads the ids back to
// write udev rules.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvex::transport {

inline std::string FormatUsbPath(int bus, std::span<const std::uint8_t> ports, std::uint16_t vendor,
                                 std::uint16_t product) {
    std::string path = "usb:" + std::to_string(bus) + "-";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i > 0) {
            path += '.';
        }
        path += std::to_string(ports[i]);
    }
    char ids[16];
    std::snprintf(ids, sizeof ids, ":%04x:%04x", vendor, product);
    return path + ids;
}

struct UsbPathIds {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// The ids at the end of a path made by formatUsbPath; nullopt for any other text.
inline std::optional<UsbPathIds> UsbPathIdsOf(std::string_view path) {
    constexpr std::string_view kPrefix = "usb:";
    constexpr std::size_t kIdsLength = 10;  // ":vvvv:pppp"
    if (path.substr(0, kPrefix.size()) != kPrefix || path.size() < kPrefix.size() + kIdsLength) {
        return std::nullopt;
    }
    const std::string_view ids = path.substr(path.size() - kIdsLength);
    UsbPathIds out;
    auto hex4 = [](std::string_view s, std::uint16_t& v) {
        auto [end, ec] = std::from_chars(s.data(), s.data() + 4, v, 16);
        return ec == std::errc() && end == s.data() + 4;
    };
    if (ids[0] != ':' || ids[5] != ':' || !hex4(ids.substr(1, 4), out.vendor) ||
        !hex4(ids.substr(6, 4), out.product)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace korvex::transport
