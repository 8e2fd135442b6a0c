// Runs the library against a fresh set of virtual instruments for each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KorvexUsbIf.h"
#include "core.h"
#include "sim/config.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"

namespace korvex::simtest {

using Frame288 = std::array<std::uint16_t, 288>;
using Coefficients = std::array<double, 6>;

class SimTest : public ::testing::Test {
protected:
    // Selects the instruments and detects the first `detect` of them. A time-out given here
    // replaces the one that follows the exposure, so reads that are never answered end soon.
    void use(const std::string& description, int detect, const char* timeoutMs = nullptr) {
        if (timeoutMs != nullptr) {
            setenv("KORVEX_USB_TIMEOUT_MS", timeoutMs, 1);
        } else {
            unsetenv("KORVEX_USB_TIMEOUT_MS");
        }
        usbif::ResetForTesting(sim::MakeVirtualBackend(description));
        for (int i = 0; i < detect; ++i) {
            ASSERT_EQ(DetectDevice(i), 1) << "device " << i << " of " << description;
        }
    }

    // Detects device `index` again until the library caches `kind` for it: a garbling device
    // may answer 'K' with anything. False when `attempts` detections never got there.
    static bool detectAs(int index, int kind, int attempts = 100000) {
        for (int i = 0; i < attempts; ++i) {
            if (DetectDevice(index) == 1 && usbif::CachedKind(index) == kind) {
                return true;
            }
        }
        return false;
    }

    void TearDown() override {
        unsetenv("KORVEX_USB_TIMEOUT_MS");
        usbif::ResetForTesting(nullptr);
    }

    static Frame288 frame(int index, int* count = nullptr) {
        Frame288 f{};
        const int n = GetDeviceData(index, f.data());
        if (count != nullptr) {
            *count = n;
        }
        return f;
    }

    static Coefficients coefficients(int index) {
        unsigned char record[48] = {};
        EXPECT_EQ(GetDeviceComp(index, record), 48);
        Coefficients c{};
        std::memcpy(c.data(), record, sizeof record);
        return c;
    }

    static double wavelength(const Coefficients& c, int slot) {
        const double x = slot + 1;
        return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * (c[4] + x * c[5]))));
    }

    // The pixel slot whose wavelength is closest to `nm`.
    static int slotNear(const Coefficients& c, double nm, int pixels = 288) {
        int best = 0;
        for (int p = 1; p < pixels; ++p) {
            if (std::abs(wavelength(c, p) - nm) < std::abs(wavelength(c, best) - nm)) {
                best = p;
            }
        }
        return best;
    }

    template <typename F>
    static double millisecondsOf(F&& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }
};

}  // namespace korvex::simtest
