// The record viewer over a full one-channel record file (32000 rows of 511 values): the
// waterfall of every row, and stepping to one row, with the file read in place beside the
// same series loaded into memory.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>

#include "../records/bench_util.h"
#include "viewer/record_source.h"
#include "viewer/waterfall.h"

namespace korvex::dialogs::viewer {
namespace {

constexpr int kLines = 300;  // a waterfall strip of the dialog's usual height

std::filesystem::path FullFile() {
    static const auto path = [] {
        auto p = records::bench::ScratchFolder() / "viewer.lvlog";
        records::bench::FullSeries()->Save(p);
        return p;
    }();
    return path;
}

void Waterfall(benchmark::State& state, const RecordSource& source) {
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto image = BuildWaterfall(source, kLines, cancel);
        benchmark::DoNotOptimize(image);
    }
}

void BM_WaterfallFromFile(benchmark::State& state) {
    Waterfall(state, *OpenRecordSource(FullFile()));
}

void BM_WaterfallInMemory(benchmark::State& state) {
    auto log = std::make_shared<records::CLogData>();
    log->Load(FullFile());
    Waterfall(state, *SourceOver(log));
}

// One step of the viewer: a row far from the last one, as a drag of the bar asks for.
void BM_StepToRowFromFile(benchmark::State& state) {
    const auto source = OpenRecordSource(FullFile());
    std::array<float, records::kMaxPoints> row{};
    int r = 0;
    for (auto _ : state) {
        r = (r + 7919) % records::kLogRows;
        source->Spectrum(0, r, row);
        benchmark::DoNotOptimize(source->ElapsedMs(r));
        benchmark::DoNotOptimize(row);
    }
}

BENCHMARK(BM_WaterfallFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WaterfallInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StepToRowFromFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvex::dialogs::viewer
