#include "view/form_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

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
    out += model::ModelName(d.kind);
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
        std::string entry(model::ModelName(kind));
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
    using session::ErrorCode;
    const std::string device = Int(e.device);
    const std::string rows = std::to_string(e.count);
    // The detail a system or a file gave, where the code does not say it all.
    const std::string detail = e.reason.empty() ? std::string() : "（" + e.reason + "）";
    switch (e.code) {
        case ErrorCode::DeviceNotAnswering:
            return "装置 " + device + " が応答しません。応答するまで、その読み取りを飛ばします";
        case ErrorCode::DeviceGone:
            return "装置 " + device +
                   " の読み取りがすぐに失敗し続けます（外れた可能性があります）。" +
                   (e.path.empty()
                        ? std::string("記録を終了しました")
                        : "記録を終了し、それまでの記録を " + e.path + " に保存しました");
        case ErrorCode::DeviceReplyInvalid:
            return "装置 " + device +
                   " の応答に、測れるはずのない値や欠けがありました。その応答は使いません";
        case ErrorCode::RowsDropped:
            if (!e.path.empty()) {
                return "記録ファイル " + e.path + " には " + rows + " 行が欠けています";
            }
            if (e.device >= 0) {
                return "装置 " + device + " を読めない間、記録の行を飛ばします";
            }
            return "ディスクの書き込みが記録に追いつかないため、行を飛ばしています";
        case ErrorCode::RecordFolder:
            if (e.path.empty()) {
                return "記録フォルダが決まりません（HOME も XDG_DATA_HOME も設定されていません）";
            }
            return "記録フォルダ " + e.path + " を使えません" + detail;
        case ErrorCode::RecordBeginFailed:
            return "フォルダ " + e.path + " に記録を始められません。記録を止めました";
        case ErrorCode::RecordWriteFailed:
            return "記録ファイル " + e.path + " を書き込めませんでした" + detail +
                   "。記録を止めました。記録済みの行は、このフォルダで次に記録を始めたときに記録"
                   "ファイルになります";
        case ErrorCode::RecordSave:
            return "記録ファイル " + e.path + " を書き込めませんでした" + detail +
                   "。記録は保持され、後でもう一度書き込みます";
        case ErrorCode::RecordContinued:
            return "書き込めなかった記録に続けて記録します（新しい記録ファイルは始めません）";
        case ErrorCode::RecordRecoveryFailed:
            return (e.path.empty() ? std::string("書き終わらなかった記録")
                                   : "フォルダ " + e.path + " の書き終わらなかった記録") +
                   "を記録ファイルにできませんでした" + detail;
        case ErrorCode::DocumentLoad:
            return "ドキュメント " + e.path + " を読み込めませんでした" + detail;
        case ErrorCode::NotADocument:
            return e.path + " は lvtdata ドキュメントではありません" + detail;
        case ErrorCode::DocumentSave:
            return "ドキュメント " + e.path + " を保存できませんでした" + detail;
        case ErrorCode::LedWrite:
            return "LED 光源（装置 " + device + "）が書き込みを受け付けませんでした";
        case ErrorCode::OutOfMemory:
            return "メモリが足りません" + (e.path.empty() ? std::string() : "（" + e.path + "）");
    }
    return session::Describe(e);
}

std::string NoticeMessage(const session::Notice& n) {
    switch (n.code) {
        case session::NoticeCode::RecordRecovered:
            return "前回書き終わらなかった記録（" + std::to_string(n.count) +
                   " 行）を記録ファイル " + n.path + " にしました";
    }
    return session::Describe(n);
}

std::string RecordFileWritten(std::string_view fileName, std::string_view folder) {
    return "記録ファイル " + std::string(fileName) + " を書き込みました（フォルダ " +
           std::string(folder) + "）";
}

std::string RecordFolderSet(std::string_view folder) {
    return "記録フォルダを " + std::string(folder) + " にしました";
}

std::optional<int> ParseWholeNumber(std::string_view text, int min, int max) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);  // from_chars takes '-' but not '+'
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    long long value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || value < min ||
        value > max) {
        return std::nullopt;
    }
    return static_cast<int>(value);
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
