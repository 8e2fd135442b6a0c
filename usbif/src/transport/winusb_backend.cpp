// Real instruments through SetupAPI and WinUSB. Nothing outside this file and its API table
// sees either.
#include <algorithm>
#include <optional>
#include <utility>

#include "winusb_api.h"

namespace korvex::transport {
namespace winusb {
namespace {

// Looks up instrument paths through SetupAPI and opens them through WinUSB, with each system call
// going through the Api table. The backend turns a member index into a path, and opening a path
// yields a connection that owns the file handle and the WinUSB handle made from it. Transfers in
// both directions share one routine, which sets the pipe's time-out first. Backend and connections
// hold the table by shared pointer, so a connection can outlive the backend that opened it.
class WinUsbConnection final : public Connection {
public:
    WinUsbConnection(std::shared_ptr<Api> api, HANDLE file, WINUSB_INTERFACE_HANDLE iface)
        : m_api(std::move(api)), m_file(file), m_iface(iface) {}
    WinUsbConnection(const WinUsbConnection&) = delete;
    WinUsbConnection& operator=(const WinUsbConnection&) = delete;

    // The WinUSB handle was built on the file handle, so it is released first. Copying is deleted
    // because a second owner would release both again.
    ~WinUsbConnection() override {
        m_api->WinUsb_Free(m_iface);
        m_api->CloseHandle(m_file);
    }

    // `out` must have room for kDeviceDescriptorSize (18) bytes. A short answer is not an error
    // here: the caller gets the count and has to compare it.
    int ReadDeviceDescriptor(std::uint8_t* out) override {
        ULONG got = 0;
        if (!m_api->WinUsb_GetDescriptor(m_iface, kDeviceDescriptorType, 0, 0, out,
                                         kDeviceDescriptorSize, &got)) {
            return -1;
        }
        return static_cast<int>(got);
    }

    int BulkWrite(const std::uint8_t* data, int length, unsigned timeoutMs) override {
        // WinUSB only reads an OUT buffer; its signature is shared with IN transfers.
        return transfer(kBulkOut, const_cast<std::uint8_t*>(data), length, timeoutMs);
    }

    int BulkRead(std::uint8_t* buffer, int length, unsigned timeoutMs) override {
        return transfer(kBulkIn, buffer, length, timeoutMs);
    }

private:
    // The null OVERLAPPED makes both calls wait until the transfer ends, although the file was
    // opened for overlapped use. `moved` starts at 0, so a call that fails without touching it
    // reports 0 bytes.
    int transfer(UCHAR pipe, std::uint8_t* data, int length, unsigned timeoutMs) {
        ApplyTimeout(pipe, timeoutMs);
        ULONG moved = 0;
        if (pipe == kBulkOut) {
            m_api->WinUsb_WritePipe(m_iface, pipe, data, static_cast<ULONG>(length), &moved,
                                    nullptr);
        } else {
            m_api->WinUsb_ReadPipe(m_iface, pipe, data, static_cast<ULONG>(length), &moved,
                                   nullptr);
        }
        // The count is the answer whatever the success flag says: a time-out moves what it
        // moved, usually nothing.
        return static_cast<int>(std::min<ULONG>(moved, static_cast<ULONG>(length)));
    }

    // The pipe's default policy waits for ever; each transfer gets the time-out its exposure
    // needs, set only when it changes.
    void ApplyTimeout(UCHAR pipe, unsigned timeoutMs) {
        // 0 would mean no time-out at all.
        ULONG value = std::max(timeoutMs, 1u);
        // The policy belongs to one pipe, so each direction remembers its own value. An empty
        // optional equals no number, so the first transfer on a pipe sets the policy. After that,
        // 500, 500, 2000 costs two policy calls, not three.
        std::optional<ULONG>& current = pipe == kBulkOut ? m_outTimeout : m_inTimeout;
        if (current == value) {
            return;
        }
        if (m_api->WinUsb_SetPipePolicy(m_iface, pipe, PIPE_TRANSFER_TIMEOUT, sizeof value,
                                        &value)) {
            // Remembered only on success; after a failure the next transfer tries to set it again.
            current = value;
        }
    }

    std::shared_ptr<Api> m_api;
    HANDLE m_file;
    WINUSB_INTERFACE_HANDLE m_iface;
    std::optional<ULONG> m_outTimeout;
    std::optional<ULONG> m_inTimeout;
};

class WinUsbBackend final : public Backend {
public:
    explicit WinUsbBackend(std::shared_ptr<Api> api) : m_api(std::move(api)) {}

    std::optional<std::string> DevicePathAt(int index) override {
        std::string path;
        bool noDevice = false;
        if (EnumerateDevicePath(*m_api, index, path, &noDevice) < 0) {
            return std::nullopt;
        }
        return path;
    }

