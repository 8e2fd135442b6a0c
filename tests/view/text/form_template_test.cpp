#include "view/form_template.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korvex::view {
namespace {

TEST(FormTemplate, EveryIdOnceAndInsideTheForm) {
    const std::set<int> expected = {1000, 1001, 1002, 1003, 1004, 1005, 1018, 1019, 1020,
                                    1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1047,
                                    1048, 1049, 1050, 1051, 1052, 1065, 1070};
    std::set<int> seen;
    int unnamed = 0;
    for (const auto& c : FormTemplate()) {
        if (c.id == kNoId) {
            ++unnamed;
        } else {
            EXPECT_TRUE(seen.insert(c.id).second) << c.id;
        }
        EXPECT_GT(c.cx, 0) << c.id;
        EXPECT_GT(c.cy, 0) << c.id;
        EXPECT_LE(c.x + c.cx, kTemplateWidthDu) << c.id;
        EXPECT_LE(c.y + c.cy, kTemplateHeightDu) << c.id;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(unnamed, 4);  // product name, exposure label, two group boxes
}

TEST(FormTemplate, FindsById) {
    const auto* start = FindTemplateControl(ctl::kStartStop);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->caption, "開始");
    EXPECT_EQ(start->x, 407);
    EXPECT_EQ(start->cy, 14);
    EXPECT_EQ(FindTemplateControl(kNoId), nullptr);
    EXPECT_EQ(FindTemplateControl(4242), nullptr);
}

TEST(FormTemplate, GroupBoxesComeBeforeWhatTheyFrame) {
    // Stacking follows the template's order, so a group box listed after its members would
    // cover them and take their clicks.
    int index = 0;
    int group = -1;
    for (const auto& c : FormTemplate()) {
        if (c.kind == ControlKind::GroupBox) {
            group = index;
        }
        if (c.id == ctl::kSubtractDark || c.id == ctl::kAddComparison) {
            EXPECT_GE(group, 0);
            EXPECT_LT(group, index);
        }
        ++index;
    }
}

struct ScaleCase {
    int du;
    DialogUnitBase base;
    int x;
    int y;
};

TEST(FormTemplate, DialogUnitsToPixels) {
    const ScaleCase cases[] = {
        {4, {6, 12}, 6, 6},        // four horizontal units are one average character
        {8, {6, 12}, 12, 12},      // eight vertical units are one character height
        {489, {6, 13}, 734, 795},  // 733.5 and 794.625 round to the nearest pixel
        {355, {7, 13}, 621, 577},  // 621.25, 576.875
        {1, {6, 12}, 2, 2},        // 1.5 rounds away from zero
        {0, {6, 12}, 0, 0},       {-3, {6, 12}, -5, -5},  // -4.5 rounds away from zero too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DuToPixelsX(c.du, c.base), c.x) << c.du;
        EXPECT_EQ(DuToPixelsY(c.du, c.base), c.y) << c.du;
    }
    const TemplateControl graph{ctl::kGraph, ControlKind::Frame, "", 7, 23, 391, 325};
    EXPECT_EQ(DuToPixels(graph, {6, 13}), (PixelRect{11, 37, 587, 528}));
}

}  // namespace
}  // namespace korvex::view
