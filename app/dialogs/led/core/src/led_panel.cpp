/*
 * Holds the dialog's LED state apart from its widgets, and supplies the control template and the
 * texts. Setup loads levels, switch mask and names from a source. After that, bar, switch and
 * button actions change the stored positions, checks and mask, and return commands that the caller
 * has to post. An action that is not allowed in the current state returns nothing to post and
 * leaves the state alone.
 */
#include "dialogs/led_panel.h"

#include <algorithm>
#include <cstdio>

namespace korvex::dialogs::led {

namespace {

using K = ControlKind;
using V = view::ControlKind;

// Sixteen rows of check box, name box and level bar, then the buttons and the temperature.
constexpr std::array<DialogControl, 3 * kLedCount + 5> kTemplate = {{
    {K::CheckBox, {ctl::kSwitch[0], V::Label, "LED1", 6, 8, 44, 10}},
    {K::Edit, {ctl::kName[0], V::Label, "", 52, 7, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[0], V::Label, "", 94, 8, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[1], V::Label, "LED2", 6, 22, 44, 10}},
    {K::Edit, {ctl::kName[1], V::Label, "", 52, 21, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[1], V::Label, "", 94, 22, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[2], V::Label, "LED3", 6, 36, 44, 10}},
    {K::Edit, {ctl::kName[2], V::Label, "", 52, 35, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[2], V::Label, "", 94, 36, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[3], V::Label, "LED4", 6, 50, 44, 10}},
    {K::Edit, {ctl::kName[3], V::Label, "", 52, 49, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[3], V::Label, "", 94, 50, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[4], V::Label, "LED5", 6, 64, 44, 10}},
    {K::Edit, {ctl::kName[4], V::Label, "", 52, 63, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[4], V::Label, "", 94, 64, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[5], V::Label, "LED6", 6, 78, 44, 10}},
    {K::Edit, {ctl::kName[5], V::Label, "", 52, 77, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[5], V::Label, "", 94, 78, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[6], V::Label, "LED7", 6, 92, 44, 10}},
    {K::Edit, {ctl::kName[6], V::Label, "", 52, 91, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[6], V::Label, "", 94, 92, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[7], V::Label, "LED8", 6, 106, 44, 10}},
    {K::Edit, {ctl::kName[7], V::Label, "", 52, 105, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[7], V::Label, "", 94, 106, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[8], V::Label, "LED9", 6, 120, 44, 10}},
    {K::Edit, {ctl::kName[8], V::Label, "", 52, 119, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[8], V::Label, "", 94, 120, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[9], V::Label, "LED10", 6, 134, 44, 10}},
    {K::Edit, {ctl::kName[9], V::Label, "", 52, 133, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[9], V::Label, "", 94, 134, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[10], V::Label, "LED11", 6, 148, 44, 10}},
    {K::Edit, {ctl::kName[10], V::Label, "", 52, 147, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[10], V::Label, "", 94, 148, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[11], V::Label, "LED12", 6, 162, 44, 10}},
    {K::Edit, {ctl::kName[11], V::Label, "", 52, 161, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[11], V::Label, "", 94, 162, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[12], V::Label, "LED13", 6, 176, 44, 10}},
    {K::Edit, {ctl::kName[12], V::Label, "", 52, 175, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[12], V::Label, "", 94, 176, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[13], V::Label, "LED14", 6, 190, 44, 10}},
    {K::Edit, {ctl::kName[13], V::Label, "", 52, 189, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[13], V::Label, "", 94, 190, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[14], V::Label, "LED15", 6, 204, 44, 10}},
    {K::Edit, {ctl::kName[14], V::Label, "", 52, 203, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[14], V::Label, "", 94, 204, 112, 11}},
    {K::CheckBox, {ctl::kSwitch[15], V::Label, "LED16", 6, 218, 44, 10}},
    {K::Edit, {ctl::kName[15], V::Label, "", 52, 217, 38, 12}},
    {K::ScrollBar, {ctl::kLevel[15], V::Label, "", 94, 218, 112, 11}},
    {K::PushButton, {ctl::kSetNames, V::Label, "SET", 52, 234, 38, 14}},
    {K::Label,
     {ctl::kTemperature, V::Label, LV_TRANSLATE_NOOP("LedPanel", "温度       "), 94, 237, 112, 8}},
    {K::PushButton,
     {ctl::kLightInOrder, V::Label, LV_TRANSLATE_NOOP("LedPanel", "順に点灯"), 6, 256, 50, 14}},
    {K::PushButton,
     {ctl::kAllOn, V::Label, LV_TRANSLATE_NOOP("LedPanel", "全て点灯"), 60, 256, 50, 14}},
    {K::DefaultButton,
     {ctl::kClose, V::Label, LV_TRANSLATE_NOOP("LedPanel", "終了"), 156, 269, 50, 14}},
}};

}  // namespace

namespace text {

std::string SwitchResourceCaption(int led) {
    return "LED" + std::to_string(led + 1);
}

// Pads the number to two places, so LED 0 gives "LED 1" and LED 9 gives "LED10";
// SwitchResourceCaption does not pad.
std::string SwitchCaption(int led) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "LED%2d", led + 1);
    return buf;
}

