/*
 * Turns a list of bytes into calls on a MeasurementSession and aborts when the session's state
 * breaks a rule. The loop takes one byte to choose a step, and some steps take further bytes as
 * arguments from the same reader. After a detection the wavelength tables are checked, and after a
 * tick the raw counts. The export steps instead go straight to the library through shared helpers,
 * with Bounded as their check. Any byte list is acceptable, as choices and arguments are reduced
 * to a range or come out as 0 once the list has ended.
 */
#include "session_steps.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "device/device_access.h"
#include "every_export.h"
#include "korvex/family.h"
#include "model/calibration.h"
#include "model/kind_table.h"
#include "session/clock.h"
#include "session/measurement_session.h"

namespace korvex::fuzz {
namespace {

class StepReader {
public:
    explicit StepReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool more() const { return m_at < m_bytes.size(); }
    // Past the end this gives 0, so a step cut off in the middle of its arguments still runs, with
    // zeros for the rest.
    std::uint8_t next() { return more() ? m_bytes[m_at++] : 0; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// What detection promised: every head it took up has wavelengths that rise over its pixels.
void CheckWavelengths(const session::MeasurementSession& s) {
    // The pixel count comes from the kind stored in the document for the head's slot, while the
    // table comes from the bench, so this also catches the two drifting apart when the table no
    // longer rises over that many pixels.
    for (const auto& head : s.Bench().HeadSelector()) {
        const int kind = s.Doc().Document().m_deviceKind[static_cast<std::size_t>(head.device)];
        if (!model::WavelengthsRise(s.Bench().Wavelength(head.device),
                                    family::FactsOf(kind).pixels)) {
            std::abort();
        }
    }
}

// A frame that reached the session came from a 12-bit sensor. (Real-valued heads convert their
// own values, so once one was read the buffer may hold other counts.)
void CheckCounts(const session::MeasurementSession& s, bool realValuedSeen) {
    if (realValuedSeen) {
        return;
    }
    for (const std::int16_t v : s.Acquisition().RawCounts()) {
        if (v < 0 || v > family::kMaxCount) {
            std::abort();
        }
    }
}

// Handed to the export helpers as a callback. Only a result above `most` aborts; negative results
// pass.
void Bounded(const char*, int result, int most) {
    if (result > most) {
        std::abort();
    }
}

bool RealValuedHeadPresent(const session::MeasurementSession& s) {
    return std::any_of(s.Doc().Document().m_deviceKind.begin(),
                       s.Doc().Document().m_deviceKind.end(),
                       [](int kind) { return model::HasOnboardTables(kind); });
}

}  // namespace

void RunSessionSteps(std::span<const std::uint8_t> steps) {
    device::LibraryDeviceAccess dev;
    session::ManualClock clock;
    // Declared after the device access and the clock it is built from, so it is destroyed before
    // them.
    session::MeasurementSession s(dev, clock);
    StepReader in(steps);
    bool realValuedSeen = false;
    while (in.more()) {
        // The modulo maps any byte to a step, so no input is refused. Adding a step changes what
        // larger bytes select, and with it the meaning of existing inputs.
        switch (static_cast<Step>(in.next() % kStepCount)) {
            case kDetect:
                s.Detect();
                // Updated before any later tick can run its count check, and only ever switched
                // from false to true.
                realValuedSeen = realValuedSeen || RealValuedHeadPresent(s);
                CheckWavelengths(s);
                break;
            case kInitialUpdate:
                s.InitialUpdate();
                break;
            case kStart:
                s.Start(1 + 1000 * in.next(), in.next() % 4);
                break;
            case kTick:
                s.AcquisitionTick();
                CheckCounts(s, realValuedSeen);
                break;
            case kStop:
                s.Stop();
                break;
            case kRegisterWhite:
                s.Acquisition().RegisterWhite();
                break;
            case kRegisterDark:
                s.RegisterDark();
                break;
            case kDarkCaptureTimer:
                s.DarkCaptureTimer();
                break;
            case kSubtractDark:
                s.SetSubtractDark((in.next() & 1) != 0);
                break;
            case kSelectHead:
                s.SelectHead(in.next() % 4);
                break;
            case kLedLevels: {
                // Sixteen bytes are always taken; if the list ends early, the remaining levels are
                // 0.
                std::array<std::uint8_t, 16> levels{};
                for (auto& level : levels) {
                    level = in.next();
                }
                s.Led().SetLedLevels(levels);
                break;
            }
            case kLedMask:
                s.Led().SetLedMask(static_cast<std::uint16_t>(in.next() | (in.next() << 8)));
                break;
            case kLedNames: {
                // The three names cover plain ASCII, bytes outside ASCII, and a length from the
                // input: 0 to 8 characters, so a byte of 12 gives three.
                const std::vector<std::string> names = {"365nm", "\x82\xA0\x82\xA2\x82\xA4",
                                                        std::string(in.next() % 9, 'x')};
                s.Led().SetLedNames(names);
                break;
            }
            case kReadLedNames:
                s.Led().ReadLedNames();
                break;
            case kBoardTemperature:
                s.Led().ReadBoardTemperature();
                break;
            case kReadLedBlock:
                s.Led().ReadLedBlock();
                break;
            case kRequestLed:
                s.Led().RequestLed(static_cast<session::LedRequest>(in.next() % 5));
                break;
            case kLedSwitch:
                s.Led().SetLedSwitch((in.next() & 1) != 0);
                break;
            case kRegisterCalibration: {
                const int device = s.Bench().CurDevice();
                // The clamp covers only the lookup of the kind, where a negative device number
                // would turn into a huge index. The session itself gets the number unclamped, so
                // its own handling is exercised too.
                s.Bench().RegisterCalibration(
                    device, "14J00004", s.Bench().Coef(device), s.Bench().Wavelength(device),
                    s.Doc().Document().m_deviceKind[static_cast<std::size_t>(
                        std::clamp(device, 0, family::kDeviceSlots - 1))]);
                break;
            }
            case kChecks: {
                const std::uint8_t b = in.next();
                // Bits 0 and 1 set the first two checks and the third stays off: a byte of 1 turns
                // on only the first.
                s.Acquisition().SetChecks({(b & 1) != 0, (b & 2) != 0, false});
                break;
            }
            case kTakeErrors:
                s.TakeErrors();
                break;
            case kEveryExport: {
                const int index = in.next() % family::kDeviceSlots;
                testing::CallEveryExport(index, in.next(), usbif::CachedKind(index), Bounded);
                break;
            }
            case kMotorExports:
                testing::CallMotorExports(in.next(), Bounded);
                break;
            // Cannot be reached after the modulo; it is listed so that the switch names every
            // enumerator.
            case kStepCount:
                break;
        }
    }
    // Runs however the steps ended, so a list that starts an acquisition without stopping it still
    // ends with a stop.
    s.Stop();
}

}  // namespace korvex::fuzz
