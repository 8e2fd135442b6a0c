// One acquisition tick over ten noise-free virtual heads with recording on: CPU time per tick,
// and the number of heap allocations made inside ticks, counted by replacing the global
// allocation functions of this program.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

#include "core.h"
#include "records/document.h"
#include "records/log_data.h"
#include "session/clock.h"
#include "session/measurement_session.h"
#include "transport.h"

namespace {
std::atomic<long long> g_allocations{0};
}

// The replacements pair malloc with free; the compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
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
using korvex::session::MeasurementSession;

constexpr const char* kTenHeads =
    "4:noise=0,4:noise=0,4:noise=0,4:noise=0,4:noise=0,"
    "4:noise=0,4:noise=0,4:noise=0,4:noise=0,4:noise=0";

struct Bench {
    korvex::records::CDocumentData doc;
    korvex::session::ManualClock clock;
    std::unique_ptr<MeasurementSession> session;
    fs::path folder = fs::temp_directory_path() / "session_bench_records";

    Bench() {
        korvex::usbif::resetForTesting(korvex::transport::makeVirtualBackend(kTenHeads));
        session = std::make_unique<MeasurementSession>(doc, clock);
        session->OnDetect();
        fs::create_directories(folder);
        session->m_logPath = folder;
        session->OnStartStop("100000", "1", true);
    }
    ~Bench() {
        korvex::usbif::resetForTesting(nullptr);
        fs::remove_all(folder);
    }
};

void BM_TickTenHeadsRecording(benchmark::State& state) {
    const long long beforeSetup = g_allocations.load();
    Bench b;
    // Detection and Start do allocate (texts, the selector, the series' storage): a non-zero
    // figure here shows the counter sees this program's allocations.
    const long long setupAllocations = g_allocations.load() - beforeSetup;
    const korvex::session::TickInputs inputs{false, false, true};
    // Warm-up: touch the first rows, then count only what the measured ticks allocate.
    for (int i = 0; i < 10; ++i) {
        b.session->OnAcquisitionTimer(inputs);
    }
    long long ticks = 0;
    const long long before = g_allocations.load();
    for (auto _ : state) {
        if (b.session->m_log.m_rowCount >= korvex::records::kLogRows - 1) {
            // Never let the benchmark write a 650 MB series: start the rows over instead.
            state.PauseTiming();
            b.session->m_log.m_rowCount = 0;
            state.ResumeTiming();
        }
        b.session->OnAcquisitionTimer(inputs);
        b.clock.tick += 100;
        ++ticks;
    }
    const long long allocations = g_allocations.load() - before;
    state.counters["allocations_per_tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(ticks));
    state.counters["allocations_total"] = benchmark::Counter(static_cast<double>(allocations));
    state.counters["allocations_in_setup"] =
        benchmark::Counter(static_cast<double>(setupAllocations));
    state.counters["heads"] = benchmark::Counter(b.doc.m_deviceCount);
    if (b.doc.m_deviceCount != 10 || b.session->m_log.m_channelCount != 10) {
        state.SkipWithError("ten heads were not all detected and recorded");
    }
    if (!b.session->WrittenLogFiles().empty() || b.session->HasErrors()) {
        state.SkipWithError("a record file was written or an error raised inside the ticks");
    }
}
BENCHMARK(BM_TickTenHeadsRecording)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
