// A small graph for widget tests: ten live records whose curves change every tick, a hundred
// records to lay over them, a few heads, both cursors and a time stamp that changes too.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "plot/graph_steps.h"
#include "records/measure_data.h"

namespace korvex::view {

// Each step of seed moves the sine by 13 samples and the sawtooth on top of it by 37. At level
// 1200 and seed 1, sample 0 gets 1200 + 900 sin(0.325) + 37, about 1524. m_white and m_count are
// left as they are.
inline void Fill(records::CMeasureData& r, double level, int seed) {
    for (std::size_t i = 0; i < r.m_data.size(); ++i) {
        const double x = static_cast<double>(i);
        const auto k = static_cast<int>(i);
        r.m_data[i] = level + 900.0 * std::sin((x + seed * 13) / 40.0) + (seed * 37 + k * 11) % 90;
        r.m_normal[i] = r.m_data[i] / 2;
        r.m_dark[i] = (k * 7 + seed) % 60;
    }
}

struct Scene {
    std::vector<records::CMeasureData> live = std::vector<records::CMeasureData>(10);
    std::vector<records::CMeasureData> compare = std::vector<records::CMeasureData>(100);
    std::array<float, 288> wavelength{};
    std::string stamp;
    plot::GraphInput in;

    Scene() {
        for (std::size_t i = 0; i < compare.size(); ++i) {
            Fill(compare[i], 300.0 + 25.0 * static_cast<double>(i % 17), static_cast<int>(i));
        }
        for (std::size_t p = 0; p < wavelength.size(); ++p) {
            wavelength[p] = 345.0f + 1.7f * static_cast<float>(p);
        }
        in.live = live;
        in.deviceCount = 3;
        in.compare = compare;
        in.compareCount = 4;
        in.compareSel = 2;
        // Not 0, since the cache test uses version 0 to have nothing kept.
        in.compareVersion = 1;
        in.displayMode = 5;
        in.headKind = 4;
        in.cursorOn = {true, true};
        in.cursorPos = {100, 420};
        in.wavelength = wavelength;
        in.pixelCount = 288;
    }

    // Refills the records in place from t alone, so the same t gives the same curves again, while
    // an m_count set by a test outlives the tick.
    void Tick(int t) {
        for (std::size_t g = 0; g < live.size(); ++g) {
            Fill(live[g], 1200.0 + 200.0 * static_cast<double>(g), t * 5 + static_cast<int>(g));
        }
        // The seconds digit wraps after ten ticks; the tail still tells the stamps apart, "0 0" at
        // t 0 against "0 1030" at t 10.
        stamp = "2026/12/17 09:00:0" + std::to_string(t % 10) + " " + std::to_string(t * 103);
        in.timeStamp = stamp;
    }
};

}  // namespace korvex::view
