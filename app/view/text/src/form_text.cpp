/*
 * Builds the texts the window shows from session state, errors and notices, and reads whole
 * numbers the user typed. Device strings are converted from CP932 first, and sentences are looked
 * up as whole templates before Arg fills in their numbers and paths. No text is kept here, so each
 * call uses the translation hook installed at that moment, and a caption already shown has to be
 * asked for again after the hook changes.
 */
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
    // A text as wide as the field or wider is returned whole: with width 4, "12" gets two blanks
    // and "12345" stays uncut.
    std::string out;
    if (s.size() < width) {
        out.assign(width - s.size(), ' ');
    }
    out.append(s);
    return out;
}

std::string Int(int v) {
    // The longest 32-bit int, -2147483648, takes 11 characters, so the conversion cannot run out
    // of room and its error code needs no check.
    std::array<char, 16> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

}  // namespace

// The entries keep the order of kDisplayModes, so a list index is also an index into that table.
std::array<std::string, kDisplayModeCount> DisplayModeEntries() {
    std::array<std::string, kDisplayModeCount> entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i] = FormWord(kDisplayModes[i]);
    }
    return entries;
}

// The context has to be the one the words were marked with, as in the form's table; under another
// one the look-up would not find them.
std::string FormWord(std::string_view japanese) {
    return Translated("Form", japanese);
}

std::string DetectCaption(bool connected) {
    return FormWord(connected ? kRelease : kDetect);
}

// Like DetectCaption, this offers the opposite of the present state: while running, the button
// reads as stop.
std::string StartStopCaption(bool running) {
    return FormWord(running ? kStop : kStart);
}

// Only the Instrument state goes on past the switch; the other two have fixed texts. The switch
// has no default, so a compiler can warn when a state is added without a case.
std::string DescriptionText(const session::Description& d) {
    switch (d.state) {
        case session::Description::State::Initial:
            return FormWord(kDescriptionInitial);
        case session::Description::State::Released:
            return std::string(kDescriptionReleased);
        case session::Description::State::Instrument:
            break;
    }
    // Without a head the line ends right after the version, with no blank behind it.
    std::string out = FromDevice(d.name) + " " + FromDevice(d.version);
    if (!d.head) {
        return out;
    }
    // The suffix is empty for heads without on-board tables, and its blank stays: the line has
    // always ended that way.
    std::string suffix;
    // An offset of 12 gives "x " and then "12" padded to four places, so offsets of one to four
    // digits leave the line equally long.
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
    // The formatter is given no length, so the buffer takes its size from the formatter's own
    // limit. The text ends at the returned pointer, not at a terminator.
    std::array<char, records::kMaxFormattedNumber> buf{};
    char* end = records::FormatFixed1Width4(buf.data(), t.celsius);
    return std::string(buf.data(), end);
}

// Precision 0 rounds to the nearest whole number, so 99.6 reads "100". ExposureAfterDetection
// takes its integer from model::TruncateToInt instead, so the two are not interchangeable.
std::string ExposureAtInitialUpdate(double exposureUs) {
    // Room for the widest double in fixed notation (309 digits and a sign).
    std::array<char, 400> buf{};
    const auto r =
        std::to_chars(buf.data(), buf.data() + buf.size(), exposureUs, std::chars_format::fixed, 0);
    return std::string(buf.data(), r.ptr);
}

