// A stand-in for SetupAPI and WinUSB that behaves as their documentation states and writes
// down every call with its arguments, so tests can hold the transport to the exact calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "transport/winusb_api.h"

namespace korvex::testing {

// One scripted device. Its position in FakeWinUsb::devices is its identity: the enumeration index
// and both of its handles are derived from it. With the defaults every step of opening it
// succeeds.
struct FakeUsbDevice {
    std::string path;
    std::uint8_t kind = 4;       // the first byte answered to any command
    ULONG descriptorBytes = 18;  // what the descriptor read reports
    DWORD createError = 0;       // CreateFileA fails with this when not 0
    DWORD claimError = 0;        // WinUsb_Initialize fails with this when not 0
    // One entry per WinUsb_WritePipe call, copied during the call, so the caller may reuse its
    // buffer.
    std::vector<std::vector<std::uint8_t>> written;
};

// Each override except GetLastError logs its call whether it succeeds or fails. Failures go
// through fail(), which stores the code that GetLastError returns. A test fills devices and the
// error fields, runs the transport, then compares calls and the live counters.
class FakeWinUsb final : public transport::winusb::Api {
public:
    // Handles encode positions in this list, so inserting or removing entries while handles are
    // open makes them refer to other devices.
    std::vector<FakeUsbDevice> devices;
    std::vector<std::string> calls;
    DWORD classDevsError = 0;  // SetupDiGetClassDevsA fails with this when not 0
    bool allocFails = false;
    DWORD detailError = 0;  // the second detail call fails with this when not 0
    // Each live counter rises when a resource is handed out and falls when it is released. Above
    // zero at the end means a leak, below zero a release too many.
    int liveSets = 0;
    int liveBlocks = 0;
    int liveFiles = 0;
    int liveInterfaces = 0;

    HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                  DWORD flags) override {
        log("SetupDiGetClassDevsA(" + guid(classGuid) + "," + ptr(enumerator) + "," + ptr(parent) +
            "," + hex(flags) + ")");
        if (classDevsError != 0) {
            return fail<HDEVINFO>(classDevsError, INVALID_HANDLE_VALUE);
        }
        ++liveSets;
        return kSet;
    }

    BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* classGuid,
                                     DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA data) override {
        log("SetupDiEnumDeviceInterfaces(" + handle(set) + "," + ptr(info) + "," + guid(classGuid) +
            "," + std::to_string(memberIndex) + ",cbSize=" + std::to_string(data->cbSize) + ")");
        // The caller has to set cbSize before the call; it is checked before the index, so a wrong
        // size fails even past the end of the list.
        if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
            return fail<BOOL>(ERROR_INVALID_USER_BUFFER, FALSE);
        }
        // This is how enumeration ends: with two devices, indexes 0 and 1 succeed and 2 gives
        // ERROR_NO_MORE_ITEMS. An empty list ends at index 0.
        if (memberIndex >= devices.size()) {
            return fail<BOOL>(ERROR_NO_MORE_ITEMS, FALSE);
        }
        data->InterfaceClassGuid = *classGuid;
        data->Flags = SPINT_ACTIVE;
        data->Reserved = memberIndex;  // which interface the detail call describes
        return TRUE;
    }

    // Meant to be called twice: first with no buffer to learn the size, then with a buffer of that
    // size to receive the path.
    BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                          PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                          DWORD detailSize, PDWORD requiredSize,
                                          PSP_DEVINFO_DATA info) override {
        const std::string& path = devices.at(data->Reserved).path;
        // The fixed part before the path, the path and its terminating zero: with DevicePath at
        // offset 4, a 10-character path needs 15 bytes.
        const DWORD needed = static_cast<DWORD>(
            offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
        log("SetupDiGetDeviceInterfaceDetailA(" + handle(set) + "," +
            (detail == nullptr ? std::string("null") : "cbSize=" + std::to_string(detail->cbSize)) +
            "," + std::to_string(detailSize) + "," + ptr(requiredSize) + "," + ptr(info) + ")");
        // Written before any of the failures below, because the sizing call reports its result
        // while returning FALSE.
        if (requiredSize != nullptr) {
            *requiredSize = needed;
        }
        // A null buffer of size 0 is the regular sizing call, and ERROR_INSUFFICIENT_BUFFER is its
        // expected answer. A null buffer with a size is a caller's mistake and gets a different
        // code.
        if (detail == nullptr) {
            return fail<BOOL>(
                detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER, FALSE);
        }
        // cbSize is the size of the declared structure, not of the allocated block; passing the
        // block's size is refused.
        if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            return fail<BOOL>(ERROR_INVALID_USER_BUFFER, FALSE);
        }
        if (detailSize < needed) {
            return fail<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
        }
        // Checked last, so the sizing call still works and only an otherwise valid second call
        // fails.
        if (detailError != 0) {
            return fail<BOOL>(detailError, FALSE);
        }
        std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
        return TRUE;
    }

    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override {
        log("SetupDiDestroyDeviceInfoList(" + handle(set) + ")");
        --liveSets;
        return TRUE;
    }

    // The flags are logged but not acted on: the block comes from malloc and is not zeroed. It has
    // to be released through LocalFree below.
    HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) override {
        log("LocalAlloc(" + hex(flags) + "," + std::to_string(bytes) + ")");
        if (allocFails) {
            return fail<HLOCAL>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
        }
        ++liveBlocks;
        return std::malloc(bytes);
    }

    HLOCAL LocalFree(HLOCAL block) override {
        log("LocalFree");
        --liveBlocks;
        std::free(block);
        // Null is LocalFree's success value.
        return nullptr;
    }

    HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                       DWORD disposition, DWORD attributes, HANDLE templateFile) override {
        log("CreateFileA(" + std::string(path) + "," + hex(access) + "," + hex(sharing) + "," +
            ptr(security) + "," + std::to_string(disposition) + "," + hex(attributes) + "," +
            ptr(templateFile) + ")");
        // The path must match exactly, including case. Opening one device twice yields the same
        // handle value but counts two live files.
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].path == path) {
                if (devices[i].createError != 0) {
                    return fail<HANDLE>(devices[i].createError, INVALID_HANDLE_VALUE);
                }
                ++liveFiles;
                return fileOf(i);
            }
        }
        return fail<HANDLE>(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    }

    BOOL CloseHandle(HANDLE h) override {
        log("CloseHandle(" + handle(h) + ")");
        --liveFiles;
        return TRUE;
    }

    BOOL WinUsb_Initialize(HANDLE file, PWINUSB_INTERFACE_HANDLE iface) override {
        log("WinUsb_Initialize(" + handle(file) + ")");
        // The file handle gives the position, and the interface handle is built from the same one:
        // 0x2001 leads to 0x3001. A handle outside the list makes at() throw.
        const std::size_t i = indexOf(file, kFiles);
        if (devices.at(i).claimError != 0) {
            return fail<BOOL>(devices[i].claimError, FALSE);
        }
        ++liveInterfaces;
        *iface = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(kInterfaces + i);
        return TRUE;
    }

    BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE iface) override {
        log("WinUsb_Free(" + handle(iface) + ")");
        --liveInterfaces;
        return TRUE;
    }

    BOOL WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE iface, UCHAR type, UCHAR index,
                              USHORT language, PUCHAR buffer, ULONG length,
                              PULONG transferred) override {
        log("WinUsb_GetDescriptor(" + handle(iface) + "," + std::to_string(type) + "," +
            std::to_string(index) + "," + std::to_string(language) + "," + std::to_string(length) +
            ")");
        const FakeUsbDevice& d = devices.at(indexOf(iface, kInterfaces));
        // A descriptorBytes below the requested length gives a short read that still returns TRUE,
        // so only the transferred count shows it. The first two bytes are the length and type of a
        // USB device descriptor, the rest zeros.
        const ULONG n = std::min(length, d.descriptorBytes);
        for (ULONG k = 0; k < n; ++k) {
            buffer[k] = static_cast<UCHAR>(k == 0 ? 18 : k == 1 ? 1 : 0);
        }
        *transferred = n;
        return TRUE;
    }

    BOOL WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE iface, UCHAR pipe, ULONG policy,
                              ULONG valueLength, PVOID value) override {
        // Starts at zero because the value may be shorter than a ULONG: a single byte of 1 is
        // logged as 1 on little-endian Windows.
        ULONG v = 0;
        std::memcpy(&v, value, std::min<ULONG>(valueLength, sizeof v));
        log("WinUsb_SetPipePolicy(" + handle(iface) + "," + hex(pipe) + "," +
            std::to_string(policy) + "," + std::to_string(valueLength) + "," + std::to_string(v) +
            ")");
        return TRUE;
    }

    BOOL WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE iface, UCHAR pipe, PUCHAR buffer, ULONG length,
                          PULONG transferred, LPOVERLAPPED overlapped) override {
        log("WinUsb_WritePipe(" + handle(iface) + "," + hex(pipe) + "," + std::to_string(length) +
            "," + ptr(overlapped) + ")");
        devices.at(indexOf(iface, kInterfaces)).written.emplace_back(buffer, buffer + length);
        *transferred = length;
        return TRUE;
    }

    BOOL WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE iface, UCHAR pipe, PUCHAR buffer, ULONG length,
                         PULONG transferred, LPOVERLAPPED overlapped) override {
        log("WinUsb_ReadPipe(" + handle(iface) + "," + hex(pipe) + "," + std::to_string(length) +
            "," + ptr(overlapped) + ")");
        // The answer does not depend on what was written: the device's kind, then zeros. At most 4
        // bytes are reported, even for a 64-byte request, and the buffer must have room for at
        // least one.
        std::memset(buffer, 0, length);
        buffer[0] = devices.at(indexOf(iface, kInterfaces)).kind;
        *transferred = std::min<ULONG>(length, 4);
        return TRUE;
    }

    // Successful calls do not reset the code, so it is meaningful only right after a failure.
    DWORD GetLastError() override { return m_lastError; }

    // Handles as the log names them.
    static HANDLE fileOf(std::size_t device) { return reinterpret_cast<HANDLE>(kFiles + device); }

