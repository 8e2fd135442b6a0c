// A device access with nothing attached: every call finds nothing, so an engine built on it
// runs document steps without touching the library.
#pragma once

#include "device/device_access.h"

namespace korvex::shell::test {

// Holds no state and touches none of its arguments: buffers and out-parameters keep whatever they
// held before the call, so a caller that reads them afterwards must have set them itself. A new
// pure virtual in DeviceAccess needs an override here too, or the class can no longer be
// instantiated.
class NullDevice final : public device::DeviceAccess {
public:
    int DetectDevice(int) override { return 0; }
    int CloseDevice(int) override { return 0; }
    int WriteData(int, const void*, int) override { return 0; }
    // The answer is 0 whatever length is asked for, so a loop that reads until its buffer is full
    // would never end on this device.
    int ReadData(int, void*, int) override { return 0; }
    int GetDeviceName(int, char*, int) override { return 0; }
    int GetDeviceVersion(int, char*, int) override { return 0; }
    int GetDeviceKind(int) override { return 0; }
    int GetDeviceExposure(int, double*) override { return 0; }
    // The value is dropped: after a set to 2.5, GetDeviceExposure still returns 0 and leaves the
    // caller's double alone.
    int SetDeviceExposure(int, double) override { return 0; }
    int GetDeviceData(int, unsigned short*) override { return 0; }
    int GetDeviceRealData(int, float*) override { return 0; }
    int GetDeviceEeprom(int, int, unsigned char*, int) override { return 0; }
    int SetDeviceEeprom(int, int, const unsigned char*, int) override { return 0; }
    int GetDeviceComp(int, unsigned char*) override { return 0; }
    int SetDeviceComp(int, const unsigned char*) override { return 0; }
    int GetDeviceTemp(int, short*) override { return 0; }
    int GetDeviceLED(int, unsigned char*) override { return 0; }
    int SetDeviceLED(int, const unsigned char*) override { return 0; }
    int GetDeviceLEDSW(int, unsigned char*) override { return 0; }
    int SetDeviceLEDSW(int, const unsigned char*) override { return 0; }
    int GetDeviceLEDName(int, char*) override { return 0; }
    int SetDeviceLEDName(int, const char*) override { return 0; }
    int GetDeviceLEDTemp(int, short*) override { return 0; }
};

}  // namespace korvex::shell::test
