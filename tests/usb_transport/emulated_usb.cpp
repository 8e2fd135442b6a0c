/*
 * Plays the kernel's side of usbfs for devices that exist only in a umockdev testbed. UsbBus ties
 * each device to an ioctl handler, whose signals reach EmulatedDevice::handle; that takes the
 * device's mutex and passes the request on. An accepted transfer moves from submit into m_flying,
 * gets its data from the descriptors or from the instrument, and leaves through reap, by way of
 * m_discarded if it was cancelled. Once the instrument reports itself unplugged, m_gone is set for
 * good and later requests mostly fail with ENODEV. NoPermissionOverride lets a test running as
 * root meet a node it may not open.
 */
#include "emulated_usb.h"

#include <linux/capability.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace korvex::usbtest {
namespace {

// In a control transfer the buffer starts with the setup packet, and the data stage follows at
// this offset.
constexpr unsigned char kControlSetupSize = 8;
constexpr std::uint8_t kGetDescriptor = 6;

// Two lower-case digits a byte with no separator, so {0x12, 0x01} gives "1201"; `two` has room for
// the terminating zero that snprintf adds.
std::string hex(const Bytes& bytes) {
    std::string out;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

gboolean onIoctl(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer device) {
    return static_cast<EmulatedDevice*>(device)->handle(client) ? TRUE : FALSE;
}

void onVanished(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer device) {
    static_cast<EmulatedDevice*>(device)->forget(client);
}

void complete(UMockdevIoctlClient* client, long result, int error) {
    umockdev_ioctl_client_complete(client, result, error);
}

}  // namespace

// The port must start with the bus number: "2-1.3" gives bus 2, and text that is no number makes
// stoi throw. m_bus reads m_port, not the moved-from parameter, which works because m_port is
// declared first. The set stays empty for None and MsOs10, and other methods take an empty set to
// mean that there are no MS OS 2.0 descriptors.
EmulatedDevice::EmulatedDevice(std::string port, int devnum, Announce announce,
                               std::unique_ptr<sim::Instrument> instrument)
    : m_port(std::move(port)),
      m_bus(std::stoi(m_port.substr(0, m_port.find('-')))),
      m_devnum(devnum),
      m_announce(announce),
      m_instrument(std::move(instrument)) {
    if (m_announce == Announce::MsOs20) {
        m_msOs20Set = msOs20DeviceSet(kInstrumentGuid);
    } else if (m_announce == Announce::OtherGuid) {
        m_msOs20Set = msOs20DeviceSet(kOtherGuid);
    }
}

// Transfers never reaped still hold umockdev references, which are dropped here.
EmulatedDevice::~EmulatedDevice() {
    for (auto* list : {&m_flying, &m_discarded}) {
        std::for_each(list->begin(), list->end(), release);
    }
}

// Drops the two references a transfer owns but leaves the list alone. The caller must take the
// entry out as well, or a later release would drop them twice.
void EmulatedDevice::release(Urb& u) {
    umockdev_ioctl_data_unref(u.buffer);
    umockdev_ioctl_data_unref(u.urb);
}

// Both lists are searched, since a cancelled transfer waits in the second one. The predicate
// releases as it selects, which works because erase_if applies it exactly once to each element.
void EmulatedDevice::forget(UMockdevIoctlClient* client) {
    std::lock_guard lock(m_mutex);
    for (auto* list : {&m_flying, &m_discarded}) {
        std::erase_if(*list, [client](Urb& u) {
            if (u.client != client) {
                return false;
            }
            release(u);
            return true;
        });
    }
}

// usbfs pads both numbers to three digits: bus 1, device 2 is "bus/usb/001/002".
std::string EmulatedDevice::devnode() const {
    char node[32];
    std::snprintf(node, sizeof node, "bus/usb/%03d/%03d", m_bus, m_devnum);
    return node;
}

std::string EmulatedDevice::syspath() const {
    return "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(m_bus) + "/" + m_port;
}

// Serves both the sysfs description and the control request, so the host reads the same 18 bytes
// either way. Offset 2 is bcdUSB; a host that sees a version below 2.01 there has no reason to ask
// for a BOS.
Bytes EmulatedDevice::DeviceDescriptor() const {
    std::uint8_t d[18];
    m_instrument->DeviceDescriptor(d);
    Bytes bytes(d, d + 18);
    if (!m_msOs20Set.empty()) {
        patch16(bytes, 2, 0x0210);  // a BOS exists from USB 2.01 on
    }
    return bytes;
}

// Builds the text umockdev_testbed_add_from_string parses. P: wants the path without "/sys", hence
// substr(4). H: carries the binary `descriptors` attribute in hex, the device descriptor followed
// directly by the configuration, as sysfs lays it out. The doubled backslash leaves an escaped
// newline within the attribute's value, while the plain one ends the line.
std::string EmulatedDevice::umockdevDescription() const {
    Bytes all = DeviceDescriptor();
    const Bytes config = configurationDescriptor();
    all.insert(all.end(), config.begin(), config.end());
    const std::string n = std::to_string(m_devnum);
    char busText[8];
    std::snprintf(busText, sizeof busText, "%03d", m_bus);
    return "P: " + syspath().substr(4) + "\n" + "N: " + devnode() + "\n" +
           "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n" + "E: DEVNAME=/dev/" +
           devnode() + "\n" + "E: BUSNUM=" + busText + "\n" + "E: DEVNUM=" + n + "\n" +
           "A: busnum=" + std::to_string(m_bus) + "\\n\n" + "A: devnum=" + n + "\\n\n" +
           "A: bConfigurationValue=1\\n\nA: speed=480\\n\n" + "H: descriptors=" + hex(all) + "\n";
}

// Takes the mutex because tests call this from their own thread while umockdev's may be inside
// handle.
void EmulatedDevice::bindKernelDriver() {
    std::lock_guard lock(m_mutex);
    m_driverBound = true;
}

bool EmulatedDevice::kernelDriverBound() const {
    std::lock_guard lock(m_mutex);
    return m_driverBound;
}

int EmulatedDevice::osDescriptorRequests() const {
    std::lock_guard lock(m_mutex);
    return m_osRequests;
}

// Holds the mutex for the whole request, so the helpers called from here must not lock it again:
// std::mutex is not recursive. Each handled case completes the client exactly once and returns
// true; false leaves an unknown ioctl uncompleted, for umockdev to deal with.
bool EmulatedDevice::handle(UMockdevIoctlClient* client) {
    std::lock_guard lock(m_mutex);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    switch (umockdev_ioctl_client_get_request(client)) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
            // libusb picks its way of splitting and reaping transfers from these flags.
            // REAP_AFTER_DISCONNECT is a promise that reap keeps: it still hands transfers back
            // once m_gone is set.
            const guint32 value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
            std::memcpy(caps->data, &value, sizeof value);
            umockdev_ioctl_data_unref(caps);
            complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE: {
            if (m_gone) {
                complete(client, -1, ENODEV);
                return true;
            }
            UMockdevIoctlData* number =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
            unsigned iface = 0;
            std::memcpy(&iface, number->data, sizeof iface);
            umockdev_ioctl_data_unref(number);
            const bool claim = umockdev_ioctl_client_get_request(client) == USBDEVFS_CLAIMINTERFACE;
            // Interface 0 is the only one. Claiming 1 gives ENOENT even with a driver bound,
            // claiming 0 gives EBUSY while the driver holds it, and releasing 0 succeeds either
            // way.
            const int error = iface != 0 ? ENOENT : (claim && m_driverBound ? EBUSY : 0);
            complete(client, error == 0 ? 0 : -1, error);
            return true;
        }
        case USBDEVFS_GETDRIVER:
            getDriver(client, arg);
            return true;
        case USBDEVFS_IOCTL:
            driverRequest(client, arg);
            return true;
        // These touch neither the queue nor the instrument; only an unplugged device makes them
        // fail.
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET:
            complete(client, m_gone ? -1 : 0, m_gone ? ENODEV : 0);
            return true;
        case USBDEVFS_SUBMITURB:
            submit(client, arg);
            return true;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            reap(client, arg);
            return true;
        case USBDEVFS_DISCARDURB:
            discard(client, arg);
            return true;
        default:
            return false;
    }
}

