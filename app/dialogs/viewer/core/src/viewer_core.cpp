/*
 * Keeps the viewer's state as a row index, a mode and a due time, and draws only when told to.
 * Steps, jumps and mode changes just alter that state and arm the timer; Fire then draws the row
 * and, during continuous playback, repeats the last step, which arms the timer again. Playback
 * ends when StepTarget finds no further row. Draw collects the row's spectra and references from
 * the source and passes them to the plot. The free functions describe the dialog's controls and
 * find and sort the record files of a folder.
 */
#include "viewer/viewer_core.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <ctime>
#include <system_error>

#include "korvex/local_time.h"
#include "plot/viewer_plot.h"
#include "session/measurement_session.h"
#include "view/form_text.h"

namespace korvex::dialogs::viewer {

namespace text {
std::span<const std::string_view, kModeCount> ModeTexts() {
    // SetMode bounds the mode by kModeCount, so the list must have exactly that many entries.
    static_assert(kModeCount == view::text::kDisplayModeCount);
    return view::text::kDisplayModes;
}
}  // namespace text

namespace {

using view::ControlKind;
using view::TemplateControl;

// The last four numbers are left, top, width and height in dialog units. The plot frame ends at 26
// + 268 = 294, just above the waterfall strip at 298, which shares its left edge and width.
constexpr std::array<TemplateControl, 17> kTemplate = {{
    {ctl::kFileList, ControlKind::ComboBox, "", 7, 7, 98, 132},
    {view::kNoId, ControlKind::Label, LV_TRANSLATE_NOOP("RecordViewer", "フォルダ"), 114, 10, 33,
     8},
    {ctl::kFolder, ControlKind::Edit, "", 153, 7, 161, 15},
    {ctl::kBrowse, ControlKind::PushButton, LV_TRANSLATE_NOOP("RecordViewer", "参照"), 316, 7, 27,
     15},
    {ctl::kOk, ControlKind::PushButton, "OK", 353, 7, 50, 14},
    {ctl::kCancel, ControlKind::PushButton, LV_TRANSLATE_NOOP("RecordViewer", "キャンセル"), 353,
     25, 50, 14},
    {ctl::kPlot, ControlKind::Frame, "", 7, 26, 336, 268},
    {ctl::kStepBack, ControlKind::PushButton, "<", 349, 74, 23, 18},
    {ctl::kStepForward, ControlKind::PushButton, ">", 381, 74, 23, 18},
    {ctl::kStepBackTen, ControlKind::PushButton, "<<", 349, 97, 23, 18},
    {ctl::kStepForwardTen, ControlKind::PushButton, ">>", 381, 97, 23, 18},
    {ctl::kContinuous, ControlKind::CheckBox, LV_TRANSLATE_NOOP("RecordViewer", "継続"), 363, 119,
     32, 10},
    {ctl::kMode, ControlKind::ComboBox, "", 348, 146, 56, 78},
    {ctl::kSaveCsv, ControlKind::PushButton, LV_TRANSLATE_NOOP("RecordViewer", "csv保存"), 353, 226,
     50, 14},
    {ctl::kRawCsv, ControlKind::CheckBox, LV_TRANSLATE_NOOP("RecordViewer", "生データ"), 354, 248,
     40, 10},
    {ctl::kNormalisedCsv, ControlKind::CheckBox, LV_TRANSLATE_NOOP("RecordViewer", "正規化"), 354,
     262, 40, 10},
    {ctl::kWaterfall, ControlKind::Frame, "", 7, kStripTopDu, 336, kStripHeightDu},
}};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Lower(char c) {
    // Bytes of non-ASCII names can be negative as plain char, which std::tolower does not accept,
    // hence the cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Only the name's side is lowered, so kExt itself must stay in lower case.
bool HasRecordExtension(const std::string& name) {
    constexpr std::string_view kExt = ".lvlog";
    if (name.size() < kExt.size()) {
        return false;
    }
    const std::string_view tail = std::string_view(name).substr(name.size() - kExt.size());
    return std::equal(tail.begin(), tail.end(), kExt.begin(),
                      [](char a, char b) { return Lower(a) == b; });
}

}  // namespace

std::span<const TemplateControl> DialogTemplate() {
    return kTemplate;
}

const TemplateControl* FindControl(int id) {
    // The label carries this id, so the search would otherwise return it.
    if (id == view::kNoId) {
        return nullptr;
    }
    for (const auto& c : kTemplate) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// Long steps stop at the ends: in 100 rows, ten forward from 95 gives 99 and ten back from 4 gives
// 0. At the end itself there is no target, which is what stops playback. With no rows, index 0 has
// no target in either direction.
std::optional<int> StepTarget(int code, int index, int rows) {
    switch (code) {
        case kBack:
            return index != 0 ? std::optional(index - 1) : std::nullopt;
        case kForward:
            return index < rows - 1 ? std::optional(index + 1) : std::nullopt;
        case kBackTen:
            return index != 0 ? std::optional(std::max(index - kRowsPerLongStep, 0)) : std::nullopt;
        case kForwardTen:
            return index < rows - 1 ? std::optional(std::min(index + kRowsPerLongStep, rows - 1))
                                    : std::nullopt;
        default:
            return std::nullopt;
    }
}

// Walks both names with separate indexes, because equal numbers may differ in length: after "007"
// and "7" one index has moved three places and the other one. Digit runs are compared as text, by
// length and then by bytes, so a run of any length cannot overflow.
bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Leading zeros do not count; a longer run of significant digits is the larger number.
            std::size_t ie = i;
            std::size_t je = j;
            while (ie < a.size() && IsDigit(a[ie])) {
                ++ie;
            }
            while (je < b.size() && IsDigit(b[je])) {
                ++je;
            }
            std::size_t is = i;
            std::size_t js = j;
            // Stops before the last digit, so "000" is compared as "0" and not as an empty run.
            while (is + 1 < ie && a[is] == '0') {
                ++is;
            }
            while (js + 1 < je && b[js] == '0') {
                ++js;
            }
            const std::string_view na = a.substr(is, ie - is);
            const std::string_view nb = b.substr(js, je - js);
            if (na.size() != nb.size()) {
                return na.size() < nb.size();
            }
            if (na != nb) {
                return na < nb;
            }
            i = ie;
            j = je;
            continue;
        }
        if (Lower(a[i]) != Lower(b[j])) {
            // Compared as unsigned so that non-ASCII bytes sort after ASCII ones whether or not
            // char is signed.
            return static_cast<unsigned char>(Lower(a[i])) <
                   static_cast<unsigned char>(Lower(b[j]));
        }
        ++i;
        ++j;
    }
    // At least one name is used up here, so the one with nothing left comes first: "log" before
    // "log1".
    if (a.size() - i != b.size() - j) {
        return a.size() - i < b.size() - j;
    }
    // Equal but for case and leading zeros: the byte order keeps the order total.
    return a < b;
}

