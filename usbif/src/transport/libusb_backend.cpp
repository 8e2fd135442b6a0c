// Real instruments through libusb-1.0.
#include <cstdio>

#include "transport.h"

namespace korvex::transport {

std::unique_ptr<Backend> makeLibusbBackend() {
    // Placeholder until the libusb transport lands: no real device is seen.
    return nullptr;
}

}  // namespace korvex::transport
