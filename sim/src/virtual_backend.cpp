// Virtual instruments selected by KORVEX_SIM, behind the library's transport.
#include <chrono>
#include <cstdio>
#include <thread>

#include "sim/instrument.h"
#include "sim/virtual_backend.h"

namespace korvex::sim {
namespace {

using transport::Backend;
using transport::Connection;
using transport::kDeviceDescriptorSize;

class VirtualConnection final : public Connection {
public:
    explicit VirtualConnection(std::shared_ptr<Instrument> device) : m_device(std::move(device)) {}

    int ReadDeviceDescriptor(std::uint8_t* out) override {
        if (m_device->unplugged() || out == nullptr) {
            return -1;
        }
        std::uint8_t descriptor[kDeviceDescriptorSize];
        m_device->DeviceDescriptor(descriptor);
        std::copy(descriptor, descriptor + kDeviceDescriptorSize, out);
        return kDeviceDescriptorSize;
    }

    int BulkWrite(const std::uint8_t* data, int length, unsigned /*timeoutMs*/) override {
        return m_device->receive(data, length);
    }

    int BulkRead(std::uint8_t* buffer, int length, unsigned timeoutMs) override {
        const long long limitUs = static_cast<long long>(timeoutMs) * 1000;
        if (const long long delayUs = m_device->ReplyDelayUs(); delayUs > 0) {
            // A paced head answers when its exposure is over, or the read gives up first.
            std::this_thread::sleep_for(std::chrono::microseconds(std::min(delayUs, limitUs)));
            if (delayUs > limitUs) {
                return 0;
            }
        }
        const int count = m_device->reply(buffer, length);
        if (count < 0) {
            // Nothing will come: the read runs into its time-out like a real one.
            std::this_thread::sleep_for(std::chrono::microseconds(limitUs));
            return 0;
        }
        return count;
    }

private:
    std::shared_ptr<Instrument> m_device;
};

class VirtualBackend final : public Backend {
public:
    explicit VirtualBackend(std::vector<std::unique_ptr<Instrument>> instruments) {
        for (auto& instrument : instruments) {
            const int index = static_cast<int>(m_devices.size());
            m_paths.push_back(SimDevicePath(index, instrument->kind()));
            m_devices.push_back(std::move(instrument));
        }
    }

    // An unplugged device keeps its place, so the indices of the others stay as they were.
    std::vector<std::string> ListDevices() override { return m_paths; }

    std::unique_ptr<Connection> open(const std::string& path) override {
        for (std::size_t i = 0; i < m_paths.size(); ++i) {
            if (m_paths[i] == path) {
                if (m_devices[i]->unplugged()) {
                    return nullptr;
                }
                return std::make_unique<VirtualConnection>(m_devices[i]);
            }
        }
        return nullptr;
    }

private:
    // Shared with the open connections, so a connection never outlives its device.
    std::vector<std::shared_ptr<Instrument>> m_devices;
    std::vector<std::string> m_paths;
};

}  // namespace

std::unique_ptr<Backend> MakeVirtualBackend(const std::string& description) {
    std::string errors;
    auto instruments = MakeInstruments(description, errors);
    if (!errors.empty()) {
        std::fputs(errors.c_str(), stderr);
    }
    return std::make_unique<VirtualBackend>(std::move(instruments));
}

}  // namespace korvex::sim
