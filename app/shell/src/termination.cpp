#include "shell/termination.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "korvex/sys/process.h"
#endif

namespace korvex::shell {

#ifdef Q_OS_UNIX
namespace {

// The handler may only write to a pipe; the main thread's loop hears it from the other end.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_requested = 0;

// A second signal never comes here: the guard ends the process at once.
extern "C" void OnTerminationSignal(int sig) {
    g_requested = sig;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

// The process's former handling comes back with the guard; made once a pipe stands.
sys::InterruptGuard* g_guard = nullptr;

}  // namespace

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {
    if (g_guard != nullptr || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    g_requested = 0;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        emit requested(static_cast<int>(g_requested));
    });
    g_guard = new sys::InterruptGuard(OnTerminationSignal);
}

TerminationRequests::~TerminationRequests() {
    if (m_notifier == nullptr) {
        return;
    }
    delete g_guard;
    g_guard = nullptr;
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

#else

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {}
TerminationRequests::~TerminationRequests() = default;

#endif

}  // namespace korvex::shell
