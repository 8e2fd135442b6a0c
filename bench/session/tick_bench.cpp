// The engine: one acquisition tick over ten noise-free virtual heads with recording on (time
// per tick and heap allocations on the engine's thread, counted by replacing the global
// allocation functions of this program), the latency from posting a command to its snapshot,
// and from Stop to the engine's stop during a tick of a head that takes its exposure on the
// wall clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

#include <time.h>

#include <chrono>
#include <thread>

#include "core.h"
#include "device/device_access.h"
#include "engine_bench.h"
#include "records/log_data.h"
#include "session/clock.h"
#include "session/engine.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"

namespace {
std::atomic<long long> g_allocations{0};
// Only allocations made on the engine's thread count: a caller's posting of a command is the
// caller's business, the tick's work is the engine's.
thread_local bool t_counted = false;
}  // namespace

// The replacements pair malloc with free; the compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (t_counted) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;
using korvex::session::Engine;
namespace cmd = korvex::session::cmd;

using korvex::bench::kTenHeads;

// Allocations made on the engine's thread are the ones counted.
struct Bench : korvex::bench::EngineBench {
    explicit Bench(const char* instruments, bool ownTimers = false)
        : EngineBench(instruments, "session_bench_records", ownTimers) {
        run(cmd::Invoke{[](korvex::session::MeasurementSession&) { t_counted = true; }});
    }
};

void BM_TickTenHeadsRecording(benchmark::State& state) {
    Bench b(kTenHeads);
    b.run(cmd::Start{100000, 1, true});
    const auto tick = cmd::FireTimer{korvex::session::kAcquisitionTimer};
    // Warm-up: touch the first rows and fill the snapshot pool, then count only what the
    // measured ticks allocate.
    for (int i = 0; i < 10; ++i) {
        b.run(tick);
    }
    // CPU time of the engine's own thread, which does the tick's work; the real time of each
    // iteration adds the hand-over between this thread and the engine's.
    const auto engineCpuNs = [&b] {
        double ns = 0;
        b.run(cmd::Invoke{[&ns](korvex::session::MeasurementSession&) {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            ns = static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
        }});
        return ns;
    };
    const double cpuBefore = engineCpuNs();
    long long ticks = 0;
    const long long before = g_allocations.load();
    for (auto _ : state) {
        if (b.engine->Latest()->logRows >= korvex::records::kLogRows - 1) {
            // Never let the benchmark write a 650 MB series: start the rows over instead.
            state.PauseTiming();
            b.run(cmd::Invoke{[](korvex::session::MeasurementSession& s) {
                s.Recorder().MutableLog().m_rowCount = 0;
            }});
            state.ResumeTiming();
        }
        b.run(tick);
        ++ticks;
    }
    // The resets above allocate nothing either, so every counted allocation is a tick's.
    const long long allocations = g_allocations.load() - before;
    state.counters["engine_cpu_us_per_tick"] =
        benchmark::Counter((engineCpuNs() - cpuBefore) / 1e3 / static_cast<double>(ticks));
    state.counters["allocations_per_tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(ticks));
    const auto last = b.engine->Latest();
    state.counters["heads"] = benchmark::Counter(last->deviceCount);
    if (last->deviceCount != 10 || last->logChannels != 10) {
        state.SkipWithError("ten heads were not all detected and recorded");
    }
    if (!last->writtenLogFiles.empty() || b.errors.load() != 0) {
        state.SkipWithError("a record file was written or an error raised inside the ticks");
    }
}
BENCHMARK(BM_TickTenHeadsRecording)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same tick called on the session directly, without the engine's thread and snapshot: what
// the engine adds is the difference.
void BM_TickTenHeadsRecordingSessionOnly(benchmark::State& state) {
    korvex::usbif::ResetForTesting(korvex::sim::MakeVirtualBackend(kTenHeads));
    korvex::device::LibraryDeviceAccess dev;
    korvex::session::ManualClock clock;
    korvex::session::MeasurementSession s(dev, clock);
    const fs::path folder = fs::temp_directory_path() / "session_bench_direct";
    fs::create_directories(folder);
    s.Detect();
    s.Recorder().SetRecordFolder(folder, 1);
    s.Acquisition().SetChecks({false, false, true});
    s.Start(100000, 1);
    for (auto _ : state) {
        if (s.Recorder().Log().m_rowCount >= korvex::records::kLogRows - 1) {
            s.Recorder().MutableLog().m_rowCount = 0;
        }
        s.AcquisitionTick();
        clock.tick += 100;
    }
    korvex::usbif::ResetForTesting(nullptr);
    fs::remove_all(folder);
}
BENCHMARK(BM_TickTenHeadsRecordingSessionOnly)->Unit(benchmark::kMicrosecond);

// From posting a command to reading its snapshot, the engine idle.
void BM_CommandToSnapshotIdle(benchmark::State& state) {
    Bench b("29,4");
    for (auto _ : state) {
        b.run(cmd::SetDocumentModified{false});
    }
}
BENCHMARK(BM_CommandToSnapshotIdle)->Unit(benchmark::kMicrosecond)->UseRealTime();

// From posting Stop while a head exposes for 500 ms to the snapshot that shows it stopped.
void BM_StopDuringATick(benchmark::State& state) {
    Bench b("4:pace=real", true);
    double worstMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.run(cmd::Start{500000, 3, false});
        // Well inside the first tick's three 500-ms frame reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        auto s = b.run(cmd::Stop{});
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        worstMs = std::max(worstMs, ms);
        if (s->running) {
            state.SkipWithError("the engine did not stop");
        }
    }
    state.counters["worst_ms"] = benchmark::Counter(worstMs);
}
BENCHMARK(BM_StopDuringATick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
