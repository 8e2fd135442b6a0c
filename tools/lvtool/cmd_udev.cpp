#include <CLI/CLI.hpp>

#include "common.h"

namespace lvtool {

void registerUdevCommand(CLI::App& /*app*/) {}

}  // namespace lvtool