private:
    // Separate ranges let a handle in the log show what it is: 0x1000 is the device set, 0x2001
    // the second device's file and 0x3001 its interface.
    static constexpr std::uintptr_t kFiles = 0x2000;
    static constexpr std::uintptr_t kInterfaces = 0x3000;
    static inline const HDEVINFO kSet = reinterpret_cast<HDEVINFO>(std::uintptr_t{0x1000});

    // Callers name T because a plain nullptr or FALSE would not deduce the handle or BOOL type to
    // return.
    template <typename T>
    T fail(DWORD error, T result) {
        m_lastError = error;
        return result;
    }
    void log(std::string call) { calls.push_back(std::move(call)); }
    // The reverse of fileOf. A handle below the base wraps to a huge index, which devices.at()
    // rejects.
    static std::size_t indexOf(const void* h, std::uintptr_t base) {
        return reinterpret_cast<std::uintptr_t>(h) - base;
    }
    static std::string hex(unsigned long v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%lX", v);
        return text;
    }
    // Addresses change from run to run, so the log records only whether a pointer was null.
    static std::string ptr(const void* p) { return p == nullptr ? "null" : "ptr"; }
    static std::string handle(const void* h) {
        return hex(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h)));
    }
    static std::string guid(const GUID* g) {
        char text[48];
        std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                      static_cast<unsigned long>(g->Data1), g->Data2, g->Data3, g->Data4[0],
                      g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6],
                      g->Data4[7]);
        return text;
    }

    DWORD m_lastError = 0;
};

}  // namespace korvex::testing
