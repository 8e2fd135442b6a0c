/*
 * Answers questions about processes, the data folder and the arguments, and turns SIGINT and
 * SIGTERM into calls of a handler. OnInterrupt notes the signal in g_asked and calls g_handler;
 * InterruptGuard sets both and puts the earlier values back when it ends. Nested guards must
 * therefore end in the reverse order of their making.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "korvex/sys/process.h"

namespace korvex::sys {

long CurrentProcessId() {
    return static_cast<long>(::getpid());
}

bool ProcessGone(long pid) {
    if (pid <= 0 || pid == CurrentProcessId()) {
        return false;
    }
    // Signal 0 only checks that the process exists. EPERM means it runs under another user, so
    // ESRCH alone counts as gone.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::filesystem::path UserDataFolder() {
    // A relative value is passed over, as it would change meaning with the current folder.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return data;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return {};
}

namespace {

// Lock-free atomics, which a signal handler may read.
std::atomic<void (*)(int)> g_handler{nullptr};
volatile std::sig_atomic_t g_asked = 0;

extern "C" void OnInterrupt(int sig) {
    if (g_asked != 0) {
        // Gives 130 for SIGINT (2). _Exit skips destructors and atexit functions, which must not
        // run inside a signal handler.
        std::_Exit(128 + sig);
    }
    g_asked = sig;
    if (void (*handler)(int) = g_handler.load(); handler != nullptr) {
        handler(sig);
    }
}

}  // namespace

struct InterruptGuard::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
    void (*handler)(int) = nullptr;
    std::sig_atomic_t asked = 0;
};

InterruptGuard::InterruptGuard(void (*handler)(int)) : m_saved(new Saved) {
    m_saved->handler = g_handler;
    m_saved->asked = g_asked;
    g_handler = handler;
    g_asked = 0;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &m_saved->interrupt);
    sigaction(SIGTERM, &sa, &m_saved->terminate);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &m_saved->interrupt, nullptr);
    sigaction(SIGTERM, &m_saved->terminate, nullptr);
    g_handler = m_saved->handler;
    g_asked = m_saved->asked;
    delete m_saved;
}

}  // namespace korvex::sys

namespace korvex::sys {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace korvex::sys