std::filesystem::path EffectiveFolder(const std::filesystem::path& folder) {
    return folder.empty() ? session::DefaultRecordFolder() : folder;
}

std::vector<std::string> ListRecordFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    const std::filesystem::path where = EffectiveFolder(folder);
    if (where.empty()) {
        return names;
    }
    // With the error code, a folder that cannot be opened skips the loop instead of throwing, and
    // an error midway keeps the names found so far.
    std::error_code ec;
    std::filesystem::directory_iterator it(where, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (HasRecordExtension(name)) {
            names.push_back(std::move(name));
        }
    }
    // A directory iterator gives no particular order.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    return names;
}

std::optional<std::filesystem::path> ChosenFolder(std::string_view utf8) {
    // PATH_MAX counts the terminating null, so a path of exactly that many bytes is already too
    // long.
    if (utf8.empty() || utf8.size() >= PATH_MAX) {
        return std::nullopt;
    }
    std::string path(utf8);
    // "/data//" becomes "/data", while "/" stops at size 1 and stays.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return std::filesystem::path(path);
}

// Mode, continuous flag and axis views carry over to the new series. The repeated step does not,
// so playback waits for a new step.
void ViewerCore::SetSource(std::shared_ptr<const RecordSource> source, Millis now, int delayMs) {
    m_source = std::move(source);
    m_index = 0;
    m_repeatStep = kNoStep;
    if (m_source) {
        Arm(now, delayMs);
    } else {
        m_due.reset();
    }
}