// ENODATA is how usbfs says that no driver is bound; an unplugged device reports ENODEV first.
void EmulatedDevice::getDriver(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    if (m_gone || !m_driverBound) {
        complete(client, -1, m_gone ? ENODEV : ENODATA);
        return;
    }
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
    auto* request = reinterpret_cast<usbdevfs_getdriver*>(data->data);
    std::snprintf(request->driver, sizeof request->driver, "%s", "korvex_tty");
    umockdev_ioctl_data_unref(data);
    complete(client, 0, 0);
}

// Detaching and re-attaching the kernel driver of interface 0.
void EmulatedDevice::driverRequest(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
    // `request` points into `data`, so whatever is needed later is copied out before the unref.
    const auto* request = reinterpret_cast<const usbdevfs_ioctl*>(data->data);
    const bool disconnect = request->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT);
    const bool connect = request->ioctl_code == static_cast<int>(USBDEVFS_CONNECT);
    const int ifno = request->ifno;
    umockdev_ioctl_data_unref(data);
    int error = 0;
    if (m_gone) {
        error = ENODEV;
    } else if (ifno != 0 || (!disconnect && !connect)) {
        // One comparison covers both useless requests: detaching with no driver bound (true ==
        // true) gives ENODATA, attaching with one bound (false == false) gives EBUSY. Any other
        // pairing changes the state.
        error = EINVAL;
    } else if (disconnect == !m_driverBound) {
        error = disconnect ? ENODATA : EBUSY;
    } else {
        m_driverBound = connect;
    }
    complete(client, error == 0 ? 0 : -1, error);
}

