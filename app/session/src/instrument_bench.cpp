/*
 * Keeps what is known about each device slot: whether it is open, its name, version, serial,
 * capabilities and calibration, and which head is current. Detection runs BeginDetection, then
 * Probe for a slot, then TakeUpHead or DescribeLedSource, then CountInUse; the later calls rely on
 * what Probe stored. Device count, kinds and exposures live in the document shared with the rest
 * of the session, the other values in arrays indexed by slot. Fill copies both into a snapshot.
 */
#include "session/instrument_bench.h"

#include <algorithm>

#include "device/head_io.h"
#include "session/snapshot.h"

namespace korvex::session {

// Pulls an index outside the slots to the nearest one: -1 gives slot 0, kDeviceSlots gives the
// last slot. A caller that must refuse a bad index has to test it before calling.
std::size_t SlotOf(int device) {
    return static_cast<std::size_t>(std::clamp(device, 0, kDeviceSlots - 1));
}

InstrumentBench::InstrumentBench(device::DeviceAccess& dev, records::CDocumentData& doc,
                                 ErrorLog& errors)
    : m_dev(dev), m_doc(doc), m_errors(errors) {
    // Every slot starts at the entry for kind 0, so no pointer is null before Probe has run.
    m_caps.fill(&model::CapabilitiesOf(0));
}

int InstrumentBench::CurrentKind() const {
    return Kind(m_curDevice);
}

int InstrumentBench::DeviceCount() const {
    return std::clamp(m_doc.m_deviceCount, 0, kDeviceSlots);
}

// The result is a position in m_heads, not a device index. It is -1 when the current device is not
// a listed head, as with an empty list.
int InstrumentBench::HeadSelection() const {
    for (std::size_t i = 0; i < m_heads.size(); ++i) {
        if (m_heads[i].device == m_curDevice) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void InstrumentBench::Release() {
    for (int i = 0; i < kDeviceSlots; ++i) {
        if (m_opened[SlotOf(i)]) {
            m_dev.CloseDevice(i);
            m_opened[SlotOf(i)] = false;
        }
    }
    m_specFound = false;
    m_description = Description{};
    m_description.state = Description::State::Released;
}

void InstrumentBench::BeginDetection() {
    m_doc.m_deviceCount = 0;
    m_heads.clear();
}

bool InstrumentBench::Probe(int device) {
    if (m_dev.DetectDevice(device) != 1) {
        return false;
    }
    const auto i = SlotOf(device);
    // Set before the kind is known, so Release also closes a device that detection does not take
    // up.
    m_opened[i] = true;
    m_name[i] = device::ReadDeviceName(m_dev, device);
    m_version[i] = device::ReadDeviceVersion(m_dev, device);
    const int kind = m_dev.GetDeviceKind(device);
    m_doc.m_deviceKind[i] = kind;
    m_caps[i] = &model::CapabilitiesOf(kind);
    return true;
}

// Detection goes upwards through the slots, so the last call leaves the highest index: an LED
// source at 0 and a head at 2 give a count of 1, then 3.
void InstrumentBench::CountInUse(int device) {
    // The count bounds every loop over device indices, so it must reach the highest index
    // taken up, not only count the instruments: a head behind I/O boards is acquired too.
    m_doc.m_deviceCount = device + 1;
}

model::CalibrationSource InstrumentBench::TakeUpHead(int device,
                                                     std::optional<int> darkOffsetPixel250) {
    const auto i = SlotOf(device);
    // Each head taken up becomes the current one, so after detection the last head found is
    // selected.
    m_curDevice = device;
    m_specFound = true;
    const auto calibration = device::EstablishCalibration(m_dev, device, Kind(device), m_serial[i],
                                                          m_coef[i], m_wavelength[i]);
    // Copied only after EstablishCalibration was handed m_serial[i], so the list holds the serial
    // as that call leaves it.
    m_heads.push_back({m_serial[i], device});
    ReportCalibrationFault(device, calibration.fault);
    m_description = Description{Description::State::Instrument,
                                m_name[i],
                                m_version[i],
                                Kind(device),
                                true,
                                darkOffsetPixel250,
                                calibration.fault != device::CalibrationFault::None};
    return calibration.source;
}

void InstrumentBench::ReportCalibrationFault(int device, device::CalibrationFault fault) {
    const char* what = nullptr;
    // A new fault value needs a case here: without one, what stays null and cannot be turned into
    // a string below.
    switch (fault) {
        case device::CalibrationFault::None:
            return;
        case device::CalibrationFault::RecordShort:
            what = "its calibration record came back cut short";
            break;
        case device::CalibrationFault::RecordNotRising:
            what = "its calibration record does not give rising wavelengths";
            break;
        case device::CalibrationFault::TableNotRising:
            what = "its wavelength table came back cut short or does not rise";
            break;
    }
    m_errors.Report(ErrorCode::DeviceReplyInvalid, device, {},
                    std::string(what) + "; the built-in calibration of its model is used instead");
}

void InstrumentBench::DescribeLedSource(int device) {
    const auto i = SlotOf(device);
    m_description = Description{
        Description::State::Instrument, m_name[i], m_version[i], Kind(device), false, std::nullopt};
}

// The position counts heads in the order they were found: with heads at devices 0 and 2, position
// 1 selects device 2. A position out of range leaves the current head as it was.
bool InstrumentBench::SelectHead(int position) {
    if (position < 0 || position >= static_cast<int>(m_heads.size())) {
        return false;
    }
    m_curDevice = m_heads[static_cast<std::size_t>(position)].device;
    return true;
}

void InstrumentBench::DescribeCurrentHead(std::optional<int> darkOffsetPixel250) {
    const auto i = SlotOf(m_curDevice);
    m_description = Description{Description::State::Instrument,
                                m_name[i],
                                m_version[i],
                                Kind(m_curDevice),
                                true,
                                darkOffsetPixel250};
}

// Writes serial, then coefficients, then wavelengths, and stops at the first failure; steps
// already done stay in the instrument. The count rises for refused attempts too. The returned
// reference is to a member that the next call overwrites.
const CalibrationWrite& InstrumentBench::RegisterCalibration(
    int device, std::string_view serial, const model::Coefficients& coef,
    std::span<const float, kPixelSlots> wavelength, int kind) {
    using Result = CalibrationWrite::Result;
    CalibrationWrite& w = m_calibrationWrite;
    ++w.count;
    w.device = device;
    w.pixelsWritten = 0;
    // The range is tested before SlotOf is used, because its clamping would let a bad index pass
    // as the first or last slot.
    if (!m_specFound || device < 0 || device >= kDeviceSlots || !m_opened[SlotOf(device)] ||
        !Caps(device).head) {
        w.result = Result::NoHead;
        return w;
    }
    if (serial.size() > static_cast<std::size_t>(model::kMaxSerialLength)) {
        w.result = Result::SerialTooLong;
        return w;
    }
    if (device::WriteSerial(m_dev, device, serial) <= 0) {
        w.result = Result::SerialFailed;
        return w;
    }
    // The serial is now in the instrument, so both copies held here follow at once, even if a
    // later step fails.
    m_serial[SlotOf(device)] = std::string(serial);
    for (auto& entry : m_heads) {
        if (entry.device == device) {
            entry.serial = m_serial[SlotOf(device)];
        }
    }
    if (device::WriteCalibrationRecord(m_dev, device, coef) <= 0) {
        w.result = Result::CoefficientsFailed;
        return w;
    }
    // The editor names the kind it wrote for; its table decides whether a wavelength table
    // follows.
    if (model::CapabilitiesOf(kind).onboardTables) {
        w.pixelsWritten = device::WriteOnboardWavelengths(m_dev, device, wavelength);
        if (w.pixelsWritten < kPixelSlots) {
            w.result = Result::WavelengthsFailed;
            return w;
        }
    }
    w.result = Result::Written;
    return w;
}

// Changes only the stored coefficients and sends nothing to the device. An index out of range is
// ignored, not clamped to a neighbouring slot.
void InstrumentBench::SetCoefficients(int device, const model::Coefficients& coef) {
    if (device >= 0 && device < kDeviceSlots) {
        m_coef[SlotOf(device)] = coef;
    }
}

void InstrumentBench::Fill(Snapshot& out) const {
    out.specFound = m_specFound;
    out.curDevice = m_curDevice;
    out.deviceCount = m_doc.m_deviceCount;
    out.deviceKind = m_doc.m_deviceKind;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kDeviceSlots); ++i) {
        out.serial[i] = m_serial[i];
        out.version[i] = m_version[i];
        out.name[i] = m_name[i];
    }
    out.heads.assign(m_heads.begin(), m_heads.end());
    out.headSelection = HeadSelection();
    out.description = m_description;
    out.exposure = m_doc.m_measure[SlotOf(m_curDevice)].m_exposure;
    out.curWavelength = m_wavelength[SlotOf(m_curDevice)];
    out.curCoef = m_coef[SlotOf(m_curDevice)];
    out.calibrationWrite = m_calibrationWrite;
}

}  // namespace korvex::session
