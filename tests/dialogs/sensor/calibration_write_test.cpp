// The registration of a head's calibration through the session and the engine, over the virtual
// instruments with a trace of every frame, and with writes the head refuses.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KorvexUsbIf.h"
#include "core.h"
#include "device/device_access.h"
#include "forwarding_devices.h"
#include "model/calibration.h"
#include "model/sensor_table.h"
#include "sensor_editor/sensor_editor.h"
#include "session/clock.h"
#include "session/engine.h"
#include "session/measurement_session.h"
#include "sim/virtual_backend.h"
#include "usb_trace.h"
#include "usbif/transport.h"

namespace korvex::sensor_editor {
namespace {

namespace fs = std::filesystem;
using Result = session::CalibrationWrite::Result;

// The library's device access with chosen writes refused, as a head that does not acknowledge
// them would; everything else goes through.
class RefusingDevices final : public testing::ForwardingDevices {
public:
    bool refuseSerial = false;
    bool refuseRecord = false;
    int refuseTableFrom = -1;  // first 'x' frame (pixel) not acknowledged; -1 for none

    // An 'x' frame carries its pixel number in bytes 2 and 3, low byte first, so 0x1F and 0x01
    // mean 31 + 256 = 287. The length test comes before the bytes are read. A refused frame
    // returns 0 without reaching the library, and so is absent from the trace.
    int WriteData(int i, const void* d, int n) override {
        const auto* b = static_cast<const unsigned char*>(d);
        if (refuseTableFrom >= 0 && n >= 4 && b[0] == 'x' && b[2] + 256 * b[3] >= refuseTableFrom) {
            return 0;
        }
        return lib.WriteData(i, d, n);
    }
    // Only a write at address 0, where the serial goes, can be refused here; writes to other
    // addresses pass through.
    int SetDeviceEeprom(int i, int a, const unsigned char* d, int n) override {
        return refuseSerial && a == 0 ? 0 : lib.SetDeviceEeprom(i, a, d, n);
    }
    int SetDeviceComp(int i, const unsigned char* r) override {
        return refuseRecord ? 0 : lib.SetDeviceComp(i, r);
    }
};

using Frame = testing::Transfer;

// Holds one test's instruments, session and trace file. A test normally calls connect, registers
// through reg, and then compares the outcome with the frames from written.
class CalibrationWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time from sharing a
        // trace; a folder left by an earlier run is removed before use.
        dir = fs::temp_directory_path() /
              ("calibration_write_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        tracePath = dir / "trace.txt";
    }
    void TearDown() override {
        // The engine and the session are destroyed before the backend is reset beneath them. The
        // environment variable belongs to the whole process, so it is cleared lest a later test
        // trace into this folder.
        engine.reset();
        session.reset();
        unsetenv("KORVEX_USB_TRACE");
        usbif::ResetForTesting(nullptr);
        fs::remove_all(dir);
    }

    // Connects the listed virtual instruments and forgets the frames detection sent.
    void connect(const std::string& instruments) {
        setenv("KORVEX_USB_TRACE", tracePath.string().c_str(), 1);
        usbif::ResetForTesting(sim::MakeVirtualBackend(instruments));
        session = std::make_unique<session::MeasurementSession>(dev, clock);
        // Detect toggles: called on a fresh session it connects, and called again it releases.
        // Tests that want to read a head again therefore call it twice.
        session->Detect();
        // Opening the file with trunc empties it, and the temporary stream closes at once.
        std::ofstream(tracePath, std::ios::trunc);
    }

    std::vector<Frame> written() const { return testing::WrittenFrames(tracePath); }

    static model::WavelengthTable Table(const model::Coefficients& c) {
        model::WavelengthTable t{};
        model::ComputeWavelengths(c, t);
        return t;
    }

    // Computes the table from the same coefficients, so that the two agree. It is passed for every
    // kind, although a kind 4 head is sent only the serial and the record.
    const session::CalibrationWrite& reg(int device, const std::string& serial,
                                         const model::Coefficients& c, int kind) {
        const auto table = Table(c);
        return session->Bench().RegisterCalibration(device, serial, c, table, kind);
    }

    // Looks up known coefficients by serial; a serial that is not in the table fails the test at
    // this point.
    static model::Coefficients Row(std::string_view serial) {
        model::Coefficients c{};
        EXPECT_TRUE(model::FindSensorBySerial(serial, c));
        return c;
    }

