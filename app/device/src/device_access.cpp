/*
 * Forwards each call of the device interface to the library function of the same name, with the
 * arguments in the same order, and returns its result unchanged. No state is kept here and no
 * error is translated, so a count or failure code reaches the calling exchange just as the library
 * gave it. Buffer sizes, the device index and the order of calls remain the caller's
 * responsibility.
 */
#include "device/device_access.h"

#include <KorvexUsbIf.h>

namespace korvex::device {

int LibraryDeviceAccess::DetectDevice(int index) {
    // The leading :: selects the library's global function. Without it the name would resolve to
    // this member, which would call itself without end; the same holds for every forwarder below.
    return ::DetectDevice(index);
}

int LibraryDeviceAccess::CloseDevice(int index) {
    return ::CloseDevice(index);
}

int LibraryDeviceAccess::WriteData(int index, const void* data, int length) {
    return ::WriteData(index, data, length);
}

int LibraryDeviceAccess::ReadData(int index, void* buffer, int length) {
    return ::ReadData(index, buffer, length);
}

int LibraryDeviceAccess::GetDeviceName(int index, char* buffer, int length) {
    return ::GetDeviceName(index, buffer, length);
}

int LibraryDeviceAccess::GetDeviceVersion(int index, char* buffer, int length) {
    return ::GetDeviceVersion(index, buffer, length);
}

int LibraryDeviceAccess::GetDeviceKind(int index) {
    return ::GetDeviceKind(index);
}

int LibraryDeviceAccess::GetDeviceExposure(int index, double* exposure) {
    return ::GetDeviceExposure(index, exposure);
}

int LibraryDeviceAccess::SetDeviceExposure(int index, double exposure) {
    return ::SetDeviceExposure(index, exposure);
}

int LibraryDeviceAccess::GetDeviceData(int index, unsigned short* frame) {
    // The pointer goes on without a size, so the caller's array must already have room for a whole
    // frame of the head in use.
    return ::GetDeviceData(index, frame);
}

int LibraryDeviceAccess::GetDeviceRealData(int index, float* frame) {
    return ::GetDeviceRealData(index, frame);
}

int LibraryDeviceAccess::GetDeviceEeprom(int index, int address, unsigned char* buffer, int count) {
    return ::GetDeviceEeprom(index, address, buffer, count);
}

int LibraryDeviceAccess::SetDeviceEeprom(int index, int address, const unsigned char* data,
                                         int count) {
    // Address and count pass through as given; the limit that keeps a serial out of the
    // calibration record is applied in WriteSerial, before this call.
    return ::SetDeviceEeprom(index, address, data, count);
}

int LibraryDeviceAccess::GetDeviceComp(int index, unsigned char* record48) {
    return ::GetDeviceComp(index, record48);
}

int LibraryDeviceAccess::SetDeviceComp(int index, const unsigned char* record48) {
    return ::SetDeviceComp(index, record48);
}

int LibraryDeviceAccess::GetDeviceTemp(int index, short* temperature) {
    return ::GetDeviceTemp(index, temperature);
}

int LibraryDeviceAccess::GetDeviceLED(int index, unsigned char* levels) {
    return ::GetDeviceLED(index, levels);
}

int LibraryDeviceAccess::SetDeviceLED(int index, const unsigned char* levels) {
    return ::SetDeviceLED(index, levels);
}

int LibraryDeviceAccess::GetDeviceLEDSW(int index, unsigned char* mask) {
    return ::GetDeviceLEDSW(index, mask);
}

int LibraryDeviceAccess::SetDeviceLEDSW(int index, const unsigned char* mask) {
    return ::SetDeviceLEDSW(index, mask);
}

int LibraryDeviceAccess::GetDeviceLEDName(int index, char* names48) {
    return ::GetDeviceLEDName(index, names48);
}

int LibraryDeviceAccess::SetDeviceLEDName(int index, const char* names48) {
    return ::SetDeviceLEDName(index, names48);
}

int LibraryDeviceAccess::GetDeviceLEDTemp(int index, short* temperature) {
    return ::GetDeviceLEDTemp(index, temperature);
}

}  // namespace korvex::device
