// Which device kinds each export serves.
#pragma once

#include <array>

namespace korvex::usbif::kinds {

inline constexpr std::array kHeads{1, 2, 3, 4, 28, 30, 33};
inline constexpr std::array kFrameSources{1, 2, 3, 4, 9, 12, 28, 30, 33};
inline constexpr std::array kThermometers{28, 29, 30, 33};
inline constexpr std::array kIoBoard{9};
inline constexpr std::array kLedSources{13, 22, 23, 29};
inline constexpr std::array kNamedLedSource{29};
inline constexpr std::array kThreeBankLedSource{23};
inline constexpr std::array kIoAndPwm{9, 13, 22, 23, 29};
inline constexpr std::array kLoadCell{12};
inline constexpr std::array kLoadData{12, 24};
inline constexpr std::array kBldc{17};
inline constexpr std::array kRs{18};
inline constexpr std::array kGData{20};
inline constexpr std::array kSParameter{25};
inline constexpr std::array kDroneData{26};

inline constexpr int kMotorController = 15;
inline constexpr int kRealDataHead = 33;

// Pixel count of a head's frame: 256 for kinds 1, 2, 3 and 30, 288 for the rest.
inline constexpr int headPixels(int kind) {
    return (kind == 1 || kind == 2 || kind == 3 || kind == 30) ? 256 : 288;
}

}  // namespace korvex::usbif::kinds
