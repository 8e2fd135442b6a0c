// Asking a program to stop: the first request reaches its handler, so it can wind down and keep
// what it has; a second one ends it at once, for a user who will not wait.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "korvex/sys/process.h"

#ifndef _WIN32
namespace korvex::sys {
namespace {

volatile std::sig_atomic_t g_seen = 0;
volatile std::sig_atomic_t g_calls = 0;

extern "C" void Note(int sig) {
    g_seen = sig;
    g_calls = g_calls + 1;
}

// Exits 0 when the first signal reached the handler once and the process lived on; a second
// signal then ends it before the exit below.
[[noreturn]] void AskTwice(int sig) {
    InterruptGuard guard(Note);
    std::raise(sig);
    if (g_seen != sig || g_calls != 1) {
        std::_Exit(3);
    }
    std::raise(sig);
    std::_Exit(4);
}

TEST(InterruptGuard, TheFirstRequestReachesTheHandlerTheSecondEndsTheProcess) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(AskTwice(c.sig), ::testing::ExitedWithCode(128 + c.sig), "");
    }
}

TEST(InterruptGuard, AGuardMadeAfterAnotherEndedStartsAfreshAndTheOldHandlingComesBack) {
    EXPECT_EXIT(
        {
            {
                InterruptGuard first(Note);
                std::raise(SIGTERM);
            }
            // The first guard heard one request; a new one hears its own first.
            g_calls = 0;
            {
                InterruptGuard second(Note);
                std::raise(SIGTERM);
                if (g_calls != 1) {
                    std::_Exit(3);
                }
            }
            // With both gone the default handling is back: SIGTERM ends the process by the
            // signal, not by an exit status.
            std::raise(SIGTERM);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace korvex::sys
#endif
