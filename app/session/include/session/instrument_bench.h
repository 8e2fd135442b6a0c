// The bench of detected instruments: which slots detection opened, what each one is (its kind's
// capabilities, picked once at detection), the identities it answered with, the heads'
// calibrations and the head selector, the description line, and the calibration writes.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_access.h"
#include "device/head_io.h"
#include "model/calibration.h"
#include "model/kind_table.h"
#include "model/model_types.h"
#include "records/document.h"
#include "session/error_log.h"
#include "session/session_types.h"

namespace korvex::session {

struct Snapshot;

class InstrumentBench {
public:
    // The document keeps the kinds of the slots and the count of slots in use.
    InstrumentBench(device::DeviceAccess& dev, records::CDocumentData& doc, ErrorLog& errors);

    // Closes every slot detection opened, the ignored kinds' too: their handles would otherwise
    // stay open until the process ends.
    void Release();
    // Begins a detection: no slot in use, no head listed.
    void BeginDetection();
    // Opens slot `device`, reads its identity and picks its kind's capabilities; false when
    // nothing answers there.
    bool Probe(int device);
    // Slot `device` holds an instrument of the program: the count of slots in use reaches it.
    void CountInUse(int device);

    // A head found at detection becomes current and is listed; its calibration is established
    // (its own record, else the built-in row), and a record that is not believable is reported.
    // `darkOffsetPixel250` is shown for heads with on-board tables.
    model::CalibrationSource TakeUpHead(int device, std::optional<int> darkOffsetPixel250);
    // The description line names the LED source found at `device`.
    void DescribeLedSource(int device);

    // The head at `position` of the selector becomes current; false (ignored) outside the
    // selector.
    bool SelectHead(int position);
    // The description line names the current head; `darkOffsetPixel250` as at detection.
    void DescribeCurrentHead(std::optional<int> darkOffsetPixel250);

    // Writes `serial` (code page 932 bytes) to the head's memory, makes it the head's serial
    // and selector entry, writes the six coefficients as its record and, when `kind` has
    // on-board tables, `wavelength` as its own table, in that order. Each write must be
    // acknowledged before the next is sent.
    const CalibrationWrite& RegisterCalibration(int device, std::string_view serial,
                                                const model::Coefficients& coef,
                                                std::span<const float, kPixelSlots> wavelength,
                                                int kind);
    const CalibrationWrite& LastCalibrationWrite() const { return m_calibrationWrite; }
    // The editor closed with OK: its coefficients become the head's. The wavelength table
    // stays until the next detection.
    void SetCoefficients(int device, const model::Coefficients& coef);

    bool SpecFound() const { return m_specFound; }
    int CurDevice() const { return m_curDevice; }
    int CurrentKind() const;
    // Slots bounding every loop over device indices: up to the highest taken up.
    int DeviceCount() const;
    int Kind(int device) const { return m_doc.m_deviceKind[SlotOf(device)]; }
    const model::Capabilities& Caps(int device) const { return *m_caps[SlotOf(device)]; }
    const model::Capabilities& CurrentCaps() const { return Caps(m_curDevice); }
    bool DeviceOpen(int device) const { return m_opened[SlotOf(device)]; }
    // An opened head: a slot with a frame to read.
    bool AcquiresFrames(int device) const { return Caps(device).head && DeviceOpen(device); }
    const std::string& Serial(int device) const { return m_serial[SlotOf(device)]; }
    const std::string& Version(int device) const { return m_version[SlotOf(device)]; }
    const std::string& Name(int device) const { return m_name[SlotOf(device)]; }
    const model::Coefficients& Coef(int device) const { return m_coef[SlotOf(device)]; }
    const model::WavelengthTable& Wavelength(int device) const {
        return m_wavelength[SlotOf(device)];
    }
    const Description& DescriptionLine() const { return m_description; }
    const std::vector<HeadEntry>& HeadSelector() const { return m_heads; }
    // Position of the current head in the selector, -1 when it is not listed.
    int HeadSelection() const;

    void Fill(Snapshot& out) const;

private:
    void ReportCalibrationFault(int device, device::CalibrationFault fault);

    device::DeviceAccess& m_dev;
    records::CDocumentData& m_doc;
    ErrorLog& m_errors;

    bool m_specFound = false;
    int m_curDevice = 0;
    std::array<bool, kDeviceSlots> m_opened{};
    std::array<const model::Capabilities*, kDeviceSlots> m_caps;
    std::array<std::string, kDeviceSlots> m_serial;
    std::array<std::string, kDeviceSlots> m_version;
    std::array<std::string, kDeviceSlots> m_name;
    std::array<model::Coefficients, kDeviceSlots> m_coef{};
    std::array<model::WavelengthTable, kDeviceSlots> m_wavelength{};
    std::vector<HeadEntry> m_heads;
    Description m_description;
    CalibrationWrite m_calibrationWrite;
};

}  // namespace korvex::session