// Gives one entry per head in the order of `heads`, so the index of an entry is the index of its
// head.
std::vector<std::string> HeadSelectorEntries(std::span<const session::HeadEntry> heads,
                                             std::span<const int> deviceKind) {
    std::vector<std::string> entries;
    entries.reserve(heads.size());
    for (const auto& h : heads) {
        // A negative device becomes a huge unsigned value, so the one comparison below catches it
        // as well as a device past the end. Both fall back to kind 0.
        const auto slot = static_cast<std::size_t>(h.device);
        const int kind = slot < deviceKind.size() ? deviceKind[slot] : 0;
        std::string entry(model::ModelName(kind));
        // An empty model name adds no blank, so the entry then starts with the serial.
        if (!entry.empty()) {
            entry += ' ';
        }
        entry += FromDevice(h.serial);
        // The count includes the head itself, so more than 1 means a shared serial. Two heads with
        // the same serial on devices 2 and 5 end in " #2" and " #5" and can be told apart.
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

// A wavelength below 100 gets leading blanks, so entries of up to three digits have equal width.
std::string CursorEntry(int wavelengthNm) {
    return PadLeft(Int(wavelengthNm), 3);
}

std::string FromDevice(std::string_view cp932) {
    return records::Cp932ToDisplay(cp932);
}

// The path, the device and the reason decide which wording a code gets. Each variant is a complete
// literal instead of being joined from pieces, because the translation tools read literals only
// and word order differs between languages.
std::string ErrorMessage(const session::Error& e) {
    using session::ErrorCode;
    const std::string device = Int(e.device);
    const std::string rows = std::to_string(e.count);
    // The detail a system or a file gave, where the code does not say it all.
    const std::string detail =
        e.reason.empty() ? std::string() : Arg(Tr("Messages", "（%1）"), {e.reason});
    switch (e.code) {
        case ErrorCode::DeviceNotAnswering:
            return Arg(
                Tr("Messages", "装置 %1 が応答しません。応答するまで、その読み取りを飛ばします"),
                {device});
        // An empty path means no saved file can be named, so the sentence about saving is left
        // out.
        case ErrorCode::DeviceGone:
            if (e.path.empty()) {
                return Arg(Tr("Messages",
                              "装置 %1 の読み取りがすぐに失敗し続けます（外れた可能性が"
                              "あります）。記録を終了しました"),
                           {device});
            }
            return Arg(Tr("Messages",
                          "装置 %1 の読み取りがすぐに失敗し続けます（外れた可能性があり"
                          "ます）。記録を終了し、それまでの記録を %2 に保存しました"),
                       {device, e.path});
        case ErrorCode::DeviceReplyInvalid:
            return Arg(Tr("Messages",
                          "装置 %1 の応答に、測れるはずのない値や欠けがありました。その"
                          "応答は使いません"),
                       {device});
        // One code covers three situations, and the order of the tests tells them apart: a path
        // reports the rows missing from that file, even if a device is set too; otherwise a device
        // of 0 or more names the one that cannot be read; a negative device leaves the slow disk.
        case ErrorCode::RowsDropped:
            if (!e.path.empty()) {
                return Arg(Tr("Messages", "記録ファイル %1 には %2 行が欠けています"),
                           {e.path, rows});
            }
            if (e.device >= 0) {
                return Arg(Tr("Messages", "装置 %1 を読めない間、記録の行を飛ばします"), {device});
            }
            return Tr("Messages", "ディスクの書き込みが記録に追いつかないため、行を飛ばしています");
        case ErrorCode::RecordFolder:
            if (e.path.empty()) {
                return Tr(
                    "Messages",
                    "記録フォルダが決まりません（HOME も XDG_DATA_HOME も設定されていません）");
            }
            return Arg(Tr("Messages", "記録フォルダ %1 を使えません%2"), {e.path, detail});
        case ErrorCode::RecordBeginFailed:
            return Arg(Tr("Messages", "フォルダ %1 に記録を始められません。記録を止めました"),
                       {e.path});
        case ErrorCode::RecordWriteFailed:
            return Arg(Tr("Messages",
                          "記録ファイル %1 を書き込めませんでした%2。記録を止めました。"
                          "記録済みの行は、このフォルダで次に記録を始めたときに記録"
                          "ファイルになります"),
                       {e.path, detail});
        case ErrorCode::RecordSave:
            return Arg(Tr("Messages",
                          "記録ファイル %1 を書き込めませんでした%2。記録は保持され、"
                          "後でもう一度書き込みます"),
                       {e.path, detail});
        case ErrorCode::RecordContinued:
            return Tr("Messages",
                      "書き込めなかった記録に続けて記録します（新しい記録ファイルは始めません）");
        case ErrorCode::RecordRecoveryFailed:
            // Without a folder the detail moves up from %2 to %1, so the two argument lists must
            // not be swapped.
            if (e.path.empty()) {
                return Arg(
                    Tr("Messages", "書き終わらなかった記録を記録ファイルにできませんでした%1"),
                    {detail});
            }
            return Arg(Tr("Messages",
                          "フォルダ %1 の書き終わらなかった記録を記録ファイルにできません"
                          "でした%2"),
                       {e.path, detail});
        case ErrorCode::DocumentLoad:
            return Arg(Tr("Messages", "ドキュメント %1 を読み込めませんでした%2"),
                       {e.path, detail});
        case ErrorCode::NotADocument:
            return Arg(Tr("Messages", "%1 は lvtdata ドキュメントではありません%2"),
                       {e.path, detail});
        case ErrorCode::DocumentSave:
            return Arg(Tr("Messages", "ドキュメント %1 を保存できませんでした%2"),
                       {e.path, detail});
        case ErrorCode::LedWrite:
            return Arg(Tr("Messages", "LED 光源（装置 %1）が書き込みを受け付けませんでした"),
                       {device});
        case ErrorCode::OutOfMemory:
            if (e.path.empty()) {
                return Tr("Messages", "メモリが足りません");
            }
            return Arg(Tr("Messages", "メモリが足りません（%1）"), {e.path});
    }
    // Each case above returns, so only a code without a case gets here; its text does not pass
    // through Tr in this function.
    return session::Describe(e);
}

std::string NoticeMessage(const session::Notice& n) {
    switch (n.code) {
        case session::NoticeCode::RecordRecovered:
            // The argument list only views the temporary string made from the count. It lives
            // until the end of the whole expression, by which time Arg has copied it.
            return Arg(
                Tr("Messages", "前回書き終わらなかった記録（%1 行）を記録ファイル %2 にしました"),
                {std::to_string(n.count), n.path});
    }
    return session::Describe(n);
}

std::string RecordFileWritten(std::string_view fileName, std::string_view folder) {
    return Arg(Tr("Messages", "記録ファイル %1 を書き込みました（フォルダ %2）"),
               {fileName, folder});
}

std::string RecordFolderSet(std::string_view folder) {
    return Arg(Tr("Messages", "記録フォルダを %1 にしました"), {folder});
}

// Accepts a decimal number with blanks around it and an optional sign, within min and max
// inclusive. " +12 " gives 12, while "12.5", "1 2" and an empty text give nullopt.
std::optional<int> ParseWholeNumber(std::string_view text, int min, int max) {
    // Covers the space and the characters from tab to carriage return by value, because isspace
    // follows the locale and is undefined for negative char values.
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);  // from_chars takes '-' but not '+'
        // With the plus removed, from_chars would read "+-5" as -5.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    // Wider than int, so a number too large for int is still read and then fails the range test;
    // one too large even for this sets r.ec. The final cast therefore loses nothing.
    long long value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing the end pointer rejects trailing characters: "12a" parses as 12 but stops before
    // the "a".
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || value < min ||
        value > max) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string RecordingStatus(int fillingNumber, int rows, std::int32_t elapsedMs) {
    // A negative number means no file is being filled, and the status is empty.
    if (fillingNumber < 0) {
        return {};
    }
    constexpr int kRowsPerFile = 32000;
    char name[24];
    // The number is padded to five digits, so 7 gives log00007.lvlog. Ten digits, the most a
    // 32-bit int has, still fit in the buffer.
    std::snprintf(name, sizeof name, "log%05d.lvlog", fillingNumber);
    std::string out = Arg(Tr("Messages", "記録中 %1  %2/%3"), {name, Int(rows), Int(kRowsPerFile)});
    // The estimate needs at least one row and some elapsed time, or there is no pace to go by; a
    // full file has nothing left to wait for.
    if (rows > 0 && elapsedMs > 0 && rows < kRowsPerFile) {
        const double msPerRow = static_cast<double>(elapsedMs) / rows;
        // Assumes the average pace so far continues: 1000 rows in 60000 ms is 60 ms a row, so the
        // remaining 31000 rows take 1860 s, shown as 0:31:00.
        const auto left = static_cast<long long>(msPerRow * (kRowsPerFile - rows) / 1000.0);
        char clock[32];
        std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", left / 3600, (left / 60) % 60,
                      left % 60);
        out += Arg(Tr("Messages", "  次のファイルまで %1"), {clock});
    }
    return out;
}

}  // namespace korvex::view::text
