/*
 * Checks the LED panel's logic without opening a window: its captions, the scroll arithmetic, the
 * dialog template, and the panel object that turns user events into session commands. Source
 * builds the state a panel is set up from, while LevelsOf and MaskOf unpack the optional command
 * an event returns, so the tests can compare plain numbers. The panel tests call Setup first,
 * since a panel that has not been set up answers events with nothing. After that the order of
 * events matters, because an event starts from the positions or the mask left by the one before.
 */
#include "dialogs/led_panel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

namespace korvex::dialogs::led {
namespace {

// Appended rather than concatenated: GCC 12 misreads "x" + std::to_string(n) (-Wrestrict).
std::string Numbered(const char* prefix, int n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

namespace cmd = session::cmd;

// Gives LED i (from zero) the level 10 * i and the name "N" plus i + 1, so a value that lands in
// the wrong row shows up. LED 8, for example, has level 70 and name "N8".
SourceState Source(int kind, std::uint16_t mask = 0) {
    SourceState s;
    s.ledFound = true;
    s.kind = kind;
    s.mask = mask;
    for (int i = 0; i < kLedCount; ++i) {
        s.levels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 * i);
        s.names[static_cast<std::size_t>(i)] = Numbered("N", i + 1);
    }
    return s;
}

// A missing command or one of another type is recorded as a failure and yields an empty vector, so
// nothing null is dereferenced here.
std::vector<std::uint8_t> LevelsOf(const std::optional<session::Command>& c) {
    EXPECT_TRUE(c.has_value());
    if (!c) {
        return {};
    }
    const auto* l = std::get_if<cmd::SetLedLevels>(&*c);
    EXPECT_NE(l, nullptr);
    return l != nullptr ? l->levels : std::vector<std::uint8_t>{};
}

// Returns -1 for no command and -2 for a command of another type. Neither can equal a 16-bit mask,
// and nothing is recorded as a failure here because some tests expect -1.
int MaskOf(const std::optional<session::Command>& c) {
    if (!c) {
        return -1;
    }
    const auto* m = std::get_if<cmd::SetLedMask>(&*c);
    return m != nullptr ? m->mask : -2;
}

TEST(LedPanelText, CaptionsAndTemperature) {
    // Indexes count from zero. One-digit numbers get a space so that they are as wide as two-digit
    // ones; the resource captions below have no such space.
    const std::pair<int, const char*> captions[] = {
        {0, "LED 1"}, {8, "LED 9"}, {9, "LED10"}, {15, "LED16"}};
    for (const auto& [led, caption] : captions) {
        EXPECT_EQ(text::SwitchCaption(led), caption);
    }
    EXPECT_EQ(text::SwitchResourceCaption(0), "LED1");
    EXPECT_EQ(text::SwitchResourceCaption(15), "LED16");
    EXPECT_EQ(text::BoardTemperature(253 / 10.0), "基板温度 25.3℃");
    EXPECT_EQ(text::BoardTemperature(-15 / 10.0), "基板温度 -1.5℃");
    EXPECT_EQ(text::BoardTemperature(0.0), "基板温度 0.0℃");
    EXPECT_EQ(text::BoardTemperature(std::nullopt), "---");
}

// A line step moves by 1 and a page step by 10, both held within 0 to 127: a page right from 120
// would reach 130 and stops at 127. The thumb codes take the delivered value, also capped, and the
// end code keeps the current position whatever is delivered.
TEST(LedPanelRules, ScrollTargetAndLevelPosition) {
    struct Case {
        int code, position, delivered, expected;
    };
    const Case cases[] = {
        {kLineLeft, 10, 0, 9},
        {kLineLeft, 0, 0, 0},
        {kLineRight, 10, 0, 11},
        {kLineRight, 127, 0, 127},
        {kPageLeft, 15, 0, 5},
        {kPageLeft, 5, 0, 0},
        {kPageRight, 100, 0, 110},
        {kPageRight, 120, 0, 127},
        {kThumbPosition, 3, 77, 77},
        {kThumbTrack, 3, 90, 90},
        {kThumbTrack, 3, 300, 127},
        {kEndScroll, 42, 7, 42},
        {6, 42, 7, 42},  // top and bottom of a vertical bar mean nothing here
    };
    for (const auto& k : cases) {
        EXPECT_EQ(ScrollTarget(k.code, k.position, kLevelMin, kLevelMax, k.delivered), k.expected)
            << "code " << k.code << " at " << k.position;
    }
    // A level above 127 shows as position 0 and is not capped at the top: 127 stays 127, but 128
    // becomes 0.
    const std::pair<int, int> levels[] = {{0, 0}, {1, 1}, {127, 127}, {128, 0}, {200, 0}, {255, 0}};
    for (const auto& [level, position] : levels) {
        EXPECT_EQ(LevelPosition(static_cast<std::uint8_t>(level)), position) << level;
    }
}

TEST(LedPanelTemplate, SixteenRowsAndButtonsInsideTheDialog) {
    const auto t = DialogTemplate();
    // Three controls per LED (switch, name and level bar) plus five single ones: 3 * 16 + 5 = 53.
    EXPECT_EQ(t.size(), 3u * kLedCount + 5u);
    std::set<int> ids;
    for (const auto& c : t) {
        // insert reports false in second when the id is already in the set, so a duplicate id
        // fails here.
        EXPECT_TRUE(ids.insert(c.place.id).second) << c.place.id;
        EXPECT_GE(c.place.x, 0);
        EXPECT_LE(c.place.x + c.place.cx, kDialogWidthDu) << c.place.id;
        EXPECT_LE(c.place.y + c.place.cy, kDialogHeightDu) << c.place.id;
    }
    int lastY = -1;
    for (int i = 0; i < kLedCount; ++i) {
        const auto* bar = FindControl(ctl::kLevel[static_cast<std::size_t>(i)]);
        // Asserted, not just expected, because the lines below dereference the pointer.
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->kind, ControlKind::ScrollBar);
        EXPECT_EQ(bar->place.x, 94);
        EXPECT_EQ(bar->place.cx, 112);
        EXPECT_EQ(bar->place.cy, 11);
        EXPECT_GT(bar->place.y, lastY);  // LED 1 at the top
        lastY = bar->place.y;
        const auto* box = FindControl(ctl::kSwitch[static_cast<std::size_t>(i)]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->place.caption, text::SwitchResourceCaption(i));
    }
    // These ids are pinned as numbers, so renumbering the controls fails here even if the
    // constants change with them.
    EXPECT_EQ(FindControl(ctl::kSwitch[1])->place.id, 1049);
    EXPECT_EQ(FindControl(ctl::kName[1])->place.id, 1078);
    EXPECT_EQ(FindControl(ctl::kTemperature)->place.caption, text::kTemperatureResource);
    EXPECT_EQ(FindControl(ctl::kClose)->kind, ControlKind::DefaultButton);
}

TEST(LedPanelSetup, LiveInertAndOpening) {
    LedPanel opening;
    EXPECT_EQ(opening.phase(), Phase::Opening);
    EXPECT_FALSE(opening.Scroll(0, kLineRight, 0));
    EXPECT_FALSE(opening.Switch(0, true));
    EXPECT_FALSE(opening.LightInOrder());
    EXPECT_FALSE(opening.AllOn());
    EXPECT_TRUE(opening.SetNames(std::vector<std::string>(8, "x")).empty());

    struct Case {
        const char* what;
        SourceState source;
        Phase phase;
        bool buttons;
    };
    // The kind alone would make this source live; clearing ledFound must still leave the panel
    // inert, and its buttons disabled as well.
    SourceState none = Source(29);
    none.ledFound = false;
    const Case cases[] = {
        {"kind 29", Source(29, 0x0105), Phase::Live, true},
        {"kind 13", Source(13, 0x0105), Phase::Inert, true},
        {"kind 22", Source(22, 0x0105), Phase::Inert, true},
        {"no source", none, Phase::Inert, false},
    };
    for (const auto& k : cases) {
        LedPanel p;
        p.Setup(k.source);
        EXPECT_EQ(p.phase(), k.phase) << k.what;
        EXPECT_EQ(p.ButtonsEnabled(), k.buttons) << k.what;
        EXPECT_EQ(p.polls(), k.phase == Phase::Live) << k.what;
        for (int i = 0; i < kLedCount; ++i) {
            // Two conditions must hold for a row to be in use: the panel is live and the LED is
            // among the first kNamedLeds. The other rows show position 0, no check and an empty
            // name, whatever the source holds.
            const bool inUse = k.phase == Phase::Live && i < kNamedLeds;
            EXPECT_EQ(p.LedEnabled(i), inUse) << k.what << " LED " << i + 1;
            EXPECT_EQ(p.position(i), inUse ? 10 * i : 0) << k.what << " LED " << i + 1;
            // Bit 8 (LED 9) is set in the mask but its box is not in use.
            EXPECT_EQ(p.checked(i), inUse && (i == 0 || i == 2)) << k.what << " LED " << i + 1;
            EXPECT_EQ(p.name(i), inUse ? Numbered("N", i + 1) : "") << k.what;
        }
        EXPECT_EQ(p.SetNames(std::vector<std::string>(8, "x")).empty(), k.phase != Phase::Live);
    }
}

TEST(LedPanelScroll, SendsThePositionsBeforeTheMoveThenTheFinalOnes) {
    LedPanel p;
    SourceState s = Source(29);
    s.levels[0] = 10;
    s.levels[3] = 200;  // read back from the source; shows as 0
    p.Setup(s);
    ASSERT_EQ(p.position(3), 0);

    // The command carries the positions as they were before this step, so 10 is sent while the bar
    // already stands at 11. The end message that follows sends the 11.
    auto sent = LevelsOf(p.Scroll(0, kLineRight, 0));
    ASSERT_EQ(sent.size(), 16u);
    EXPECT_EQ(sent[0], 10);
    EXPECT_EQ(sent[3], 0);  // the next change sends 0 for the level the bar could not show
    EXPECT_EQ(sent[8], 0);  // bars not in use count with position 0
    EXPECT_EQ(p.position(0), 11);
    EXPECT_EQ(LevelsOf(p.Scroll(0, kEndScroll, 0))[0], 11);

    // A drag: every track message sends the position before it; the release sends the last.
    std::vector<int> firstLevels;
    // LED 2 starts at 10, so tracking to 20, 35 and 50 sends 10, 20 and 35. Without the end
    // message the source would never receive the 50.
    for (int to : {20, 35, 50}) {
        firstLevels.push_back(LevelsOf(p.Scroll(1, kThumbTrack, to))[1]);
    }
    EXPECT_EQ(firstLevels, (std::vector<int>{10, 20, 35}));
    EXPECT_EQ(LevelsOf(p.Scroll(1, kEndScroll, 0))[1], 50);

    EXPECT_FALSE(p.Scroll(8, kLineRight, 0));  // LED 9 is not in use
    EXPECT_EQ(p.position(8), 0);
}

TEST(LedPanelSwitches, MasksOfEachButton) {
    struct Case {
        const char* what;
        std::uint16_t startMask;
        int clicks;  // "順に点灯" presses
        int expected;
    };
    // A single lit LED moves one bit up; no lit LED or several give LED 1 alone. From 0x0080,
    // eight presses reach 0x8000 and the ninth wraps to 0x0001.
    const Case cases[] = {
        {"LED 3 alone moves to LED 4", 0x0004, 1, 0x0008},
        {"LEDs 2 and 5: all cleared, LED 1 lit", 0x0012, 1, 0x0001},
        {"none: LED 1 lit", 0x0000, 1, 0x0001},
        {"LED 8 moves on to LED 9, whose box is not in use", 0x0080, 1, 0x0100},
        {"LED 16 wraps to LED 1", 0x0080, 9, 0x0001},
    };
    for (const auto& k : cases) {
        LedPanel p;
        p.Setup(Source(29, k.startMask));
        int mask = -1;
        for (int i = 0; i < k.clicks; ++i) {
            mask = MaskOf(p.LightInOrder());
        }
        EXPECT_EQ(mask, k.expected) << k.what;
        EXPECT_EQ(p.mask(), k.expected) << k.what;
    }

    LedPanel p;
    p.Setup(Source(29, 0x8000));  // LED 16's bit, its box not in use
    // Switching one LED changes its own bit and keeps the others, including bits whose boxes are
    // not in use: 0x8000 becomes 0x8001 and then 0x8000 again.
    EXPECT_EQ(MaskOf(p.Switch(0, true)), 0x8001);
    EXPECT_EQ(MaskOf(p.Switch(0, false)), 0x8000);
    EXPECT_EQ(MaskOf(p.Switch(9, true)), -1);
    EXPECT_EQ(MaskOf(p.AllOn()), 0xFFFF);
    // Setup leaves the boxes not in use unchecked, but after AllOn all sixteen read as checked.
    for (int i = 0; i < kLedCount; ++i) {
        EXPECT_TRUE(p.checked(i));
    }

    LedPanel inert;
    inert.Setup(Source(13, 0));
    // An inert panel still sends the command of its all-on button, while its single switches send
    // nothing.
    EXPECT_EQ(MaskOf(inert.AllOn()), 0xFFFF);
    EXPECT_EQ(MaskOf(inert.Switch(0, true)), -1);
}

TEST(LedPanelNames, SetSendsEightNamesThenMarksModified) {
    LedPanel p;
    p.Setup(Source(29));
    // Fewer names than eight are filled up with empty strings, so the command has an entry for
    // each named LED.
    const std::vector<std::string> typed = {"ABCDEFG", "b", "", "d"};
    const auto out = p.SetNames(typed);
    // The size is asserted before out[0] and out[1] are read. The order counts too: the names go
    // first, then the modified mark.
    ASSERT_EQ(out.size(), 2u);
    const auto* names = std::get_if<cmd::SetLedNames>(&out[0]);
    ASSERT_NE(names, nullptr);
    // Cutting to five bytes at a character boundary is the session's, for every caller.
    EXPECT_EQ(names->names, (std::vector<std::string>{"ABCDEFG", "b", "", "d", "", "", "", ""}));
    const auto* modified = std::get_if<cmd::SetDocumentModified>(&out[1]);
    ASSERT_NE(modified, nullptr);
    EXPECT_TRUE(modified->modified);
}

}  // namespace
}  // namespace korvex::dialogs::led