    fs::path dir;
    fs::path tracePath;
    // The clock and the devices are declared before the session and the engine that are built on
    // them. Members are destroyed in reverse order, so they outlive both.
    session::ManualClock clock;
    RefusingDevices dev;
    std::unique_ptr<session::MeasurementSession> session;
    std::unique_ptr<session::Engine> engine;
};

// The serial with its NUL at address 0, then the record at address 16, nothing else; the new
// serial is the head's and its selector entry's, and a new detection reads both back.
TEST_F(CalibrationWriteTest, WritesSerialThenRecordAndTheHeadKeepsThem) {
    // Device numbers follow the list: the kind 29 source is device 0 and the kind 4 head is device
    // 1, which is why the registration goes to 1.
    connect("29,4:serial=14J00004:cal=0");
    const auto coef = Row("16A00113");
    const auto& w = reg(1, "16A00113", coef, 4);
    EXPECT_EQ(w.result, Result::Written);
    EXPECT_EQ(w.count, 1);
    EXPECT_EQ(w.device, 1);

    const auto frames = written();
    ASSERT_EQ(frames.size(), 2u);
    // After 'p' come the payload length and the address, low byte first. Eight characters and the
    // NUL make 9 bytes at address 0.
    const std::vector<int> serialFrame = {'p', 9, 0, 0, '1', '6', 'A', '0', '0', '1', '1', '3', 0};
    EXPECT_EQ(std::vector<int>(frames[0].bytes.begin(), frames[0].bytes.begin() + 13), serialFrame);
    EXPECT_EQ(frames[0].index, 1);
    // Four header bytes and a 48-byte record make 52; the size is asserted before bytes 4 to 11
    // are read below.
    ASSERT_GE(frames[1].bytes.size(), 52u);
    EXPECT_EQ(std::vector<int>(frames[1].bytes.begin(), frames[1].bytes.begin() + 4),
              (std::vector<int>{'p', 48, 16, 0}));
    double a0 = 0;
    unsigned char le[8];
    for (int i = 0; i < 8; ++i) {
        le[i] = static_cast<unsigned char>(frames[1].bytes[4 + static_cast<std::size_t>(i)]);
    }
    std::memcpy(&a0, le, 8);  // the test host is little-endian, as the record is
    EXPECT_EQ(a0, coef[0]);

    // The session already reports the new serial here, before any new detection.
    EXPECT_EQ(session->Bench().Serial(1), "16A00113");
    ASSERT_EQ(session->Bench().HeadSelector().size(), 1u);
    EXPECT_EQ(session->Bench().HeadSelector()[0].serial, "16A00113");

    // Releasing and connecting again makes the session read the head once more, so the checks
    // below see what the head stored and not what the session remembered.
    session->Detect();  // release
    session->Detect();  // connect again
    EXPECT_EQ(session->Bench().Serial(1), "16A00113");
    EXPECT_EQ(session->Bench().Coef(1), coef);
}

TEST_F(CalibrationWriteTest, AKind33HeadAlsoTakesItsTableAs288FramesOfEightBytes) {
    connect("33:serial=14J00004:cal=0");
    auto coef = Row("14J00012");
    // Kept in a local because the frames, and the table read back at the end, are compared with
    // it.
    const auto table = Table(coef);
    EXPECT_EQ(session->Bench().RegisterCalibration(0, "14J00012", coef, table, 33).result,
              Result::Written);
    EXPECT_EQ(session->Bench().LastCalibrationWrite().pixelsWritten, 288);

    const auto frames = written();
    ASSERT_EQ(frames.size(), 2u + 288u);
    EXPECT_EQ(frames[0].bytes[0], 'p');
    EXPECT_EQ(frames[1].bytes[0], 'p');
    for (int p = 0; p < 288; ++p) {
        // The first two frames are the serial and the record, so pixel p is frame 2 + p.
        const auto& f = frames[2 + static_cast<std::size_t>(p)].bytes;
        ASSERT_EQ(f.size(), 8u) << p;
        EXPECT_EQ(std::vector<int>(f.begin(), f.begin() + 4),
                  (std::vector<int>{0x78, 8, p & 0xFF, p >> 8}))
            << p;
        unsigned char le[4] = {static_cast<unsigned char>(f[4]), static_cast<unsigned char>(f[5]),
                               static_cast<unsigned char>(f[6]), static_cast<unsigned char>(f[7])};
        float w = 0;
        // The four bytes after the header are copied into a float bit for bit, so the comparison
        // with the table can be exact.
        std::memcpy(&w, le, 4);
        EXPECT_EQ(w, table[static_cast<std::size_t>(p)]) << p;
    }
    // The last pixel is 287, which is 0x011F: low byte 0x1F, high byte 0x01.
    EXPECT_EQ(frames.back().bytes[2], 0x1F);
    EXPECT_EQ(frames.back().bytes[3], 0x01);

    // The head's own table now reads back as written.
    session->Detect();
    session->Detect();
    EXPECT_EQ(session->Bench().Wavelength(0), table);
}

// A write the head does not acknowledge ends the registration there: what follows is not sent,
// and the outcome names the write.
TEST_F(CalibrationWriteTest, ARefusedWriteStopsTheSequenceAndIsNamed) {
    // Each case refuses one write. With the table refused from pixel 100, pixels 0 to 99 go out
    // after the serial and the record, giving 102 frames and 100 pixels written.
    const struct {
        const char* name;
        bool serial;
        bool record;
        int tableFrom;
        Result result;
        std::size_t frames;  // written before the refusal ended it
        bool serialTaken;
        int pixels;
    } cases[] = {
        {"serial", true, false, -1, Result::SerialFailed, 0, false, 0},
        {"record", false, true, -1, Result::CoefficientsFailed, 1, true, 0},
        {"table", false, false, 100, Result::WavelengthsFailed, 2 + 100, true, 100},
        {"first table frame", false, false, 0, Result::WavelengthsFailed, 2, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three switches are set for each case because the device object is shared. The
        // connect below builds new instruments and a new session, so a serial taken in one case
        // does not carry over to the next.
        dev.refuseSerial = c.serial;
        dev.refuseRecord = c.record;
        dev.refuseTableFrom = c.tableFrom;
        connect("33:serial=14J00004:cal=0");
        const auto& w = reg(0, "NEW00001", Row("14J00012"), 33);
        EXPECT_EQ(w.result, c.result);
        EXPECT_EQ(w.pixelsWritten, c.pixels);
        EXPECT_EQ(written().size(), c.frames);
        // Once the serial write succeeds, the new serial stands in the session and in the selector
        // even if a later write fails.
        EXPECT_EQ(session->Bench().Serial(0) == "NEW00001", c.serialTaken);
        EXPECT_EQ(session->Bench().HeadSelector()[0].serial == "NEW00001", c.serialTaken);
        EXPECT_FALSE(AsksToSave(w));
    }
}

TEST_F(CalibrationWriteTest, NothingIsSentForALongSerialOrToWhatIsNoConnectedHead) {
    connect("29,4:serial=14J00004:cal=0");
    const auto coef = Row("14J00004");
    // The record starts at address 16, so the serial and its NUL have 16 bytes: fifteen characters
    // fit and sixteen do not. The other cases name a device that is not a head, an empty slot and
    // an index out of range.
    const struct {
        const char* name;
        int device;
        std::string serial;
        Result result;
    } cases[] = {
        {"16 bytes", 1, "1234567890123456", Result::SerialTooLong},
        {"LED source", 0, "14J00004", Result::NoHead},
        {"empty slot", 5, "14J00004", Result::NoHead},
        {"out of range", 12, "14J00004", Result::NoHead},
    };
    int count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& w = reg(c.device, c.serial, coef, 4);
        EXPECT_EQ(w.result, c.result);
        // The count rises with each attempt, even one that sends nothing, so two equal outcomes in
        // a row can still be told apart.
        EXPECT_EQ(w.count, ++count);
        EXPECT_TRUE(written().empty());
    }
    EXPECT_EQ(session->Bench().Serial(1), "14J00004");
    // Fifteen bytes fit exactly.
    EXPECT_EQ(reg(1, "123456789012345", coef, 4).result, Result::Written);

    session->Detect();  // released: the head is no longer there to write to
    // The accepted fifteen-byte serial left frames in the trace; they are cleared so that the
    // emptiness check below covers only the last attempt.
    std::ofstream(tracePath, std::ios::trunc);
    EXPECT_EQ(reg(1, "14J00004", coef, 4).result, Result::NoHead);
    EXPECT_TRUE(written().empty());
}

// Through the engine: the outcome, the new serial and the coefficients reach the snapshot.
TEST_F(CalibrationWriteTest, TheEngineHandsTheOutcomeAndTheCoefficientsToItsSnapshots) {
    // The trace and the backend are set up by hand here because connect would create a session of
    // its own, while this test sends detection to the engine as a command.
    setenv("KORVEX_USB_TRACE", tracePath.string().c_str(), 1);
    usbif::ResetForTesting(sim::MakeVirtualBackend("4:serial=14J00004:cal=0"));
    engine =
        std::make_unique<session::Engine>(dev, clock, session::Engine::Options{.ownTimers = false});
    // Post returns an id and WaitFor waits on it, so the snapshot read next already includes the
    // detection.
    ASSERT_TRUE(engine->WaitFor(engine->Post(session::cmd::Detect{})));
    const auto opened = OpeningFrom(*engine->Latest());
    EXPECT_EQ(opened.device, 0);
    EXPECT_EQ(opened.kind, 4);
    EXPECT_EQ(opened.serial, "14J00004");
    EXPECT_EQ(opened.coef, Row("14J00004"));

    auto coef = Row("14J00019");
    const auto id =
        engine->Post(session::cmd::RegisterCalibration{0, "14J00019", coef, Table(coef), 4});
    const auto done = engine->WaitFor(id);
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)->calibrationWrite.result, Result::Written);
    EXPECT_EQ((*done)->calibrationWrite.count, 1);
    EXPECT_EQ((*done)->serial[0], "14J00019");
    ASSERT_EQ((*done)->heads.size(), 1u);
    EXPECT_EQ((*done)->heads[0].serial, "14J00019");
    // Registering changes the head's memory, not the coefficients the view works with.
    EXPECT_EQ((*done)->curCoef, Row("14J00004"));

    // The coefficients in use change only through this separate command, so curCoef takes the new
    // values here and not at the registration.
    const auto set = engine->WaitFor(engine->Post(session::cmd::SetCoefficients{0, coef}));
    ASSERT_TRUE(set);
    EXPECT_EQ((*set)->curCoef, coef);
}

}  // namespace
}  // namespace korvex::sensor_editor
