// Writing and reading a full one-channel record file (65,540,137 bytes), each beside the
// system tool that moves the same number of bytes: dd for writing (with the same flush to the
// disk that a save does), cat for reading. The tools run as child processes, so their figures
// include their process start; the reader is also set beside a plain read in this process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "records/errors.h"
#include "records/log_file_view.h"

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

// The reader in this process, beside a plain read of the whole file (cat's work without its
// process start): headers only, and every row through the cursor.
void BM_ReadWholeFile(benchmark::State& state) {
    const auto path = ScratchFolder() / "load.lvlog";
    Series().Save(path);
    std::vector<char> buffer(std::size_t{128} * 1024);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint64_t total = 0;
        for (ssize_t r; (r = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            total += static_cast<std::uint64_t>(r);
        }
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_ViewHeadersOnly(benchmark::State& state) {
    const auto path = ScratchFolder() / "load.lvlog";
    Series().Save(path);
    for (auto _ : state) {
        const LogFileView view(path);
        benchmark::DoNotOptimize(view.Headers().m_whiteRef[0][510]);
    }
}

void BM_ViewEveryRow(benchmark::State& state) {
    const auto path = ScratchFolder() / "load.lvlog";
    Series().Save(path);
    for (auto _ : state) {
        const LogFileView view(path);
        LogRowCursor rows(view, 0);
        // Per point, so the additions run side by side rather than one long chain.
        std::array<float, kMaxPoints> acc{};
        while (rows.Next()) {
            const auto values = rows.Values();
            for (std::size_t k = 0; k < values.size(); ++k) {
                acc[k] += values[k];
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

BENCHMARK(BM_SeriesSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdWriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeriesLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewHeadersOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ViewEveryRow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvex::records::bench
