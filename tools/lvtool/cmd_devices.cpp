// NOTE TO EVERY ENGINEER: first read /work/briefs/common.md (binding working rules, the two project rules and the testing rules; it was left out of your task text by mistake). Delete this line when you edit this file.
#include <CLI/CLI.hpp>

#include "common.h"

namespace lvtool {

void registerDevicesCommand(CLI::App& /*app*/) {}

}  // namespace lvtool
