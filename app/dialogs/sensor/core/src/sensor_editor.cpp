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

namespace korvex::sensor_editor {

namespace {

using K = view::ControlKind;
using view::kNoId;

constexpr view::TemplateControl kSetting[] = {
    {kNoId, K::Label, "ピクセル波長", 7, 7, 80, 8},
    {ctl::kList, K::ListBox, "", 7, 17, 80, 158},
    {kNoId, K::Label, "シリアル番号", 95, 7, 80, 8},
    {ctl::kSerial, K::Edit, "", 95, 17, 116, 12},
    {kNoId, K::Label, "波長補正", 95, 37, 34, 8},
    {ctl::kCoef0 + 0, K::Edit, "", 131, 35, 80, 12},
    {kNoId, K::Label, "波長補正", 95, 52, 34, 8},
    {ctl::kCoef0 + 1, K::Edit, "", 131, 50, 80, 12},
    {kNoId, K::Label, "波長補正", 95, 67, 34, 8},
    {ctl::kCoef0 + 2, K::Edit, "", 131, 65, 80, 12},
    {kNoId, K::Label, "波長補正", 95, 82, 34, 8},
    {ctl::kCoef0 + 3, K::Edit, "", 131, 80, 80, 12},
    {kNoId, K::Label, "波長補正", 95, 97, 34, 8},
    {ctl::kCoef0 + 4, K::Edit, "", 131, 95, 80, 12},
    {kNoId, K::Label, "波長補正", 95, 112, 34, 8},
    {ctl::kCoef0 + 5, K::Edit, "", 131, 110, 80, 12},
    {ctl::kEditMode, K::CheckBox, "登録・修正", 95, 129, 64, 10},
    {ctl::kApply, K::PushButton, "更新", 95, 143, 36, 14},
    {ctl::kRegister, K::PushButton, "登録", 135, 143, 36, 14},
    {ctl::kSelectFromList, K::PushButton, "List", 175, 143, 36, 14},
    {ctl::kOk, K::PushButton, "終了", 175, 161, 36, 14},
};

constexpr view::TemplateControl kSelect[] = {
    {ctl::kList, K::ListBox, "", 7, 7, 109, 170},
    {ctl::kOk, K::PushButton, "選択", 37, 185, 50, 14},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool StartsWithNoCase(std::string_view s, std::string_view word) {
    if (s.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (Lower(s[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// Length of the digits (of `digit`) at the start of `s`.
template <class Pred>
std::size_t Span(std::string_view s, std::size_t from, Pred digit) {
    std::size_t i = from;
    while (i < s.size() && digit(s[i])) {
        ++i;
    }
    return i - from;
}

// The mantissa's digits and an optional exponent that start `s` (no sign); 0 when no digit
// starts it. `expMark` is 'e' or 'p'; the exponent counts only when a digit follows its sign.
template <class Pred>
std::size_t NumberLength(std::string_view s, Pred digit, char expMark, long long& exponent) {
    std::size_t i = Span(s, 0, digit);
    std::size_t digits = i;
    if (i < s.size() && s[i] == '.') {
        const std::size_t frac = Span(s, i + 1, digit);
        digits += frac;
        if (digits > 0) {
            i += 1 + frac;
        }
    }
    if (digits == 0) {
        return 0;
    }
    exponent = 0;
    if (i < s.size() && Lower(s[i]) == expMark) {
        std::size_t j = i + 1;
        bool negative = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            negative = s[j] == '-';
            ++j;
        }
        const std::size_t n = Span(s, j, IsDigit);
        if (n > 0) {
            for (std::size_t k = j; k < j + n; ++k) {
                exponent = std::min<long long>(exponent * 10 + (s[k] - '0'), 1'000'000'000);
            }
            exponent = negative ? -exponent : exponent;
            i = j + n;
        }
    }
    return i;
}

// Decimal exponent of the first non-zero digit of a mantissa, so an out-of-range number can be
// told an overflow from an underflow as strtod tells them.
long long Magnitude(std::string_view mantissa, long long exponent) {
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.') {
            continue;
        }
        if (mantissa[i] != '0') {
            const long long place = i < point
                                        ? static_cast<long long>(point - i) - 1
                                        : static_cast<long long>(point) - static_cast<long long>(i);
            return place + exponent;
        }
    }
    return 0;
}

}  // namespace

std::span<const view::TemplateControl> SettingTemplate() {
    return kSetting;
}
std::span<const view::TemplateControl> SelectSerialTemplate() {
    return kSelect;
}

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

std::string SelectLine(int row) {
    std::string model;
    std::string serial;
    if (!model::GetSensorRow(row, model, serial)) {
        return {};
    }
    return model + " " + serial;
}

double TextToDouble(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view s = text.substr(i);
    const double sign = negative ? -1.0 : 1.0;
    if (StartsWithNoCase(s, "inf")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (StartsWithNoCase(s, "nan")) {
        return negative ? -std::numeric_limits<double>::quiet_NaN()
                        : std::numeric_limits<double>::quiet_NaN();
    }
    double value = 0.0;
    long long exponent = 0;
    if (s.size() > 2 && s[0] == '0' && Lower(s[1]) == 'x') {
        const std::string_view hex = s.substr(2);
        const std::size_t n = NumberLength(hex, IsHexDigit, 'p', exponent);
        if (n > 0) {
            const auto r =
                std::from_chars(hex.data(), hex.data() + n, value, std::chars_format::hex);
            if (r.ec == std::errc::result_out_of_range) {
                value = exponent > 0 ? HUGE_VAL : 0.0;
            }
            return sign * value;
        }
        // "0x" with no hex digit after it is the number 0 followed by text.
        return sign * 0.0;
    }
    const std::size_t n = NumberLength(s, IsDigit, 'e', exponent);
    if (n == 0) {
        return 0.0;
    }
    const auto r = std::from_chars(s.data(), s.data() + n, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        const std::size_t mark = std::min(s.substr(0, n).find_first_of("eE"), n);
        value = Magnitude(s.substr(0, mark), exponent) > 0 ? HUGE_VAL : 0.0;
    }
    return sign * value;
}

bool SerialAcceptable(std::string_view utf8) {
    try {
        return records::Utf8ToCp932(utf8).size() <= static_cast<std::size_t>(kSerialBytes);
    } catch (const records::ConversionError&) {
        return false;
    }
}

std::string SerialForDisplay(std::string_view cp932) {
    return records::Cp932ToDisplay(cp932.substr(0, cp932.find('\0')));
}

Opening OpeningFrom(const session::Snapshot& s) {
    Opening o;
    o.device = std::clamp(s.curDevice, 0, model::kDeviceSlots - 1);
    const auto d = static_cast<std::size_t>(o.device);
    o.kind = s.deviceKind[d];
    o.serial = s.serial[d];
    o.coef = s.curCoef;
    o.wavelength = s.curWavelength;
    return o;
}

SensorEditor::SensorEditor(Opening opening)
    : m_device(opening.device),
      m_kind(opening.kind),
      m_serial(std::move(opening.serial)),
      m_coef(opening.coef),
      m_pixelWavelength(opening.wavelength) {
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
        lines.push_back(PixelLine(static_cast<int>(p) + 1, m_pixelWavelength[p]));
    }
    return lines;
}

void SensorEditor::Apply(const BoxTexts& boxes) {
    if (!m_hasShown || boxes.serial != m_shown.serial) {
        try {
            m_serial = records::Utf8ToCp932(boxes.serial);
            m_serialEncodable = true;
        } catch (const records::ConversionError&) {
            m_serial = boxes.serial;
            m_serialEncodable = false;
        }
    }
    for (std::size_t i = 0; i < m_coef.size(); ++i) {
        if (!m_hasShown || boxes.coef[i] != m_shown.coef[i]) {
            m_coef[i] = TextToDouble(boxes.coef[i]);
        }
    }
    m_shown = boxes;
    m_hasShown = true;
    Recompute();
}

void SensorEditor::Select(std::string_view serialCp932) {
    m_serial = std::string(serialCp932);
    m_serialEncodable = true;
    model::FindSensorBySerial(m_serial, m_coef);
    Recompute();
    m_shown = Texts();
    m_hasShown = true;
}

void SensorEditor::Recompute() {
    model::ComputeWavelengths(m_coef, m_pixelWavelength);
}

SensorEditor::Request SensorEditor::RegisterRequest() const {
    Request r;
    if (!m_serialEncodable) {
        r.refusal = "シリアル番号に書込めない文字があります。";
        return r;
    }
    if (m_serial.size() > static_cast<std::size_t>(kSerialBytes)) {
        r.refusal = "シリアル番号は 15 バイトまでです。";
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
    switch (w.result) {
        case R::None:
        case R::Written:
            return {};
        case R::NoHead:
            return "センサーが接続されていません。何も書込んでいません。";
        case R::SerialTooLong:
            return "シリアル番号は 15 バイトまでです。何も書込んでいません。";
        case R::SerialFailed:
            return "シリアル番号を書込めませんでした。何も書込んでいません。";
        case R::CoefficientsFailed:
            return "波長補正係数を書込めませんでした。シリアル番号だけが書込まれています。";
        case R::WavelengthsFailed:
            return "ピクセル波長表を書込めませんでした（" + std::to_string(w.pixelsWritten) +
                   " / " + std::to_string(model::kPixelSlots) +
                   " 画素）。シリアル番号と波長補正係数は書込まれています。";
    }
    return {};
}

std::optional<int> CsvKind(int kind) {
    const std::string_view name = model::modelName(kind);
    if (name.empty() || !model::isHead(kind)) {
        return std::nullopt;
    }
    for (int k = 1; k <= 4; ++k) {
        if (model::modelName(k) == name) {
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
    const auto k = CsvKind(kind);
    if (!k) {
        return "種別 " + std::to_string(kind) +
               " の装置にはセンサー型名がないため、ファイルに保存できません。";
    }
    try {
        records::WriteCalibrationCsv(path, *k, serialCp932, coef);
    } catch (const records::SaveError& e) {
        return "ファイルに保存できませんでした: " + e.reason();
    }
    return {};
}

}  // namespace korvex::sensor_editor