// Takes a reference to the URB and one to the buffer it points to. On success both pass to the
// entry in m_flying; on failure they are dropped here and the client sees the ioctl itself fail.
// Trouble found while answering, such as a stall, is no submit error: it travels in the entry's
// status and shows up when the transfer is reaped.
void EmulatedDevice::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
        urbData, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), nullptr);
    Urb u{client, urbData, buffer, urb->endpoint};
    int error = m_gone ? ENODEV : 0;
    if (error == 0) {
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            control(u);
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == 0x01) {
            // The instrument takes the bytes at once, so a write is ready to reap as soon as it is
            // queued. If these bytes make it unplug, the submission fails and nothing is queued.
            u.length = m_instrument->receive(buffer->data, urb->buffer_length);
            u.ready = true;
            if (m_instrument->unplugged()) {
                m_gone = true;
                error = ENODEV;
            }
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == 0x81) {
            // A read with no answer yet is queued unready, and reap tries it again.
            tryReply(u);
        } else {
            error = EINVAL;
        }
    }
    if (error != 0) {
        umockdev_ioctl_data_unref(buffer);
        umockdev_ioctl_data_unref(urbData);
        complete(client, -1, error);
        return;
    }
    m_flying.push_back(u);
    complete(client, 0, 0);
}

// Runs at submission and again on each reap until the transfer is ready. A pending delay or a
// negative count leaves it untouched for the next try; a count of 0 is a real, empty reply. An
// unplug noticed here finishes the read with -ENODEV instead of failing an ioctl.
void EmulatedDevice::tryReply(Urb& u) {
    if (u.ready || m_instrument->ReplyDelayUs() > 0) {
        return;
    }
    auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
    const int count = m_instrument->reply(u.buffer->data, urb->buffer_length);
    if (m_instrument->unplugged()) {
        m_gone = true;
        u.ready = true;
        u.status = -ENODEV;
        return;
    }
    if (count > urb->buffer_length) {
        // A device that sends more than the host asked for babbles; the kernel says so.
        u.ready = true;
        u.status = -EOVERFLOW;
        u.length = urb->buffer_length;
    } else if (count >= 0) {
        u.ready = true;
        u.length = count;
    }
}

