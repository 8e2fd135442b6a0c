// Shared plumbing of lvtool's commands.
#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "korvex/sys/names.h"

namespace CLI {
class App;
}

namespace lvtool {

// A failure of the work itself: reported on standard error, exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command line that cannot be carried out as written: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True when standard error is a terminal, so progress lines are wanted.
bool ProgressWanted();

// Each command family adds its subcommands here.
void RegisterDevicesCommand(CLI::App& app);
void RegisterRecordCommands(CLI::App& app);
void RegisterSessionCommands(CLI::App& app);
void RegisterUdevCommand(CLI::App& app);

// Makes record files of the recordings in `folder` that ended without theirs, naming each on
// `report`; returns how many could not be recovered.
// A path the user typed (arguments are UTF-8 on every platform).
inline std::filesystem::path AsPath(const std::string& utf8) {
    return korvex::sys::PathFromUtf8(utf8);
}

int RunRecover(const std::string& folder, std::FILE* report);

}  // namespace lvtool
