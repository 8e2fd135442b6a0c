// Exporting a full channel (32000 rows of 511 values, spectrum rows) to CSV, beside a plain
// fprintf implementation of the same layout. The first run checks that both files are byte
// for byte the same.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "bench_util.h"
#include "records/csv.h"

namespace korvex::records::bench {
namespace {

const CLogData& Series() {
    static const auto log = FullSeries();
    return *log;
}

// The layout written the obvious way, labels as code page 932 bytes.
void FprintfExport(const CLogData& log, const std::filesystem::path& path, bool sync) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return;
    }
    const int c = 0;
    const int n = log.m_pointCount[c];
    const auto t = static_cast<std::time_t>(log.m_startTime);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::fprintf(f, "\x8a\x4a\x8e\x6e\x8e\x9e\x8d\x8f,%4d/%02d/%02d %02d:%02d:%02d\r\n",
                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::fprintf(f, "\x94\x67\x92\xb7\x2f\x8c\x6f\x89\xdf\x8e\x9e\x8a\xd4,");
    for (int k = 0; k < n; ++k) {
        std::fprintf(f, "%3d,", log.m_firstWavelength[c] + k);
    }
    std::fprintf(f, "\r\n\x83\x7a\x83\x8f\x83\x43\x83\x67,");
    for (int k = 0; k < n; ++k) {
        std::fprintf(f, "%4.1f,",
                     static_cast<double>(log.m_whiteRef[c][static_cast<std::size_t>(k)]));
    }
    std::fprintf(f, "\r\n\x83\x5f\x81\x5b\x83\x4e,");
    for (int k = 0; k < n; ++k) {
        std::fprintf(f, "%4.1f,",
                     static_cast<double>(log.m_darkRef[c][static_cast<std::size_t>(k)]));
    }
    std::fprintf(f, "\r\n");
    for (int r = 0; r < log.m_rowCount; ++r) {
        std::fprintf(f, "%d,", log.ElapsedMs(r));
        const float* v = log.Spectrum(c, r);
        for (int k = 0; k < n; ++k) {
            std::fprintf(f, "%4.1f,", static_cast<double>(v[k]));
        }
        std::fprintf(f, "\r\n");
    }
    std::fflush(f);
    if (sync) {
        ::fsync(fileno(f));
    }
    std::fclose(f);
}

std::string Slurp(const std::filesystem::path& p) {
    std::string s(std::filesystem::file_size(p), '\0');
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr || std::fread(s.data(), 1, s.size(), f) != s.size()) {
        s.clear();
    }
    if (f != nullptr) {
        std::fclose(f);
    }
    return s;
}

bool SameBytes() {
    const auto dir = ScratchFolder();
    FprintfExport(Series(), dir / "ref.csv", false);
    const auto result = WriteSeriesCsv(dir / "ours.csv", Series(), {});
    return result.written.size() == 1 && Slurp(result.written[0]) == Slurp(dir / "ref.csv");
}

void BM_CsvExportFprintf(benchmark::State& state) {
    const auto path = ScratchFolder() / "ref.csv";
    Series();
    for (auto _ : state) {
        FprintfExport(Series(), path, state.range(0) != 0);
    }
}

void BM_CsvExportOurs(benchmark::State& state) {
    static const bool same = SameBytes();
    if (!same) {
        state.SkipWithError("the export differs from the fprintf implementation");
        return;
    }
    const auto chosen = ScratchFolder() / "ours.csv";
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteSeriesCsv(chosen, Series(), {}));
    }
}

// Argument: 1 when the file is flushed to the disk before closing (exports do not wait for
// that; the figure shows what it would cost).
BENCHMARK(BM_CsvExportFprintf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CsvExportOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvex::records::bench
