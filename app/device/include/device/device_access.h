// The program's only door to the instruments: the library exports it uses, behind one small
// interface, so that the engine can be driven by the real library or by a scripted fake, and
// so that nothing above this layer names a library function.
#pragma once

#include <cstdint>

namespace korvex::device {

// Declares the calls an instrument answers, as virtual functions keyed by a device index, and a
// final implementation that forwards them to the library. The head and LED exchanges take the
// interface by reference and keep no instrument state between calls, so any implementation can
// stand behind them. Results are plain ints: frame and table exchanges treat zero or less as a
// failure, and several compare the returned count with the size they expect. Buffers belong to the
// caller, who must size them before the call.
class DeviceAccess {
public:
    virtual ~DeviceAccess() = default;

    virtual int DetectDevice(int index) = 0;
    virtual int CloseDevice(int index) = 0;
    // A table transfer pairs each write with one read on the same index before the next write, so
    // an implementation has to have the reply ready for the read that follows.
    virtual int WriteData(int index, const void* data, int length) = 0;
    virtual int ReadData(int index, void* buffer, int length) = 0;

    virtual int GetDeviceName(int index, char* buffer, int length) = 0;
    virtual int GetDeviceVersion(int index, char* buffer, int length) = 0;
    virtual int GetDeviceKind(int index) = 0;
    virtual int GetDeviceExposure(int index, double* exposure) = 0;
    virtual int SetDeviceExposure(int index, double exposure) = 0;
    // No length is passed. The frame readers hand over one element per pixel slot, prefilled with
    // a value no good frame holds, so an implementation must leave elements it does not receive
    // untouched.
    virtual int GetDeviceData(int index, unsigned short* frame) = 0;
    virtual int GetDeviceRealData(int index, float* frame) = 0;
    virtual int GetDeviceEeprom(int index, int address, unsigned char* buffer, int count) = 0;
    virtual int SetDeviceEeprom(int index, int address, const unsigned char* data, int count) = 0;
    virtual int GetDeviceComp(int index, unsigned char* record48) = 0;
    virtual int SetDeviceComp(int index, const unsigned char* record48) = 0;
    virtual int GetDeviceTemp(int index, short* temperature) = 0;

    // The level and mask blocks carry no length either, and their size depends on the kind of
    // source. Callers pass arrays sized for the widest kind, 96 levels and 12 mask bytes.
    virtual int GetDeviceLED(int index, unsigned char* levels) = 0;
    virtual int SetDeviceLED(int index, const unsigned char* levels) = 0;
    virtual int GetDeviceLEDSW(int index, unsigned char* mask) = 0;
    virtual int SetDeviceLEDSW(int index, const unsigned char* mask) = 0;
    virtual int GetDeviceLEDName(int index, char* names48) = 0;
    virtual int SetDeviceLEDName(int index, const char* names48) = 0;
    virtual int GetDeviceLEDTemp(int index, short* temperature) = 0;
};

// Calls straight into KorvexUsbIf.
class LibraryDeviceAccess final : public DeviceAccess {
public:
    int DetectDevice(int index) override;
    int CloseDevice(int index) override;
    int WriteData(int index, const void* data, int length) override;
    int ReadData(int index, void* buffer, int length) override;
    int GetDeviceName(int index, char* buffer, int length) override;
    int GetDeviceVersion(int index, char* buffer, int length) override;
    int GetDeviceKind(int index) override;
    int GetDeviceExposure(int index, double* exposure) override;
    int SetDeviceExposure(int index, double exposure) override;
    int GetDeviceData(int index, unsigned short* frame) override;
    int GetDeviceRealData(int index, float* frame) override;
    int GetDeviceEeprom(int index, int address, unsigned char* buffer, int count) override;
    int SetDeviceEeprom(int index, int address, const unsigned char* data, int count) override;
    int GetDeviceComp(int index, unsigned char* record48) override;
    int SetDeviceComp(int index, const unsigned char* record48) override;
    int GetDeviceTemp(int index, short* temperature) override;
    int GetDeviceLED(int index, unsigned char* levels) override;
    int SetDeviceLED(int index, const unsigned char* levels) override;
    int GetDeviceLEDSW(int index, unsigned char* mask) override;
    int SetDeviceLEDSW(int index, const unsigned char* mask) override;
    int GetDeviceLEDName(int index, char* names48) override;
    int SetDeviceLEDName(int index, const char* names48) override;
    int GetDeviceLEDTemp(int index, short* temperature) override;
};

}  // namespace korvex::device
