// The virtual instruments of a KORVEX_SIM description behind the library's transport.
#pragma once

#include <memory>
#include <string>

#include "usbif/transport.h"

namespace korvex::sim {

// Builds the set of `description`; malformed entries are named on standard error and leave no
// instruments at all.
std::unique_ptr<transport::Backend> MakeVirtualBackend(const std::string& description);

}  // namespace korvex::sim