    // Each lookup builds a fresh device list. With two readable interfaces, members 0 and 1 add
    // their paths and member 2 ends the loop.
    std::vector<std::string> ListDevices() override {
        std::vector<std::string> paths;
        for (int i = 0;; ++i) {
            std::string path;
            bool noDevice = false;
            if (EnumerateDevicePath(*m_api, i, path, &noDevice) < 0) {
                if (noDevice) {
                    break;
                }
                continue;  // this one could not be read; later ones may
            }
            paths.push_back(std::move(path));
        }
        return paths;
    }

    std::unique_ptr<Connection> open(const std::string& path) override {
        // WinUsb_Initialize requires a handle opened with FILE_FLAG_OVERLAPPED.
        const HANDLE file = m_api->CreateFileA(
            path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null.
        if (file == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        WINUSB_INTERFACE_HANDLE iface = nullptr;
        if (!m_api->WinUsb_Initialize(file, &iface)) {
            // No connection owns the file yet, so it has to be closed here.
            m_api->CloseHandle(file);
            return nullptr;
        }
        return std::make_unique<WinUsbConnection>(m_api, file, iface);
    }

private:
    std::shared_ptr<Api> m_api;
};

}  // namespace

// The sign decides: 5 (access denied) becomes 0x80070005, while a code with the top bit set is
// negative as a LONG and passes through unchanged.
HRESULT ToHResult(DWORD error) {
    const auto e = static_cast<LONG>(error);
    if (e <= 0) {
        return static_cast<HRESULT>(e);
    }
    return static_cast<HRESULT>((error & 0x0000FFFFu) | 0x80070000u);
}

// `path` is written only on success. Once the device list exists, every way out destroys it.
HRESULT EnumerateDevicePath(Api& api, int index, std::string& path, bool* noDevice) {
    if (noDevice != nullptr) {
        *noDevice = false;
    }
    const HDEVINFO set = api.SetupDiGetClassDevsA(&kInterfaceClass, nullptr, nullptr,
                                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        return ToHResult(api.GetLastError());
    }
    SP_DEVICE_INTERFACE_DATA data{};
    // SetupAPI checks this size to recognise the structure, so it must be set before the call.
    data.cbSize = sizeof data;
    if (!api.SetupDiEnumDeviceInterfaces(set, nullptr, &kInterfaceClass, static_cast<DWORD>(index),
                                         &data)) {
        // Read before the list is destroyed, since that call may replace the thread's last error.
        const DWORD error = api.GetLastError();
        if (noDevice != nullptr && error == ERROR_NO_MORE_ITEMS) {
            *noDevice = true;
        }
        api.SetupDiDestroyDeviceInfoList(set);
        return ToHResult(error);
    }
    DWORD required = 0;
    // The first call passes no buffer and only asks for the size, so ERROR_INSUFFICIENT_BUFFER is
    // the expected outcome and any other error ends the lookup.
    if (!api.SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr)) {
        const DWORD error = api.GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            api.SetupDiDestroyDeviceInfoList(set);
            return ToHResult(error);
        }
    }
    // A size too small to hold even the size field would be written past by the second call.
    const SIZE_T bytes = std::max<SIZE_T>(required, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
    // LMEM_FIXED makes the returned handle a plain pointer, which the cast relies on.
    auto* detail =
        static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(api.LocalAlloc(LMEM_FIXED, bytes));
    if (detail == nullptr) {
        api.SetupDiDestroyDeviceInfoList(set);
        return E_OUTOFMEMORY;
    }
    // This is the size of the fixed record, not of the allocated block; SetupAPI rejects other
    // values.
    detail->cbSize = kDetailRecordSize;
    HRESULT result = S_OK;
    if (!api.SetupDiGetDeviceInterfaceDetailA(set, &data, detail, static_cast<DWORD>(bytes),
                                              nullptr, nullptr)) {
        // Taken before LocalFree and the list's destruction can change the last error.
        result = ToHResult(api.GetLastError());
    } else {
        // The path ends at its NUL or at the end of the block, whichever comes first.
        const char* begin = detail->DevicePath;
        // The path starts after the 4-byte size field, so a block of 100 bytes leaves room for 96
        // characters.
        const std::size_t room = bytes - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
        path.assign(begin, std::find(begin, begin + room, '\0'));
    }
    api.LocalFree(detail);
    api.SetupDiDestroyDeviceInfoList(set);
    return result;
}

// `api` must not be null: the backend dereferences it without a check. A test passes its fake
// table here.
std::unique_ptr<Backend> MakeWinUsbBackend(std::shared_ptr<Api> api) {
    return std::make_unique<WinUsbBackend>(std::move(api));
}

}  // namespace winusb

// The overload declared in the public transport header, tied to the real system table.
std::unique_ptr<Backend> MakeWinUsbBackend() {
    return winusb::MakeWinUsbBackend(winusb::SystemWinUsbApi());
}

}  // namespace korvex::transport
