// A full one-channel series with plausible values, shared by the benchmarks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "records/log_data.h"

namespace korvex::records::bench {

inline std::unique_ptr<CLogData> FullSeries() {
    auto log = std::make_unique<CLogData>();
    CMeasureData m;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> counts(-20.0, 4200.0);
    for (int k = 0; k < kMaxPoints; ++k) {
        m.m_white[static_cast<std::size_t>(k)] = 3000.0 + k;
        m.m_dark[static_cast<std::size_t>(k)] = 2.0 + k % 7;
    }
    log->BeginChannel(0, 1, m, 100000, 4, "14J00004", 1700000000, 0);
    std::vector<double> v(kMaxPoints);
    for (int r = 0; r < kLogRows; ++r) {
        for (double& x : v) {
            x = counts(rng);
        }
        log->AddSpectrum(0, v, static_cast<std::uint32_t>(r * 103));
    }
    return log;
}

// Scratch folder beside the build (the same disk the user's files would be on).
inline std::filesystem::path ScratchFolder() {
    const auto dir = std::filesystem::current_path() / "records-bench-scratch";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace korvex::records::bench
