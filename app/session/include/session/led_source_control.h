// The LED source: which slot is addressed, its levels, switch mask and names as the document
// keeps them, the requests deferred while acquisition runs, its whole level block for the
// larger sources, and its board temperature.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/device_access.h"
#include "device/head_io.h"
#include "records/document.h"
#include "session/acquisition_loop.h"
#include "session/error_log.h"
#include "session/instrument_bench.h"
#include "session/session_types.h"

namespace korvex::session {

struct Snapshot;

class LedSourceControl {
public:
    // While `acquisition` runs, requests wait for the end of a tick.
    LedSourceControl(device::DeviceAccess& dev, records::CDocumentData& doc,
                     const InstrumentBench& bench, const AcquisitionLoop& acquisition,
                     ErrorLog& errors);

    // The source found at detection at `device`: its levels, mask and (when it stores them)
    // names read into the document.
    void TakeUp(int device);
    void Release() { m_ledFound = false; }
    // At the view's initial update: the switches read back, and the document's levels and
    // mask, when it has any switched on, sent to the source.
    void InitialUpdate();

    // Carried out at once while stopped, left pending (newest wins) while running.
    void RequestLed(LedRequest code);
    // The request left pending during a tick, carried out at its end.
    void RunPending();

    // The LED check box: the document's mask or 0 to the source.
    void SetLedSwitch(bool checked);
    // Levels of LEDs 1..n into the document, then written (or deferred).
    void SetLedLevels(std::span<const std::uint8_t> levels);
    // The document's mask, then sent (or deferred) as the switch state.
    void SetLedMask(std::uint16_t mask);
    // Names of LEDs 1..8 (code page 932, cut to five bytes at a character boundary) into the
    // document, then the 48-byte block to a source that stores names. No pending code: written
    // at once. False (error reported) when the source did not take them.
    bool SetLedNames(std::span<const std::string> names);
    // Reads the names back into the document; false when none could be read.
    bool ReadLedNames();
    // Board temperature of the LED source in degrees; nullopt when the reply is short.
    std::optional<double> ReadBoardTemperature();
    // Makes the LED source at `device` (already taken up or of any LED kind) the one addressed.
    bool SelectLedSource(int device);
    // The whole level and switch block of the LED source, sized by its kind (32 and 96-LED
    // sources included); written at once, as no pending code covers such blocks. False (error
    // reported) when the source did not answer or acknowledge.
    bool ReadLedBlock();
    bool WriteLedBlock(const device::LedBlock& block);
    const device::LedBlock& LedBlockState() const { return m_ledBlock; }

    bool LedFound() const { return m_ledFound; }
    int LedDevice() const { return m_ledDevice; }
    int PendingLed() const { return m_pendingLed; }
    std::int16_t LedSwitchState() const { return m_ledSwitchState; }
    bool LedChecked() const { return m_ledSwitchState != 0; }

    void Fill(Snapshot& out) const;

private:
    void ExecuteLed(LedRequest code);

    device::DeviceAccess& m_dev;
    records::CDocumentData& m_doc;
    const InstrumentBench& m_bench;
    const AcquisitionLoop& m_acquisition;
    ErrorLog& m_errors;

    bool m_ledFound = false;
    int m_ledDevice = 0;
    int m_pendingLed = kLedNone;
    std::int16_t m_ledSwitchState = 0;
    device::LedBlock m_ledBlock;
};

}  // namespace korvex::session
