// The sensor information editor without its widgets: the dialog's members and handlers as plain
// state and steps, the texts it shows, the register request it posts and the calibration line
// it saves. The dialog only moves texts between its boxes and this.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/model_types.h"
#include "session/engine.h"
#include "session/measurement_session.h"
#include "view/form_template.h"
#include "view/translate.h"

namespace korvex::sensor_editor {

// ---- Templates ------------------------------------------------------------------------------

// Dialog 130.
inline constexpr int kSettingWidthDu = 218;
inline constexpr int kSettingHeightDu = 182;
// Dialog 131.
inline constexpr int kSelectWidthDu = 123;
inline constexpr int kSelectHeightDu = 207;

namespace ctl {
inline constexpr int kOk = 1;     // "終了" in 130, "選択" in 131
inline constexpr int kApply = 2;  // the cancel id: the cancel key and the close box press it
inline constexpr int kSerial = 1006;
inline constexpr int kCoef0 = 1007;  // A0; A1..A5 follow up to 1012
inline constexpr int kList = 1013;   // pixel wavelengths in 130, table rows in 131
inline constexpr int kEditMode = 1014;
inline constexpr int kRegister = 1016;
inline constexpr int kSelectFromList = 1017;
}  // namespace ctl

std::span<const view::TemplateControl> SettingTemplate();
std::span<const view::TemplateControl> SelectSerialTemplate();

// ---- Texts ----------------------------------------------------------------------------------

// "%+E" with three exponent digits: +3.150949E+002.
std::string CoefficientText(double a);
// "%3d: %4.1f" of a pixel number and its wavelength.
std::string PixelLine(int pixelNumber, float wavelength);
// One line of the table list: the row's model, a space, its serial. Empty past the table.
std::string SelectLine(int row);
// A typed coefficient: a number written alone (blanks around it allowed; decimal point '.',
// whatever the user's locale), or nothing for 0; nullopt for any other text ("300abc").
std::optional<double> CoefficientFromText(std::string_view text);
// Why the box of coefficient A<index> was refused (UTF-8, in the window's language).
std::string CoefficientRefusal(int index, std::string_view typed);

// Bytes the head's serial field holds before its NUL.
inline constexpr int kSerialBytes = model::kMaxSerialLength;
// Whether typed text (UTF-8) can be the serial: every character in code page 932 and at most
// 15 bytes there.
bool SerialAcceptable(std::string_view utf8);
// A head's serial (code page 932 bytes) as the box shows it; bytes that are no character show
// as replacement characters.
std::string SerialForDisplay(std::string_view cp932);

// ---- The editor -----------------------------------------------------------------------------

// What the dialog is opened with: the current head of the snapshot.
struct Opening {
    int device = 0;
    int kind = 0;
    std::string serial;  // code page 932
    model::Coefficients coef{};
    model::WavelengthTable wavelength{};  // the head's table as detection left it
};
Opening OpeningFrom(const session::Snapshot& s);

// The texts of the serial box and the six coefficient boxes.
struct BoxTexts {
    std::string serial;  // UTF-8
    std::array<std::string, model::kCoefficientCount> coef;
};

class SensorEditor {
public:
    explicit SensorEditor(Opening opening);

    // Whether the dialog fills its boxes and list at start: only for a head with a serial.
    bool FillsAtStart() const { return !m_serial.empty(); }
    // The boxes as the editor's values show them.
    BoxTexts Texts() const;
    // One line per pixel slot from the current wavelengths.
    std::vector<std::string> PixelLines() const;

    // "更新": takes the boxes and recomputes the wavelengths with the polynomial. A box whose
    // text is still the one last shown keeps the exact value behind it, so applying (or
    // registering) untouched boxes does not round the head's values to the seven digits shown.
    // A coefficient box that holds no number changes nothing: its refusal comes back (empty
    // when applied).
    std::string Apply(const BoxTexts& boxes);
    // The question before "登録" writes: the head by its device and serial, and what it gets.
    std::string RegisterQuestion() const;
    // The question before a table row whose model is not the head's is taken; empty when the
    // models agree (or either is unknown).
    std::string ModelQuestion(std::string_view serialCp932) const;
    // A serial chosen from the table: its row's coefficients when the serial is in the table
    // (unchanged otherwise), then the wavelengths from the polynomial.
    void Select(std::string_view serialCp932);

    // What "登録" posts after applying; nullopt with a reason (UTF-8, in the window's language)
    // when the serial cannot be written at all, so nothing is sent.
    struct Request {
        std::optional<session::cmd::RegisterCalibration> command;
        std::string refusal;
    };
    Request RegisterRequest() const;

    int Device() const { return m_device; }
    int Kind() const { return m_kind; }
    const std::string& Serial() const { return m_serial; }  // code page 932
    const model::Coefficients& Coef() const { return m_coef; }
    const model::WavelengthTable& PixelWavelength() const { return m_pixelWavelength; }
    bool SerialEncodable() const { return m_serialEncodable; }

    bool EditMode() const { return m_editMode; }
    void SetEditMode(bool on) { m_editMode = on; }

private:
    void Recompute();

    int m_device = 0;
    int m_kind = 0;
    std::string m_headSerial;  // code page 932, as the head held it at opening
    std::string m_serial;      // code page 932
    bool m_serialEncodable = true;
    model::Coefficients m_coef{};
    model::WavelengthTable m_pixelWavelength{};
    bool m_editMode = false;
    BoxTexts m_shown;         // what the boxes were last given or read
    bool m_hasShown = false;  // false while the boxes are as an empty serial left them
};

// ---- After a registration -------------------------------------------------------------------

// Whether the save question follows: only when every write was acknowledged.
bool AsksToSave(const session::CalibrationWrite& w);
// The message for a registration that did not complete, naming the write that failed and what
// was written before it (UTF-8, in the window's language); empty for one that did.
std::string RegisterFailureText(const session::CalibrationWrite& w);

// The question after a registration.
// (Japanese; the dialog shows it in the window's language, context "SensorEditor").
inline constexpr std::string_view kSaveQuestion =
    LV_TRANSLATE_NOOP("SensorEditor", "装置に書込みました。ファイルに保存しますか？");
inline constexpr std::string_view kCsvFilter = "csv file(*.csv)";
inline constexpr std::string_view kCsvSuffix = "csv";
inline constexpr std::string_view kCsvInitialName = "*.csv";

// ---- The calibration line -------------------------------------------------------------------

// The kind whose line a head of `kind` writes: a head kind of its own (1..4), or for 28, 30
// and 33 the kind that gives the same sensor model; nullopt for kinds with no model.
std::optional<int> CsvKind(int kind);
// The line's bytes (code page 932, CR LF), or nullopt when the kind has no model.
std::optional<std::string> CalibrationLine(int kind, std::string_view serialCp932,
                                           const model::Coefficients& coef);
// Writes the line to `path`. Returns an empty text when it was written, otherwise why not
// (UTF-8, in the window's language); nothing is written then.
std::string SaveCalibrationLine(const std::filesystem::path& path, int kind,
                                std::string_view serialCp932, const model::Coefficients& coef);

}  // namespace korvex::sensor_editor
