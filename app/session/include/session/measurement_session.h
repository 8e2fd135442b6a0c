// The measurement session: the instrument state of the measurement view apart from its widgets,
// composed of parts with one reason to change each: the bench of detected instruments, the
// acquisition loop with its references, the LED source, the recorder and the document. The
// session runs the steps that span parts (detection, the view's initial update, start and stop,
// the tick, the dark box and the form's control states) and hands the others to the part that
// carries them.
//
// The session knows no widget, caption or display format: it takes numbers and states and
// hands out numbers, texts read from devices and states. It is driven on one thread (the
// engine's); it never owns timers: each step says which timer the caller must arm and with what
// period.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "device/device_access.h"
#include "session/acquisition_loop.h"
#include "session/clock.h"
#include "session/controls.h"
#include "session/error_log.h"
#include "session/errors.h"
#include "session/instrument_bench.h"
#include "session/led_source_control.h"
#include "session/series_recorder.h"
#include "session/session_document.h"
#include "session/session_types.h"

namespace korvex::session {

struct Snapshot;

class MeasurementSession {
public:
    // `dev` and `clock` must outlive the session.
    MeasurementSession(device::DeviceAccess& dev, Clock& clock);
    MeasurementSession(const MeasurementSession&) = delete;
    MeasurementSession& operator=(const MeasurementSession&) = delete;

    // ---- Steps that span parts ---------------------------------------------------------------

    // The view's initial update (at start-up and after File New/Open): controls, display range,
    // and the document's LED state sent to the source. Returns whether the sensitivity box is
    // checked afterwards. The caller arms timer 1 with 100 ms.
    bool InitialUpdate();

    // Releases when anything is connected, otherwise probes indices 0..9.
    void Detect();

    // Starts with an exposure in microseconds and an averaging count; asks for timer 1 with
    // 10 ms. Ignored while running.
    std::optional<TimerRequest> Start(int exposureUs, int averageCount);
    // Stops; writes the record series when the recording box is checked. Ignored while stopped.
    void Stop();

    // Timer 1. Allocates nothing. `interrupt` (may be null) is looked at between two frame reads.
    TickOutcome AcquisitionTick(const std::atomic<bool>* interrupt = nullptr);
    // Timer 3: the on-board dark capture poll. Returns its re-arming while the capture runs.
    std::optional<TimerRequest> DarkCaptureTimer();

    // The dark box's own rule: returns true when the sensitivity box must be unchecked.
    bool SetSubtractDark(bool checked);
    // The recording box. During a run, unchecking it writes the series so far as its record
    // file; checking it begins a new series for every instrument.
    void SetRecording(bool checked);
    // Copies the dark, or for a head with on-board tables starts the on-board capture and asks
    // for timer 3.
    std::optional<TimerRequest> RegisterDark();

    // The head at `position` of the selector becomes current. Asks for timer 1 with 100 ms.
    std::optional<TimerRequest> SelectHead(int position);
    // Makes the LED source at `device` (already taken up or of any LED kind) the one addressed.
    bool SelectLedSource(int device);
    // The references and LED settings of a saved document, then the initial update.
    bool ApplyDocumentSettings(const std::filesystem::path& path);

    // ---- Parts ---------------------------------------------------------------------------------

    InstrumentBench& Bench() { return m_bench; }
    const InstrumentBench& Bench() const { return m_bench; }
    AcquisitionLoop& Acquisition() { return m_acquisition; }
    const AcquisitionLoop& Acquisition() const { return m_acquisition; }
    LedSourceControl& Led() { return m_led; }
    const LedSourceControl& Led() const { return m_led; }
    SeriesRecorder& Recorder() { return m_recorder; }
    const SeriesRecorder& Recorder() const { return m_recorder; }
    SessionDocument& Doc() { return m_document; }
    const SessionDocument& Doc() const { return m_document; }

    // ---- State -----------------------------------------------------------------------------

    bool Initialised() const { return m_initialised; }
    const Controls& EnabledControls() const { return m_controls; }

    // Errors for the user, oldest first; taking them empties the queue.
    std::vector<Error> TakeErrors() { return m_errors.Take(); }
    bool HasErrors() const { return !m_errors.Empty(); }
    // What happened that the user should hear of (files recovered), oldest first.
    std::vector<Notice> TakeNotices() { return m_errors.TakeNotices(); }

    // Each part fills its own fields of the snapshot.
    void Fill(Snapshot& out) const;

private:
    void UpdateControls();
    void Release();
    void Connect();
    void TakeUpHead(int device);
    void EndRecordingForGoneDevice(int device);

    Clock& m_clock;
    ErrorLog m_errors;
    SessionDocument m_document;
    InstrumentBench m_bench;
    AcquisitionLoop m_acquisition;
    LedSourceControl m_led;
    SeriesRecorder m_recorder;

    Controls m_controls;
    bool m_initialised = false;
};

}  // namespace korvex::session
