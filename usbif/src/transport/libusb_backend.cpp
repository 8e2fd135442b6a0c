// Real instruments through libusb-1.0. Nothing outside this file sees libusb.
//
// A device counts as an instrument when one of its interfaces holds bulk OUT 0x01 and bulk
// IN 0x81 and either it announces the instruments' device-interface class through its
// Microsoft OS descriptors (what binds it to WinUSB elsewhere) or the user names its ids in
// KORVEX_USB_IDS. Asking a device for its OS descriptors costs control transfers, so the
// answer is kept for as long as the device stays plugged in.
#include <libusb.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "ms_os_descriptors.h"
#include "usbif/transport.h"
#include "usbif/usb_path.h"

namespace korvex::transport {
namespace {

// Control requests to a device that is slow to answer them must not stall enumeration long.
constexpr unsigned kControlTimeoutMs = 1000;
// Vendor requests, device to host, addressed to the device or to one interface.
constexpr std::uint8_t kVendorDeviceIn = 0xC0;
constexpr std::uint8_t kVendorInterfaceIn = 0xC1;
constexpr std::uint16_t kFirstUsbWithBos = 0x0201;
constexpr std::uint8_t kMaxPorts = 7;  // the deepest hub chain USB allows

// A plugged-in device: its bus address changes whenever it is plugged in again.
struct DeviceKey {
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    auto operator<=>(const DeviceKey&) const = default;
};

DeviceKey DeviceKeyOf(libusb_device* device, const libusb_device_descriptor& d) {
    return {libusb_get_bus_number(device), libusb_get_device_address(device), d.idVendor,
            d.idProduct};
}

// The libusb context and what transfers learn about vanished devices; shared by the backend
// and its open connections, so neither outlives the context the other still uses.
struct Context {
    libusb_context* usb = nullptr;
    std::set<DeviceKey> gone;

    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() {
        if (usb != nullptr) {
            libusb_exit(usb);
        }
    }
};

// Owns a device list for one enumeration.
class DeviceList {
public:
    explicit DeviceList(libusb_context* usb) {
        const ssize_t n = libusb_get_device_list(usb, &m_list);
        m_count = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    ~DeviceList() {
        if (m_list != nullptr) {
            libusb_free_device_list(m_list, 1);
        }
    }
    std::span<libusb_device*> devices() const { return {m_list, m_count}; }

private:
    libusb_device** m_list = nullptr;
    std::size_t m_count = 0;
};

// The interface whose first setting holds bulk OUT 0x01 and bulk IN 0x81; -1 when none
// does. Read from the descriptors the system already holds, without touching the device.
int BulkPairInterface(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
        return -1;
    }
    int found = -1;
    for (int i = 0; i < config->bNumInterfaces && found < 0; ++i) {
        const libusb_interface& iface = config->interface[i];
        if (iface.num_altsetting < 1) {
            continue;
        }
        const libusb_interface_descriptor& alt = iface.altsetting[0];
        bool out = false;
        bool in = false;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK) {
                continue;
            }
            out = out || ep.bEndpointAddress == kBulkOut;
            in = in || ep.bEndpointAddress == kBulkIn;
        }
        if (out && in) {
            found = alt.bInterfaceNumber;
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

// The ports from the root hub down to the device.
std::vector<std::uint8_t> PortsOf(libusb_device* device) {
    std::array<std::uint8_t, kMaxPorts> ports{};
    const int n = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    return {ports.begin(), ports.begin() + std::max(n, 0)};
}

std::string PathOf(libusb_device* device, const libusb_device_descriptor& d) {
    return FormatUsbPath(libusb_get_bus_number(device), PortsOf(device), d.idVendor, d.idProduct);
}

// Reads a variable-length descriptor in two steps: its header for the length, then all of it.
std::vector<std::uint8_t> ReadBos(libusb_device_handle* handle) {
    std::vector<std::uint8_t> bos(msos::kBosHeaderSize);
    int got = libusb_get_descriptor(handle, msos::kBosDescriptorType, 0, bos.data(),
                                    msos::kBosHeaderSize);
    if (got < msos::kBosHeaderSize) {
        return {};
    }
    const int total = std::min(bos[2] | (bos[3] << 8), msos::kMaxDescriptorSet);
    if (total <= msos::kBosHeaderSize) {
        return {};
    }
    bos.resize(static_cast<std::size_t>(total));
    got = libusb_get_descriptor(handle, msos::kBosDescriptorType, 0, bos.data(), total);
    bos.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bos;
}

bool MsOs20Announces(libusb_device_handle* handle, int interfaceNumber) {
    const std::vector<std::uint8_t> bos = ReadBos(handle);
    const auto location = msos::FindMsOs20(bos);
    if (!location) {
        return false;
    }
    std::vector<std::uint8_t> set(
        std::min<std::size_t>(location->totalLength, msos::kMaxDescriptorSet));
    const int got = libusb_control_transfer(
        handle, kVendorDeviceIn, location->vendorCode, 0, msos::kMsOs20DescriptorIndex, set.data(),
        static_cast<std::uint16_t>(set.size()), kControlTimeoutMs);
    if (got <= 0) {
        return false;
    }
    set.resize(static_cast<std::size_t>(got));
    return msos::MsOs20Announces(set, interfaceNumber);
}

// What asking a device for its OS descriptors told.
enum class Verdict { Instrument, Other, Unknown };

std::vector<std::uint8_t> ReadMsOs10Properties(libusb_device_handle* handle, int interfaceNumber,
                                               std::uint8_t vendorCode);

Verdict MsOs10Verdict(libusb_device_handle* handle, int interfaceNumber) {
    std::array<std::uint8_t, msos::kMsOs10StringSize> osString{};
    const int got = libusb_get_string_descriptor(
        handle, msos::kMsOs10StringIndex, 0, osString.data(), static_cast<int>(osString.size()));
    const auto vendorCode =
        got < msos::kMsOs10StringSize ? std::nullopt : msos::MsOs10VendorCode(osString);
    if (!vendorCode) {
        return Verdict::Other;
    }
    // usbfs passes a request addressed to an interface only from the file that claimed it.
    const int claimed = libusb_claim_interface(handle, interfaceNumber);
    if (claimed != LIBUSB_SUCCESS) {
        // Held by a kernel driver or another program for now.
        return claimed == LIBUSB_ERROR_BUSY ? Verdict::Unknown : Verdict::Other;
    }
    const bool announced =
        msos::MsOs10Announces(ReadMsOs10Properties(handle, interfaceNumber, *vendorCode));
    libusb_release_interface(handle, interfaceNumber);
    return announced ? Verdict::Instrument : Verdict::Other;
}

std::vector<std::uint8_t> ReadMsOs10Properties(libusb_device_handle* handle, int interfaceNumber,
                                               std::uint8_t vendorCode) {
    // The request names the interface in wValue's high byte and the page (0) in its low byte.
    const auto wValue = static_cast<std::uint16_t>(interfaceNumber << 8);
    std::vector<std::uint8_t> properties(msos::kMsOs10HeaderSize);
    int n = libusb_control_transfer(handle, kVendorInterfaceIn, vendorCode, wValue,
                                    msos::kMsOs10ExtendedPropertiesIndex, properties.data(),
                                    msos::kMsOs10HeaderSize, kControlTimeoutMs);
    const auto total = msos::MsOs10PropertiesLength(
        std::span<const std::uint8_t>(properties.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
    if (!total) {
        return {};
    }
    properties.resize(static_cast<std::size_t>(*total));
    n = libusb_control_transfer(handle, kVendorInterfaceIn, vendorCode, wValue,
                                msos::kMsOs10ExtendedPropertiesIndex, properties.data(),
                                static_cast<std::uint16_t>(*total), kControlTimeoutMs);
    properties.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return properties;
}

class LibusbConnection final : public Connection {
public:
    LibusbConnection(std::shared_ptr<Context> context, DeviceKey key, libusb_device_handle* handle,
                     int interfaceNumber, bool reattach)
        : m_context(std::move(context)),
          m_key(key),
          m_handle(handle),
          m_interface(interfaceNumber),
          m_reattach(reattach) {}
    LibusbConnection(const LibusbConnection&) = delete;
    LibusbConnection& operator=(const LibusbConnection&) = delete;

    ~LibusbConnection() override {
        libusb_release_interface(m_handle, m_interface);
        if (m_reattach) {
            libusb_attach_kernel_driver(m_handle, m_interface);
        }
        libusb_close(m_handle);
    }

    int ReadDeviceDescriptor(std::uint8_t* out) override {
        const int got =
            libusb_get_descriptor(m_handle, LIBUSB_DT_DEVICE, 0, out, kDeviceDescriptorSize);
        NoteResult(got);
        return got;
    }

    int BulkWrite(const std::uint8_t* data, int length, unsigned timeoutMs) override {
        // libusb only reads an OUT buffer; its signature is shared with IN transfers.
        return bulk(kBulkOut, const_cast<std::uint8_t*>(data), length, timeoutMs);
    }

    int BulkRead(std::uint8_t* buffer, int length, unsigned timeoutMs) override {
        return bulk(kBulkIn, buffer, length, timeoutMs);
    }

private:
    int bulk(std::uint8_t endpoint, std::uint8_t* data, int length, unsigned timeoutMs) {
        int transferred = 0;
        // libusb reads a zero time-out as "wait for ever".
        const int rc = libusb_bulk_transfer(m_handle, endpoint, data, length, &transferred,
                                            std::max(timeoutMs, 1u));
        NoteResult(rc);
        if (rc == LIBUSB_ERROR_PIPE) {
            // A stalled pipe stays stalled until cleared; the next command deserves a chance.
            libusb_clear_halt(m_handle, endpoint);
        }
        return std::clamp(transferred, 0, length);
    }

    void NoteResult(int rc) {
        if (rc == LIBUSB_ERROR_NO_DEVICE) {
            // Enumeration may still list the device until the system reports its removal.
            m_context->gone.insert(m_key);
        }
    }

    std::shared_ptr<Context> m_context;
    DeviceKey m_key;
    libusb_device_handle* m_handle;
    int m_interface;
    bool m_reattach;
};

class LibusbBackend final : public Backend {
public:
    LibusbBackend() {
        if (const char* ids = std::getenv("KORVEX_USB_IDS"); ids != nullptr) {
            std::string errors;
            m_admitted = msos::ParseUsbIds(ids, errors);
            if (!errors.empty()) {
                std::fprintf(stderr, "KorvexUsbIf: %s", errors.c_str());
            }
        }
    }

    std::vector<std::string> ListDevices() override {
        std::vector<std::string> paths;
        Context* context = EnsureContext();
        if (context == nullptr) {
            return paths;
        }
        struct Found {
            int bus;
            std::vector<std::uint8_t> ports;
            int address;
            std::string path;
        };
        std::vector<Found> found;
        std::set<DeviceKey> present;
        DeviceList list(context->usb);
        for (libusb_device* device : list.devices()) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(device, &d) != LIBUSB_SUCCESS) {
                continue;
            }
            const DeviceKey key = DeviceKeyOf(device, d);
            present.insert(key);
            if (context->gone.contains(key) || !IsInstrument(device, d, key)) {
                continue;
            }
            std::vector<std::uint8_t> ports = PortsOf(device);
            std::string path = FormatUsbPath(key.bus, ports, key.vendor, key.product);
            found.push_back({key.bus, std::move(ports), key.address, std::move(path)});
        }
        ForgetAbsent(present);
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return std::tie(a.bus, a.ports, a.address) < std::tie(b.bus, b.ports, b.address);
        });
        paths.reserve(found.size());
        for (Found& f : found) {
            paths.push_back(std::move(f.path));
        }
        return paths;
    }