// Decides the whole request at once, so the transfer is ready on every path. `stall` starts true,
// and a request that no branch recognises ends as -EPIPE, the way a device refuses a control
// request.
void EmulatedDevice::control(Urb& u) {
    auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
    u.ready = true;
    if (urb->buffer_length < kControlSetupSize) {
        u.status = -EINVAL;
        return;
    }
    const std::uint8_t* setup = u.buffer->data;
    const std::uint8_t requestType = setup[0];
    const std::uint8_t request = setup[1];
    // Setup fields are little-endian: bytes EE 03 make 0x03EE, descriptor type 3 (string) and
    // index 0xEE, the OS string.
    const unsigned value = setup[2] | (setup[3] << 8);
    const unsigned index = setup[4] | (setup[5] << 8);
    const unsigned length = setup[6] | (setup[7] << 8);
    Bytes reply;
    bool stall = true;
    if (requestType == 0x80 && request == kGetDescriptor) {
        const unsigned type = value >> 8;
        if (type == 1) {
            reply = DeviceDescriptor();
            stall = false;
        } else if (type == 2) {
            reply = configurationDescriptor();
            stall = false;
        } else if (type == 0x0F && !m_msOs20Set.empty()) {
            ++m_osRequests;
            reply = bosWithMsOs20(m_msOs20Set.size());
            stall = false;
        } else if (type == 3 && (value & 0xFF) == 0xEE) {
            // Counted before the announce check, so a refused request for the OS string counts
            // too. Tests compare these totals to see whether the host asks again.
            ++m_osRequests;
            if (m_announce == Announce::MsOs10) {
                reply = msOs10String();
                stall = false;
            }
        }
    } else if (requestType == 0xC0 && request == kVendorCode && index == 0x07 &&
               !m_msOs20Set.empty()) {
        ++m_osRequests;
        reply = m_msOs20Set;
        stall = false;
    } else if (requestType == 0xC1 && request == kVendorCode && index == 0x05 &&
               m_announce == Announce::MsOs10 && (value >> 8) == 0) {
        ++m_osRequests;
        reply = msOs10Properties(kInstrumentGuid);
        stall = false;
    }
    if (stall) {
        u.status = -EPIPE;
        return;
    }
    // The length check above keeps this subtraction from wrapping. The host gets the smallest of
    // three sizes: for an 18-byte descriptor, a requested length of 8 and a 72-byte buffer,
    // min(18, 8, 64) copies 8 bytes.
    const std::size_t room = static_cast<std::size_t>(urb->buffer_length) - kControlSetupSize;
    const std::size_t count = std::min({reply.size(), static_cast<std::size_t>(length), room});
    std::memcpy(u.buffer->data + kControlSetupSize, reply.data(), count);
    u.length = static_cast<int>(count);
}

// Cancelled transfers go first, then the client's own in order of submission. A read still waiting
// is passed over, so a finished write queued behind it can come back. After an unplug every
// remaining transfer is handed out, one per call, and only then does the ioctl report ENODEV.
void EmulatedDevice::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    const auto mine = [client](const Urb& u) { return u.client == client; };
    if (const auto d = std::find_if(m_discarded.begin(), m_discarded.end(), mine);
        d != m_discarded.end()) {
        // A discarded transfer must come back, or libusb waits for it for ever.
        Urb u = *d;
        m_discarded.erase(d);
        u.length = 0;
        handBack(client, arg, u, -ENOENT);
        return;
    }
    for (auto it = m_flying.begin(); it != m_flying.end(); ++it) {
        if (!mine(*it)) {
            continue;
        }
        if (!it->ready && !m_gone) {
            tryReply(*it);
        }
        if (it->ready || m_gone) {
            const Urb done = *it;
            m_flying.erase(it);
            // A transfer that finished before the unplug keeps its own result.
            handBack(client, arg, done, done.ready ? done.status : -ENODEV);
            return;
        }
    }
    complete(client, -1, m_gone ? ENODEV : EAGAIN);
}

// Expects a transfer already taken out of its list, because its references end here. The slot is
// the client's pointer variable, set to the URB's address in the client so that libusb can tell
// which transfer came back. Any non-zero status reports zero bytes.
void EmulatedDevice::handBack(UMockdevIoctlClient* client, UMockdevIoctlData* arg, Urb u,
                              int status) {
    auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
    urb->status = status;
    urb->actual_length = status == 0 ? u.length : 0;
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
    umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
    complete(client, 0, 0);
    umockdev_ioctl_data_unref(slot);
    release(u);
}

