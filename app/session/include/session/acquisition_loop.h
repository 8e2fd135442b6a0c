// Acquisition and references: running or not, the exposure and averaging, one tick over every
// head (frames read, averaged, processed into the document's spectra), the processing checks,
// white and dark registration, the on-board dark capture of heads with on-board tables, the
// display range, the time stamp and the head temperature.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "device/device_access.h"
#include "model/kind_table.h"
#include "model/model_types.h"
#include "model/processing.h"
#include "records/document.h"
#include "session/clock.h"
#include "session/controls.h"
#include "session/error_log.h"
#include "session/instrument_bench.h"
#include "session/session_types.h"

namespace korvex::session {

struct Snapshot;

class AcquisitionLoop {
public:
    AcquisitionLoop(device::DeviceAccess& dev, Clock& clock, records::CDocumentData& doc,
                    const InstrumentBench& bench, ErrorLog& errors);

    // Called when an instrument of a tick fails at once, read after read (unplugged), before
    // the tick reads the next one.
    void OnDeviceGone(std::function<void(int device)> handler) { m_onGone = std::move(handler); }

    // Running with `exposureUs` set on every slot in use and `averageCount` frames a spectrum.
    void Start(int exposureUs, int averageCount);
    void Stop() { m_running = false; }

    // Reads and processes a frame of every head in use. Allocates nothing. `interrupt` (may be
    // null) is looked at between two frame reads.
    TickOutcome AcquireAll(const std::atomic<bool>* interrupt);
    // Whether `device` was read in the last tick (slots without frames count as read).
    bool ReadThisTick(int device) const { return m_readThisTick[SlotOf(device)]; }
    // Parts of a tick after the frames: the on-board dark capture's step, and the current
    // head's temperature.
    void DarkCaptureStep();
    void ShowTemperature();
    // A new detection: every instrument starts as answering, and is told of once more.
    void NewDetection() {
        m_silent.fill(false);
        m_implausibleReported.fill(false);
    }

    // At detection, before the head's calibration is read: a head with on-board tables reports
    // its dark offsets, and pixel 250's is shown.
    std::optional<int> ReadOnboardDark(int device);
    // At detection, once the head is current: its exposure, range and pixel weights.
    void TakeUpHead(int device);
    // The current head's range, when its kind has one, and the grid size of its measurement.
    void SetSensorRange();

    void SetChecks(const ProcessingChecks& checks) { m_checks = checks; }
    const ProcessingChecks& Checks() const { return m_checks; }
    // The dark box; returns whether the sensitivity box goes off.
    DarkBoxEffect SetSubtractDark(bool checked);
    void SetRecordingCheck(bool checked) { m_checks.recording = checked; }
    void SetSensitivityCheck(bool checked) { m_checks.sensitivity = checked; }

    // Each registration notes the exposure the current head had, so a client can tell when the
    // references no longer fit what is acquired.
    void RegisterWhite();
    // Copies the dark; for a head with on-board tables starts the on-board capture instead.
    enum class DarkRegistration { Copied, CaptureStarted, CaptureRunning };
    DarkRegistration RegisterDark();
    // Timer 3: the on-board dark capture poll; writes the captured offsets when it finishes.
    // Nothing happens while no head is found: the capture stays pending without its timer.
    model::OnboardDarkCapture::Poll PollDarkCapture();

    // The document's references were replaced (a new or opened document, settings applied):
    // the exposures they were taken at are not known.
    void ForgetReferenceExposures();

    void ResetOnboardDark();
    void WriteOnboardDark();
    void WriteOnboardGain();

    bool Running() const { return m_running; }
    int AverageCount() const { return m_averageCount; }
    int PixelCount() const { return m_pixelCount; }
    model::DisplayRange Range() const { return {m_rangeMin, m_rangeMax}; }
    // The current head's last raw frame, and its largest count over the frames of its last
    // spectrum (every frame averaged, so one that saturated is not hidden by the others).
    const model::RawFrame& RawCounts() const { return m_rawCounts[SlotOf(m_bench.CurDevice())]; }
    int RawPeak() const { return m_rawPeak[SlotOf(m_bench.CurDevice())]; }
    const model::AveragedFrame& AvgCounts() const { return m_avgCounts; }
    const std::array<std::int16_t, kPixelSlots>& DarkOffset() const { return m_darkOffset; }
    const model::PixelWeights& PixelWeight() const { return m_pixelWeight; }
    const model::OnboardDarkCapture& DarkCapture() const { return m_darkCapture; }
    const Temperature& HeadTemperature() const { return m_temperature; }
    // Time stamp of the last processed frame ("%4d/%02d/%02d %02d:%02d:%02d %8d ").
    std::string_view TimeStamp() const { return m_timeStamp.data(); }
    // Calendar time of the last processed frame (seconds since 1970 UTC), 0 before the first.
    std::int64_t FrameTime() const { return m_frameTime; }
    // Frame replies left out because no head could have measured them, since the program began.
    long long RejectedFrames() const { return m_rejectedFrames; }

    void Fill(Snapshot& out) const;

private:
    TickOutcome AcquireDevice(int device, const std::atomic<bool>* interrupt);
    void NoteFailedRead(int device, std::chrono::steady_clock::duration took);
    void ProcessFrame(int device);

    device::DeviceAccess& m_dev;
    Clock& m_clock;
    records::CDocumentData& m_doc;
    const InstrumentBench& m_bench;
    ErrorLog& m_errors;
    std::function<void(int)> m_onGone;

    bool m_running = false;
    std::uint32_t m_startTick = 0;
    int m_averageCount = 1;
    ProcessingChecks m_checks;
    int m_pixelCount = kPixelSlots;
    int m_rangeMin = 340;
    int m_rangeMax = 850;
    // Per head: a 256-pixel head's frame leaves the slots past its pixels alone, which must not
    // show another head's counts, and the on-board dark capture reads the current head's.
    std::array<model::RawFrame, kDeviceSlots> m_rawCounts{};
    std::array<int, kDeviceSlots> m_rawPeak{};
    struct ReferenceExposure {
        std::optional<int> white;
        std::optional<int> dark;
    };
    std::array<ReferenceExposure, kDeviceSlots> m_referenceExposure{};
    int m_whiteRegistrations = 0;
    int m_darkRegistrations = 0;
    model::AveragedFrame m_avgCounts{};
    std::array<std::int16_t, kPixelSlots> m_darkOffset{};
    std::array<std::array<float, kGridCapacity>, kDeviceSlots> m_pixelGain{};
    model::PixelWeights m_pixelWeight{};
    model::OnboardDarkCapture m_darkCapture;

    // Per tick: which devices were read, and which stopped answering (reported once).
    std::array<bool, kDeviceSlots> m_readThisTick{};
    std::array<bool, kDeviceSlots> m_silent{};
    std::array<int, kDeviceSlots> m_fastFailures{};  // failed reads in a row that failed at once
    // Frames a head answered with but could not have measured: reported once per run, counted.
    std::array<bool, kDeviceSlots> m_implausibleReported{};
    long long m_rejectedFrames = 0;
    std::uint64_t m_acquiredTicks = 0;

    Temperature m_temperature;
    std::array<char, model::kTimeStampCapacity> m_timeStamp{};
    std::int64_t m_frameTime = 0;
};

}  // namespace korvex::session
