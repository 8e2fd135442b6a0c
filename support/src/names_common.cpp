/*
 * Carries the bytes in std::u8string, whose char8_t type makes std::filesystem::path take them as
 * UTF-8 on either platform.
 */
#include "korvex/sys/names.h"

namespace korvex::sys {

std::filesystem::path PathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace korvex::sys
