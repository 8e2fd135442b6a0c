// A transport whose devices answer from a script, and which remembers every transfer, so
// tests can check the exact frames an export sends and what it makes of each reply.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "usbif/transport.h"

namespace korvex::testing {

using Bytes = std::vector<std::uint8_t>;

struct ScriptedDevice {
    std::string path;
    int kind = 0;              // answered to 'K'
    int descriptorBytes = 18;  // what the descriptor read reports
    bool openable = true;
    std::deque<Bytes> replies;  // answered in order to every command other than 'K'
    // When set, answers instead of the queue; nullopt means the device stays silent.
    std::function<std::optional<Bytes>(const Bytes& lastFrame)> responder;

    // What crossed the wire.
    std::vector<Bytes> written;
    std::vector<int> readCapacities;
    std::vector<unsigned> readTimeouts;
    bool connected = false;

    void queue(Bytes reply) { replies.push_back(std::move(reply)); }
};

class ScriptedBackend : public transport::Backend {
public:
    std::shared_ptr<ScriptedDevice> add(int kind, std::string path = {}) {
        auto d = std::make_shared<ScriptedDevice>();
        d->kind = kind;
        d->path = path.empty() ? "scripted/" + std::to_string(devices.size()) : std::move(path);
        devices.push_back(d);
        return d;
    }

    std::vector<std::string> ListDevices() override {
        std::vector<std::string> paths;
        for (const auto& d : devices) {
            paths.push_back(d->path);
        }
        return paths;
    }

    std::unique_ptr<transport::Connection> open(const std::string& path) override {
        for (const auto& d : devices) {
            if (d->path == path && d->openable) {
                d->connected = true;
                return std::make_unique<Connection>(d);
            }
        }
        return nullptr;
    }

    std::vector<std::shared_ptr<ScriptedDevice>> devices;

private:
    class Connection : public transport::Connection {
    public:
        explicit Connection(std::shared_ptr<ScriptedDevice> d) : m_d(std::move(d)) {}
        ~Connection() override { m_d->connected = false; }

        int ReadDeviceDescriptor(std::uint8_t* out) override {
            for (int i = 0; i < m_d->descriptorBytes && i < 18; ++i) {
                out[i] = static_cast<std::uint8_t>(i == 0 ? 18 : 0);
            }
            return m_d->descriptorBytes;
        }
        int BulkWrite(const std::uint8_t* data, int length, unsigned /*timeoutMs*/) override {
            m_d->written.emplace_back(data, data + length);
            return length;
        }
        int BulkRead(std::uint8_t* buffer, int length, unsigned timeoutMs) override {
            m_d->readCapacities.push_back(length);
            m_d->readTimeouts.push_back(timeoutMs);
            const Bytes last = m_d->written.empty() ? Bytes{} : m_d->written.back();
            std::optional<Bytes> reply;
            if (m_d->responder) {
                reply = m_d->responder(last);
            } else if (!last.empty() && last[0] == 'K') {
                reply = Bytes{static_cast<std::uint8_t>(m_d->kind), 0, 0, 0};
            } else if (!m_d->replies.empty()) {
                reply = std::move(m_d->replies.front());
                m_d->replies.pop_front();
            }
            if (!reply) {
                return 0;  // never answered: the time-out strikes
            }
            const int n = std::min(length, static_cast<int>(reply->size()));
            std::copy(reply->begin(), reply->begin() + n, buffer);
            return n;
        }

    private:
        std::shared_ptr<ScriptedDevice> m_d;
    };
};

}  // namespace korvex::testing
