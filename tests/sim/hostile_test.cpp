// Every export against devices whose replies are random in length and content. Buffers are
// heap blocks of exactly the size each export is documented to fill, so a write past one is
// caught by AddressSanitizer; every result must stay within what the buffer can hold.
#include <memory>
#include <string>

#include "every_export.h"
#include "korvex/family.h"
#include "sim_fixture.h"

namespace korvex::simtest {
namespace {

namespace fam = korvex::family;

class HostileTest : public SimTest, public ::testing::WithParamInterface<int> {
protected:
    // One pass over every export of device index 0, buffers sized for the kind cached now.
    static void driveEveryExport(int round) {
        const int kind = usbif::CachedKind(0);
        SCOPED_TRACE("cached kind " + std::to_string(kind) + ", round " + std::to_string(round));
        testing::CallEveryExport(0, round, kind, [](const char* what, int result, int most) {
            EXPECT_LE(result, most) << what;
        });
    }

    // The motor exports keep their own buffers; they must come through replies of any shape.
    static void driveMotor(int round) {
        testing::CallMotorExports(
            round, [](const char* what, int result, int most) { EXPECT_LE(result, most) << what; });
    }
};

TEST_P(HostileTest, NoExportWritesPastItsBufferWhateverTheDeviceSends) {
    const int kind = GetParam();
    // Nearly every reply garbled; a reply that is never sent costs a millisecond.
    use(std::to_string(kind) + ":garble=0.95:seed=" + std::to_string(kind), 0, "1");
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(detectAs(0, kind)) << "kind " << kind;
        driveEveryExport(round);
        if (round % 10 == 9) {
            driveMotor(round);  // detects again: the cached kind may be anything afterwards
            driveEveryExport(round);
        }
    }
    EXPECT_EQ(CloseDevice(0), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, HostileTest, ::testing::ValuesIn(fam::kKnownKinds),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return "kind" + std::to_string(p.param);
                         });

}  // namespace
}  // namespace korvex::simtest
