// The system's SetupAPI and WinUSB behind the transport's API table.
#include "winusb_api.h"

namespace korvex::transport::winusb {
namespace {

// Forwards each call of the API table unchanged to the Windows function of the same name, adding
// no checks, state or error translation. Return values and the last error therefore reach the
// backend just as Windows left them. One instance, handed out by the function at the end, serves
// the whole process.
class SystemApi final : public Api {
public:
    HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                  DWORD flags) override {
        // The leading :: is essential here and in the other methods: without it the name would
        // resolve to the method itself and recurse without end.
        return ::SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
    }
    BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* classGuid,
                                     DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA data) override {
        return ::SetupDiEnumDeviceInterfaces(set, info, classGuid, memberIndex, data);
    }
    BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                          PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                          DWORD detailSize, PDWORD requiredSize,
                                          PSP_DEVINFO_DATA info) override {
        return ::SetupDiGetDeviceInterfaceDetailA(set, data, detail, detailSize, requiredSize,
                                                  info);
    }
    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override {
        return ::SetupDiDestroyDeviceInfoList(set);
    }
    // Blocks from this call go back through LocalFree, not through delete or free.
    HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) override { return ::LocalAlloc(flags, bytes); }
    HLOCAL LocalFree(HLOCAL block) override { return ::LocalFree(block); }
    // The A form takes narrow strings, matching the std::string paths that the A form of the
    // detail call produces.
    HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                       DWORD disposition, DWORD attributes, HANDLE templateFile) override {
        return ::CreateFileA(path, access, sharing, security, disposition, attributes,
                             templateFile);
    }
    BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
    BOOL WinUsb_Initialize(HANDLE file, PWINUSB_INTERFACE_HANDLE iface) override {
        return ::WinUsb_Initialize(file, iface);
    }
    BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE iface) override { return ::WinUsb_Free(iface); }
    BOOL WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE iface, UCHAR type, UCHAR index,
                              USHORT language, PUCHAR buffer, ULONG length,
                              PULONG transferred) override {
        return ::WinUsb_GetDescriptor(iface, type, index, language, buffer, length, transferred);
    }
    // `value` points to `valueLength` bytes whose type depends on the policy; for the transfer
    // time-out it is a ULONG in milliseconds.
    BOOL WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE iface, UCHAR pipe, ULONG policy,
                              ULONG valueLength, PVOID value) override {
        return ::WinUsb_SetPipePolicy(iface, pipe, policy, valueLength, value);
    }
    BOOL WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE iface, UCHAR pipe, PUCHAR buffer, ULONG length,
                          PULONG transferred, LPOVERLAPPED overlapped) override {
        return ::WinUsb_WritePipe(iface, pipe, buffer, length, transferred, overlapped);
    }
    BOOL WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE iface, UCHAR pipe, PUCHAR buffer, ULONG length,
                         PULONG transferred, LPOVERLAPPED overlapped) override {
        return ::WinUsb_ReadPipe(iface, pipe, buffer, length, transferred, overlapped);
    }
    // The value belongs to the calling thread and later Windows calls may overwrite it, so it must
    // be read right after the call that failed.
    DWORD GetLastError() override { return ::GetLastError(); }
};

}  // namespace

std::shared_ptr<Api> SystemWinUsbApi() {
    // Built on the first call, and C++ makes that initialisation happen once even when threads
    // race. Sharing the object is harmless because it has no data members. Callers get a copy of
    // the pointer, so the table stays alive while a backend or connection still holds one.
    static const auto api = std::make_shared<SystemApi>();
    return api;
}

}  // namespace korvex::transport::winusb
