// The library's device access with every call passed through: tests derive from it and change
// only the calls they mean to (a refused write, a short reply, a remembered call).
#pragma once

#include "device/device_access.h"

namespace korvex::testing {

// Each override hands its arguments unchanged to `lib` and returns the result as it came, so
// status codes and filled buffers are the library's own. Nothing is remembered between calls here,
// unless a derived class adds it. A derived override that still wants the library reached must
// call the base method or `lib` itself. Replacing one call leaves the others alone: a changed
// WriteData is not seen by SetDeviceExposure, which goes straight to `lib` and not through this
// object.
class ForwardingDevices : public device::DeviceAccess {
public:
    int DetectDevice(int i) override { return lib.DetectDevice(i); }
    int CloseDevice(int i) override { return lib.CloseDevice(i); }
    // Pointer and length go on unchecked, so whatever the library demands of them is demanded of
    // the caller here too.
    int WriteData(int i, const void* d, int n) override { return lib.WriteData(i, d, n); }
    int ReadData(int i, void* b, int n) override { return lib.ReadData(i, b, n); }
    int GetDeviceName(int i, char* b, int n) override { return lib.GetDeviceName(i, b, n); }
    int GetDeviceVersion(int i, char* b, int n) override { return lib.GetDeviceVersion(i, b, n); }
    int GetDeviceKind(int i) override { return lib.GetDeviceKind(i); }
    int GetDeviceExposure(int i, double* e) override { return lib.GetDeviceExposure(i, e); }
    int SetDeviceExposure(int i, double e) override { return lib.SetDeviceExposure(i, e); }
    int GetDeviceData(int i, unsigned short* f) override { return lib.GetDeviceData(i, f); }
    int GetDeviceRealData(int i, float* f) override { return lib.GetDeviceRealData(i, f); }
    int GetDeviceEeprom(int i, int a, unsigned char* b, int n) override {
        return lib.GetDeviceEeprom(i, a, b, n);
    }
    int SetDeviceEeprom(int i, int a, const unsigned char* d, int n) override {
        return lib.SetDeviceEeprom(i, a, d, n);
    }
    int GetDeviceComp(int i, unsigned char* r) override { return lib.GetDeviceComp(i, r); }
    int SetDeviceComp(int i, const unsigned char* r) override { return lib.SetDeviceComp(i, r); }
    int GetDeviceTemp(int i, short* t) override { return lib.GetDeviceTemp(i, t); }
    int GetDeviceLED(int i, unsigned char* l) override { return lib.GetDeviceLED(i, l); }
    int SetDeviceLED(int i, const unsigned char* l) override { return lib.SetDeviceLED(i, l); }
    int GetDeviceLEDSW(int i, unsigned char* m) override { return lib.GetDeviceLEDSW(i, m); }
    int SetDeviceLEDSW(int i, const unsigned char* m) override { return lib.SetDeviceLEDSW(i, m); }
    int GetDeviceLEDName(int i, char* n) override { return lib.GetDeviceLEDName(i, n); }
    int SetDeviceLEDName(int i, const char* n) override { return lib.SetDeviceLEDName(i, n); }
    int GetDeviceLEDTemp(int i, short* t) override { return lib.GetDeviceLEDTemp(i, t); }

protected:
    // Held by value, so it is built and destroyed with this object. Derived classes can reach it
    // directly, past their own overrides.
    device::LibraryDeviceAccess lib;
};

}  // namespace korvex::testing