// The code is remembered for Fire to repeat. A step that cannot be made forgets it but leaves the
// continuous flag and any armed timer alone, so a later step in the other direction starts
// playback again.
bool ViewerCore::ApplyStep(int code, Millis now) {
    const std::optional<int> target = StepTarget(code, m_index, RowCount());
    if (!target) {
        m_repeatStep = kNoStep;
        return false;
    }
    m_index = *target;
    m_repeatStep = code;
    Arm(now, kStepDelayMs);
    return true;
}

void ViewerCore::SetMode(int mode, Millis now) {
    m_mode = std::clamp(mode, 0, kModeCount - 1);
    // The repeated step is kept, so playback goes on in the new mode.
    Arm(now, kStepDelayMs);
}

void ViewerCore::JumpTo(int row, Millis now) {
    // The inner max keeps the upper bound at 0 for an empty series; std::clamp needs its bounds in
    // order.
    m_index = std::clamp(row, 0, std::max(RowCount() - 1, 0));
    m_repeatStep = kNoStep;
    Arm(now, kStepDelayMs);
}

bool ViewerCore::Fire(Millis now, int width, int height, plot::StepList& steps) {
    // Must come before the step below, which may arm the timer again; clearing it afterwards would
    // end playback after one row.
    m_due.reset();
    if (!m_source) {
        return false;
    }
    // Drawn before stepping, so the row the last step reached is shown before the index moves on.
    // On the last row the step fails and the timer stays stopped.
    Draw(width, height, steps);
    if (m_continuous && m_repeatStep != kNoStep) {
        ApplyStep(m_repeatStep, now);
    }
    return true;
}

std::string ViewerCore::Caption() const {
    std::tm local{};
    const std::int64_t start = m_source ? m_source->StartTime() : 0;
    if (!ToLocalTime(start, local)) {
        local = std::tm{};
        // In std::tm months count from 0 and years from 1900, so these values mean month 0 of year
        // 0 when the time cannot be converted.
        local.tm_mon = -1;
        local.tm_year = -1900;
    }
    const int elapsed = m_source ? m_source->ElapsedMs(m_index) : 0;
    return plot::ViewerCaption(local, m_index, RowCount(), elapsed);
}

// Fills the m_row buffers, which is why it is not const. Values past a channel's point count may
// remain from an earlier row, so the count passed along decides how many are valid. Without a
// source the plot gets an empty channel list.
void ViewerCore::Draw(int width, int height, plot::StepList& steps) {
    std::array<plot::ViewerChannel, records::kLogChannels> channels{};
    const int count = m_source ? m_source->ChannelCount() : 0;
    for (int c = 0; c < count; ++c) {
        const auto i = static_cast<std::size_t>(c);
        m_source->Spectrum(c, m_index, m_row[i]);
        channels[i] = plot::ViewerChannel{m_source->FirstWavelength(c), m_source->PointCount(c),
                                          m_source->KindCode(c),        m_row[i],
                                          m_source->White(c),           m_source->Dark(c)};
    }
    const std::string caption = Caption();
    plot::ViewerPlotInput in;
    in.clientWidth = width;
    in.clientHeight = height;
    in.mode = m_mode;
    in.channels =
        std::span<const plot::ViewerChannel>(channels.data(), static_cast<std::size_t>(count));
    in.caption = caption;
    in.gridView = m_gridView;
    in.countView = m_countView;
    plot::DrawViewerPlot(in, steps);
}

int ViewerCore::AxisPoints() const {
    // The channel count is checked first, because PointCount(0) can be nonzero even in a series
    // without channels.
    return m_source && m_source->ChannelCount() > 0 ? m_source->PointCount(0) : 0;
}

}  // namespace korvex::dialogs::viewer
