// USB devices emulated with umockdev for the real libusb transport. Each device answers the
// usbfs ioctls libusb issues: control requests from its descriptors (including the Microsoft
// OS descriptors), bulk transfers on 0x01 and 0x81 from a virtual instrument. The test binary
// must run under umockdev-wrapper so that libusb's file and ioctl calls reach the testbed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "descriptor_bytes.h"
#include "sim/instrument.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace korvex::usbtest {

// How a device tells the host its interface's class.
enum class Announce {
    None,       // no OS descriptors at all
    MsOs20,     // BOS platform capability and an MS OS 2.0 set with the instruments' GUID
    MsOs10,     // OS string descriptor and MS OS 1.0 extended properties with the GUID
    OtherGuid,  // MS OS 2.0 descriptors naming some other class
};

class EmulatedDevice {
public:
    EmulatedDevice(std::string port, int devnum, Announce announce,
                   std::unique_ptr<sim::Instrument> instrument);
    ~EmulatedDevice();
    EmulatedDevice(const EmulatedDevice&) = delete;
    EmulatedDevice& operator=(const EmulatedDevice&) = delete;

    const std::string& port() const { return m_port; }
    int bus() const { return m_bus; }
    std::string devnode() const;  // "bus/usb/BBB/DDD"
    std::string umockdevDescription() const;
    std::string syspath() const;

    // Requests for BOS, OS string and OS feature descriptors the device has answered so far.
    int osDescriptorRequests() const;

    // A kernel driver holds the interface until it is told to let go; claiming fails meanwhile.
    void bindKernelDriver();
    bool kernelDriverBound() const;

    // Called on umockdev's thread for every ioctl on the device node.
    bool handle(UMockdevIoctlClient* client);

    // The file was closed: its transfers die with it.
    void forget(UMockdevIoctlClient* client);

private:
    // Like the kernel, a device node hands a transfer back only to the file it came from.
    struct Urb {
        UMockdevIoctlClient* client = nullptr;
        UMockdevIoctlData* urb = nullptr;
        UMockdevIoctlData* buffer = nullptr;
        unsigned char endpoint = 0;
        bool ready = false;
        int status = 0;
        int length = 0;
    };

    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void driverRequest(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void getDriver(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void control(Urb& urb);
    void tryReply(Urb& urb);
    void handBack(UMockdevIoctlClient* client, UMockdevIoctlData* arg, Urb urb, int status);
    static void release(Urb& urb);
    Bytes DeviceDescriptor() const;

    std::string m_port;
    int m_bus;
    int m_devnum;
    Announce m_announce;
    std::unique_ptr<sim::Instrument> m_instrument;
    Bytes m_msOs20Set;

    mutable std::mutex m_mutex;
    bool m_gone = false;
    bool m_driverBound = false;
    int m_osRequests = 0;
    std::vector<Urb> m_flying;
    std::vector<Urb> m_discarded;
};

// A umockdev testbed holding emulated instruments. Plug every device in before the library
// first enumerates; libusb reads the bus when its context starts.
class UsbBus {
public:
    UsbBus();
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    // `port` is the sysfs name, bus and port path: "1-2", "2-1.3".
    EmulatedDevice& plug(const std::string& port, Announce announce,
                         std::unique_ptr<sim::Instrument> instrument);

    // The device node refuses to be opened by anyone without file-permission overrides.
    void denyAccess(const EmulatedDevice& device);

    // Removes the device from the system as the kernel does after an unplug.
    void remove(const EmulatedDevice& device);

private:
    UMockdevTestbed* m_testbed;
    std::vector<UMockdevIoctlBase*> m_handlers;
    std::vector<std::unique_ptr<EmulatedDevice>> m_devices;
    int m_nextDevnum = 2;
};

// One instrument from a KORVEX_SIM entry such as "1:seed=1".
std::unique_ptr<sim::Instrument> instrument(const std::string& entry);

// While alive, the calling thread cannot bypass file permissions even as root, so a device
// node without permissions fails to open with EACCES.
class NoPermissionOverride {
public:
    NoPermissionOverride();
    ~NoPermissionOverride();
    NoPermissionOverride(const NoPermissionOverride&) = delete;
    NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;

private:
    bool m_dropped = false;
    unsigned m_effective[2] = {};
};

}  // namespace korvex::usbtest