// A missing reading gives the fixed unknown text; otherwise the value is rounded to one decimal,
// so 25.04 is shown as 25.0.
std::string BoardTemperature(std::optional<double> celsius) {
    if (!celsius) {
        return std::string(kTemperatureUnknown);
    }
    char buf[64];
    // %f ignores the locale's decimal point only in the C locale, which the process keeps.
    std::snprintf(buf, sizeof buf, "%3.1f", *celsius);
    return view::Arg(view::Tr("LedPanel", "基板温度 %1℃"), {buf});
}

}  // namespace text

// The order of the entries matters: LevelBoxPlace finds a row by counting three entries per LED.
std::span<const DialogControl> DialogTemplate() {
    return kTemplate;
}

// Level boxes are not in the template, so their vertical place is borrowed from the name box, the
// second entry of each row. LED 2 reads entry 3 * 2 + 1 = 7 and gets y 35 and height 12.
view::TemplateControl LevelBoxPlace(int led) {
    const auto row = static_cast<std::size_t>(std::clamp(led, 0, kLedCount - 1));
    const view::TemplateControl& nameBox = kTemplate[3 * row + 1].place;
    return {view::kNoId, V::Label, "", kLevelBoxLeftDu, nameBox.y, kLevelBoxWidthDu, nameBox.cy};
}

