// A device access whose instruments answer from code: a head and an LED source that log every
// call, and a frame read that can be held at a chosen frame until the test lets it go, so that
// what a command does while a tick is under way can be seen.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_access.h"

namespace korvex::sessiontest {

class FakeDevices final : public device::DeviceAccess {
public:
    // Kind code per device index (0: nothing there).
    std::array<int, 10> kinds{};
    // Frame reads answer nothing while set.
    std::atomic<bool> framesFail{false};

    // The frame read with this number (1-based, counting every read) waits until released.
    void holdFrame(int n) {
        std::lock_guard lock(m_mutex);
        m_holdAt = n;
    }
    // Blocks the test until the held frame read has begun.
    void waitUntilHeld() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_held; });
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_holdAt = 0;
        }
        m_cv.notify_all();
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int frameReads() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

    int DetectDevice(int i) override { return log("detect", i), kinds[Slot(i)] != 0 ? 1 : 0; }
    int CloseDevice(int i) override { return log("close", i), 1; }
    int WriteData(int i, const void*, int n) override { return log("write", i), n; }
    int ReadData(int i, void*, int n) override { return log("read", i), n; }
    int GetDeviceName(int i, char* b, int n) override { return Text(i, "NAME", b, n); }
    int GetDeviceVersion(int i, char* b, int n) override { return Text(i, "1.0", b, n); }
    int GetDeviceKind(int i) override { return kinds[Slot(i)]; }
    int GetDeviceExposure(int i, double* e) override { return log("getexposure", i), *e = 1000, 8; }
    int SetDeviceExposure(int i, double) override { return log("setexposure", i), 1; }
    int GetDeviceData(int i, unsigned short* frame) override {
        std::unique_lock lock(m_mutex);
        m_calls.push_back("frame " + std::to_string(i));
        ++m_frames;
        if (m_frames == m_holdAt) {
            m_held = true;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return m_holdAt == 0; });
        }
        std::fill_n(frame, 288, static_cast<unsigned short>(100 + m_frames));
        return framesFail.load() ? 0 : 64;
    }
    int GetDeviceRealData(int i, float*) override { return log("realframe", i), 0; }
    int GetDeviceEeprom(int i, int, unsigned char* b, int n) override {
        log("eeprom", i);
        std::memset(b, 0, static_cast<std::size_t>(n));
        std::memcpy(b, "FAKE0001", std::min(n, 8));
        return n;
    }
    int SetDeviceEeprom(int i, int, const unsigned char*, int n) override {
        return log("seteeprom", i), n;
    }
    int GetDeviceComp(int i, unsigned char* r) override { return log("comp", i), r[0] = 0xFF, 48; }
    int SetDeviceComp(int i, const unsigned char*) override { return log("setcomp", i), 1; }
    int GetDeviceTemp(int i, short* t) override { return log("temp", i), *t = 250, 2; }
    int GetDeviceLED(int i, unsigned char*) override { return log("getled", i), 16; }
    int SetDeviceLED(int i, const unsigned char*) override { return log("setled", i), 1; }
    int GetDeviceLEDSW(int i, unsigned char*) override { return log("getledsw", i), 2; }
    int SetDeviceLEDSW(int i, const unsigned char*) override { return log("setledsw", i), 1; }
    int GetDeviceLEDName(int i, char*) override { return log("getledname", i), 48; }
    int SetDeviceLEDName(int i, const char*) override { return log("setledname", i), 1; }
    int GetDeviceLEDTemp(int i, short* t) override { return log("ledtemp", i), *t = 300, 2; }

private:
    static std::size_t Slot(int i) { return static_cast<std::size_t>(std::clamp(i, 0, 9)); }
    void log(const char* what, int i) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::string(what) + " " + std::to_string(i));
    }
    int Text(int i, const char* text, char* b, int n) {
        log("text", i);
        const int len = std::min(n, static_cast<int>(std::strlen(text)) + 1);
        std::memcpy(b, text, static_cast<std::size_t>(len));
        return len;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_calls;
    int m_frames = 0;
    int m_holdAt = 0;
    bool m_held = false;
};

}  // namespace korvex::sessiontest
