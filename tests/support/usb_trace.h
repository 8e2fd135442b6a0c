// The library's transfer trace (KORVEX_USB_TRACE) read back: one line per transfer, "W" or "R",
// the device index, the byte count, then the bytes in hex.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korvex::testing {

struct Transfer {
    char direction = 0;  // 'W' or 'R'
    int index = 0;
    std::vector<int> bytes;
    char letter() const { return bytes.empty() ? '\0' : static_cast<char>(bytes[0]); }
};

inline std::vector<Transfer> ReadTrace(const std::filesystem::path& path) {
    std::vector<Transfer> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Transfer t;
        int count = 0;
        s >> t.direction >> t.index >> count;
        std::string hex;
        while (s >> hex) {
            t.bytes.push_back(std::stoi(hex, nullptr, 16));
        }
        out.push_back(std::move(t));
    }
    return out;
}

// The frames written, in order.
inline std::vector<Transfer> WrittenFrames(const std::filesystem::path& path) {
    std::vector<Transfer> out;
    for (auto& t : ReadTrace(path)) {
        if (t.direction == 'W') {
            out.push_back(std::move(t));
        }
    }
    return out;
}

}  // namespace korvex::testing
