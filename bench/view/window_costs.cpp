// What the desktop program costs beside the command line, measured on fresh processes run
// interleaved (A B A B ...), so that a machine slowing down or speeding up weighs on all alike.
//
//   window_costs cpu [--runs N] [--warmup S] [--seconds S] [--together] [--ratio A/B]...
//                    -- LABEL PROGRAM ARGS... [-- LABEL PROGRAM ARGS...]...
//       CPU time per second of wall time, summed over the program's threads, from S seconds
//       after a warm-up to the end of the window; then the program is sent SIGTERM.
//       With --together every program of a run runs at the same time, measured over the same
//       seconds: on a virtual machine whose host bills its own work to whatever guest thread
//       runs, a spell of such work then weighs on all of them instead of on one. The programs
//       must not share what they lock or listen on (a single-instance channel, a profile).
//   window_costs first-map [--runs N] [--ratio A/B]... -- LABEL PROGRAM ARGS... [...]
//       Milliseconds from spawn to the first top-level window mapped on $DISPLAY (a display
//       nobody else uses: a virtual one), then the program is sent SIGTERM.
//
// Each --ratio A/B prints the ratio of the medians and the smallest, median and largest ratio of
// a run of A to the run of B beside it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Command {
    std::string label;
    std::vector<char*> argv;
    std::vector<double> values;
};

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

pid_t Spawn(Command& c) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, c.argv[0], &actions, nullptr, c.argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        std::fprintf(stderr, "window_costs: cannot run %s: %s\n", c.argv[0], std::strerror(err));
        return -1;
    }
    return pid;
}

// Ends a program measured while it runs; an exit of its own before that is a failure.
bool Stop(pid_t pid, const Command& c) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::fprintf(stderr, "window_costs: %s ended by itself (status %d)\n", c.label.c_str(),
                     status);
        return false;
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    return true;
}

// Nanoseconds on a CPU of every thread of `pid` (the first field of each task's schedstat).
std::uint64_t CpuNs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(tasks.c_str()), ::closedir);
    std::uint64_t total = 0;
    if (!dir) {
        return total;
    }
    while (const dirent* e = ::readdir(dir.get())) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
        std::uint64_t ns = 0;
        if (in >> ns) {
            total += ns;
        }
    }
    return total;
}

// Every program of `commands` at once (one, when interleaved), over the same seconds.
bool CpuRun(std::span<Command> commands, double warmup, double seconds) {
    std::vector<pid_t> pids;
    bool ok = true;
    for (Command& c : commands) {
        const pid_t pid = Spawn(c);
        ok = ok && pid >= 0;
        pids.push_back(pid);
    }
    if (ok) {
        std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
    }
    std::vector<std::uint64_t> start;
    for (const pid_t pid : pids) {
        start.push_back(pid >= 0 ? CpuNs(pid) : 0);
    }
    const auto t0 = Clock::now();
    if (ok) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    std::vector<std::uint64_t> end;
    for (const pid_t pid : pids) {
        end.push_back(pid >= 0 ? CpuNs(pid) : 0);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    for (std::size_t k = 0; k < commands.size(); ++k) {
        if (pids[k] < 0) {
            continue;
        }
        ok = Stop(pids[k], commands[k]) && ok;
        // Milliseconds of CPU per second: 1000 is one core kept busy.
        commands[k].values.push_back(static_cast<double>(end[k] - start[k]) / 1e6 / wall);
    }
    return ok;
}

// Waits for a MapNotify of a child of the root window; false after `timeoutMs`.
bool WaitForMap(xcb_connection_t* x, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
            const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
            std::free(e);
            if (mapped) {
                return true;
            }
        }
        pollfd p{xcb_get_file_descriptor(x), POLLIN, 0};
        ::poll(&p, 1, 5);
    }
    return false;
}

void Drain(xcb_connection_t* x) {
    xcb_flush(x);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
        std::free(e);
    }
}

