// Which device kinds each export serves. What a kind is comes from the family table; the
// exports that also serve a neighbouring family say so here.
#pragma once

#include <array>

#include "korvex/family.h"

namespace korvex::usbif::kinds {

namespace f = korvex::family;

// The kinds of `a` followed by those of `b`.
template <std::size_t N, std::size_t M>
constexpr std::array<int, N + M> joined(const std::array<int, N>& a, const std::array<int, M>& b) {
    std::array<int, N + M> kinds{};
    std::size_t at = 0;
    for (const int k : a) {
        kinds[at++] = k;
    }
    for (const int k : b) {
        kinds[at++] = k;
    }
    return kinds;
}

inline constexpr auto kHeads = f::kHeadKinds;
// GetDeviceData also reads the I/O board's inputs and the small load cell's value.
inline constexpr auto kFrameSources = joined(f::kHeadKinds, std::array{f::kIoBoard, f::kLoadCell});
inline constexpr auto kThermometers = f::kThermometerKinds;
inline constexpr std::array kIoBoard{f::kIoBoard};
inline constexpr auto kLedSources = f::kLedSourceKinds;
inline constexpr std::array kNamedLedSource{f::kLedSourceNamed};
inline constexpr std::array kThreeBankLedSource{f::kLedSource96};
// The LED sources carry the I/O board's byte channels too.
inline constexpr auto kIoAndPwm = joined(std::array{f::kIoBoard}, f::kLedSourceKinds);
inline constexpr std::array kLoadCell{f::kLoadCell};
inline constexpr std::array kLoadData{f::kLoadCell, f::kLoadCell64};
inline constexpr std::array kBldc{f::kBldcController};
inline constexpr std::array kRs{f::kRsDevice};
inline constexpr std::array kGData{f::kGDataDevice};
inline constexpr std::array kSParameter{f::kSParameterDevice};
inline constexpr std::array kDroneData{f::kDroneDevice};

inline constexpr int kMotorController = f::kMotorController;
inline constexpr int kRealDataHead = f::kRealDataHead;

}  // namespace korvex::usbif::kinds
