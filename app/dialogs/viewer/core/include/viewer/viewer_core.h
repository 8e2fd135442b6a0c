// The record viewer without any widget: its template in dialog units and its texts, the list of
// record files of a folder, the step rule, continuous playback on a one-shot timer, and the plot
// of the row shown. The dialog wires its widgets to a ViewerCore and mirrors the core's timer
// with a real one; the core is told the time instead of reading a clock, so tests step it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plot/axis_scale.h"
#include "plot/steps.h"
#include "records/measure_data.h"
#include "view/form_template.h"
#include "view/translate.h"
#include "viewer/record_source.h"

namespace korvex::dialogs::viewer {

inline constexpr int kDialogWidthDu = 411;
inline constexpr int kDialogHeightDu = 301;
// The waterfall strip lies under the plot area and is as wide; the dialog grows to hold it.
inline constexpr int kStripTopDu = 298;
inline constexpr int kStripHeightDu = 70;
inline constexpr int kDialogWithStripHeightDu = kStripTopDu + kStripHeightDu + 7;

inline constexpr int kOpenDelayMs = 100;
inline constexpr int kStepDelayMs = 10;
inline constexpr int kModeCount = 8;
inline constexpr int kRowsPerLongStep = 10;

namespace ctl {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kFolder = 1053;
inline constexpr int kBrowse = 1054;
inline constexpr int kFileList = 1055;
inline constexpr int kPlot = 1056;
inline constexpr int kSaveCsv = 1057;
inline constexpr int kStepBack = 1058;
inline constexpr int kStepForward = 1059;
inline constexpr int kStepBackTen = 1060;
inline constexpr int kStepForwardTen = 1061;
inline constexpr int kContinuous = 1062;
inline constexpr int kMode = 1063;
inline constexpr int kNormalisedCsv = 1064;
inline constexpr int kRawCsv = 1065;
inline constexpr int kWaterfall = 2001;  // not in the template
}  // namespace ctl

namespace text {
// In Japanese; the dialog shows them in the window's language (context "RecordViewer").
inline constexpr std::string_view kCaption = LV_TRANSLATE_NOOP("RecordViewer", "記録内容");
inline constexpr std::string_view kBrowseTitle =
    LV_TRANSLATE_NOOP("RecordViewer", "フォルダの選択");
inline constexpr std::string_view kCsvFilter = "csv file(*.csv)";
inline constexpr std::string_view kCsvSuffix = "csv";
inline constexpr std::string_view kExporting = LV_TRANSLATE_NOOP("RecordViewer", "csv保存");
inline constexpr std::string_view kCancel = LV_TRANSLATE_NOOP("RecordViewer", "キャンセル");
inline constexpr std::string_view kReplaceQuestion =
    LV_TRANSLATE_NOOP("RecordViewer", "次のファイルは既にあります。置き換えますか？");
inline constexpr std::string_view kNothingToExport = LV_TRANSLATE_NOOP(
    "RecordViewer",
    "この記録には分光器ヘッドのチャンネルがないため、CSV に書き出すものはありません");
inline constexpr std::string_view kExported =
    LV_TRANSLATE_NOOP("RecordViewer", "次のファイルを書き込みました:");
inline constexpr std::string_view kNotARecordFile =
    LV_TRANSLATE_NOOP("RecordViewer", "%1 は lvlog 記録ファイルではありません（%2）");
inline constexpr std::string_view kUnreadable =
    LV_TRANSLATE_NOOP("RecordViewer", "%1 を読み込めませんでした（%2）");
inline constexpr std::string_view kOutOfMemory =
    LV_TRANSLATE_NOOP("RecordViewer", "%1 を読み込むためのメモリが足りません");
// The entries of the mode list, mode 0 first.
std::span<const std::string_view, kModeCount> ModeTexts();
}  // namespace text

// The template's controls (the label's id is view::kNoId) and then the waterfall strip.
std::span<const view::TemplateControl> DialogTemplate();
const view::TemplateControl* FindControl(int id);

// Step codes of the four step buttons; 0 is no step.
enum StepCode : int { kNoStep = 0, kBack = 1, kForward = 2, kBackTen = 3, kForwardTen = 4 };

// The index after step `code` from `index` in a series of `rows` rows, or nothing when the step
// cannot be made there.
std::optional<int> StepTarget(int code, int index, int rows);

// The names of the record files (".lvlog", any case) of `folder`, each a file name only, in
// natural order (letters without case, digit runs as numbers, so log100000 follows log99999).
// An empty folder lists the session's default record folder; a folder that cannot be read lists
// nothing.
std::vector<std::string> ListRecordFiles(const std::filesystem::path& folder);
// The folder a record file of `folder` lies in (the default record folder for an empty one).
std::filesystem::path EffectiveFolder(const std::filesystem::path& folder);
// Natural order of two file names.
bool NaturalLess(std::string_view a, std::string_view b);

// A folder the browse dialog returned as the viewer keeps it: trailing separators removed
// (a root keeps its one), nothing for an empty path or one too long for the system.
std::optional<std::filesystem::path> ChosenFolder(std::string_view utf8);

using Millis = std::int64_t;

class ViewerCore {
public:
    // The series shown; nullptr for none (nothing is drawn). The row shown becomes 0 and the
    // timer is armed with `delayMs`.
    void SetSource(std::shared_ptr<const RecordSource> source, Millis now, int delayMs);
    const std::shared_ptr<const RecordSource>& Source() const { return m_source; }

    // The step rule: moves and arms the timer with 10 ms (true), or clears the repeated step.
    bool ApplyStep(int code, Millis now);
    void SetMode(int mode, Millis now);
    // Shows `row` (bounded to the series) with the next timer; stops continuous playback.
    void JumpTo(int row, Millis now);
    void SetContinuous(bool on) { m_continuous = on; }

    int Index() const { return m_index; }
    int Mode() const { return m_mode; }
    int RepeatStep() const { return m_repeatStep; }
    bool Continuous() const { return m_continuous; }
    int RowCount() const { return m_source ? m_source->RowCount() : 0; }

    // When the one-shot timer fires; nothing when it is stopped.
    std::optional<Millis> TimerDue() const { return m_due; }
    // The timer's work when it fires: stops it, draws the row shown into `steps` for a client
    // area of `width` x `height` pixels and, with continuous playback on, makes the repeated
    // step (which arms it again while rows remain). False, with `steps` left alone, when there
    // is no series.
    bool Fire(Millis now, int width, int height, plot::StepList& steps);
    // The text over the plot for the row shown.
    std::string Caption() const;
    // Draws the row shown, without touching the timer.
    void Draw(int width, int height, plot::StepList& steps);
    // The part of each axis the plot shows (absent: all of it), from the next Draw on.
    void SetView(std::optional<plot::AxisSpan> grid, std::optional<plot::AxisSpan> counts) {
        m_gridView = grid;
        m_countView = counts;
    }
    // Grid points of the plot's axis (channel 0's), 0 without a series.
    int AxisPoints() const;

private:
    void Arm(Millis now, int delayMs) { m_due = now + delayMs; }

    std::shared_ptr<const RecordSource> m_source;
    int m_index = 0;
    int m_mode = 0;
    int m_repeatStep = kNoStep;
    bool m_continuous = false;
    std::optional<Millis> m_due;
    std::optional<plot::AxisSpan> m_gridView;
    std::optional<plot::AxisSpan> m_countView;
    std::array<std::array<float, records::kMaxPoints>, records::kLogChannels> m_row{};
};

}  // namespace korvex::dialogs::viewer
