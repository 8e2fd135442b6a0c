// The platform operations the device slots need, and nothing more. Each backend (real USB,
// virtual instruments, scripted tests) implements these two small interfaces; everything
// above them is shared. This header is the one part of the library's inside that a backend
// living outside it may see.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvex::transport {

inline constexpr int kDeviceDescriptorSize = 18;
inline constexpr std::uint8_t kBulkOut = 0x01;
inline constexpr std::uint8_t kBulkIn = 0x81;

// One opened device. Transfers are synchronous and report the bytes actually moved;
// a failure, a time-out or a vanished device moves 0 bytes.
class Connection {
public:
    virtual ~Connection() = default;

    // Reads the 18-byte USB device descriptor into `out`; returns the bytes received, or a
    // negative value when the request itself failed.
    virtual int ReadDeviceDescriptor(std::uint8_t* out) = 0;

    // Bulk OUT on endpoint 0x01.
    virtual int BulkWrite(const std::uint8_t* data, int length, unsigned timeoutMs) = 0;

    // Bulk IN on endpoint 0x81 into room for `length` bytes.
    virtual int BulkRead(std::uint8_t* buffer, int length, unsigned timeoutMs) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Paths of the present devices of the instruments' class, in an order that stays the
    // same while the process runs: device index i is entry i.
    virtual std::vector<std::string> ListDevices() = 0;

    // The path of the device at enumeration position `index`; nullopt when there is none or
    // it cannot be read. A backend whose system looks up one position at a time says so here.
    virtual std::optional<std::string> DevicePathAt(int index) {
        std::vector<std::string> paths = ListDevices();
        if (index < 0 || static_cast<std::size_t>(index) >= paths.size()) {
            return std::nullopt;
        }
        return std::move(paths[static_cast<std::size_t>(index)]);
    }

    // Opens and claims the device at `path`; null when it cannot be opened.
    virtual std::unique_ptr<Connection> open(const std::string& path) = 0;
};

// The library's own USB backend.
std::unique_ptr<Backend> MakeLibusbBackend();
std::unique_ptr<Backend> MakeWinUsbBackend();

// Builds a backend from the text of an environment variable.
using BackendFactory = std::unique_ptr<Backend> (*)(const std::string& description);

// The virtual instruments are built into the same shared object but know the library, not the
// other way round: they hand their factory over here while the object loads, and the library
// takes it at its first enumeration when KORVEX_SIM is set. The last registration wins.
void RegisterVirtualBackend(BackendFactory factory);

}  // namespace korvex::transport
