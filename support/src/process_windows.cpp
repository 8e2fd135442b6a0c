/*
 * Answers the same process, folder and argument questions through Win32, and turns console events
 * into calls of a handler. OnConsoleEvent maps each event to a signal number, notes it in g_asked
 * and calls g_handler. InterruptGuard saves and restores both, so nested guards must end in the
 * reverse order of their making.
 */
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "korvex/sys/process.h"

namespace korvex::sys {

long CurrentProcessId() {
    return static_cast<long>(::GetCurrentProcessId());
}

bool ProcessGone(long pid) {
    if (pid <= 0 || pid == CurrentProcessId()) {
        return false;
    }
    const HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) {
        // Denied means it runs under another user; only a name that means nothing is gone.
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    }
    // A process object is signalled once the process has ended, and a wait of 0 returns at once.
    // Opening it proves nothing by itself: an ended process can still be opened while another
    // handle keeps its object alive.
    const bool ended = ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return ended;
}

std::filesystem::path UserDataFolder() {
    if (const wchar_t* data = ::_wgetenv(L"LOCALAPPDATA"); data != nullptr && *data != L'\0') {
        return data;
    }
    return {};
}

namespace {

void (*g_handler)(int) = nullptr;
std::atomic<int> g_asked{0};

// Console events come on a thread of their own; the handler only notes them, as it would a
// signal.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (g_handler == nullptr) {
        // FALSE hands the event to the next console handler in line.
        return FALSE;
    }
    // Ctrl+Break, closing the console, logoff and shutdown all count as SIGTERM (15), so a second
    // request by one of them exits with 143.
    const int sig = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    // Reading and setting in one step lets just one of two simultaneous events see 0 and call the
    // handler.
    if (g_asked.exchange(sig) != 0) {
        std::_Exit(128 + sig);
    }
    g_handler(sig);
    return TRUE;
}

}  // namespace

struct InterruptGuard::Saved {
    void (*previous)(int) = nullptr;
    int asked = 0;
};

InterruptGuard::InterruptGuard(void (*handler)(int)) : m_saved(new Saved) {
    m_saved->previous = g_handler;
    m_saved->asked = g_asked.exchange(0);
    g_handler = handler;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptGuard::~InterruptGuard() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_handler = m_saved->previous;
    g_asked = m_saved->asked;
    delete m_saved;
}

}  // namespace korvex::sys

#include <shellapi.h>

namespace korvex::sys {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) {
        // With length -1 the count includes the terminator: "é" gives 3, so the string gets 2. An
        // empty argument gives 1 and is still pushed, which keeps later arguments in place.
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) {
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        }
        out.push_back(std::move(arg));
    }
    ::LocalFree(wide);
    return out;
}

}  // namespace korvex::sys
