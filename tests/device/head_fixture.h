// One scripted head at device index 0 behind the library, answering from a responder the test
// sets, so the exchanges with a head can be checked frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <KorvexUsbIf.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core.h"
#include "device/device_access.h"
#include "scripted_backend.h"

namespace korvex::device::testing {

using korvex::testing::Bytes;

class HeadFixture : public ::testing::Test {
protected:
    // Connects a head of `kind`; afterwards `head->written` holds only what the test caused.
    void connect(int kind) {
        auto backend = std::make_unique<korvex::testing::ScriptedBackend>();
        head = backend->add(kind);
        head->responder = [this](const Bytes& frame) -> std::optional<Bytes> {
            if (!frame.empty() && frame[0] == 'K') {
                return Bytes{static_cast<std::uint8_t>(head->kind), 0, 0, 0};
            }
            return answer ? answer(frame) : std::nullopt;
        };
        korvex::usbif::ResetForTesting(std::move(backend));
        ASSERT_EQ(DetectDevice(0), 1);
        head->written.clear();
    }

    void TearDown() override {
        korvex::usbif::ResetForTesting(std::make_unique<korvex::testing::ScriptedBackend>());
    }

    // Frames written with `letter` as first byte.
    int framesStartingWith(char letter) const {
        int n = 0;
        for (const Bytes& f : head->written) {
            n += (!f.empty() && f[0] == static_cast<std::uint8_t>(letter)) ? 1 : 0;
        }
        return n;
    }

    korvex::device::LibraryDeviceAccess dev;
    std::shared_ptr<korvex::testing::ScriptedDevice> head;
    // Reply to every frame other than 'K'; nullopt (or unset) leaves the head silent.
    std::function<std::optional<Bytes>(const Bytes&)> answer;
};

inline Bytes textBytes(std::string_view text, std::size_t size) {
    Bytes b(size, 0);
    for (std::size_t i = 0; i < text.size() && i < size; ++i) {
        b[i] = static_cast<std::uint8_t>(text[i]);
    }
    return b;
}

}  // namespace korvex::device::testing
