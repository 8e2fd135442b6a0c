#include <signal.h>
#include <unistd.h>

#include <cerrno>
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
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::filesystem::path UserDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return data;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return {};
}

struct InterruptGuard::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

InterruptGuard::InterruptGuard(void (*handler)(int)) : m_saved(new Saved) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &m_saved->interrupt);
    sigaction(SIGTERM, &sa, &m_saved->terminate);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &m_saved->interrupt, nullptr);
    sigaction(SIGTERM, &m_saved->terminate, nullptr);
    delete m_saved;
}

}  // namespace korvex::sys

namespace korvex::sys {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace korvex::sys
