// Processes and the per-user places, with one form per platform (process_posix.cpp,
// process_windows.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvex::sys {

long CurrentProcessId();

// True only when `pid` names no running process (our own never counts as gone).
bool ProcessGone(long pid);

// Where the user's own data goes: $XDG_DATA_HOME or ~/.local/share on POSIX,
// %LOCALAPPDATA% on Windows. Empty when the environment names none.
std::filesystem::path UserDataFolder();

// Calls `handler` (from a signal context: only async-signal-safe work) when the user asks
// the program to stop (Ctrl+C, SIGTERM, closing the console). A user who asks again while the
// program is still winding down wants it gone: the second request ends the process at once,
// with status 128 plus the signal's number, without calling `handler`. The previous handling
// comes back when the guard ends.
class InterruptGuard {
public:
    explicit InterruptGuard(void (*handler)(int));
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct Saved;
    Saved* m_saved;
};

}  // namespace korvex::sys

namespace korvex::sys {

// The program's arguments in UTF-8, without the program's name: on Windows taken again from
// the wide command line (argv holds the ANSI code page's, which loses characters).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace korvex::sys
