/*
 * Keeps the form's layout as a constant table in dialog units and turns it into pixels for a given
 * font size. Pixel rectangles come from a table entry and a unit base by way of one rounding
 * routine, and the graph's drawing area is worked out from its own entry. Nothing here changes at
 * run time, so the calls need no order. Marked captions are still Japanese in the table and become
 * the window's language only through Translated().
 */
#include "view/form_template.h"

#include <cstdint>

#include "view/translate.h"

namespace korvex::view {

namespace {

using K = ControlKind;

// Each row gives id, kind, caption, x, y, width and height. A combo box's height reaches over the
// controls below it (kDisplayMode covers 121 to 233, past the button at 136), so it is not the
// height of the closed box.
constexpr TemplateControl kControls[] = {
    {kNoId, K::Label, "Lumivane", 10, 9, 57, 8},
    {ctl::kDetect, K::PushButton, LV_TRANSLATE_NOOP("Form", "検出"), 71, 5, 38, 15},
    {ctl::kDescription, K::Label, LV_TRANSLATE_NOOP("Form", "ーーーーーーーーーー"), 119, 9, 159,
     8},
    {ctl::kHeadSelector, K::ComboBox, "", 283, 7, 80, 145},
    {ctl::kTemperature, K::Label, "-----", 368, 9, 27, 8},
    {ctl::kRecord, K::CheckBox, LV_TRANSLATE_NOOP("Form", "記録"), 401, 8, 32, 10},
    {ctl::kRecordViewer, K::PushButton, LV_TRANSLATE_NOOP("Form", "記録処理"), 444, 6, 37, 14},
    {ctl::kGraph, K::Frame, "", 7, 23, 391, 325},
    {ctl::kStartStop, K::PushButton, LV_TRANSLATE_NOOP("Form", "開始"), 407, 26, 41, 14},
    {kNoId, K::Label, LV_TRANSLATE_NOOP("Form", "露光時間(us) 平均"), 404, 43, 69, 8},
    {ctl::kExposure, K::Edit, "", 408, 54, 35, 14},
    {ctl::kAverage, K::Edit, "", 455, 54, 19, 14},
    {kNoId, K::GroupBox, LV_TRANSLATE_NOOP("Form", "生データ処理"), 403, 72, 78, 39},
    {ctl::kSubtractDark, K::CheckBox, LV_TRANSLATE_NOOP("Form", "ダークを引く"), 412, 84, 64, 10},
    {ctl::kSensitivity, K::CheckBox, LV_TRANSLATE_NOOP("Form", "感度補正曲線"), 412, 97, 64, 10},
    {ctl::kDisplayMode, K::ComboBox, "", 404, 121, 52, 112},
    {ctl::kRegisterWhite, K::PushButton, LV_TRANSLATE_NOOP("Form", "ホワイト登録"), 404, 136, 53,
     14},
    {ctl::kRegisterDark, K::PushButton, LV_TRANSLATE_NOOP("Form", "ダーク登録"), 404, 153, 53, 14},
    {ctl::kCursor1, K::CheckBox, LV_TRANSLATE_NOOP("Form", "カーソル１"), 410, 170, 42, 10},
    {ctl::kCursor1Position, K::ComboBox, "", 410, 183, 41, 112},
    {ctl::kCursor2, K::CheckBox, LV_TRANSLATE_NOOP("Form", "カーソル２"), 410, 198, 42, 10},
    {ctl::kCursor2Position, K::ComboBox, "", 410, 211, 41, 112},
    {ctl::kSaveCsv, K::PushButton, LV_TRANSLATE_NOOP("Form", "CSV保存"), 410, 226, 41, 14},
    {ctl::kVerticalWavelength, K::CheckBox, LV_TRANSLATE_NOOP("Form", "縦波長"), 412, 243, 37, 10},
    {ctl::kLedSwitch, K::CheckBox, "LED", 412, 256, 28, 10},
    {ctl::kLedSettings, K::PushButton, LV_TRANSLATE_NOOP("Form", "LED設定"), 410, 269, 41, 14},
    {kNoId, K::GroupBox, LV_TRANSLATE_NOOP("Form", "比較"), 400, 289, 81, 59},
    {ctl::kComparisonList, K::ListBox, "", 405, 298, 69, 33},
    {ctl::kAddComparison, K::PushButton, LV_TRANSLATE_NOOP("Form", "比較追加"), 413, 332, 41, 14},
};

// Rounds du * base / divisor to the nearest integer, halves away from zero, in 64 bits so no
// template value and no font can overflow it.
int Scale(int du, int base, int divisor) {
    const std::int64_t product = static_cast<std::int64_t>(du) * base;
    const std::int64_t half = divisor / 2;
    // Integer division cuts toward zero, so half the divisor is added with the product's sign: 57
    // units at base 7 and divisor 4 give (399 + 2) / 4 = 100 for 99.75. The divisor has to be
    // positive.
    const std::int64_t q = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
    return static_cast<int>(q);
}

}  // namespace

// The table has static storage, so the span and pointers into it stay valid for the whole run.
std::span<const TemplateControl> FormTemplate() {
    return kControls;
}

const TemplateControl* FindTemplateControl(int id) {
    // Several labels and group boxes share kNoId; without this check a search for it would return
    // the first of them.
    if (id == kNoId) {
        return nullptr;
    }
    for (const auto& c : FormTemplate()) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

int DuToPixelsX(int du, DialogUnitBase base) {
    return Scale(du, base.charWidth, 4);
}
int DuToPixelsY(int du, DialogUnitBase base) {
    return Scale(du, base.charHeight, 8);
}

// Position and size are rounded separately, so the right edge can be a pixel off the converted
// sum: at charWidth 6 the graph has x 11 and width 587, together 598, while 398 units alone give
// 597.
PixelRect DuToPixels(const TemplateControl& c, DialogUnitBase base) {
    return {DuToPixelsX(c.x, base), DuToPixelsY(c.y, base), DuToPixelsX(c.cx, base),
            DuToPixelsY(c.cy, base)};
}

// Takes a border of one pixel off each side, hence 2 off each dimension.
PixelRect GraphClientOf(DialogUnitBase base) {
    const TemplateControl* graph = FindTemplateControl(ctl::kGraph);
    if (graph == nullptr) {
        return {};  // the template always holds the graph; this only keeps the compiler sure
    }
    const PixelRect r = DuToPixels(*graph, base);
    return {r.x + 1, r.y + 1, r.width - 2, r.height - 2};
}

}  // namespace korvex::view
