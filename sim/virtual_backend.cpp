// Virtual instruments selected by KORVEX_SIM.
#include "transport.h"

namespace korvex::transport {

std::unique_ptr<Backend> makeVirtualBackend(const std::string& /*description*/) {
    // Placeholder until the virtual instruments land.
    return nullptr;
}

}  // namespace korvex::transport
