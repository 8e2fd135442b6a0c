// The library, the device layer and a session over a transport that answers with the fuzzer's
// bytes. Input: the number of devices present (1 to 10, from the first byte), the length of the
// step list (second byte), the steps, then the reply stream (fuzz/session/fuzz_transport.h).
#include <cstdint>
#include <memory>
#include <span>

#include "core.h"
#include "session/fuzz_transport.h"
#include "session/session_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int devices = 1 + data[0] % 10;
    const std::size_t stepCount = std::min<std::size_t>(data[1], size - 2);
    const std::span<const std::uint8_t> steps(data + 2, stepCount);
    auto stream = std::make_shared<korvex::fuzz::ReplyStream>(
        std::span(data + 2 + stepCount, size - 2 - stepCount));
    korvex::usbif::ResetForTesting(korvex::fuzz::makeStreamBackend(stream, devices));
    korvex::fuzz::RunSessionSteps(steps);
    korvex::usbif::ResetForTesting(nullptr);
    return 0;
}
