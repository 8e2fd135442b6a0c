// Every caption and display text of the measurement form, in UTF-8. The session hands out
// numbers, states and code page 932 device texts; what the operator reads is made here, so the
// window and lvtool show the same words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/errors.h"
#include "session/measurement_session.h"
#include "view/translate.h"

namespace korvex::view::text {

// The form's own words, as the template writes them; the functions below give them in the
// window's language.
inline constexpr std::string_view kDetect = LV_TRANSLATE_NOOP("Form", "検出");
inline constexpr std::string_view kRelease = LV_TRANSLATE_NOOP("Form", "解除");
inline constexpr std::string_view kStart = LV_TRANSLATE_NOOP("Form", "開始");
inline constexpr std::string_view kStop = LV_TRANSLATE_NOOP("Form", "停止");

inline constexpr std::string_view kDescriptionInitial =
    LV_TRANSLATE_NOOP("Form", "ーーーーーーーーーー");
inline constexpr std::string_view kDescriptionReleased = " ------------ ";

inline constexpr std::string_view kTemperatureInitial = "-----";
inline constexpr std::string_view kTemperatureNone = "---";
inline constexpr std::string_view kTemperatureUnknown = "?";  // the head's reply was cut short

inline constexpr int kDisplayModeCount = 8;
// Entries of the display-mode list, in the order of their values.
inline constexpr std::array<std::string_view, kDisplayModeCount> kDisplayModes = {
    LV_TRANSLATE_NOOP("Form", "生データ"),         LV_TRANSLATE_NOOP("Form", "ホワイト"),
    LV_TRANSLATE_NOOP("Form", "ダーク"),           LV_TRANSLATE_NOOP("Form", "生、ホワイト"),
    LV_TRANSLATE_NOOP("Form", "正規化データ"),     LV_TRANSLATE_NOOP("Form", "正規化、生"),
    LV_TRANSLATE_NOOP("Form", "正規化、ホワイト"), LV_TRANSLATE_NOOP("Form", "生データ 感度補正"),
};
// The display-mode list in the window's language.
std::array<std::string, kDisplayModeCount> DisplayModeEntries();
// A caption of the form's template (or another of the form's words) in the window's language.
std::string FormWord(std::string_view japanese);

// Button of the connection: what pressing it will do.
std::string DetectCaption(bool connected);
std::string StartStopCaption(bool running);

// The line that names the last instrument found.
std::string DescriptionText(const session::Description& d);
std::string TemperatureText(const session::Temperature& t);

// The exposure box as the initial update fills it (rounded to whole microseconds, without the
// blanks a fixed field width would put before it) and as detection fills it (the head's value
// truncated, "%d").
std::string ExposureAtInitialUpdate(double exposureUs);
std::string ExposureAfterDetection(double exposureUs);
std::string AverageText(int averageCount);
// One entry of the cursor wavelength lists.
std::string CursorEntry(int wavelengthNm);

// The head selector's entries, one per head in the order given: the model of its kind and its
// serial, followed by its device index where another head has the same serial
// ("C12880MA 14J00004 #2").
std::vector<std::string> HeadSelectorEntries(std::span<const session::HeadEntry> heads,
                                             std::span<const int> deviceKind);

// A device text (serial, name, version) for the screen: bytes that are not code page 932
// show as replacement characters instead of hiding the rest.
std::string FromDevice(std::string_view cp932);

// One line for the status bar: what happened, where, and what follows, in the window's
// language; a system's or a file's own reason follows in brackets.
std::string ErrorMessage(const session::Error& e);
std::string NoticeMessage(const session::Notice& n);

// A record file was completed (at Stop, at a full series, or with recording switched off during
// a run): its name and its folder.
std::string RecordFileWritten(std::string_view fileName, std::string_view folder);
// Record files go to `folder` from now on.
std::string RecordFolderSet(std::string_view folder);

// The status bar's lasting note while a series is recorded: the file being filled, its rows out
// of the 32000 a file holds, and the time left until the next file at the pace so far
// ("記録中 log00012.lvlog  1234/32000  次のファイルまで 0:53:20"). Empty when nothing is recorded.
std::string RecordingStatus(int fillingNumber, int rows, std::int32_t elapsedMs);

// A whole number in [min, max] written alone (blanks around it and one sign allowed); nothing
// for any other text ("abc", "12x", "", out of range).
std::optional<int> ParseWholeNumber(std::string_view text, int min, int max);

}  // namespace korvex::view::text