    std::unique_ptr<Connection> open(const std::string& path) override {
        Context* context = EnsureContext();
        if (context == nullptr) {
            return nullptr;
        }
        DeviceList list(context->usb);
        for (libusb_device* device : list.devices()) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(device, &d) != LIBUSB_SUCCESS ||
                PathOf(device, d) != path) {
                continue;
            }
            const DeviceKey key = DeviceKeyOf(device, d);
            const int iface = BulkPairInterface(device);
            if (context->gone.contains(key) || iface < 0) {
                return nullptr;
            }
            return claim(device, key, iface, path);
        }
        return nullptr;
    }

private:
    Context* EnsureContext() {
        if (!m_context && !m_initFailed) {
            auto context = std::make_shared<Context>();
            if (libusb_init(&context->usb) != LIBUSB_SUCCESS) {
                // No USB support on this system: simply no devices, as with none plugged in.
                context->usb = nullptr;
                m_initFailed = true;
                return nullptr;
            }
            // Quiet unless the user asks libusb for its log through LIBUSB_DEBUG.
            libusb_set_option(context->usb, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_NONE);
            m_context = std::move(context);
        }
        return m_context.get();
    }

    bool IsInstrument(libusb_device* device, const libusb_device_descriptor& d,
                      const DeviceKey& key) {
        const int iface = BulkPairInterface(device);
        if (iface < 0) {
            return false;
        }
        if (std::find(m_admitted.begin(), m_admitted.end(), msos::UsbId{d.idVendor, d.idProduct}) !=
            m_admitted.end()) {
            return true;
        }
        if (auto it = m_learned.find(key); it != m_learned.end()) {
            return it->second;
        }
        const Verdict verdict = AskDevice(device, d, iface);
        if (verdict != Verdict::Unknown) {
            m_learned.emplace(key, verdict == Verdict::Instrument);
        }
        return verdict == Verdict::Instrument;
    }

    Verdict AskDevice(libusb_device* device, const libusb_device_descriptor& d, int iface) {
        libusb_device_handle* handle = nullptr;
        const int rc = libusb_open(device, &handle);
        if (rc == LIBUSB_ERROR_ACCESS) {
            ReportNoPermission(PathOf(device, d));
        }
        if (rc != LIBUSB_SUCCESS) {
            // Asked again next time: access may be granted, a busy device may come free.
            return rc == LIBUSB_ERROR_ACCESS || rc == LIBUSB_ERROR_BUSY ||
                           rc == LIBUSB_ERROR_NO_DEVICE
                       ? Verdict::Unknown
                       : Verdict::Other;
        }
        const Verdict verdict = d.bcdUSB >= kFirstUsbWithBos && MsOs20Announces(handle, iface)
                                    ? Verdict::Instrument
                                    : MsOs10Verdict(handle, iface);
        libusb_close(handle);
        return verdict;
    }

    std::unique_ptr<Connection> claim(libusb_device* device, const DeviceKey& key, int iface,
                                      const std::string& path) {
        libusb_device_handle* handle = nullptr;
        const int rc = libusb_open(device, &handle);
        if (rc != LIBUSB_SUCCESS) {
            if (rc == LIBUSB_ERROR_ACCESS) {
                ReportNoPermission(path);
            }
            return nullptr;
        }
        bool reattach = false;
        if (libusb_kernel_driver_active(handle, iface) == 1) {
            reattach = libusb_detach_kernel_driver(handle, iface) == LIBUSB_SUCCESS;
        }
        const int claimed = libusb_claim_interface(handle, iface);
        if (claimed != LIBUSB_SUCCESS) {
            if (claimed == LIBUSB_ERROR_ACCESS) {
                ReportNoPermission(path);
            }
            if (reattach) {
                libusb_attach_kernel_driver(handle, iface);
            }
            libusb_close(handle);
            return nullptr;
        }
        return std::make_unique<LibusbConnection>(m_context, key, handle, iface, reattach);
    }

    // Without access nothing else can go right, and the exports have no way to say why; this
    // one line is the only place the user learns the cause and the fix.
    void ReportNoPermission(const std::string& path) {
        if (m_permissionReported) {
            return;
        }
        m_permissionReported = true;
        std::fprintf(
            stderr,
            "KorvexUsbIf: no permission to open the USB device %s. Give your user access "
            "with the udev rule that comes with Lumivane (contrib/70-korvex-instruments.rules), "
            "or write one for the devices plugged in with \"sudo lvtool udev-rule\"; then "
            "plug the device in again. See \"Device permissions on Linux\" in the README.\n",
            path.c_str());
    }

    void ForgetAbsent(const std::set<DeviceKey>& present) {
        std::erase_if(m_learned, [&](const auto& entry) { return !present.contains(entry.first); });
        std::erase_if(m_context->gone,
                      [&](const DeviceKey& key) { return !present.contains(key); });
    }

    std::shared_ptr<Context> m_context;
    bool m_initFailed = false;
    std::vector<msos::UsbId> m_admitted;
    std::map<DeviceKey, bool> m_learned;
    bool m_permissionReported = false;
};

}  // namespace

std::unique_ptr<Backend> MakeLibusbBackend() {
    return std::make_unique<LibusbBackend>();
}

}  // namespace korvex::transport
