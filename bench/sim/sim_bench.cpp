// One frame exchange on virtual heads, through the library's exports: the budget is far below
// 100 microseconds per frame, so that 32000 headless frames take seconds.
#include <benchmark/benchmark.h>

#include <array>

#include "KorvexUsbIf.h"
#include "core.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"

namespace {

void select(const char* description) {
    korvex::usbif::ResetForTesting(korvex::sim::MakeVirtualBackend(description));
    DetectDevice(0);
}

// Eleven exchanges: 's', 'S' and nine 64-byte blocks, with noise drawn for every pixel.
void BM_GetDeviceData288(benchmark::State& state) {
    select("4:seed=1");
    std::array<unsigned short, 288> frame{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetDeviceData(0, frame.data()));
        benchmark::ClobberMemory();
    }
    korvex::usbif::ResetForTesting(nullptr);
}
BENCHMARK(BM_GetDeviceData288);

void BM_GetDeviceData256(benchmark::State& state) {
    select("1:seed=1");
    std::array<unsigned short, 288> frame{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetDeviceData(0, frame.data()));
        benchmark::ClobberMemory();
    }
    korvex::usbif::ResetForTesting(nullptr);
}
BENCHMARK(BM_GetDeviceData256);

// The same frame with LEDs lit: the light tables are built once, not per frame.
void BM_GetDeviceData288WithLeds(benchmark::State& state) {
    korvex::usbif::ResetForTesting(korvex::sim::MakeVirtualBackend("29,4:seed=1"));
    DetectDevice(0);
    DetectDevice(1);
    unsigned char levels[16];
    for (unsigned char& l : levels) {
        l = 100;
    }
    const unsigned char all[2] = {0xFF, 0xFF};
    SetDeviceLED(0, levels);
    SetDeviceLEDSW(0, all);
    std::array<unsigned short, 288> frame{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetDeviceData(1, frame.data()));
        benchmark::ClobberMemory();
    }
    korvex::usbif::ResetForTesting(nullptr);
}
BENCHMARK(BM_GetDeviceData288WithLeds);

void BM_GetDeviceRealData(benchmark::State& state) {
    select("33:seed=1");
    std::array<float, 288> frame{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetDeviceRealData(0, frame.data()));
        benchmark::ClobberMemory();
    }
    korvex::usbif::ResetForTesting(nullptr);
}
BENCHMARK(BM_GetDeviceRealData);

}  // namespace