bool FirstMapRun(Command& c, xcb_connection_t* x) {
    Drain(x);
    const auto start = Clock::now();
    const pid_t pid = Spawn(c);
    if (pid < 0) {
        return false;
    }
    const bool mapped = WaitForMap(x, 20000);
    const auto end = Clock::now();
    if (!mapped) {
        std::fprintf(stderr, "window_costs: %s mapped no window\n", c.label.c_str());
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    if (!Stop(pid, c)) {
        return false;
    }
    c.values.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    return true;
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: window_costs cpu|first-map [--runs N] [--warmup S] [--seconds S] "
        "[--together] [--ratio A/B]... -- LABEL PROGRAM ARGS... [-- LABEL PROGRAM ARGS...]...\n");
    return 2;
}

const Command* Find(const std::vector<Command>& commands, const std::string& label) {
    for (const Command& c : commands) {
        if (c.label == label) {
            return &c;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string mode = argv[1];
    if (mode != "cpu" && mode != "first-map") {
        return Usage();
    }
    int runs = mode == "cpu" ? 5 : 21;
    double warmup = 3.0;
    double seconds = 10.0;
    bool together = false;
    std::vector<std::string> ratios;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--runs") == 0 && hasValue) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--warmup") == 0 && hasValue) {
            warmup = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--together") == 0 && mode == "cpu") {
            together = true;
        } else if (std::strcmp(argv[i], "--ratio") == 0 && hasValue) {
            ratios.emplace_back(argv[++i]);
        } else {
            return Usage();
        }
    }
    std::vector<Command> commands;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
        } else if (commands.back().label.empty()) {
            commands.back().label = argv[i];
        } else {
            commands.back().argv.push_back(argv[i]);
        }
    }
    if (runs < 1 || seconds <= 0 || commands.empty() ||
        std::any_of(commands.begin(), commands.end(), [](auto& c) { return c.argv.empty(); })) {
        return Usage();
    }
    for (Command& c : commands) {
        c.argv.push_back(nullptr);
    }

    xcb_connection_t* x = nullptr;
    if (mode == "first-map") {
        int screenIndex = 0;
        x = xcb_connect(nullptr, &screenIndex);
        if (xcb_connection_has_error(x) != 0) {
            std::fprintf(stderr, "window_costs: no display (run it under xvfb-run)\n");
            return 1;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x);
    }
    for (int run = 0; run < runs; ++run) {
        if (together) {
            if (!CpuRun(commands, warmup, seconds)) {
                return 1;
            }
            continue;
        }
        for (Command& c : commands) {
            const bool ok =
                x != nullptr ? FirstMapRun(c, x) : CpuRun(std::span(&c, 1), warmup, seconds);
            if (!ok) {
                return 1;
            }
        }
    }
    if (x != nullptr) {
        xcb_disconnect(x);
    }

    const char* unit = x != nullptr ? "ms to the first mapped window" : "CPU ms per second";
    std::printf("%s, %d fresh runs each, %s\n", unit, runs,
                together ? "all of a run at the same time" : "interleaved");
    std::printf("%9s %9s %9s  %s\n", "min", "median", "max", "program");
    for (const Command& c : commands) {
        const Spread s = SpreadOf(c.values);
        std::printf("%9.2f %9.2f %9.2f  %s\n", s.min, s.median, s.max, c.label.c_str());
    }
    for (const std::string& r : ratios) {
        const auto slash = r.find('/');
        const Command* a = Find(commands, r.substr(0, slash));
        const Command* b =
            slash == std::string::npos ? nullptr : Find(commands, r.substr(slash + 1));
        if (a == nullptr || b == nullptr) {
            std::fprintf(stderr, "window_costs: --ratio %s names no two programs\n", r.c_str());
            return 2;
        }
        std::vector<double> pairs;
        for (std::size_t k = 0; k < a->values.size(); ++k) {
            pairs.push_back(a->values[k] / b->values[k]);
        }
        const Spread p = SpreadOf(pairs);
        std::printf("%s: %.2f (runs side by side %.2f, median %.2f, to %.2f)\n", r.c_str(),
                    SpreadOf(a->values).median / SpreadOf(b->values).median, p.min, p.median,
                    p.max);
    }
    return 0;
}
