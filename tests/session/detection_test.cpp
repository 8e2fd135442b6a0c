// Detection and release: which instruments are taken up, in what order, and what the form
// shows afterwards.
#include <algorithm>
#include <ostream>

#include "forwarding_devices.h"
#include "scripted_backend.h"
#include "session_fixture.h"

namespace korvex::sessiontest {
namespace {

using session::HeadEntry;

struct DetectionCase {
    const char* description;
    int deviceCount;
    bool ledFound;
    int ledDevice;
    std::vector<int> headDevices;  // head selector, in order
    int curDevice;
    const char* line;  // description line 1001
    int rangeMin, rangeMax;
};

void PrintTo(const DetectionCase& c, std::ostream* os) {
    *os << '"' << c.description << '"';
}

class DetectionOrder : public SessionTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(DetectionOrder, TakesUpHeadsAndSourceInIndexOrder) {
    const DetectionCase& c = GetParam();
    use(c.description);
    session->Detect();

    EXPECT_EQ(doc->m_deviceCount, c.deviceCount);
    EXPECT_TRUE(session->Bench().SpecFound());
    EXPECT_EQ(session->Led().LedFound(), c.ledFound);
    if (c.ledFound) {
        EXPECT_EQ(session->Led().LedDevice(), c.ledDevice);
    }
    std::vector<int> devices;
    for (const HeadEntry& e : session->Bench().HeadSelector()) {
        devices.push_back(e.device);
        EXPECT_EQ(e.serial, session->Bench().Serial(static_cast<std::size_t>(e.device)));
    }
    EXPECT_EQ(devices, c.headDevices);
    EXPECT_EQ(session->Bench().CurDevice(), c.curDevice);
    EXPECT_EQ(session->Bench().HeadSelection(), static_cast<int>(c.headDevices.size()) - 1);
    EXPECT_EQ(descriptionLine(), c.line);
    EXPECT_EQ(session->Acquisition().Range().min, c.rangeMin);
    EXPECT_EQ(session->Acquisition().Range().max, c.rangeMax);
    EXPECT_EQ(measure(c.curDevice).m_count, c.rangeMax - c.rangeMin + 1);
    EXPECT_EQ(view::text::DetectCaption(session->Bench().SpecFound() || session->Led().LedFound()),
              view::text::kRelease);
    const auto& controls = session->EnabledControls();
    EXPECT_TRUE(controls.startStop);
    EXPECT_TRUE(controls.registerWhite);
    EXPECT_TRUE(controls.exposure);
    EXPECT_TRUE(controls.recordCheck);
    EXPECT_FALSE(controls.registerDark);  // only while running
    EXPECT_TRUE(controls.saveCsv);
    EXPECT_EQ(controls.ledSwitch, c.ledFound);
    EXPECT_EQ(controls.ledSettings, c.ledFound);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, DetectionOrder,
    ::testing::Values(
        // An LED source at 0 and a head at 1: the line describes the head.
        DetectionCase{"29:name=LEDS:version=2.0,4:name=HEAD:version=1.1",
                      2,
                      true,
                      0,
                      {1},
                      1,
                      "HEAD 1.1 C12880MA ",
                      340,
                      850},
        // A head at 0 and a source at 1: the line describes the source.
        DetectionCase{"4:name=HEAD:version=1.1,29:name=LEDS:version=2.0",
                      2,
                      true,
                      1,
                      {0},
                      0,
                      "LEDS 2.0",
                      340,
                      850},
        // Two heads at 0 and 2 (an I/O board between is not taken up, but the count reaches the
        // highest index in use): the second decides.
        DetectionCase{"4:name=A:version=1,9,1:name=B:version=2",
                      3,
                      false,
                      0,
                      {0, 2},
                      2,
                      "B 2 C12666MA ",
                      340,
                      780},
        // The scan goes on past the source, and the head behind two I/O boards is counted.
        DetectionCase{"29:name=L:version=1,9,9,3:name=C:version=5",
                      4,
                      true,
                      0,
                      {3},
                      3,
                      "C 5 C11708MA ",
                      640,
                      1050}));

TEST_F(SessionTest, HeadIdentityCalibrationExposureAndTitle) {
    use("4:serial=14J00004");
    session->Detect();
    EXPECT_EQ(session->Bench().Serial(0), "14J00004");
    EXPECT_EQ(view::text::ExposureAfterDetection(measure(0).m_exposure), "100000");
    EXPECT_DOUBLE_EQ(measure(0).m_exposure, 100000.0);
    // The head's own record (A0 0.4 nm above its built-in row): its polynomial gives the
    // wavelengths, not the table's, and the title names it.
    EXPECT_NEAR(session->Bench().Wavelength(0)[0], 317.794 + 0.4, 0.001);
    EXPECT_NEAR(session->Bench().Wavelength(0)[287], 886.650 + 0.4, 0.001);
    EXPECT_EQ(session->Doc().DocumentTitleChanges(), 1);
    EXPECT_EQ(session->Doc().DocumentTitle().rfind("14J00004_", 0), 0u)
        << session->Doc().DocumentTitle();
    float maxWeight = 0;
    for (float w : session->Acquisition().PixelWeight()) {
        maxWeight = std::max(maxWeight, w);
    }
    EXPECT_FLOAT_EQ(maxWeight, 1.0f);
}

TEST_F(SessionTest, ErasedHeadTakesTheKindDefaultAndLeavesTheTitle) {
    use("1:erased");
    session->Detect();
    EXPECT_TRUE(session->Bench().SpecFound());
    EXPECT_EQ(session->Doc().DocumentTitleChanges(), 0);
    // Default row of kind 1: A0 299.0312481, A1 2.392873197 ...
    EXPECT_NEAR(session->Bench().Coef(0)[0], 299.0312481, 1e-9);
}

TEST_F(SessionTest, OnboardHeadReadsItsDarkOffsetsAtDetection) {
    use("33:name=H:version=1");
    session->Detect();
    char expected[32];
    std::snprintf(expected, sizeof expected, "H 1 C12880MA x %4d",
                  session->Acquisition().DarkOffset()[250]);
    EXPECT_EQ(descriptionLine(), expected);
}

TEST_F(SessionTest, LedSourceStateAndNamesAreRead) {
    use("29");
    // Give the source a known state before detection reads it.
    ASSERT_EQ(DetectDevice(0), 1);
    unsigned char levels[16] = {5, 6, 7};
    unsigned char mask[2] = {0x05, 0x00};
    char names[48] = "abc\0\0\0defgh";
    SetDeviceLED(0, levels);
    SetDeviceLEDSW(0, mask);
    SetDeviceLEDName(0, names);
    doc->m_ledName[8] = "keep";

    session->Detect();
    EXPECT_TRUE(session->Led().LedFound());
    EXPECT_FALSE(session->Bench().SpecFound());
    EXPECT_EQ(doc->m_ledLevel[0], 5);
    EXPECT_EQ(doc->m_ledLevel[2], 7);
    EXPECT_EQ(doc->m_ledSwitch, 0x0005);
    EXPECT_EQ(session->Led().LedSwitchState(), 0x0005);
    EXPECT_TRUE(session->Led().LedChecked());
    EXPECT_EQ(doc->m_ledName[0], "abc");
    EXPECT_EQ(doc->m_ledName[1], "defgh");
    EXPECT_EQ(doc->m_ledName[2], "");
    EXPECT_EQ(doc->m_ledName[8], "keep");  // names 9..16 are not the source's
    // Only the LED controls: no head.
    EXPECT_FALSE(session->EnabledControls().startStop);
    EXPECT_TRUE(session->EnabledControls().ledSettings);
}

// The library's instruments with some replies cut to a few bytes.
class CuttingDevices final : public testing::ForwardingDevices {
public:
    int recordBytes = 48;
    int temperatureBytes = 2;
    int nameBytes = 48;
    int GetDeviceComp(int i, unsigned char* r) override {
        return std::min(lib.GetDeviceComp(i, r), recordBytes);
    }
    int GetDeviceTemp(int i, short* t) override {
        return std::min(lib.GetDeviceTemp(i, t), temperatureBytes);
    }
    int GetDeviceLEDName(int i, char* n) override {
        return std::min(lib.GetDeviceLEDName(i, n), nameBytes);
    }
};

// A reply cut short is never taken for the value it should have held: a calibration record is
// reported and the built-in row used (the description says so), a temperature is not known,
// names that did not arrive are not shown.
TEST_F(SessionTest, RepliesCutShortAreNeverTakenForValues) {
    use("29,28:noise=0:version=1.1:serial=14J00004", false);
    CuttingDevices cutting;
    cutting.recordBytes = 47;
    cutting.nameBytes = 13;  // two whole six-byte fields
    session::MeasurementSession s(cutting, clock);
    records::CDocumentData& d = s.Doc().MutableDocument();
    d.m_ledName[3] = "old";
    s.Detect();

    ASSERT_TRUE(s.Bench().SpecFound());
    EXPECT_TRUE(s.Bench().DescriptionLine().builtInCalibration);
    EXPECT_NEAR(s.Bench().Coef(1)[0], 315.0949296, 1e-9);  // the row of 14J00004, not the record's
    EXPECT_EQ(s.Doc().DocumentTitleChanges(), 0);
    EXPECT_FALSE(d.m_ledName[1].empty());
    EXPECT_EQ(d.m_ledName[3], "");
    bool recordReported = false;
    for (const auto& e : s.TakeErrors()) {
        recordReported =
            recordReported || (e.code == session::ErrorCode::DeviceReplyInvalid && e.device == 1 &&
                               e.reason.find("cut short") != std::string::npos);
    }
    EXPECT_TRUE(recordReported);

    s.Start(100000, 1);
    s.AcquisitionTick();
    EXPECT_EQ(s.Acquisition().HeadTemperature().state, session::Temperature::State::Celsius);
    cutting.temperatureBytes = 1;
    s.AcquisitionTick();
    EXPECT_EQ(s.Acquisition().HeadTemperature().state, session::Temperature::State::Unknown);
    EXPECT_EQ(view::text::TemperatureText(s.Acquisition().HeadTemperature()),
              view::text::kTemperatureUnknown);
}

TEST_F(SessionTest, NothingFoundLeavesEverythingDisabled) {
    usbif::ResetForTesting(std::make_unique<testing::ScriptedBackend>());
    fresh();
    session->Detect();
    EXPECT_EQ(view::text::DetectCaption(session->Bench().SpecFound() || session->Led().LedFound()),
              view::text::kDetect);
    EXPECT_EQ(doc->m_deviceCount, 0);
    const auto& c = session->EnabledControls();
    EXPECT_FALSE(c.startStop || c.registerWhite || c.exposure || c.recordCheck || c.registerDark ||
                 c.saveCsv || c.ledSwitch || c.ledSettings);
}

TEST_F(SessionTest, ReleaseWhileRunningStopsWithoutStopHandling) {
    useAndDetect("29,4");
    start(100000, 1, true);
    ASSERT_TRUE(session->Acquisition().Running());
    session->Detect();  // release
    EXPECT_FALSE(session->Acquisition().Running());
    EXPECT_FALSE(session->Bench().SpecFound());
    EXPECT_FALSE(session->Led().LedFound());
    EXPECT_EQ(view::text::StartStopCaption(session->Acquisition().Running()), view::text::kStart);
    EXPECT_EQ(view::text::DetectCaption(session->Bench().SpecFound() || session->Led().LedFound()),
              view::text::kDetect);
    EXPECT_EQ(descriptionLine(), " ------------ ");
    EXPECT_FALSE(session->Doc().DocumentModified());
    EXPECT_TRUE(session->Recorder().WrittenLogFiles().empty());
    EXPECT_EQ(doc->m_deviceCount, 2);  // a release keeps the count
    // Every open slot was closed: a call on one moves nothing.
    double e = 0;
    EXPECT_EQ(GetDeviceExposure(1, &e), 0);
    unsigned char mask[2] = {};
    EXPECT_EQ(GetDeviceLEDSW(0, mask), 0);
    // The next tick finds acquisition stopped: it only redraws and arms nothing.
    EXPECT_FALSE(tick().has_value());
}

TEST_F(SessionTest, HeadSelectionChangesTheCurrentHeadAndTheDescriptionOnly) {
    useAndDetect("4:serial=14J00004:name=FIRST,1:serial=13L00020:name=SECOND");
    ASSERT_EQ(session->Bench().CurDevice(), 1);
    EXPECT_EQ(session->Bench().DescriptionLine().name, "SECOND");
    const auto timer = session->SelectHead(0);
    ASSERT_TRUE(timer.has_value());
    EXPECT_EQ(*timer, (session::TimerRequest{1, 100}));
    EXPECT_EQ(session->Bench().CurDevice(), 0);
    // The description names the head chosen.
    EXPECT_EQ(session->Bench().DescriptionLine().name, "FIRST");
    EXPECT_EQ(session->Bench().DescriptionLine().kind, 4);
    EXPECT_TRUE(session->Bench().DescriptionLine().head);
    EXPECT_EQ(session->Acquisition().Range().max, 780);  // kept from the last detection
    session->SelectHead(7);                              // no such entry: nothing changes
    EXPECT_EQ(session->Bench().CurDevice(), 0);
    EXPECT_EQ(session->Bench().DescriptionLine().name, "FIRST");
    EXPECT_EQ(session->Acquisition().Range().min, 340);
    EXPECT_EQ(view::text::CursorEntry(session->Acquisition().Range().min), "340");
}

}  // namespace
}  // namespace korvex::sessiontest

namespace korvex::sessiontest {
namespace {

// A head that stalls before it says its kind is an instrument that does not answer, not an
// empty bench.
TEST_F(SessionTest, HeadStalledAtDetectionIsReportedAsNotAnswering) {
    setenv("KORVEX_USB_TIMEOUT_MS", "20", 1);
    use("29,4:stall_after=0", false);
    session->Detect();
    unsetenv("KORVEX_USB_TIMEOUT_MS");
    EXPECT_FALSE(session->Bench().SpecFound());
    EXPECT_TRUE(session->Led().LedFound());
    const auto errors = session->TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, session::ErrorCode::DeviceNotAnswering);
    EXPECT_EQ(errors[0].device, 1);
}

}  // namespace
}  // namespace korvex::sessiontest