// The argument is the URB's address itself, not something to resolve, so it is compared with the
// client address of each queued URB. The entry moves to m_discarded together with its references,
// and the next reap returns it.
void EmulatedDevice::discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    gulong address = 0;
    std::memcpy(&address, arg->data, sizeof address);
    const auto it = std::find_if(m_flying.begin(), m_flying.end(), [&](const Urb& u) {
        return u.client == client && u.urb->client_addr == address;
    });
    if (it == m_flying.end()) {
        complete(client, -1, EINVAL);
        return;
    }
    m_discarded.push_back(*it);
    m_flying.erase(it);
    complete(client, 0, 0);
}

// Fails at once without the wrapper, since file and ioctl calls would then miss the testbed.
UsbBus::UsbBus() : m_testbed(umockdev_testbed_new()) {
    if (!umockdev_in_mock_environment()) {
        throw std::runtime_error("run this test under umockdev-wrapper");
    }
}

UsbBus::~UsbBus() {
    m_devices.clear();
    for (UMockdevIoctlBase* handler : m_handlers) {
        g_object_unref(handler);
    }
    g_object_unref(m_testbed);
}

// Device numbers count up from 2 and are not reused. The callbacks keep a raw pointer to the
// device, and the caller keeps a reference; both survive growth of m_devices because the vector
// holds unique_ptrs.
EmulatedDevice& UsbBus::plug(const std::string& port, Announce announce,
                             std::unique_ptr<sim::Instrument> instrument) {
    auto device =
        std::make_unique<EmulatedDevice>(port, m_nextDevnum++, announce, std::move(instrument));
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(onIoctl), device.get());
    g_signal_connect(handler, "client-vanished", G_CALLBACK(onVanished), device.get());
    m_handlers.push_back(handler);
    // The handler goes first, so the node can be opened the moment the device appears.
    const std::string node = "/dev/" + device->devnode();
    GError* error = nullptr;
    // If attaching fails, the description is not added, so `error` is set at most once.
    if (!umockdev_testbed_attach_ioctl(m_testbed, node.c_str(), handler, &error) ||
        !umockdev_testbed_add_from_string(m_testbed, device->umockdevDescription().c_str(),
                                          &error)) {
        const std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot emulate " + port + ": " + message);
    }
    m_devices.push_back(std::move(device));
    return *m_devices.back();
}

// The node lives under the testbed's root directory, so the real path is needed here, and the
// device must have been plugged in first.
void UsbBus::denyAccess(const EmulatedDevice& device) {
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    const std::string node = std::string(root) + "/dev/" + device.devnode();
    g_free(root);
    if (chmod(node.c_str(), 0) != 0) {
        throw std::runtime_error("cannot change the mode of " + node);
    }
}

// The event goes out while the sysfs entry still exists. The EmulatedDevice itself stays in
// m_devices, so references remain valid and files still open keep getting answers.
void UsbBus::remove(const EmulatedDevice& device) {
    umockdev_testbed_uevent(m_testbed, device.syspath().c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, device.syspath().c_str());
}

// Throws unless the entry yields exactly one instrument and no complaint, so a typo stops the test
// at its setup.
std::unique_ptr<sim::Instrument> instrument(const std::string& entry) {
    std::string errors;
    auto made = sim::MakeInstruments(entry, errors);
    if (made.size() != 1 || !errors.empty()) {
        throw std::runtime_error("bad instrument entry " + entry + ": " + errors);
    }
    return std::move(made.front());
}

// Version 3 capabilities come as two 32-bit words, and both bits lie in the first: an effective
// word of 0x3F becomes 0x39. Only the effective set shrinks; the permitted set stays, which is
// what allows the destructor to raise the bits again. If either call fails, m_dropped stays false
// and there is nothing to restore.
NoPermissionOverride::NoPermissionOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return;
    }
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // capset on the raw system call changes this thread only, not umockdev's.
    m_dropped = syscall(SYS_capset, &header, data) == 0;
}

// Must run on the thread that built the object, as pid 0 in the header means the caller. The sets
// are read afresh so that capset gets the current permitted and inheritable words along with the
// saved effective ones.
NoPermissionOverride::~NoPermissionOverride() {
    if (!m_dropped) {
        return;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) == 0) {
        data[0].effective = m_effective[0];
        data[1].effective = m_effective[1];
        syscall(SYS_capset, &header, data);
    }
}

}  // namespace korvex::usbtest
