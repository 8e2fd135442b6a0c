#include <CLI/CLI.hpp>

#include "common.h"

namespace lvtool {

void registerRecordCommands(CLI::App& /*app*/) {}

}  // namespace lvtool
