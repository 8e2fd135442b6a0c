// Writing and reading a full one-channel record file (65,540,137 bytes), each beside the
// system tool that moves the same number of bytes: dd for writing (with the same flush to the
// disk that a save does), cat for reading. The tools run as child processes, so their figures
// include about a millisecond of process start.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_util.h"
#include "records/errors.h"

namespace korvex::records::bench {
namespace {

constexpr long long kFileBytes = 65540137;

const CLogData& Series() {
    static const auto log = FullSeries();
    return *log;
}

void Shell(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError(("failed: " + command).c_str());
    }
}

void BM_SeriesSave(benchmark::State& state) {
    const auto path = ScratchFolder() / "save.lvlog";
    for (auto _ : state) {
        Series().Save(path);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_DdWriteSameBytes(benchmark::State& state) {
    const auto path = ScratchFolder() / "dd.out";
    const std::string cmd = "dd if=/dev/zero of='" + path.string() +
                            "' bs=1M count=65540137 iflag=count_bytes conv=fsync status=none";
    for (auto _ : state) {
        Shell(state, cmd);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_SeriesLoad(benchmark::State& state) {
    const auto path = ScratchFolder() / "load.lvlog";
    Series().Save(path);
    CLogData log;
    for (auto _ : state) {
        log.Load(path);
        benchmark::DoNotOptimize(log.Spectrum(0, 31999)[510]);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_CatSameBytes(benchmark::State& state) {
    const auto path = ScratchFolder() / "load.lvlog";
    Series().Save(path);
    const std::string cmd = "cat '" + path.string() + "' > /dev/null";
    for (auto _ : state) {
        Shell(state, cmd);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

BENCHMARK(BM_SeriesSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdWriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeriesLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvex::records::bench
