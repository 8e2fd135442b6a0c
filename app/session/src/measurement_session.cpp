/*
 * Ties detection, acquisition, LED control, recording and the document together and decides which
 * controls are enabled. Connect finds the devices and hands each to the part that handles it;
 * Start then begins a run, and AcquisitionTick carries out one round of it. Calls that need a
 * timer return a TimerRequest for the caller to set, and an empty result asks for none. All parts
 * work on the one document and report to the one error log, whose entries Describe turns into
 * text.
 */
#include "session/measurement_session.h"

#include <ctime>

#include "session/snapshot.h"

namespace korvex::session {

// Builds the text as what happened, then the reason after a colon, then the consequence.
// DeviceNotAnswering for device 2 with reason "it does not answer at detection" gives "instrument
// 2 stopped answering: it does not answer at detection".
std::string Describe(const Error& e) {
    const std::string rows = std::to_string(e.count) + " row(s)";
    std::string out;
    std::string after;  // what follows the reason
    switch (e.code) {
        case ErrorCode::DeviceNotAnswering:
            out = "instrument " + std::to_string(e.device) + " stopped answering";
            break;
        case ErrorCode::DeviceGone:
            out = "instrument " + std::to_string(e.device) + " is gone";
            break;
        case ErrorCode::DeviceReplyInvalid:
            out = "instrument " + std::to_string(e.device) + " sent a reply that cannot be true";
            break;
        case ErrorCode::RowsDropped:
            out = "recording dropped rows";
            // The filled fields choose the wording: a path means a finished series with its count
            // of lost rows, a device alone means an instrument that is not read, and neither means
            // the disk is too slow.
            if (!e.path.empty()) {
                after = "; " + rows + " were left out of this series (" + e.path + ")";
            } else if (e.device >= 0) {
                after = "; rows are left out of the record series while instrument " +
                        std::to_string(e.device) + " is not read";
            } else {
                after = "; the disk does not keep up with the recording";
            }
            break;
        case ErrorCode::RecordFolder:
            out = e.path.empty() ? std::string(
                                       "no record folder is set and neither XDG_DATA_HOME "
                                       "nor HOME names a home for the default one")
                                 : "record folder " + e.path + " cannot be used";
            break;
        case ErrorCode::RecordBeginFailed:
            out = "a record series cannot be begun in " + e.path;
            after = "; recording stopped";
            break;
        case ErrorCode::RecordWriteFailed:
            out = "record file " + e.path + " could not be written";
            after =
                "; recording stopped, and the rows recorded so far become a record file at the "
                "next start of recording in this folder (or with lvtool recover)";
            break;
        case ErrorCode::RecordSave:
            out = "record file " + e.path + " could not be written";
            after = "; the series is kept and will be written again";
            break;
        case ErrorCode::RecordContinued:
            out = "recording continues the unsaved record series instead of beginning a new one";
            break;
        case ErrorCode::RecordRecoveryFailed:
            out = e.path.empty()
                      ? std::string("a recording could not be recovered")
                      : "the unfinished recordings in " + e.path + " could not be recovered";
            break;
        case ErrorCode::DocumentLoad:
            out = "document " + e.path + " could not be read";
            break;
        case ErrorCode::NotADocument:
            out = e.path + " is not a lvtdata document";
            break;
        case ErrorCode::DocumentSave:
            out = "document " + e.path + " could not be written";
            break;
        case ErrorCode::LedWrite:
            out = "the LED source at index " + std::to_string(e.device) + " did not take a write";
            break;
        case ErrorCode::OutOfMemory:
            out = "out of memory";
            break;
    }
    if (!e.reason.empty()) {
        out += ": " + e.reason;
    }
    return out + after;
}

std::string Describe(const Notice& n) {
    switch (n.code) {
        case NoticeCode::RecordRecovered:
            return "record file " + n.path + " recovered: " + std::to_string(n.count) +
                   " row(s) of a recording that ended before its file was written";
    }
    // Reached only for a code without a case above; the caller then gets an empty string.
    return {};
}

// The parts keep to the class's order of declaration when they are built, not to this list. The
// error log and the document must be declared ahead of the parts that are given references to
// them, and the bench ahead of acquisition, LED control and recorder.
MeasurementSession::MeasurementSession(device::DeviceAccess& dev, Clock& clock)
    : m_clock(clock),
      m_document(m_errors),
      m_bench(dev, m_document.MutableDocument(), m_errors),
      m_acquisition(dev, clock, m_document.MutableDocument(), m_bench, m_errors),
      m_led(dev, m_document.MutableDocument(), m_bench, m_acquisition, m_errors),
      m_recorder(clock, m_document.Document(), m_bench, m_acquisition, m_errors) {
    // The callback holds this session's address, so the session must not be moved or copied
    // elsewhere while acquisition can still call it.
    m_acquisition.OnDeviceGone([this](int device) { EndRecordingForGoneDevice(device); });
}

// Derives the controls from the present state alone. InitialUpdate, Start and Stop set some of
// them differently, so they must call this first and make their changes afterwards. The
// recordViewer control is not touched here.
void MeasurementSession::UpdateControls() {
    const bool specFound = m_bench.SpecFound();
    const bool running = m_acquisition.Running();
    m_controls.startStop = specFound;
    m_controls.registerWhite = specFound;
    m_controls.exposure = specFound;
    m_controls.recordCheck = specFound;
    m_controls.registerDark = specFound && running;
    m_controls.saveCsv = specFound && !running;
    m_controls.ledSwitch = m_led.LedFound();
    m_controls.ledSettings = m_led.LedFound();
}

// Brings controls, sensor range and LEDs in line with the document, and runs again after new
// settings are applied. The result tells whether the sensitivity check is on, which needs both
// dark subtraction and a head.
bool MeasurementSession::InitialUpdate() {
    UpdateControls();
    m_acquisition.SetSensorRange();
    // Replaces the value from UpdateControls: at this point saving depends only on no run going,
    // not on a head being found.
    m_controls.saveCsv = !m_acquisition.Running();

    m_led.InitialUpdate();

    bool sensitivity = false;
    if (m_acquisition.Checks().subtractDark) {
        sensitivity = m_bench.SpecFound();
        m_controls.registerDark = false;
    } else {
        m_controls.registerDark = m_bench.SpecFound();
    }
    m_acquisition.SetSensitivityCheck(sensitivity);
    m_initialised = true;
    return sensitivity;
}

// ---- Detection ------------------------------------------------------------------------------

void MeasurementSession::Detect() {
    if (m_bench.SpecFound() || m_led.LedFound()) {
        Release();
    } else {
        Connect();
    }
}

void MeasurementSession::Release() {
    m_bench.Release();
    m_led.Release();
    m_acquisition.Stop();
    // Comes last because it reads the state that the three calls above have just changed.
    UpdateControls();
}

// Goes through all slots in rising order. With an LED source at 0, a device of no use at 1 and a
// head at 2, slot 1 is skipped by the continue and the device count ends at 3, so that loops still
// reach the head.
void MeasurementSession::Connect() {
    m_bench.BeginDetection();
    m_acquisition.NewDetection();
    for (int i = 0; i < kDeviceSlots; ++i) {
        if (!m_bench.Probe(i)) {
            continue;
        }
        const model::Capabilities& caps = m_bench.Caps(i);
        // Tested before head, so a kind with both capabilities is taken up as an LED source only.
        if (caps.ledSource) {
            m_bench.DescribeLedSource(i);
            m_led.TakeUp(i);
        } else if (caps.head) {
            TakeUpHead(i);
        } else {
            if (m_bench.Kind(i) == 0) {
                // The slot opened but nothing came back, not even the kind: a stalled instrument,
                // which the user must hear of rather than find nothing.
                m_errors.Report(ErrorCode::DeviceNotAnswering, i, {},
                                "it does not answer at detection");
            }
            continue;  // stays open, but is no instrument of the program
        }
        m_bench.CountInUse(i);
    }
    UpdateControls();
}

void MeasurementSession::TakeUpHead(int device) {
    // Read ahead of the bench's step, because the description made there shows the dark offset at
    // pixel 250.
    const std::optional<int> darkOffset = m_acquisition.ReadOnboardDark(device);
    // The document is titled from the head only if the calibration came from the head's own
    // record. Serial is asked for after this call, since the bench settles it while taking up the
    // head.
    if (m_bench.TakeUpHead(device, darkOffset) == model::CalibrationSource::HeadRecord) {
        m_document.TitleFromHead(m_bench.Serial(device),
                                 static_cast<std::time_t>(m_clock.CurrentTime()));
    }
    m_acquisition.TakeUpHead(device);
}

// A refused position changes neither head nor description, yet the timer is still requested.
// Without a run its tick just returns Idle.
std::optional<TimerRequest> MeasurementSession::SelectHead(int position) {
    if (m_bench.SelectHead(position)) {
        // The description line names the head chosen, not the last instrument found.
        std::optional<int> darkOffset;
        // The bench has already switched, so these are the capabilities of the newly chosen head.
        // For a head without on-board tables the offset stays empty.
        if (m_bench.CurrentCaps().onboardTables) {
            darkOffset = m_acquisition.DarkOffset()[250];
        }
        m_bench.DescribeCurrentHead(darkOffset);
    }
    return TimerRequest{kAcquisitionTimer, kTickPeriodMs};
}

bool MeasurementSession::SelectLedSource(int device) {
    if (!m_led.SelectLedSource(device)) {
        return false;
    }
    UpdateControls();
    return true;
}

// ---- Start, stop and the tick ---------------------------------------------------------------

std::optional<TimerRequest> MeasurementSession::Start(int exposureUs, int averageCount) {
    if (m_acquisition.Running()) {
        return std::nullopt;
    }
    m_acquisition.Start(exposureUs, averageCount);
    if (m_acquisition.Checks().recording) {
        m_recorder.BeginRun(exposureUs);
    }
    UpdateControls();
    // Set after UpdateControls, which would otherwise overwrite saveCsv. Stop turns both controls
    // on again.
    m_controls.saveCsv = false;
    m_controls.recordViewer = false;
    return TimerRequest{kAcquisitionTimer, kFirstTickMs};
}

// The early return makes the modified mark and the save happen once per run, even if Stop is
// called twice.
void MeasurementSession::Stop() {
    if (!m_acquisition.Running()) {
        return;
    }
    m_acquisition.Stop();
    m_document.SetDocumentModified(true);
    if (m_acquisition.Checks().recording) {
        m_recorder.SaveLogFile();
    }
    UpdateControls();
    m_controls.saveCsv = true;
    m_controls.recordViewer = true;
}

// Performs one round in a fixed order. Rows are recorded after AcquireAll so that they hold the
// new spectra, and waiting LED requests run once the devices have been read. An interrupted round
// leaves at once: it records no row, and a waiting LED request stays for a later tick.
TickOutcome MeasurementSession::AcquisitionTick(const std::atomic<bool>* interrupt) {
    if (!m_bench.SpecFound() || !m_acquisition.Running()) {
        return TickOutcome::Idle;
    }
    if (m_acquisition.AcquireAll(interrupt) == TickOutcome::Interrupted) {
        return TickOutcome::Interrupted;
    }
    if (m_acquisition.Checks().recording) {
        m_recorder.RecordRow();
    }
    m_recorder.CollectRecorderEvents();
    m_acquisition.DarkCaptureStep();
    m_led.RunPending();
    m_acquisition.ShowTemperature();
    return TickOutcome::Acquired;
}

void MeasurementSession::EndRecordingForGoneDevice(int device) {
    // Such a device ends the recording it belongs to, rather than leaving every row dropped
    // until the user notices: the series so far is saved and the user told.
    if (!m_acquisition.Checks().recording || device >= m_recorder.Log().m_channelCount) {
        return;
    }
    // Cleared first, so that a tick that asks for the recording check afterwards adds no further
    // row to the series being ended.
    m_acquisition.SetRecordingCheck(false);
    m_recorder.EndForGoneDevice(device);
}

// ---- Processing checks, references and the on-board dark capture --------------------------

bool MeasurementSession::SetSubtractDark(bool checked) {
    const DarkBoxEffect effect = m_acquisition.SetSubtractDark(checked);
    m_controls.registerDark = effect.registerDarkEnabled;
    return effect.uncheckSensitivity;
}

// Outside a run only the check is stored, and Start looks at it later. During a run the change
// takes effect at once.
void MeasurementSession::SetRecording(bool checked) {
    m_acquisition.SetRecordingCheck(checked);
    if (!m_acquisition.Running()) {
        return;
    }
    if (!checked) {
        // Unchecked during a run: the series ends here, its rows become their file now (as at a
        // full series), instead of waiting in the spool for a Stop that no longer writes.
        if (m_recorder.SeriesOpen()) {
            m_recorder.SaveLogFile();
        }
        return;
    }
    // Checked during a run: a series of its own begins at once, for every instrument, so the
    // file being filled is known from the first row on.
    if (!m_recorder.SeriesOpen() && !m_recorder.LogSavePending()) {
        m_recorder.BeginSeries();
    }
}

// Only a capture that has just started needs polling. A copied dark is complete already, and a
// running capture has had its timer requested before.
std::optional<TimerRequest> MeasurementSession::RegisterDark() {
    switch (m_acquisition.RegisterDark()) {
        case AcquisitionLoop::DarkRegistration::Copied:
        case AcquisitionLoop::DarkRegistration::CaptureRunning:
            return std::nullopt;
        case AcquisitionLoop::DarkRegistration::CaptureStarted:
            break;
    }
    // Stays off until DarkCaptureTimer sees the capture finished, so that the user cannot ask for
    // another meanwhile.
    m_controls.registerDark = false;
    return TimerRequest{kDarkCaptureTimer, kDarkPollMs};
}

// Pending asks for one more poll, and the other two results end the polling. Idle leaves the
// control as it is, while Finished enables it again.
std::optional<TimerRequest> MeasurementSession::DarkCaptureTimer() {
    using Poll = model::OnboardDarkCapture::Poll;
    switch (m_acquisition.PollDarkCapture()) {
        case Poll::Idle:
            return std::nullopt;
        case Poll::Pending:
            return TimerRequest{kDarkCaptureTimer, kDarkPollMs};
        case Poll::Finished:
            break;
    }
    m_controls.registerDark = true;
    return std::nullopt;
}

// ---- Document -------------------------------------------------------------------------------

bool MeasurementSession::ApplyDocumentSettings(const std::filesystem::path& path) {
    if (!m_document.ApplySettings(path)) {
        return false;
    }
    // Done before InitialUpdate, so that exposures belonging to the former references are gone
    // when the new settings take effect.
    m_acquisition.ForgetReferenceExposures();
    InitialUpdate();
    return true;
}

void MeasurementSession::Fill(Snapshot& out) const {
    out.initialised = m_initialised;
    out.controls = m_controls;
    m_bench.Fill(out);
    m_acquisition.Fill(out);
    m_led.Fill(out);
    m_recorder.Fill(out);
    m_document.Fill(out);
}

}  // namespace korvex::session
