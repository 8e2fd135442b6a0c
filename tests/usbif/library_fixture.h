// Every test starts from a freshly loaded library on a scripted transport.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "KorvexUsbIf.h"
#include "core.h"
#include "scripted_backend.h"

namespace korvex::testing {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        unsetenv("KORVEX_USB_TRACE");
        unsetenv("KORVEX_USB_TIMEOUT_MS");
        usbif::ResetForTesting(nullptr);
    }

    // Reloads the library state (and the environment) on a new, empty scripted transport.
    void reset() {
        auto b = std::make_unique<ScriptedBackend>();
        backend = b.get();
        usbif::ResetForTesting(std::move(b));
    }

    // Adds a device of `kind` at the next index and detects it there.
    std::shared_ptr<ScriptedDevice> attach(int kind) {
        auto device = backend->add(kind);
        const int index = static_cast<int>(backend->devices.size()) - 1;
        EXPECT_EQ(DetectDevice(index), 1);
        device->written.clear();
        device->readCapacities.clear();
        device->readTimeouts.clear();
        return device;
    }

    ScriptedBackend* backend = nullptr;
};

}  // namespace korvex::testing
