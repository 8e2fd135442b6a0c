// The SetupAPI and WinUSB calls the Windows transport makes, and nothing more, behind one
// table so that tests put a fake of exactly these calls in the system's place.
#pragma once

#include <windows.h>
// windows.h first: the SetupAPI and WinUSB headers build on its types.
#include <setupapi.h>
#include <winusb.h>

#include <memory>
#include <string>

#include "usbif/transport.h"

namespace korvex::transport::winusb {

// The instruments' device-interface class.
inline constexpr GUID kInterfaceClass = {
    0x0FAF8E02, 0xA6B6, 0x489A, {0x9D, 0x26, 0x58, 0xBD, 0xE8, 0xBE, 0x15, 0xAC}};

inline constexpr UCHAR kDeviceDescriptorType = 1;

// The size field of a detail record is the record's own size in this build: 8 bytes on 64-bit
// Windows, 5 on 32-bit, where the record is packed to single bytes.
inline constexpr DWORD kDetailRecordSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
static_assert(kDetailRecordSize == (sizeof(void*) == 8 ? 8 : 5));

class Api {
public:
    virtual ~Api() = default;
    virtual HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                          DWORD flags) = 0;
    virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info,
                                             const GUID* classGuid, DWORD memberIndex,
                                             PSP_DEVICE_INTERFACE_DATA data) = 0;
    virtual BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                  DWORD detailSize, PDWORD requiredSize,
                                                  PSP_DEVINFO_DATA info) = 0;
    virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) = 0;
    virtual HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) = 0;
    virtual HLOCAL LocalFree(HLOCAL block) = 0;
    virtual HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD sharing,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD attributes,
                               HANDLE templateFile) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual BOOL WinUsb_Initialize(HANDLE file, PWINUSB_INTERFACE_HANDLE iface) = 0;
    virtual BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE iface) = 0;
    virtual BOOL WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE iface, UCHAR type, UCHAR index,
                                      USHORT language, PUCHAR buffer, ULONG length,
                                      PULONG transferred) = 0;
    virtual BOOL WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE iface, UCHAR pipe, ULONG policy,
                                      ULONG valueLength, PVOID value) = 0;
    virtual BOOL WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE iface, UCHAR pipe, PUCHAR buffer,
                                  ULONG length, PULONG transferred, LPOVERLAPPED overlapped) = 0;
    virtual BOOL WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE iface, UCHAR pipe, PUCHAR buffer,
                                 ULONG length, PULONG transferred, LPOVERLAPPED overlapped) = 0;
    virtual DWORD GetLastError() = 0;
};

// The system's own SetupAPI and WinUSB.
std::shared_ptr<Api> SystemWinUsbApi();

// A Windows error code as an HRESULT: a positive code becomes 0x8007xxxx with its low 16
// bits; 0 and negative values are already results and stay as they are.
HRESULT ToHResult(DWORD error);

// Finds the interface at member `index` of the class's present interfaces and gives its
// path. Negative on failure; `noDevice` (when given) tells that fewer interfaces exist.
HRESULT EnumerateDevicePath(Api& api, int index, std::string& path, bool* noDevice);

std::unique_ptr<Backend> MakeWinUsbBackend(std::shared_ptr<Api> api);

}  // namespace korvex::transport::winusb
