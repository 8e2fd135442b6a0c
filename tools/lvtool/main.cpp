// lvtool: the command-line companion of lumivane_tool.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common.h"
#include "korvex/sys/file_io.h"
#include "korvex/sys/process.h"
#include "sim/config.h"

#ifndef LVTOOL_VERSION
#define LVTOOL_VERSION "(version not set by the build)"
#endif

namespace lvtool {

bool ProgressWanted() {
    return korvex::sys::IsTerminal(korvex::sys::StandardError());
}

namespace {

// The parser would only say that a subcommand is required; a word that names none deserves
// its own message and the list of what does.
bool UnknownCommand(CLI::App& app, const std::string& word) {
    if (word.empty() || word[0] == '-') {
        return false;
    }
    std::string names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->check_name(word)) {
            return false;
        }
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    std::fprintf(stderr, "lvtool: unknown command '%s'; the commands are: %s\n", word.c_str(),
                 names.c_str());
    std::fprintf(stderr, "Run with --help for more information.\n");
    return true;
}

}  // namespace

}  // namespace lvtool

int main(int argc, char** argv) {
    // Numbers in files are always C-locale; nothing here follows the user's locale.
    std::setlocale(LC_ALL, "C");

    CLI::App app{
        "lvtool: list, drive and record the Korvex instruments; inspect and export "
        "lumivane_tool documents and record files"};
    app.require_subcommand(1);
    // "/..." is a path here, never an option (subcommands take this setting when made).
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "lvtool " LVTOOL_VERSION);
    lvtool::RegisterDevicesCommand(app);
    lvtool::RegisterRecordCommands(app);
    lvtool::RegisterSessionCommands(app);
    lvtool::RegisterUdevCommand(app);

    // A malformed KORVEX_SIM leaves the library with no virtual instruments; a script must not
    // go on as if the bench were empty.
    if (const char* sim = std::getenv("KORVEX_SIM"); sim != nullptr) {
        std::string errors;
        korvex::sim::ParseDescription(sim, errors);
        if (!errors.empty()) {
            std::fputs(errors.c_str(), stderr);
            return 2;
        }
    }

    std::vector<std::string> args = korvex::sys::Utf8Arguments(argc, argv);
    if (!args.empty() && lvtool::UnknownCommand(app, args.front())) {
        return 2;
    }
    try {
        std::reverse(args.begin(), args.end());  // the parser takes them last first
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    } catch (const lvtool::UsageError& e) {
        std::fprintf(stderr, "lvtool: %s\n", e.what());
        return 2;
    } catch (const lvtool::Failure& e) {
        std::fprintf(stderr, "lvtool: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lvtool: %s\n", e.what());
        return 1;
    }
    return 0;
}
