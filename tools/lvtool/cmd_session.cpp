#include <CLI/CLI.hpp>

#include "common.h"

namespace lvtool {

void registerSessionCommands(CLI::App& /*app*/) {}

}  // namespace lvtool
