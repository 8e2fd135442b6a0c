// The LED light-source dialog without any widget: its template in dialog units, its texts, the
// scroll-bar rule, and what each control sends to the engine.
//
// The panel keeps the state the dialog's controls show (bar positions, check marks, names) and
// turns every operator action into engine commands; the dialog posts them and copies the
// panel's state back into its widgets. Level and switch commands are deferred by the session
// while acquisition runs and made at once otherwise; the panel does not need to know which.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/engine.h"
#include "view/form_template.h"
#include "view/translate.h"

namespace korvex::dialogs::led {

inline constexpr int kLedCount = 16;
inline constexpr int kNamedLeds = 8;  // LEDs with a level bar, a check box and a name in use
inline constexpr int kLevelMin = 0;
inline constexpr int kLevelMax = 127;
inline constexpr int kPageStep = 10;
inline constexpr int kLiveKind = 29;  // the only source with names and a board temperature
inline constexpr int kSetupDelayMs = 100;
inline constexpr int kTemperaturePeriodMs = 500;

inline constexpr int kDialogWidthDu = 213;
inline constexpr int kDialogHeightDu = 290;
// Each bar's level as a number in a box beside it. The template's bars reach its right margin,
// so the boxes take a column the dialog gains on that side; every control of the template stays
// where the template puts it.
inline constexpr int kLevelBoxLeftDu = 209;
inline constexpr int kLevelBoxWidthDu = 34;
inline constexpr int kDialogWithLevelsWidthDu = kLevelBoxLeftDu + kLevelBoxWidthDu + 7;

namespace ctl {
inline constexpr int kClose = 1;
inline constexpr int kLightInOrder = 1046;
inline constexpr int kAllOn = 1047;
inline constexpr int kSetNames = 1067;
inline constexpr int kTemperature = 1068;
// Per LED, LED 1 first.
inline constexpr std::array<int, kLedCount> kLevel = {
    1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044};
inline constexpr std::array<int, kLedCount> kSwitch = {
    1045, 1049, 1050, 1051, 1052, 1053, 1054, 1055, 1056, 1057, 1058, 1059, 1060, 1061, 1062, 1063};
inline constexpr std::array<int, kLedCount> kName = {
    1066, 1078, 1079, 1080, 1081, 1082, 1083, 1084, 1085, 1086, 1087, 1088, 1089, 1090, 1091, 1092};
}  // namespace ctl

namespace text {
// In Japanese; the dialog shows them in the window's language (context "LedPanel").
inline constexpr std::string_view kCaption = LV_TRANSLATE_NOOP("LedPanel", "LED設定");
inline constexpr std::string_view kSetNames = "SET";
inline constexpr std::string_view kLightInOrder = LV_TRANSLATE_NOOP("LedPanel", "順に点灯");
inline constexpr std::string_view kAllOn = LV_TRANSLATE_NOOP("LedPanel", "全て点灯");
inline constexpr std::string_view kClose = LV_TRANSLATE_NOOP("LedPanel", "終了");
inline constexpr std::string_view kTemperatureResource =
    LV_TRANSLATE_NOOP("LedPanel", "温度       ");
inline constexpr std::string_view kTemperatureUnknown = "---";
// The check box's caption as the template holds it ("LED1") and once the source has answered
// ("LED 1": "LED%2d").
std::string SwitchResourceCaption(int led);
std::string SwitchCaption(int led);
// "基板温度 %3.1f℃" of the source's reading (in the window's language); "---" when the source sent
// no whole reading.
std::string BoardTemperature(std::optional<double> celsius);
}  // namespace text

enum class ControlKind { ScrollBar, CheckBox, Edit, PushButton, DefaultButton, Label };

struct DialogControl {
    ControlKind kind = ControlKind::Label;
    view::TemplateControl place;  // id, caption (UTF-8) and place in dialog units
};

// Every control of the template, in its order (which is also the tab order).
std::span<const DialogControl> DialogTemplate();
// The level box of bar `led`: in the row of its bar, as tall as the name box.
view::TemplateControl LevelBoxPlace(int led);
const DialogControl* FindControl(int id);

// Scroll-bar codes: the numbers the LED panel's steps are written with (line, page, thumb).
enum ScrollCode : int {
    kLineLeft = 0,
    kLineRight = 1,
    kPageLeft = 2,
    kPageRight = 3,
    kThumbPosition = 4,
    kThumbTrack = 5,
    kEndScroll = 8,
};
// The bar's position after a scroll message: arrows move one step and pages ten, within the
// range; the thumb goes where it was put; any other code leaves the position.
int ScrollTarget(int code, int position, int min, int max, int delivered);
// A stored level as a bar shows it: read as a signed byte, so levels above 127 sit at 0.
int LevelPosition(std::uint8_t level);

enum class Phase {
    Opening,  // the source has not answered yet: nothing can be sent
    Live,     // a kind-29 source: LEDs 1 to 8 in use, temperature polled
    Inert,    // any other answer: nothing in use
};

// What the dialog takes from the engine once it has opened.
struct SourceState {
    bool ledFound = false;
    int kind = 0;
    std::array<std::uint8_t, kLedCount> levels{};
    std::uint16_t mask = 0;
    std::array<std::string, kLedCount> names;  // code page 932
};

class LedPanel {
public:
    // The answer to the dialog's setup query: decides live or inert and what the controls show.
    void Setup(const SourceState& source);

    Phase phase() const { return m_phase; }
    bool live() const { return m_phase == Phase::Live; }
    bool LedEnabled(int led) const { return live() && led < kNamedLeds; }
    bool polls() const { return live(); }
    // "順に点灯" and "全て点灯" address whatever LED source is connected, live or not.
    bool ButtonsEnabled() const { return m_phase != Phase::Opening && m_ledFound; }
    int position(int led) const { return m_position[Index(led)]; }
    bool checked(int led) const { return m_checked[Index(led)]; }
    std::uint16_t mask() const { return m_mask; }
    // The text of name box `led` after setup, code page 932 (empty for LEDs without a name).
    const std::string& name(int led) const { return m_name[Index(led)]; }

    // A scroll message on bar `led`: the levels of all sixteen bars as they stand are sent,
    // then the bar takes its new position. Nothing (nullopt) before the source has answered.
    std::optional<session::Command> Scroll(int led, int code, int delivered);
    // A click on check box `led`, now showing `isChecked`.
    std::optional<session::Command> Switch(int led, bool isChecked);
    // "順に点灯": one lit LED moves on by one (LED 16 wraps to LED 1).
    std::optional<session::Command> LightInOrder();
    // "全て点灯": all sixteen, in use or not.
    std::optional<session::Command> AllOn();
    // "SET": the texts of name boxes 1 to 8 (code page 932). Stores and sends the names and
    // marks the document modified.
    std::vector<session::Command> SetNames(std::span<const std::string> namesCp932) const;

private:
    static std::size_t Index(int led);
    session::Command Levels() const;
    session::Command MaskFromChecks();

    Phase m_phase = Phase::Opening;
    bool m_ledFound = false;
    std::array<int, kLedCount> m_position{};
    std::array<bool, kLedCount> m_checked{};
    std::array<std::string, kLedCount> m_name;
    std::uint16_t m_mask = 0;
};

}  // namespace korvex::dialogs::led
