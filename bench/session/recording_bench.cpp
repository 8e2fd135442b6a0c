// Recording figures of ten virtual heads through the engine, each in a fresh process run:
//  - the paced tick (every 100 ms, recording on, 600 ticks): median, 99th percentile, worst;
//  - the rollover tick: a ten-channel series filled to 31999 rows, then the tick that
//    completes it (the file is assembled afterwards, off the tick: its time is shown apart).
// Run: recording_bench --benchmark_filter=Paced, then --benchmark_filter=Rollover.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "core.h"
#include "device/device_access.h"
#include "engine_bench.h"
#include "records/log_data.h"
#include "session/clock.h"
#include "session/engine.h"
#include "usbif/transport.h"

namespace {

namespace fs = std::filesystem;
using korvex::session::Engine;
using korvex::session::MeasurementSession;
namespace cmd = korvex::session::cmd;
using Clock = std::chrono::steady_clock;

using korvex::bench::kTenHeads;

struct Bench : korvex::bench::EngineBench {
    Bench() : EngineBench(kTenHeads, "recording_bench_records") {}
    double tickMs() {
        const auto t0 = Clock::now();
        run(cmd::FireTimer{korvex::session::kAcquisitionTimer});
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void BM_PacedTenHeadTick(benchmark::State& state) {
    for (auto _ : state) {
        Bench b;
        b.run(cmd::Start{100000, 1, true});
        std::vector<double> ms;
        ms.reserve(600);
        for (int i = 0; i < 600; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ms.push_back(b.tickMs());
        }
        b.run(cmd::Stop{});
        state.counters["median_ms"] = Percentile(ms, 0.5);
        state.counters["p99_ms"] = Percentile(ms, 0.99);
        state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
        state.counters["rows"] = b.engine->Latest()->logRows;
    }
}
BENCHMARK(BM_PacedTenHeadTick)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_RolloverTenHeadTick(benchmark::State& state) {
    for (auto _ : state) {
        Bench b;
        b.run(cmd::Start{100000, 1, true});
        b.tickMs();
        b.run(cmd::Invoke{[](MeasurementSession& s) {
            s.RecordCurrentRows(korvex::records::kLogRows);
            s.FlushRecording();
        }});
        const int before = b.engine->Latest()->logRows;
        // A paced tick before it: the rollover tick is measured like any other.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double rollover = b.tickMs();
        const auto t0 = Clock::now();
        b.run(cmd::Invoke{[](MeasurementSession& s) { s.FlushRecording(); }});
        const double assemble = std::chrono::duration<double>(Clock::now() - t0).count();
        state.counters["rows_before"] = before;
        state.counters["rollover_tick_ms"] = rollover;
        state.counters["assembly_after_s"] = assemble;
        state.counters["files"] = static_cast<double>(b.engine->Latest()->writtenLogFiles.size());
        b.run(cmd::Stop{});
    }
}
BENCHMARK(BM_RolloverTenHeadTick)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
