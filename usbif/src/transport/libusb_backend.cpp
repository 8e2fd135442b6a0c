// NOTE TO EVERY ENGINEER: first read /work/briefs/common.md (binding working rules, the two project rules and the testing rules; it was left out of your task text by mistake). Delete this line when you edit this file.
// Real instruments through libusb-1.0.
#include <cstdio>

#include "transport.h"

namespace korvex::transport {

std::unique_ptr<Backend> makeLibusbBackend() {
    // Placeholder until the libusb transport lands: no real device is seen.
    return nullptr;
}

}  // namespace korvex::transport
