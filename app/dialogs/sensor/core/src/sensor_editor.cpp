/*
 * Holds the state and decisions of the sensor editor apart from its widgets: a serial in code page
 * 932, the coefficients, and the pixel wavelengths that follow from them. A session snapshot
 * becomes an Opening, which seeds the editor; Apply takes typed texts, Select takes a table
 * serial, and both recompute the wavelengths. RegisterRequest turns that state into a command or a
 * refusal, so typed text has to pass through Apply first to be part of it. The functions after the
 * class judge the outcome of a write and save the calibration as CSV. Apply and
 * SaveCalibrationLine return an empty string for success.
 */
#include "sensor_editor/sensor_editor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "model/calibration.h"
#include "model/kind_table.h"
#include "model/sensor_table.h"
#include "records/cp932.h"
#include "records/csv.h"
#include "records/errors.h"
#include "records/number_format.h"
#include "view/translate.h"

namespace korvex::sensor_editor {

namespace {

using K = view::ControlKind;
using view::kNoId;

// The dialog creates its widgets in this order, which Qt also takes as the default tab order. The
// coefficient ids must stay consecutive from kCoef0, because the dialog finds box i as kCoef0 + i.
constexpr view::TemplateControl kSetting[] = {
    {kNoId, K::Label, LV_TRANSLATE_NOOP("SensorEditor", "ピクセル波長"), 7, 7, 80, 8},
    {ctl::kList, K::ListBox, "", 7, 17, 80, 158},
    {kNoId, K::Label, LV_TRANSLATE_NOOP("SensorEditor", "シリアル番号"), 95, 7, 80, 8},
    {ctl::kSerial, K::Edit, "", 95, 17, 116, 12},
    {kNoId, K::Label, LV_TRANSLATE_NOOP("SensorEditor", "補正 A0"), 95, 37, 34, 8},
    {ctl::kCoef0 + 0, K::Edit, "", 131, 35, 80, 12},
    {kNoId, K::Label, LV_TRANSLATE_NOOP("SensorEditor", "補正 A1"), 95, 52, 34, 8},
    {ctl::kCoef0 + 1, K::Edit, "", 131, 50, 80, 12},
    {kNoId, K::Label, LV_TRANSLATE_NOOP("SensorEditor", "補正 A2"), 95, 67, 34, 8},
    {ctl::kCoef0 + 2, K::Edit, "", 131, 65, 80, 12},
    {kNoId, K::Label, LV_TRANSLATE_NOOP("SensorEditor", "補正 A3"), 95, 82, 34, 8},
    {ctl::kCoef0 + 3, K::Edit, "", 131, 80, 80, 12},
    {kNoId, K::Label, LV_TRANSLATE_NOOP("SensorEditor", "補正 A4"), 95, 97, 34, 8},
    {ctl::kCoef0 + 4, K::Edit, "", 131, 95, 80, 12},
    {kNoId, K::Label, LV_TRANSLATE_NOOP("SensorEditor", "補正 A5"), 95, 112, 34, 8},
    {ctl::kCoef0 + 5, K::Edit, "", 131, 110, 80, 12},
    {ctl::kEditMode, K::CheckBox, LV_TRANSLATE_NOOP("SensorEditor", "登録・修正"), 95, 129, 64, 10},
    {ctl::kApply, K::PushButton, LV_TRANSLATE_NOOP("SensorEditor", "更新"), 95, 143, 36, 14},
    {ctl::kRegister, K::PushButton, LV_TRANSLATE_NOOP("SensorEditor", "登録"), 135, 143, 36, 14},
    {ctl::kSelectFromList, K::PushButton, "List", 175, 143, 36, 14},
    {ctl::kOk, K::PushButton, LV_TRANSLATE_NOOP("SensorEditor", "終了"), 175, 161, 36, 14},
};

// Reuses kList and kOk from the other template; the ids do not clash because a control is looked
// up among the direct children of one dialog.
constexpr view::TemplateControl kSelect[] = {
    {ctl::kList, K::ListBox, "", 7, 7, 109, 170},
    {ctl::kOk, K::PushButton, LV_TRANSLATE_NOOP("SensorEditor", "選択"), 37, 185, 50, 14},
};

// A plain comparison accepts the bytes of UTF-8 text, which may be negative as char and would be
// undefined input for std::isspace. A full-width space is not matched, so a number with one beside
// it is refused.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

std::span<const view::TemplateControl> SettingTemplate() {
    return kSetting;
}
std::span<const view::TemplateControl> SelectSerialTemplate() {
    return kSelect;
}

// Apply compares box texts with strings made here, so the boxes must be filled with exactly this
// format for an untouched box to be recognised.
std::string CoefficientText(double a) {
    char buffer[records::kMaxFormattedNumber];
    char* end = records::FormatSignedSci(buffer, a);
    return std::string(buffer, end);
}

std::string PixelLine(int pixelNumber, float wavelength) {
    char buffer[2 * records::kMaxFormattedNumber];
    char* p = records::FormatIntWidth3(buffer, pixelNumber);
    *p++ = ':';
    *p++ = ' ';
    p = records::FormatFixed1Width4(p, wavelength);
    return std::string(buffer, p);
}

// Gives an empty line when the table has no such row.
std::string SelectLine(int row) {
    std::string model;
    std::string serial;
    if (!model::GetSensorRow(row, model, serial)) {
        return {};
    }
    return model + " " + serial;
}

// Reads a whole box as one number, independent of the locale. " +1.5e-3 " is trimmed, loses its
// plus and gives 0.0015, while "1,5" stops at the comma and is refused.
std::optional<double> CoefficientFromText(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return 0.0;
    }
    if (text.front() == '+') {
        text.remove_prefix(1);  // from_chars takes '-' only
        // Without this check "+-5" would lose its plus and be read as -5. A lone "+" has nothing
        // left to parse.
        if (text.empty() || text.front() == '-' || text.front() == '+') {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value, std::chars_format::general);
    // Three ways to fail: no number or one out of range such as "1e999", characters left over
    // after the number, and "inf" or "nan", which from_chars accepts as valid input.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string CoefficientRefusal(int index, std::string_view typed) {
    return view::Arg(view::Tr("SensorEditor",
                              "A%1 の「%2」は数値ではありません。数値を入力するか、"
                              "空にしてください（空は 0 です）。"),
                     {std::to_string(index), typed});
}

// Counts bytes in code page 932, not characters: a kanji takes two, so with a limit of 15 seven
// kanji (14 bytes) pass and eight (16) do not. An empty serial passes.
bool SerialAcceptable(std::string_view utf8) {
    try {
        return records::Utf8ToCp932(utf8).size() <= static_cast<std::size_t>(kSerialBytes);
    } catch (const records::ConversionError&) {
        return false;
    }
}

std::string SerialForDisplay(std::string_view cp932) {
    // The serial may be padded with NULs, so the display stops at the first one. Without a NUL,
    // find returns npos and substr keeps the whole text.
    return records::Cp932ToDisplay(cp932.substr(0, cp932.find('\0')));
}

Opening OpeningFrom(const session::Snapshot& s) {
    Opening o;
    // The device number indexes the per-device arrays below, so a value outside the slots is moved
    // to the nearest valid one.
    o.device = std::clamp(s.curDevice, 0, model::kDeviceSlots - 1);
    const auto d = static_cast<std::size_t>(o.device);
    o.kind = s.deviceKind[d];
    o.serial = s.serial[d];
    o.coef = s.curCoef;
    o.wavelength = s.curWavelength;
    return o;
}

// The head's serial is copied before m_serial moves from the same string. Members are initialised
// in declaration order, so m_headSerial has to stay declared before m_serial.
SensorEditor::SensorEditor(Opening opening)
    : m_device(opening.device),
      m_kind(opening.kind),
      m_headSerial(opening.serial),
      m_serial(std::move(opening.serial)),
      m_coef(opening.coef),
      m_pixelWavelength(opening.wavelength) {
    // When nothing is filled in at the start there is no baseline to compare with, and m_hasShown
    // stays false so that the first Apply reads every box.
    if (FillsAtStart()) {
        m_shown = Texts();
        m_hasShown = true;
    }
}

BoxTexts SensorEditor::Texts() const {
    BoxTexts t;
    t.serial = SerialForDisplay(m_serial);
    for (std::size_t i = 0; i < m_coef.size(); ++i) {
        t.coef[i] = CoefficientText(m_coef[i]);
    }
    return t;
}

std::vector<std::string> SensorEditor::PixelLines() const {
    std::vector<std::string> lines;
    lines.reserve(m_pixelWavelength.size());
    for (std::size_t p = 0; p < m_pixelWavelength.size(); ++p) {
        // Pixels are numbered from 1 on screen but stored from index 0.
        lines.push_back(PixelLine(static_cast<int>(p) + 1, m_pixelWavelength[p]));
    }
    return lines;
}

// Takes over just the boxes whose text differs from what was last shown. An untouched box keeps
// its stored double, so digits that the formatted text leaves out are not lost by parsing it back.
// Returns the refusal, or an empty string once the values are taken.
std::string SensorEditor::Apply(const BoxTexts& boxes) {
    // Every box is read before anything changes: one that is no number changes nothing.
    model::Coefficients coef = m_coef;
    for (std::size_t i = 0; i < m_coef.size(); ++i) {
        if (!m_hasShown || boxes.coef[i] != m_shown.coef[i]) {
            const auto value = CoefficientFromText(boxes.coef[i]);
            if (!value) {
                return CoefficientRefusal(static_cast<int>(i), boxes.coef[i]);
            }
            coef[i] = *value;
        }
    }
    m_coef = coef;
    if (!m_hasShown || boxes.serial != m_shown.serial) {
        try {
            m_serial = records::Utf8ToCp932(boxes.serial);
            m_serialEncodable = true;
        } catch (const records::ConversionError&) {
            // A serial that cannot be encoded does not fail Apply. The typed UTF-8 is kept and the
            // flag makes RegisterRequest refuse it later.
            m_serial = boxes.serial;
            m_serialEncodable = false;
        }
    }
    // The baseline becomes the text as typed, not a reformatted one, because the boxes keep that
    // text after an apply. Applying again without an edit then changes no value.
    m_shown = boxes;
    m_hasShown = true;
    Recompute();
    return {};
}

// Names the head by the serial it had at opening and shows the new serial separately, so the user
// can see which head is about to be overwritten and with what.
std::string SensorEditor::RegisterQuestion() const {
    std::string text = view::Arg(
        view::Tr("SensorEditor", "装置 %1 のヘッド（シリアル %2）に書き込みます:\nシリアル番号 %3"),
        {std::to_string(m_device), SerialForDisplay(m_headSerial), SerialForDisplay(m_serial)});
    for (std::size_t i = 0; i < m_coef.size(); ++i) {
        text += "\nA" + std::to_string(i) + " " + CoefficientText(m_coef[i]);
    }
    // The wavelength count is mentioned just for kinds that have onboard tables.
    if (model::HasOnboardTables(m_kind)) {
        text += view::Arg(view::Tr("SensorEditor", "\nピクセル波長 %1 点"),
                          {std::to_string(model::kPixelSlots)});
    }
    return text + view::Tr("SensorEditor", "\nよろしいですか？");
}

// An empty result means there is nothing to ask: the serial is not in the table, the kind of this
// head has no model name, or the two models agree. The first row with the serial decides.
std::string SensorEditor::ModelQuestion(std::string_view serialCp932) const {
    const std::string_view headModel = model::ModelName(m_kind);
    std::string rowModel;
    std::string rowSerial;
    for (int row = 0; model::GetSensorRow(row, rowModel, rowSerial); ++row) {
        if (rowSerial == serialCp932) {
            if (headModel.empty() || rowModel == headModel) {
                return {};
            }
            return view::Arg(view::Tr("SensorEditor",
                                      "%1 は %2 の行です。このヘッドは %3 です。この"
                                      "行の係数を使いますか？"),
                             {SerialForDisplay(serialCp932), rowModel, headModel});
        }
    }
    return {};
}

// The serial must already be in code page 932, since it is stored without conversion. The baseline
// is reset to the new texts, so the caller has to refill the boxes from Texts; otherwise the next
// Apply would take the old box contents for edits.
void SensorEditor::Select(std::string_view serialCp932) {
    m_serial = std::string(serialCp932);
    m_serialEncodable = true;
    model::FindSensorBySerial(m_serial, m_coef);
    Recompute();
    m_shown = Texts();
    m_hasShown = true;
}

// Must follow a change of m_coef, as it does in Apply and Select, or the registered wavelengths
// would not match the coefficients. The constructor keeps the snapshot's wavelengths instead.
void SensorEditor::Recompute() {
    model::ComputeWavelengths(m_coef, m_pixelWavelength);
}

SensorEditor::Request SensorEditor::RegisterRequest() const {
    Request r;
    // Tested before the length, because in this case m_serial holds UTF-8 and its size says
    // nothing about code page 932: six kanji are 18 bytes in one and 12 in the other.
    if (!m_serialEncodable) {
        r.refusal = view::Tr("SensorEditor", "シリアル番号に書込めない文字があります。");
        return r;
    }
    // Needed although the serial box has a validator, as a serial from the snapshot or the table
    // does not pass through typing.
    if (m_serial.size() > static_cast<std::size_t>(kSerialBytes)) {
        r.refusal = view::Tr("SensorEditor", "シリアル番号は 15 バイトまでです。");
        return r;
    }
    session::cmd::RegisterCalibration c;
    c.device = m_device;
    c.serial = m_serial;
    c.coefficients = m_coef;
    c.wavelengths = m_pixelWavelength;
    c.kind = m_kind;
    r.command = std::move(c);
    return r;
}

bool AsksToSave(const session::CalibrationWrite& w) {
    return w.result == session::CalibrationWrite::Result::Written;
}

std::string RegisterFailureText(const session::CalibrationWrite& w) {
    using R = session::CalibrationWrite::Result;
    // The failure texts follow the order serial, coefficients, wavelengths and tell the user which
    // parts have already reached the head. Having no default lets a compiler warn when a new
    // result lacks a case.
    switch (w.result) {
        case R::None:
        case R::Written:
            return {};
        case R::NoHead:
            return view::Tr("SensorEditor", "センサーが接続されていません。何も書込んでいません。");
        case R::SerialTooLong:
            return view::Tr("SensorEditor",
                            "シリアル番号は 15 バイトまでです。何も書込んでいません。");
        case R::SerialFailed:
            return view::Tr("SensorEditor",
                            "シリアル番号を書込めませんでした。何も書込んでいません。");
        case R::CoefficientsFailed:
            return view::Tr(
                "SensorEditor",
                "波長補正係数を書込めませんでした。シリアル番号だけが書込まれています。");
        case R::WavelengthsFailed:
            return view::Arg(view::Tr("SensorEditor",
                                      "ピクセル波長表を書込めませんでした（%1 / %2 画"
                                      "素）。シリアル番号と波長補正係数は書込まれて"
                                      "います。"),
                             {std::to_string(w.pixelsWritten), std::to_string(model::kPixelSlots)});
    }
    return {};
}

// Maps a kind to the lowest number from 1 to 4 with the same model name: if kind 7 shared its name
// with kind 2, it would be saved as 2. Gives nullopt for a kind that is no head, has no name, or
// matches none of the four.
std::optional<int> CsvKind(int kind) {
    const std::string_view name = model::ModelName(kind);
    if (name.empty() || !model::IsHead(kind)) {
        return std::nullopt;
    }
    for (int k = 1; k <= 4; ++k) {
        if (model::ModelName(k) == name) {
            return k;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CalibrationLine(int kind, std::string_view serialCp932,
                                           const model::Coefficients& coef) {
    const auto k = CsvKind(kind);
    if (!k) {
        return std::nullopt;
    }
    return records::CalibrationCsv(*k, serialCp932, coef);
}

std::string SaveCalibrationLine(const std::filesystem::path& path, int kind,
                                std::string_view serialCp932, const model::Coefficients& coef) {
    // The kind is settled before the file is touched, so a refusal here leaves an existing file as
    // it was.
    const auto k = CsvKind(kind);
    if (!k) {
        return view::Arg(view::Tr("SensorEditor",
                                  "種別 %1 の装置にはセンサー型名がないため、ファイ"
                                  "ルに保存できません。"),
                         {std::to_string(kind)});
    }
    try {
        records::WriteCalibrationCsv(path, *k, serialCp932, coef);
    } catch (const records::SaveError& e) {
        return view::Arg(view::Tr("SensorEditor", "ファイルに保存できませんでした: %1"),
                         {e.reason()});
    }
    return {};
}

}  // namespace korvex::sensor_editor
