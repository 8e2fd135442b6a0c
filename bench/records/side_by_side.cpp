// Times programs against each other in fresh processes, runs interleaved (A B A B ...) so a
// machine that slows down or speeds up over the minute weighs on all of them alike. Each run
// is measured from spawn to exit, with what it read (rchar, every byte it got from read-like
// calls) and its minor page faults (of its last run), which on a virtual machine are much of a
// short program's time.
//
//   side_by_side [--runs N] [--cold FILE]... -- PROGRAM ARGS... [-- PROGRAM ARGS...]...
//
// --cold FILE drops FILE's pages from the page cache before every run (posix_fadvise, no
// privileges needed), so each program reads it from the disk. Output goes to /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::vector<char*> argv;
    std::string label;
    std::vector<double> ms;
    std::uint64_t readBytes = 0;
    long minorFaults = 0;
};

bool Evict(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::fdatasync(fd);  // dirty pages would stay cached
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

std::uint64_t ReadChars(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

bool RunOnce(Command& c, const posix_spawn_file_actions_t& actions) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (const int err = ::posix_spawn(&pid, c.argv[0], &actions, nullptr, c.argv.data(), environ);
        err != 0) {
        std::fprintf(stderr, "side_by_side: cannot run %s: %s\n", c.argv[0], std::strerror(err));
        return false;
    }
    // Ended but not yet reaped: its counters can still be read.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    const auto end = std::chrono::steady_clock::now();
    c.readBytes = ReadChars(pid);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    c.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    c.minorFaults = usage.ru_minflt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "side_by_side: %s failed (status %d)\n", c.label.c_str(), status);
        return false;
    }
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int Usage() {
    std::fprintf(stderr,
                 "usage: side_by_side [--runs N] [--cold FILE]... -- PROGRAM ARGS... "
                 "[-- PROGRAM ARGS...]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 21;
    std::vector<const char*> cold;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--cold") == 0 && i + 1 < argc) {
            cold.push_back(argv[++i]);
        } else {
            return Usage();
        }
    }
    std::vector<Command> commands;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
            continue;
        }
        Command& c = commands.back();
        c.argv.push_back(argv[i]);
        if (!c.label.empty()) {
            c.label += ' ';
        }
        c.label += argv[i];
    }
    if (runs < 1 || commands.empty() ||
        std::any_of(commands.begin(), commands.end(), [](auto& c) { return c.argv.empty(); })) {
        return Usage();
    }
    for (Command& c : commands) {
        c.argv.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    for (int run = 0; run < runs; ++run) {
        for (Command& c : commands) {
            for (const char* path : cold) {
                if (!Evict(path)) {
                    std::fprintf(stderr, "side_by_side: cannot drop %s from the cache\n", path);
                    return 1;
                }
            }
            if (!RunOnce(c, actions)) {
                return 1;
            }
        }
    }
    const double base = Median(commands.front().ms);
    std::printf("%s, %d runs each, interleaved\n", cold.empty() ? "warm cache" : "cold cache",
                runs);
    std::printf("%9s %9s %7s %12s %7s  %s\n", "median ms", "min ms", "ratio", "read bytes",
                "faults", "program");
    for (const Command& c : commands) {
        const double median = Median(c.ms);
        std::printf("%9.2f %9.2f %7.3f %12llu %7ld  %s\n", median,
                    *std::min_element(c.ms.begin(), c.ms.end()), median / base,
                    static_cast<unsigned long long>(c.readBytes), c.minorFaults, c.label.c_str());
    }
    return 0;
}