const DialogControl* FindControl(int id) {
    for (const auto& c : kTemplate) {
        if (c.place.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// Steps and pages move from the current position and stop at the range's end; only the thumb codes
// use `delivered`. Any other code, kEndScroll among them, leaves the position as it is.
int ScrollTarget(int code, int position, int min, int max, int delivered) {
    switch (code) {
        case kLineLeft:
            return std::max(min, position - 1);
        case kLineRight:
            return std::min(max, position + 1);
        case kPageLeft:
            return std::max(min, position - kPageStep);
        case kPageRight:
            return std::min(max, position + kPageStep);
        case kThumbPosition:
        case kThumbTrack:
            return std::clamp(delivered, min, max);
        default:
            return position;
    }
}

// The byte is read as signed before clamping, so 200 becomes -56 and ends at kLevelMin, not at
// kLevelMax.
int LevelPosition(std::uint8_t level) {
    return std::clamp(static_cast<int>(static_cast<std::int8_t>(level)), kLevelMin, kLevelMax);
}

std::size_t LedPanel::Index(int led) {
    return static_cast<std::size_t>(std::clamp(led, 0, kLedCount - 1));
}

// An LED not in use gets position 0, no check and an empty name, whatever the source says. m_mask
// still takes the source's whole mask, so it can hold bits that no check shows; Switch relies on
// this to keep them.
void LedPanel::Setup(const SourceState& source) {
    m_ledFound = source.ledFound;
    m_phase = source.ledFound && source.kind == kLiveKind ? Phase::Live : Phase::Inert;
    m_mask = source.mask;
    for (int i = 0; i < kLedCount; ++i) {
        const auto k = Index(i);
        const bool inUse = LedEnabled(i);
        m_position[k] = inUse ? LevelPosition(source.levels[k]) : 0;
        m_checked[k] = inUse && (source.mask & (1u << i)) != 0;
        m_name[k] = inUse ? source.names[k] : std::string();
    }
}

// The command carries all sixteen levels even when one bar moved, so LEDs not in use go out with
// the 0 that Setup gave them.
session::Command LedPanel::Levels() const {
    session::cmd::SetLedLevels c;
    c.levels.resize(kLedCount);
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
        c.levels[i] = static_cast<std::uint8_t>(m_position[i]);
    }
    return c;
}

// The order is deliberate: Levels() is taken before the position changes. With a bar at 4,
// kLineRight returns 4 and stores 5; the following kEndScroll changes nothing and returns 5. A
// caller that leaves out the kEndScroll call never sends the final level.
std::optional<session::Command> LedPanel::Scroll(int led, int code, int delivered) {
    if (!LedEnabled(led)) {
        return std::nullopt;
    }
    // The moved bar still counts with its old position; the end-of-scroll message that closes
    // every scroll action sends the final one.
    auto levels = Levels();
    const auto k = Index(led);
    m_position[k] = ScrollTarget(code, m_position[k], kLevelMin, kLevelMax, delivered);
    return levels;
}

// Rebuilds the mask from zero, so checks on LEDs 0 and 2 give 5. Unlike Switch, this drops bits
// that have no check behind them.
session::Command LedPanel::MaskFromChecks() {
    m_mask = 0;
    for (int i = 0; i < kLedCount; ++i) {
        if (m_checked[Index(i)]) {
            m_mask = static_cast<std::uint16_t>(m_mask | (1u << i));
        }
    }
    return session::cmd::SetLedMask{m_mask};
}

std::optional<session::Command> LedPanel::Switch(int led, bool isChecked) {
    if (!LedEnabled(led)) {
        return std::nullopt;
    }
    // LED 3 gives bit 0x0008: a mask of 0x0011 becomes 0x0019 when it is switched on, and 0x0011
    // again when switched off.
    const auto bit = static_cast<std::uint16_t>(1u << Index(led));
    m_checked[Index(led)] = isChecked;
    // Only this LED's bit changes: bits of LEDs without a box in use are the document's.
    m_mask = static_cast<std::uint16_t>(isChecked ? (m_mask | bit) : (m_mask & ~bit));
    return session::cmd::SetLedMask{m_mask};
}

// Leaves exactly one LED checked and moves it on by one at each call.
std::optional<session::Command> LedPanel::LightInOrder() {
    if (!ButtonsEnabled()) {
        return std::nullopt;
    }
    // With several LEDs lit there is no single one to step from, so all are cleared and the walk
    // starts again at LED 0, as it does when none is lit.
    if (std::count(m_checked.begin(), m_checked.end(), true) > 1) {
        m_checked.fill(false);
    }
    int next = 0;
    const auto lit = std::find(m_checked.begin(), m_checked.end(), true);
    if (lit != m_checked.end()) {
        *lit = false;
        // The remainder wraps the walk: after LED 15 comes (15 + 1) % 16 = 0.
        next = (static_cast<int>(lit - m_checked.begin()) + 1) % kLedCount;
    }
    m_checked[Index(next)] = true;
    return MaskFromChecks();
}

std::optional<session::Command> LedPanel::AllOn() {
    if (!ButtonsEnabled()) {
        return std::nullopt;
    }
    // All sixteen checks are set, so the mask sent is 0xFFFF.
    m_checked.fill(true);
    return MaskFromChecks();
}

// Returns two commands to be posted in order, the names and then the mark that the document has
// changed, or none when the panel is not live. The panel's own names stay as Setup left them.
std::vector<session::Command> LedPanel::SetNames(std::span<const std::string> namesCp932) const {
    if (!live()) {
        return {};
    }
    session::cmd::SetLedNames names;
    // The command always holds kNamedLeds names: missing ones stay empty and surplus ones are
    // ignored.
    names.names.resize(kNamedLeds);
    std::copy_n(namesCp932.begin(), std::min<std::size_t>(namesCp932.size(), kNamedLeds),
                names.names.begin());
    std::vector<session::Command> out;
    out.emplace_back(std::move(names));
    out.emplace_back(session::cmd::SetDocumentModified{true});
    return out;
}

}  // namespace korvex::dialogs::led
