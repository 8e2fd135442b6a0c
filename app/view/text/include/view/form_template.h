// The measurement form's dialog template: every control with its id, kind, caption and place
// in dialog units, and the one conversion from dialog units to pixels.
#pragma once

#include <span>
#include <string_view>

namespace korvex::view {

inline constexpr int kTemplateWidthDu = 489;
inline constexpr int kTemplateHeightDu = 355;
inline constexpr int kNoId = -1;

namespace ctl {
inline constexpr int kDetect = 1000;
inline constexpr int kDescription = 1001;
inline constexpr int kGraph = 1002;
inline constexpr int kStartStop = 1003;
inline constexpr int kTemperature = 1004;
inline constexpr int kExposure = 1005;
inline constexpr int kDisplayMode = 1018;
inline constexpr int kRegisterWhite = 1019;
inline constexpr int kRegisterDark = 1020;
inline constexpr int kSaveCsv = 1021;
inline constexpr int kVerticalWavelength = 1022;
inline constexpr int kCursor1 = 1023;
inline constexpr int kCursor1Position = 1024;
inline constexpr int kCursor2 = 1025;
inline constexpr int kCursor2Position = 1026;
inline constexpr int kLedSwitch = 1027;
inline constexpr int kLedSettings = 1028;
inline constexpr int kSensitivity = 1047;
inline constexpr int kSubtractDark = 1048;
inline constexpr int kAddComparison = 1049;
inline constexpr int kComparisonList = 1050;
inline constexpr int kRecord = 1051;
inline constexpr int kRecordViewer = 1052;
inline constexpr int kHeadSelector = 1065;
inline constexpr int kAverage = 1070;
}  // namespace ctl

enum class ControlKind { Label, PushButton, CheckBox, ComboBox, Edit, GroupBox, ListBox, Frame };

struct TemplateControl {
    int id = kNoId;
    ControlKind kind = ControlKind::Label;
    std::string_view caption;  // UTF-8, Japanese (the window shows it in its language)
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

// In the template's order, which is also the stacking order (group boxes lie under what they
// frame).
std::span<const TemplateControl> FormTemplate();
// Nullptr for ids the template does not hold (and for kNoId, which several controls share).
const TemplateControl* FindTemplateControl(int id);

// What a dialog unit is worth on this screen: the form font's average character width and
// height in pixels.
struct DialogUnitBase {
    int charWidth = 0;
    int charHeight = 0;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Dialog units to pixels, rounded to the nearest pixel (halves away from zero).
int DuToPixelsX(int du, DialogUnitBase base);
int DuToPixelsY(int du, DialogUnitBase base);
PixelRect DuToPixels(const TemplateControl& c, DialogUnitBase base);

// The graph's client area at the template's size: its control less the one-pixel border.
PixelRect GraphClientOf(DialogUnitBase base);

}  // namespace korvex::view
