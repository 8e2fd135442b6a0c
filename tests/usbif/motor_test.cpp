/*
 * Checks the motor calls against a scripted device of kind 15, from the text helpers up to the
 * bytes sent. The helpers are tested alone: one turns a reply into a number, the other builds a
 * zero-filled frame. The other tests work through slot 0, most of them comparing the device's
 * record of frames and read sizes with what the calls should have produced.
 */
#include <climits>
#include <cstring>
#include <string>

#include "library_fixture.h"
#include "motor.h"

namespace korvex::testing {
namespace {

using usbif::FormatMotorCommand;
using usbif::ParseReplyNumber;

struct ParseCase {
    const char* reply;
    int available;
    int expected;
};

// A minus after digits still negates, so 12-3 gives -123, while a leading letter gives 0. A sign
// uses up one of the twelve characters: a minus and twelve nines keep only eleven nines. Values
// beyond int wrap to 32 bits, so 2147483648 becomes INT_MIN.
TEST(ParseReplyNumber, ReadsSignedDecimalsFromTheFirstTwelveCharacters) {
    const ParseCase cases[] = {
        {" -12,", 5, -12},
        {"+5A", 3, 5},
        {"12-3", 4, -123},
        {"A12", 3, 0},
        {"", 0, 0},
        {"  7", 3, 7},
        {"--4", 3, -4},
        {"12", 1, 1},  // no more than the reply brought
        {"000000000042", 12, 42},
        {"1234567890123", 13, static_cast<int>(static_cast<std::uint32_t>(123456789012LL))},
        {"999999999999", 12, static_cast<int>(static_cast<std::uint32_t>(999999999999LL))},
        {"-999999999999", 13, static_cast<int>(static_cast<std::uint32_t>(-99999999999LL))},
        {"2147483648", 10, INT_MIN},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ParseReplyNumber(c.reply, c.available), c.expected);
    }
}

TEST(FormatMotorCommand, FillsFiftyBytesBehindTheTerminatedText) {
    const usbif::MotorFrame frame = FormatMotorCommand("PM%d,%d,%d,", 1, 200, -50);
    EXPECT_STREQ(frame.data(), "PM1,200,-50,");
    for (std::size_t i = std::strlen("PM1,200,-50,"); i < frame.size(); ++i) {
        ASSERT_EQ(frame[i], '\0');
    }
    // INT_MIN prints as eleven characters, so this text is 2 + 3 * 11 + 3 = 38 long and leaves
    // room for the terminator.
    const usbif::MotorFrame longest = FormatMotorCommand("PM%d,%d,%d,", INT_MIN, INT_MIN, INT_MIN);
    EXPECT_EQ(std::strlen(longest.data()), 38u);
}

class MotorTest : public LibraryTest {
protected:
    std::shared_ptr<ScriptedDevice> openMotor() {
        auto d = backend->add(15);
        d->queue({'M'});
        d->queue({'1'});
        EXPECT_EQ(GetMotor(), 1);
        EXPECT_EQ(d->written, (std::vector<Bytes>{Bytes{'K', 0}, Bytes{'N', 0}, Bytes{'V', 0}}));
        EXPECT_EQ(d->readCapacities, (std::vector<int>{4, 50, 50}));
        // Forget the opening traffic, so that a test compares only the transfers of its own calls.
        d->written.clear();
        d->readCapacities.clear();
        return d;
    }

    static Bytes frameOf(const std::string& text) {
        Bytes b(50, 0);
        std::memcpy(b.data(), text.data(), text.size());
        return b;
    }
};

TEST_F(MotorTest, ActionCommandsSendTheirTextInFiftyBytes) {
    auto d = openMotor();
    EXPECT_EQ(DoMove(1, 200, -50), 1);
    EXPECT_EQ(DoOriginal(0, 1, 2), 1);
    EXPECT_EQ(SetStartSpeed(300), 1);
    EXPECT_EQ(SetExcitation(1, 0), 1);
    EXPECT_EQ(SetBuzzer(5), 1);
    EXPECT_EQ(SetBuzzer(0), 1);
    EXPECT_EQ(StopSoft(), 1);
    EXPECT_EQ(StopNow(), 1);
    const std::vector<Bytes> expected = {
        frameOf("PM1,200,-50,"), frameOf("PO0,1,2,"), frameOf("PV300,"), frameOf("PE1,0,"),
        frameOf("PB,"),          frameOf("Pb,"),      frameOf("Ps"),     frameOf("PS"),
    };
    EXPECT_EQ(d->written, expected);
    // No replies were queued, so these commands return 1 without an answer, though each still
    // reads once with room for 32 bytes.
    EXPECT_EQ(d->readCapacities, std::vector<int>(8, 32));
}

TEST_F(MotorTest, QueriesParseTheirReplies) {
    auto d = openMotor();
    // This reply repeats the letters GS before its number and still gives -17, although
    // ParseReplyNumber alone returns 0 for a leading letter.
    d->queue({'G', 'S', '-', '1', '7', ','});
    EXPECT_EQ(GetStatus(1), -17);
    d->queue({' ', '-', '1', '2', ','});
    EXPECT_EQ(GetSwitch(2), -12);
    d->queue({'3'});
    EXPECT_EQ(GetOpSwitch(4), 3);
    EXPECT_EQ(GetSwitch(1), 0) << "an empty reply parses as 0";
    EXPECT_EQ(d->written, (std::vector<Bytes>{frameOf("GS1,"), frameOf("GS2,"), frameOf("GI4,"),
                                              frameOf("GS1,")}));
}

TEST_F(MotorTest, CommandsWithoutAnOpenMotorSendNothing) {
    auto d = backend->add(15);
    // With no motor open GetSwitch returns 1, unlike the other two queries, so a 1 from it does
    // not prove that a motor answered.
    EXPECT_EQ(GetSwitch(2), 1);
    EXPECT_EQ(GetOpSwitch(2), 0);
    EXPECT_EQ(GetStatus(2), 0);
    EXPECT_EQ(DoMove(1, 2, 3), 0);
    EXPECT_EQ(SetBuzzer(1), 0);
    EXPECT_EQ(CloseMotor(), 1);
    EXPECT_TRUE(d->written.empty());
}

TEST_F(MotorTest, AnotherKindAtIndexZeroStaysOpenButIsNoMotor) {
    auto d = backend->add(1);
    EXPECT_EQ(GetMotor(), 0);
    EXPECT_TRUE(d->connected);
    EXPECT_EQ(DoMove(1, 2, 3), 0);
    EXPECT_EQ(CloseMotor(), 1);
    EXPECT_TRUE(d->connected) << "CloseMotor closes only an open motor";
    EXPECT_EQ(CloseDevice(0), 1);
    EXPECT_FALSE(d->connected);
}

TEST_F(MotorTest, CloseMotorClosesSlotZero) {
    auto d = openMotor();
    EXPECT_EQ(CloseMotor(), 1);
    EXPECT_FALSE(d->connected);
    EXPECT_EQ(StopNow(), 0);
    // No replies are queued this time, so GetMotor does not need them to succeed.
    EXPECT_EQ(GetMotor(), 1) << "a motor can be opened again";
}

TEST_F(MotorTest, NoDeviceMeansNoMotor) {
    EXPECT_EQ(GetMotor(), 0);
}

}  // namespace
}  // namespace korvex::testing
