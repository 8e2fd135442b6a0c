// lvtool: the command-line companion of lumivane_tool.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>

#include "common.h"

namespace lvtool {

bool progressWanted() { return isatty(STDERR_FILENO) != 0; }

}  // namespace lvtool

int main(int argc, char** argv) {
    // Numbers in files are always C-locale; nothing here follows the user's locale.
    std::setlocale(LC_ALL, "C");

    CLI::App app{"lvtool: list, drive and record the Korvex instruments; inspect and export "
                 "lumivane_tool documents and record files"};
    app.require_subcommand(1);
    lvtool::registerDevicesCommand(app);
    lvtool::registerRecordCommands(app);
    lvtool::registerSessionCommands(app);
    lvtool::registerUdevCommand(app);

    try {
        app.parse(argc, argv);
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
