#include <CLI/CLI.hpp>

#include "common.h"

namespace lvtool {

void registerDevicesCommand(CLI::App& /*app*/) {}

}  // namespace lvtool
