// Device slots, discovery, raw transfers, time-outs and the protocol trace.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "KorvexUsbIf.h"
#include "core.h"

namespace korvex::usbif {
namespace {

// A read must outlast the exposure the head is integrating; this much on top of it.
constexpr unsigned kTimeoutMarginMs = 1000;
// Until an exposure is known for a slot, assume one this long.
constexpr double kUnknownExposureUs = 1'000'000.0;

struct Slot {
    bool open = false;
    std::unique_ptr<transport::Connection> connection;
    char path[kPathCapacity] = {};
    double exposureUs = -1.0;
};

// Appends one line per transfer to the file named by KORVEX_USB_TRACE.
class Trace {
public:
    void configure(const char* fileName) {
        close();
        if (fileName != nullptr && *fileName != '\0') {
            m_file = std::fopen(fileName, "ab");
            if (m_file == nullptr) {
                std::fprintf(stderr, "KorvexUsbIf: cannot open trace file %s: %s\n", fileName,
                             std::strerror(errno));
            }
            m_line.reserve(16 + 3 * 1152);
        }
    }
    void close() {
        if (m_file != nullptr) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }
    ~Trace() { close(); }

    bool enabled() const { return m_file != nullptr; }

    void record(char direction, int index, int count, const void* bytes, int length) {
        if (m_file == nullptr) {
            return;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        m_line.clear();
        m_line += direction;
        m_line += ' ';
        AppendInt(index);
        m_line += ' ';
        AppendInt(count);
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        for (int i = 0; p != nullptr && i < length; ++i) {
            m_line += ' ';
            m_line += kHex[p[i] >> 4];
            m_line += kHex[p[i] & 0x0F];
        }
        m_line += '\n';
        std::fwrite(m_line.data(), 1, m_line.size(), m_file);
        std::fflush(m_file);
    }

private:
    void AppendInt(int v) {
        char buf[16];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        m_line.append(buf, end);
    }

    std::FILE* m_file = nullptr;
    std::string m_line;
};

class NoDevices final : public transport::Backend {
public:
    std::vector<std::string> ListDevices() override { return {}; }
    std::unique_ptr<transport::Connection> open(const std::string&) override { return nullptr; }
};

struct State {
    std::array<Slot, kSlotCount> slots;
    std::array<int, kSlotCount> kinds{};
    bool motorOpen = false;
    std::unique_ptr<transport::Backend> backend;
    std::atomic<bool> environmentRead = false;
    std::optional<unsigned> timeoutOverrideMs;
    Trace trace;
    // Held shared while a transfer or a detection uses a slot's connection, exclusively while
    // the tests swap the backend, so a swap waits for a read in flight instead of pulling the
    // connection from under it.
    std::shared_mutex connections;
    // Reading the environment and choosing the backend happen once, whoever comes first.
    std::mutex firstUse;
};

State& state() {
    static State s;
    return s;
}

transport::BackendFactory& VirtualBackendFactory() {
    static transport::BackendFactory factory = nullptr;
    return factory;
}

void ReadEnvironmentLocked(State& s) {
    s.trace.configure(std::getenv("KORVEX_USB_TRACE"));
    s.timeoutOverrideMs.reset();
    if (const char* t = std::getenv("KORVEX_USB_TIMEOUT_MS"); t != nullptr && *t != '\0') {
        unsigned value = 0;
        const char* end = t + std::strlen(t);
        auto [ptr, ec] = std::from_chars(t, end, value);
        if (ec == std::errc() && ptr == end && value > 0) {
            s.timeoutOverrideMs = value;
        } else {
            std::fprintf(stderr,
                         "KorvexUsbIf: ignoring KORVEX_USB_TIMEOUT_MS=%s (want milliseconds > 0)\n",
                         t);
        }
    }
    s.environmentRead.store(true, std::memory_order_release);
}

void ReadEnvironment(State& s) {
    if (s.environmentRead.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard lock(s.firstUse);
    if (!s.environmentRead.load(std::memory_order_relaxed)) {
        ReadEnvironmentLocked(s);
    }
}

transport::Backend* backend(State& s) {
    ReadEnvironment(s);
    std::lock_guard lock(s.firstUse);
    if (!s.backend) {
        const char* sim = std::getenv("KORVEX_SIM");
        if (sim == nullptr || *sim == '\0') {
#if defined(_WIN32)
            s.backend = transport::MakeWinUsbBackend();
#else
            s.backend = transport::MakeLibusbBackend();
#endif
        } else if (transport::BackendFactory make = VirtualBackendFactory()) {
            s.backend = make(sim);
        } else {
            // Real devices in place of the virtual ones asked for would surprise; none at all
            // says what happened.
            std::fputs(
                "KorvexUsbIf: KORVEX_SIM is set, but this build has no virtual instruments\n",
                stderr);
            s.backend = std::make_unique<NoDevices>();
        }
    }
    return s.backend.get();
}

void CloseSlot(Slot& slot) {
    if (slot.open) {
        slot.connection.reset();
        slot.open = false;
    }
}

// The path into the slot's field with its NUL; a path that does not fit is cut to the field's
// length less one and the copy fails (with the bounded string copy's "insufficient buffer").
constexpr std::int32_t kInsufficientBuffer = static_cast<std::int32_t>(0x8007007Au);

std::int32_t CopyBounded(char (&field)[kPathCapacity], const std::string& path) {
    const std::size_t copied = std::min(path.size(), static_cast<std::size_t>(kPathCapacity - 1));
    std::memcpy(field, path.data(), copied);
    field[copied] = '\0';
    return path.size() >= static_cast<std::size_t>(kPathCapacity) ? kInsufficientBuffer : 0;
}

// Finds the device at enumeration position `index`, opens it and fills the slot.
bool OpenSlot(State& s, int index) {
    Slot& slot = s.slots[static_cast<std::size_t>(index)];
    // Releasing what a repeated detection left open costs nothing and leaks nothing.
    CloseSlot(slot);
    transport::Backend* b = backend(s);
    if (b == nullptr) {
        return false;
    }
    const std::optional<std::string> path = b->DevicePathAt(index);
    if (!path) {
        return false;
    }
    if (CopyBounded(slot.path, *path) != 0) {
        return false;  // a cut path would name another device
    }
    slot.connection = b->open(*path);
    if (!slot.connection) {
        return false;
    }
    slot.open = true;
    slot.exposureUs = -1.0;
    return true;
}

int CopyPath(int index, char* buffer, int length) {
    if (!ValidIndex(index) || buffer == nullptr || length <= 0) {
        return 0;
    }
    const char* path = state().slots[static_cast<std::size_t>(index)].path;
    int count = 0;
    for (int k = 0; k < length; ++k) {
        buffer[k] = path[k < kPathCapacity ? k : kPathCapacity - 1];
        if (buffer[k] == '\0') {
            break;
        }
        ++count;
    }
    return count;
}

}  // namespace

int CachedKind(int index) {
    return ValidIndex(index) ? state().kinds[static_cast<std::size_t>(index)] : 0;
}

bool KindIn(int index, std::span<const int> kinds) {
    const int kind = CachedKind(index);
    return kind != 0 && std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool& MotorOpenFlag() {
    return state().motorOpen;
}

void NoteExposure(int index, double exposureUs) {
    if (ValidIndex(index) && std::isfinite(exposureUs) && exposureUs >= 0) {
        // Beyond the longest exposure the program sets, a value is a fault of the head, and
        // believing it would let one read block for as long as the head claims.
        state().slots[static_cast<std::size_t>(index)].exposureUs =
            std::min(exposureUs, static_cast<double>(family::kMaxExposureUs));
    }
}

unsigned TransferTimeoutMs(int index) {
    State& s = state();
    ReadEnvironment(s);
    if (s.timeoutOverrideMs) {
        return *s.timeoutOverrideMs;
    }
    double exposureUs = kUnknownExposureUs;
    if (ValidIndex(index) && s.slots[static_cast<std::size_t>(index)].exposureUs >= 0) {
        exposureUs = s.slots[static_cast<std::size_t>(index)].exposureUs;
    }
    return static_cast<unsigned>(std::ceil(exposureUs / 1000.0)) + kTimeoutMarginMs;
}

int SlotWriteData(int index, const void* data, int length) {
    if (!ValidIndex(index)) {
        return 0;
    }
    State& s = state();
    ReadEnvironment(s);
    std::shared_lock lock(s.connections);
    Slot& slot = s.slots[static_cast<std::size_t>(index)];
    int count = 0;
    if (slot.open && data != nullptr && length > 0) {
        count = slot.connection->BulkWrite(static_cast<const std::uint8_t*>(data), length,
                                           TransferTimeoutMs(index));
        count = std::clamp(count, 0, length);
    }
    s.trace.record('W', index, count, data, std::max(length, 0));
    return count;
}

int SlotReadData(int index, void* buffer, int length) {
    if (!ValidIndex(index)) {
        return 0;
    }
    State& s = state();
    ReadEnvironment(s);
    std::shared_lock lock(s.connections);
    Slot& slot = s.slots[static_cast<std::size_t>(index)];
    int count = 0;
    if (slot.open && buffer != nullptr && length > 0) {
        count = slot.connection->BulkRead(static_cast<std::uint8_t*>(buffer), length,
                                          TransferTimeoutMs(index));
        count = std::clamp(count, 0, length);
    }
    s.trace.record('R', index, count, buffer, count);
    return count;
}

int exchange(int index, const Frame& frame, void* reply, int capacity) {
    SlotWriteData(index, frame.data(), frame.size());
    return SlotReadData(index, reply, capacity);
}

int command(int index, const Frame& frame, int capacity) {
    std::uint8_t scratch[kMaxFrame];
    return exchange(index, frame, scratch, std::min(capacity, kMaxFrame));
}

void ResetForTesting(std::unique_ptr<transport::Backend> newBackend) {
    State& s = state();
    std::unique_lock lock(s.connections);
    std::lock_guard first(s.firstUse);
    for (Slot& slot : s.slots) {
        CloseSlot(slot);
        slot = Slot{};
    }
    s.kinds.fill(0);
    s.motorOpen = false;
    s.backend = std::move(newBackend);
    s.trace.close();
    ReadEnvironmentLocked(s);
}

}  // namespace korvex::usbif

namespace korvex::transport {

void RegisterVirtualBackend(BackendFactory factory) {
    usbif::VirtualBackendFactory() = factory;
}

}  // namespace korvex::transport

using namespace korvex::usbif;

extern "C" {

int DetectDevice(int index) {
    if (!ValidIndex(index)) {
        return 0;
    }
    State& s = state();
    {
        std::shared_lock lock(s.connections);
        if (!OpenSlot(s, index)) {
            return 0;
        }
        Slot& slot = s.slots[static_cast<std::size_t>(index)];
        std::uint8_t descriptor[korvex::transport::kDeviceDescriptorSize] = {};
        if (slot.connection->ReadDeviceDescriptor(descriptor) !=
            korvex::transport::kDeviceDescriptorSize) {
            CloseSlot(slot);
            return 0;
        }
    }
    // The kind is asked through the exports, which take the lock themselves.
    s.kinds[static_cast<std::size_t>(index)] = GetDeviceKind(index);
    return 1;
}

int CloseDevice(int index) {
    if (ValidIndex(index)) {
        State& s = state();
        std::shared_lock lock(s.connections);
        CloseSlot(s.slots[static_cast<std::size_t>(index)]);
    }
    return 1;
}

int WriteData(int index, const void* data, int length) {
    return SlotWriteData(index, data, length);
}

int ReadData(int index, void* buffer, int length) {
    return SlotReadData(index, buffer, length);
}

int GetName(int index, char* buffer, int length) {
    return CopyPath(index, buffer, length);
}

int GetVersionStr(int index, char* buffer, int length) {
    return CopyPath(index, buffer, length);
}

}  // extern "C"
