#include "view/form_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

#include "model/kind_table.h"
#include "model/model_types.h"
#include "records/cp932.h"
#include "records/number_format.h"

namespace korvex::view::text {

namespace {

// printf's field width: right-aligned, padded with blanks on the left. The formatting itself
// never goes through the C library, whose decimal point follows the user's locale once Qt has
// set it.
std::string PadLeft(std::string_view s, std::size_t width) {
    std::string out;
    if (s.size() < width) {
        out.assign(width - s.size(), ' ');
    }
    out.append(s);
    return out;
}

std::string Int(int v) {
    std::array<char, 16> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

}  // namespace

std::string_view DetectCaption(bool connected) {
    return connected ? kRelease : kDetect;
}

std::string_view StartStopCaption(bool running) {
    return running ? kStop : kStart;
}

std::string DescriptionText(const session::Description& d) {
    switch (d.state) {
        case session::Description::State::Initial:
            return std::string(kDescriptionInitial);
        case session::Description::State::Released:
            return std::string(kDescriptionReleased);
        case session::Description::State::Instrument:
            break;
    }
    std::string out = FromDevice(d.name) + " " + FromDevice(d.version);
    if (!d.head) {
        return out;
    }
    // The suffix is empty for heads without on-board tables, and its blank stays: the line has
    // always ended that way.
    std::string suffix;
    if (d.darkOffsetPixel250) {
        suffix = "x " + PadLeft(Int(*d.darkOffsetPixel250), 4);
    }
    out += " ";
    out += model::modelName(d.kind);
    out += " ";
    out += suffix;
    return out;
}

std::string TemperatureText(const session::Temperature& t) {
    switch (t.state) {
        case session::Temperature::State::Initial:
            return std::string(kTemperatureInitial);
        case session::Temperature::State::None:
            return std::string(kTemperatureNone);
        case session::Temperature::State::Unknown:
            return std::string(kTemperatureUnknown);
        case session::Temperature::State::Celsius:
            break;
    }
    std::array<char, records::kMaxFormattedNumber> buf{};
    char* end = records::FormatFixed1Width4(buf.data(), t.celsius);
    return std::string(buf.data(), end);
}

std::string ExposureAtInitialUpdate(double exposureUs) {
    // Room for the widest double in fixed notation (309 digits and a sign).
    std::array<char, 400> buf{};
    const auto r =
        std::to_chars(buf.data(), buf.data() + buf.size(), exposureUs, std::chars_format::fixed, 0);
    return std::string(buf.data(), r.ptr);
}

std::vector<std::string> HeadSelectorEntries(std::span<const session::HeadEntry> heads,
                                             std::span<const int> deviceKind) {
    std::vector<std::string> entries;
    entries.reserve(heads.size());
    for (const auto& h : heads) {
        const auto slot = static_cast<std::size_t>(h.device);
        const int kind = slot < deviceKind.size() ? deviceKind[slot] : 0;
        std::string entry(model::modelName(kind));
        if (!entry.empty()) {
            entry += ' ';
        }
        entry += FromDevice(h.serial);
        const auto same = std::count_if(heads.begin(), heads.end(),
                                        [&](const auto& o) { return o.serial == h.serial; });
        if (same > 1) {
            entry += " #" + Int(h.device);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string ExposureAfterDetection(double exposureUs) {
    return Int(model::TruncateToInt(exposureUs));
}

std::string AverageText(int averageCount) {
    return Int(averageCount);
}

std::string CursorEntry(int wavelengthNm) {
    return PadLeft(Int(wavelengthNm), 3);
}

std::string FromDevice(std::string_view cp932) {
    return records::Cp932ToDisplay(cp932);
}

std::string ErrorMessage(const session::Error& e) {
    return session::Describe(e);
}

std::string NoticeMessage(const session::Notice& n) {
    return session::Describe(n);
}

int ParseIntLikeAtoi(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // One past int's magnitude is enough to saturate either way, and keeps the sum in range.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(kLimit, value * 10 + (text[i] - '0'));
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

std::string RecordingStatus(int fillingNumber, int rows, std::int32_t elapsedMs) {
    if (fillingNumber < 0) {
        return {};
    }
    constexpr int kRowsPerFile = 32000;
    char name[24];
    std::snprintf(name, sizeof name, "log%05d.lvlog", fillingNumber);
    std::string out = std::string("記録中 ") + name + "  " + Int(rows) + "/" + Int(kRowsPerFile);
    if (rows > 0 && elapsedMs > 0 && rows < kRowsPerFile) {
        const double msPerRow = static_cast<double>(elapsedMs) / rows;
        const auto left = static_cast<long long>(msPerRow * (kRowsPerFile - rows) / 1000.0);
        char clock[32];
        std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", left / 3600, (left / 60) % 60,
                      left % 60);
        out += std::string("  次のファイルまで ") + clock;
    }
    return out;
}

}  // namespace korvex::view::text
