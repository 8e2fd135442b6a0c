// KORVEX_SIM descriptions: the set they name, and what happens to entries that are malformed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/config.h"
#include "sim/instrument.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"

namespace korvex::sim {
namespace {

// Keeps the order of the entries. Comparing the result checks the index each device gets as well
// as which devices there are.
std::vector<int> kindsOf(const std::vector<DeviceConfig>& configs) {
    std::vector<int> kinds;
    for (const auto& c : configs) {
        kinds.push_back(c.kind);
    }
    return kinds;
}

// Counts line ends, so a message without a final newline would not be counted. The tests that
// expect an exact number rely on each message being terminated.
int lineCount(const std::string& text) {
    int lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// "demo" stands for two entries and can be mixed with others. Both calls write to the same string,
// so the single check at the end covers them together.
TEST(SimConfig, DemoIsAnLedSourceThenAHead) {
    std::string errors;
    EXPECT_EQ(kindsOf(ParseDescription("demo", errors)), (std::vector<int>{29, 4}));
    EXPECT_EQ(kindsOf(ParseDescription("demo,1", errors)), (std::vector<int>{29, 4, 1}));
    EXPECT_EQ(errors, "");
}

TEST(SimConfig, EveryDeviceKindIsServed) {
    // Twenty kinds are split into two sets of ten because a description holds at most ten devices.
    // Parsing and building are checked separately, since a kind could be accepted by the parser
    // and still have no instrument behind it.
    for (const char* set : {"1,2,3,4,28,30,33,13,22,23", "29,9,12,24,15,17,18,20,25,26"}) {
        std::string errors;
        EXPECT_EQ(ParseDescription(set, errors).size(), 10u);
        EXPECT_EQ(MakeInstruments(set, errors).size(), 10u);
        EXPECT_EQ(errors, "");
    }
}

// Six times "demo" makes twelve devices: ten are kept and the remaining two are reported together
// in one line. Unlike a malformed entry, an excess does not refuse the whole description.
TEST(SimConfig, DevicesBeyondTheTenSlotsAreLeftOutWithOneLine) {
    std::string errors;
    const auto configs = ParseDescription("demo,demo,demo,demo,demo,demo", errors);
    EXPECT_EQ(configs.size(), 10u);
    EXPECT_EQ(lineCount(errors), 1) << errors;
    EXPECT_NE(errors.find("2 device(s)"), std::string::npos) << errors;
}

TEST(SimConfig, OptionsAreTakenUp) {
    std::string errors;
    // The blanks at both ends and around the comma must be dropped, while the one inside "Bench
    // head" belongs to the name.
    const auto configs = ParseDescription(
        " 4:serial=14J00012:version=2.0:name=Bench head:seed=42:noise=0:unplug_after=7:"
        "stall_after=9:pace=real:garble=0.25:cal=-1.5:exposure=25000 , 1:erased",
        errors);
    // Both checks must stop the test, because the two entries are indexed below.
    ASSERT_EQ(errors, "");
    ASSERT_EQ(configs.size(), 2u);
    const DeviceConfig& c = configs[0];
    EXPECT_EQ(c.kind, 4);
    EXPECT_EQ(c.serial, "14J00012");
    EXPECT_EQ(c.version, "2.0");
    EXPECT_EQ(c.name, "Bench head");
    EXPECT_EQ(c.seed, 42u);
    EXPECT_FALSE(c.noise);
    EXPECT_EQ(c.unplugAfter, 7u);
    EXPECT_EQ(c.stallAfter, 9u);
    EXPECT_TRUE(c.paceReal);
    // 0.25 and -1.5 are exact in binary, so plain equality is enough.
    EXPECT_EQ(c.garble, 0.25);
    EXPECT_EQ(c.calibrationOffsetNm, -1.5);
    EXPECT_EQ(c.exposureUs, 25000);
    EXPECT_TRUE(configs[1].erased);
    // Exposure and serial are optional values: an entry that does not give them leaves them unset,
    // which is distinct from zero or an empty text.
    EXPECT_FALSE(configs[1].exposureUs.has_value());
    EXPECT_FALSE(configs[1].serial.has_value());
    EXPECT_EQ(configs[1].garble, 0.0) << "replies are garbled only on request";
    EXPECT_EQ(configs[1].calibrationOffsetNm, kDefaultCalibrationOffsetNm);
}

// The reason is a fragment to be found in the error text, not the whole message, so the wording
// around it may change.
struct Malformed {
    const char* entry;
    const char* reason;
};

// Readable and stable names for the test list (the default prints the pointers' bytes).
void PrintTo(const Malformed& m, std::ostream* os) {
    *os << '"' << m.entry << '"';
}

class SimConfigMalformed : public ::testing::TestWithParam<Malformed> {};

// A bad entry is named, and the whole description is refused: leaving it out would move every
// later device to another index.
TEST_P(SimConfigMalformed, IsNamedAndTheWholeDescriptionRefused) {
    const Malformed m = GetParam();
    std::string errors;
    // The bad entry sits between two valid ones, so an empty result shows that neither neighbour
    // was kept. Two lines are expected: one that quotes the entry and one that says the
    // description is refused. The empty entry gives "29,,4" and is quoted as a pair of quotation
    // marks.
    const auto configs = ParseDescription(std::string("29,") + m.entry + ",4", errors);
    EXPECT_TRUE(configs.empty());
    EXPECT_EQ(lineCount(errors), 2) << errors;
    EXPECT_NE(errors.find("refused"), std::string::npos) << errors;
    EXPECT_NE(errors.find(std::string("\"") + m.entry + "\""), std::string::npos) << errors;
    EXPECT_NE(errors.find(m.reason), std::string::npos) << errors;
}

// Several values lie just past a limit: a serial of 16 characters where 15 fit, a name of 34 where
// 32 fit, an exposure of 60000001. "nan" and "inf" read as numbers in the usual conversions, and
// nan compares false with every bound, so a range check has to be written to reject it. "4:"
// carries an empty option after the colon.
INSTANTIATE_TEST_SUITE_P(
    Entries, SimConfigMalformed,
    ::testing::Values(
        Malformed{"", "empty"}, Malformed{"abc", "not a number"}, Malformed{"-4", "not a number"},
        Malformed{"99", "kind 99"}, Malformed{"5", "kind 5"}, Malformed{"300", "kind 300"},
        Malformed{"4:bogus", "unknown option"}, Malformed{"4:seed=x", "whole number"},
        Malformed{"4:unplug_after=", "whole number"}, Malformed{"4:stall_after=-1", "whole number"},
        Malformed{"4:noise=2", "noise"}, Malformed{"4:pace=slow", "pace"},
        Malformed{"4:serial", "needs a value"},
        Malformed{"4:serial=0123456789ABCDEF", "longer than 15"},
        Malformed{"4:name=0123456789012345678901234567890123", "longer than 32"},
        Malformed{"13:serial=X", "heads only"}, Malformed{"29:erased", "heads only"},
        Malformed{"4:", "unknown option"}, Malformed{"4:garble=1.5", "garble"},
        Malformed{"4:garble", "garble"}, Malformed{"4:garble=nan", "garble"},
        Malformed{"4:cal=51", "cal"}, Malformed{"4:cal=inf", "cal"}, Malformed{"4:cal", "cal"},
        Malformed{"29:cal=1", "heads only"}, Malformed{"4:exposure=0", "exposure"},
        Malformed{"4:exposure=60000001", "exposure"}, Malformed{"4:exposure", "exposure"},
        Malformed{"29:exposure=5", "heads only"}));

TEST(SimConfig, BackendNamesEveryBadEntryAndServesNothing) {
    ::testing::internal::CaptureStderr();
    // Takes no error string, so its messages are read from the captured standard error. Two bad
    // entries give three lines, one for each and one for the refusal, and the valid 4 and 29 are
    // not served either.
    auto backend = sim::MakeVirtualBackend("4,4:bogus=1,banana,29");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(err), 3) << err;
    EXPECT_NE(err.find("\"4:bogus=1\""), std::string::npos) << err;
    EXPECT_NE(err.find("\"banana\""), std::string::npos) << err;
    EXPECT_TRUE(backend->ListDevices().empty());
}

TEST(SimConfig, PathsAreStableAndReadable) {
    auto backend = sim::MakeVirtualBackend("demo");
    const auto first = backend->ListDevices();
    EXPECT_EQ(first, (std::vector<std::string>{"sim:0:kind29", "sim:1:kind4"}));
    EXPECT_EQ(backend->ListDevices(), first);
    // The set has the indices 0 and 1, so a well-formed path with index 2 opens nothing.
    EXPECT_EQ(backend->open("sim:2:kind4"), nullptr);
}

}  // namespace
}  // namespace korvex::sim
