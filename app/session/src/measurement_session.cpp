#include "session/measurement_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "device/head_io.h"
#include "model/calibration.h"
#include "model/reference_tables.h"
#include "records/errors.h"

namespace korvex::session {

namespace {

void MaskToBytes(std::int16_t mask, unsigned char* out) {
    const auto u = static_cast<std::uint16_t>(mask);
    out[0] = static_cast<unsigned char>(u & 0xFF);
    out[1] = static_cast<unsigned char>(u >> 8);
}

std::int16_t MaskFromBytes(const unsigned char* in) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(in[0] | (in[1] << 8)));
}

}  // namespace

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
            out = e.path.empty() ? std::string("no record folder is set and neither XDG_DATA_HOME "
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
        case ErrorCode::RecordPendingReplaced:
            out = "the record series that could not be written was replaced by " + e.path;
            break;
        case ErrorCode::RecordLoad:
            out = "record file " + e.path + " could not be read";
            break;
        case ErrorCode::NotARecordFile:
            out = e.path + " is not a record file";
            break;
        case ErrorCode::RecordRecovered:
            out = "record file " + e.path + " recovered: " + rows +
                  " of a recording that ended before its file was written";
            break;
        case ErrorCode::RecordRecoveryFailed:
            out = e.path.empty() ? std::string("a recording could not be recovered")
                                 : "the unfinished recordings in " + e.path +
                                       " could not be recovered";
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

MeasurementSession::MeasurementSession(device::DeviceAccess& dev, Clock& clock)
    : m_dev(dev), m_clock(clock) {
    for (auto& g : m_pixelGain) {
        g.fill(0.0f);
    }
}

std::size_t MeasurementSession::Slot(int device) {
    return static_cast<std::size_t>(std::clamp(device, 0, kDeviceSlots - 1));
}

int MeasurementSession::CurrentKind() const {
    return m_doc.m_deviceKind[Slot(m_curDevice)];
}

void MeasurementSession::ReportLoadError(ErrorCode unreadable, ErrorCode notOfFormat,
                                         const records::LoadError& e) {
    Report(e.notOfFormat() ? notOfFormat : unreadable, -1, e.path().string(), e.reason());
}

int MeasurementSession::DeviceCount() const {
    return std::clamp(m_doc.m_deviceCount, 0, kDeviceSlots);
}

void MeasurementSession::Report(ErrorCode code, int device, std::string path, std::string reason,
                                long long count) {
    m_errors.push_back(Error{code, device, std::move(path), std::move(reason), count});
}

std::vector<Error> MeasurementSession::TakeErrors() {
    if (m_errors.empty()) {
        return {};  // the common case, once per step: nothing to hand over, nothing allocated
    }
    std::vector<Error> out;
    out.swap(m_errors);
    return out;
}

int MeasurementSession::HeadSelection() const {
    for (std::size_t i = 0; i < m_heads.size(); ++i) {
        if (m_heads[i].device == m_curDevice) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void MeasurementSession::UpdateControls() {
    m_controls.startStop = m_specFound;
    m_controls.registerWhite = m_specFound;
    m_controls.exposure = m_specFound;
    m_controls.recordCheck = m_specFound;
    m_controls.registerDark = m_specFound && m_running;
    m_controls.saveCsv = m_specFound && !m_running;
    m_controls.ledSwitch = m_ledFound;
    m_controls.ledSettings = m_ledFound;
}

void MeasurementSession::SetSensorRange(int kind) {
    if (const auto range = model::displayRange(kind)) {
        m_rangeMin = range->min;
        m_rangeMax = range->max;
    }
    m_doc.m_measure[Slot(m_curDevice)].m_count =
        std::min(m_rangeMax - m_rangeMin + 1, kGridCapacity);
}

bool MeasurementSession::InitialUpdate() {
    UpdateControls();
    SetSensorRange(CurrentKind());
    m_controls.saveCsv = !m_running;

    if (m_running) {
        m_pendingLed = kLedReadSwitches;
    } else {
        ExecuteLed(kLedReadSwitches);
    }
    if (m_doc.m_ledSwitch != 0) {
        RequestLed(kLedWriteLevels);
        // Both the immediate and the deferred write send the document's mask, and the LED check
        // box shows what was sent rather than what was read before.
        m_ledSwitchState = static_cast<std::int16_t>(m_doc.m_ledSwitch);
        RequestLed(kLedWriteSwitches);
    }

    bool sensitivity = false;
    if (m_checks.subtractDark) {
        sensitivity = m_specFound;
        m_controls.registerDark = false;
    } else {
        m_controls.registerDark = m_specFound;
    }
    m_checks.sensitivity = sensitivity;
    m_initialised = true;
    return sensitivity;
}

// ---- Detection ------------------------------------------------------------------------------

void MeasurementSession::Detect() {
    if (m_specFound || m_ledFound) {
        Release();
    } else {
        Connect();
    }
}

void MeasurementSession::Release() {
    // Every slot detection opened is closed, the ignored kinds' too: their handles would
    // otherwise stay open until the process ends.
    for (int i = 0; i < kDeviceSlots; ++i) {
        if (m_opened[Slot(i)]) {
            m_dev.CloseDevice(i);
            m_opened[Slot(i)] = false;
        }
    }
    m_ledFound = false;
    m_specFound = false;
    m_description = Description{};
    m_description.state = Description::State::Released;
    m_running = false;
    UpdateControls();
}

void MeasurementSession::Connect() {
    m_doc.m_deviceCount = 0;
    m_heads.clear();
    m_silent.fill(false);
    m_implausibleReported.fill(false);
    for (int i = 0; i < kDeviceSlots; ++i) {
        if (m_dev.DetectDevice(i) != 1) {
            continue;
        }
        m_opened[Slot(i)] = true;
        const std::string& name = m_name[Slot(i)] = device::ReadDeviceName(m_dev, i);
        m_version[Slot(i)] = device::ReadDeviceVersion(m_dev, i);
        const int kind = m_dev.GetDeviceKind(i);
        m_doc.m_deviceKind[Slot(i)] = kind;
        if (model::isLedSource(kind)) {
            TakeUpLedSource(i, name);
        } else if (model::isHead(kind)) {
            TakeUpHead(i, kind, name);
        } else {
            if (kind == 0) {
                // The slot opened but nothing came back, not even the kind: a stalled instrument,
                // which the user must hear of rather than find nothing.
                Report(ErrorCode::DeviceNotAnswering, i, {}, "it does not answer at detection");
            }
            continue;  // stays open, but is no instrument of the program
        }
        // The count bounds every loop over device indices, so it must reach the highest index
        // taken up, not only count the instruments: a head behind I/O boards is acquired too.
        m_doc.m_deviceCount = i + 1;
    }
    UpdateControls();
}

void MeasurementSession::TakeUpLedSource(int device, const std::string& name) {
    const auto i = Slot(device);
    m_ledFound = true;
    m_ledDevice = device;
    m_description = Description{Description::State::Instrument, name,  m_version[i],
                                m_doc.m_deviceKind[i],          false, std::nullopt};

    ExecuteLed(kLedReadLevels);
    unsigned char mask[device::kLedMaskScratch] = {};
    MaskToBytes(static_cast<std::int16_t>(m_doc.m_ledSwitch), mask);
    m_dev.GetDeviceLEDSW(device, mask);
    m_doc.m_ledSwitch = static_cast<std::uint16_t>(MaskFromBytes(mask));
    m_ledSwitchState = static_cast<std::int16_t>(m_doc.m_ledSwitch);

    if (model::storesLedNames(m_doc.m_deviceKind[i])) {
        ReadLedNames();
    }
}

void MeasurementSession::TakeUpHead(int device, int kind, const std::string& name) {
    const auto i = Slot(device);
    std::optional<int> darkOffset;
    if (model::hasOnboardTables(kind)) {
        device::ReadOnboardDark(m_dev, device, m_darkOffset);
        darkOffset = m_darkOffset[250];
    }
    m_curDevice = device;
    m_specFound = true;

    const auto calibration =
        device::EstablishCalibration(m_dev, device, kind, m_serial[i], m_coef[i], m_wavelength[i]);
    m_heads.push_back({m_serial[i], device});
    if (calibration.source == model::CalibrationSource::HeadRecord) {
        m_documentTitle =
            model::MakeDocumentTitle(m_serial[i], static_cast<std::time_t>(m_clock.CurrentTime()));
        ++m_titleChanges;
    }
    ReportCalibrationFault(device, calibration.fault);

    m_description = Description{Description::State::Instrument,
                                name,
                                m_version[i],
                                kind,
                                true,
                                darkOffset,
                                calibration.fault != device::CalibrationFault::None};

    auto& measure = m_doc.m_measure[i];
    double exposure = measure.m_exposure;
    m_dev.GetDeviceExposure(device, &exposure);
    measure.m_exposure = model::TruncateToInt(exposure);

    SetSensorRange(kind);
    model::ComputePixelWeight(m_wavelength[i], m_pixelWeight);
}

void MeasurementSession::ReportCalibrationFault(int device, device::CalibrationFault fault) {
    const char* what = nullptr;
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
    Report(ErrorCode::DeviceReplyInvalid, device, {},
           std::string(what) + "; the built-in calibration of its model is used instead");
}

std::optional<TimerRequest> MeasurementSession::SelectHead(int position) {
    if (position >= 0 && position < static_cast<int>(m_heads.size())) {
        m_curDevice = m_heads[static_cast<std::size_t>(position)].device;
        // The description line names the head chosen, not the last instrument found.
        const auto i = Slot(m_curDevice);
        const int kind = m_doc.m_deviceKind[i];
        std::optional<int> darkOffset;
        if (model::hasOnboardTables(kind)) {
            darkOffset = m_darkOffset[250];
        }
        m_description = Description{
            Description::State::Instrument, m_name[i], m_version[i], kind, true, darkOffset};
    }
    return TimerRequest{kAcquisitionTimer, kTickPeriodMs};
}

// ---- Start, stop and the tick ---------------------------------------------------------------

std::optional<TimerRequest> MeasurementSession::Start(int exposureUs, int averageCount) {
    if (m_running) {
        return std::nullopt;
    }
    m_startTick = m_clock.TickCountMs();
    m_running = true;
    m_implausibleReported.fill(false);
    m_averageCount = averageCount;
    const int count = DeviceCount();
    for (int i = 0; i < count; ++i) {
        m_doc.m_measure[Slot(i)].m_exposure = exposureUs;
        m_dev.SetDeviceExposure(i, static_cast<double>(exposureUs));
    }
    if (m_checks.recording) {
        // A series whose file could not be written is not begun over: it gets one more
        // attempt, and while it still cannot be written new rows follow its own.
        if (m_logSavePending && !SaveLogFile()) {
            Report(ErrorCode::RecordContinued, -1, {}, {});
        } else {
            for (int i = 0; i < count; ++i) {
                BeginLogChannel(i, exposureUs);
            }
        }
    }
    UpdateControls();
    m_controls.saveCsv = !m_running;
    m_controls.recordViewer = !m_running;
    return TimerRequest{kAcquisitionTimer, kFirstTickMs};
}

void MeasurementSession::Stop() {
    if (!m_running) {
        return;
    }
    m_running = false;
    m_modified = true;
    if (m_checks.recording) {
        SaveLogFile();
    }
    UpdateControls();
    m_controls.saveCsv = !m_running;
    m_controls.recordViewer = !m_running;
}

bool MeasurementSession::AcquiresFrames(int device) const {
    // Slots of kinds the program ignores (and the LED source) have no frame to read.
    return model::isHead(m_doc.m_deviceKind[Slot(device)]) && m_opened[Slot(device)];
}

TickOutcome MeasurementSession::AcquisitionTick(const std::atomic<bool>* interrupt) {
    if (!m_specFound || !m_running) {
        return TickOutcome::Idle;
    }
    const int count = DeviceCount();
    m_readThisTick.fill(false);
    for (int i = 0; i < count; ++i) {
        if (AcquireDevice(i, interrupt) == TickOutcome::Interrupted) {
            return TickOutcome::Interrupted;
        }
    }
    if (m_checks.recording) {
        RecordRow();
    }
    CollectRecorderEvents();
    DarkCaptureStep();
    if (m_pendingLed != kLedNone) {
        ExecuteLed(static_cast<LedRequest>(m_pendingLed));
        m_pendingLed = kLedNone;
    }
    ShowTemperature();
    return TickOutcome::Acquired;
}

TickOutcome MeasurementSession::AcquireDevice(int device, const std::atomic<bool>* interrupt) {
    const auto i = Slot(device);
    if (!AcquiresFrames(device)) {
        m_readThisTick[i] = true;  // nothing to read: its (empty) spectrum stands as it is
        return TickOutcome::Acquired;
    }
    // Real time, not the session's clock: whether a read failed at once or ran into its time-out
    // is a fact about the device.
    const auto started = std::chrono::steady_clock::now();
    const auto result = device::AcquireFrame(m_dev, device, m_doc.m_deviceKind[i], m_averageCount,
                                             m_rawCounts, m_avgCounts, interrupt);
    switch (result) {
        case device::FrameResult::Interrupted:
            return TickOutcome::Interrupted;
        case device::FrameResult::Failed:
            // A frame that was not read is neither shown nor recorded as new; the user hears of
            // the instrument once, until it answers again.
            if (!m_silent[i]) {
                m_silent[i] = true;
                Report(ErrorCode::DeviceNotAnswering, device, {},
                       "no frame could be read; it is skipped until it answers again");
            }
            NoteFailedRead(device, std::chrono::steady_clock::now() - started);
            return TickOutcome::Acquired;
        case device::FrameResult::Implausible:
            // The head answers, so this is no sign of it being gone; the frame is simply not
            // one, and neither shown nor recorded.
            m_fastFailures[i] = 0;
            ++m_rejectedFrames;
            if (!m_implausibleReported[i]) {
                m_implausibleReported[i] = true;
                Report(ErrorCode::DeviceReplyInvalid, device, {},
                       "a frame came back cut short or with values the head cannot measure; such "
                       "frames are left out");
            }
            return TickOutcome::Acquired;
        case device::FrameResult::Read:
            break;
    }
    m_fastFailures[i] = 0;
    m_silent[i] = false;
    m_readThisTick[i] = true;
    ProcessFrame(device);
    return TickOutcome::Acquired;
}

void MeasurementSession::NoteFailedRead(int device, std::chrono::steady_clock::duration took) {
    // A stalled device costs a whole time-out; one that is gone (unplugged) fails at once, tick
    // after tick. Such a device ends the recording it belongs to, rather than leaving every row
    // dropped until the user notices: the series so far is saved and the user told.
    constexpr auto kAtOnce = std::chrono::milliseconds(20);
    constexpr int kGoneAfter = 3;
    const auto i = Slot(device);
    m_fastFailures[i] = took < kAtOnce ? m_fastFailures[i] + 1 : 0;
    if (m_fastFailures[i] != kGoneAfter || !m_checks.recording || device >= m_log.m_channelCount) {
        return;
    }
    m_checks.recording = false;
    const std::size_t before = m_writtenLogFiles.size();
    const bool saved = SaveLogFile();
    const std::string file = saved && m_writtenLogFiles.size() > before
                                 ? m_writtenLogFiles.back().string()
                                 : std::string();
    Report(ErrorCode::DeviceGone, device, file,
           saved
               ? "every read fails at once (unplugged?); recording ended and the series so far was "
                 "saved"
               : "every read fails at once (unplugged?); recording ended");
}

void MeasurementSession::ProcessFrame(int device) {
    const auto i = Slot(device);
    std::tm local{};
    m_frameTime = m_clock.CurrentTime();
    if (!m_clock.LocalTime(m_frameTime, local)) {
        local = std::tm{};
    }
    const auto elapsed = static_cast<std::int32_t>(m_clock.TickCountMs() - m_startTick);
    model::FormatTimeStamp(m_timeStamp, local, elapsed);

    auto& m = m_doc.m_measure[i];
    const int kind = m_doc.m_deviceKind[i];
    model::ProcessSpectrum(m_avgCounts, m_wavelength[i], Range(), model::correctionCurve(kind),
                           {m_checks.subtractDark, m_checks.sensitivity},
                           {m.m_data, m.m_white, m.m_dark, m.m_normal});
}

void MeasurementSession::ShowTemperature() {
    const int kind = CurrentKind();
    if (model::showsTemperature(kind)) {
        if (m_version[Slot(m_curDevice)] == "1.1") {
            short t = 0;
            // A reply too short to hold the value is no reading, and the last one is stale.
            m_temperature = m_dev.GetDeviceTemp(m_curDevice, &t) >= 2
                                ? Temperature{Temperature::State::Celsius, t / 10.0}
                                : Temperature{Temperature::State::Unknown, 0.0};
        }
    } else {
        m_temperature = Temperature{Temperature::State::None, 0.0};
    }
}

// ---- Processing checks, references and the on-board dark capture --------------------------

void MeasurementSession::SetChecks(const ProcessingChecks& checks) {
    m_checks = checks;
}

bool MeasurementSession::SetSubtractDark(bool checked) {
    const DarkBoxEffect effect = DarkBoxRule(checked);
    m_checks.subtractDark = checked;
    m_controls.registerDark = effect.registerDarkEnabled;
    if (effect.uncheckSensitivity) {
        m_checks.sensitivity = false;
    }
    return effect.uncheckSensitivity;
}

void MeasurementSession::SetRecording(bool checked) {
    m_checks.recording = checked;
    if (!m_running) {
        return;
    }
    const bool open = m_recorder && m_recorder->Open();
    if (!checked) {
        // Unchecked during a run: the series ends here, its rows become their file now (as at a
        // full series), instead of waiting in the spool for a Stop that no longer writes.
        if (open) {
            SaveLogFile();
        }
        return;
    }
    // Checked during a run: a series of its own begins at once, for every instrument, so the
    // file being filled is known from the first row on.
    if (!open && !m_logSavePending) {
        const int count = DeviceCount();
        for (int i = 0; i < count; ++i) {
            BeginLogChannel(i, model::TruncateToInt(m_doc.m_measure[Slot(i)].m_exposure));
        }
    }
}

void MeasurementSession::RegisterWhite() {
    auto& m = m_doc.m_measure[Slot(m_curDevice)];
    model::RegisterReference(m.m_data, m.m_white, m.m_count);
}

std::optional<TimerRequest> MeasurementSession::RegisterDark() {
    if (!model::hasOnboardTables(CurrentKind())) {
        auto& m = m_doc.m_measure[Slot(m_curDevice)];
        model::RegisterReference(m.m_data, m.m_dark, m.m_count);
        return std::nullopt;
    }
    if (!m_darkCapture.start(m_darkOffset)) {
        return std::nullopt;  // a capture is already running
    }
    m_controls.registerDark = false;
    return TimerRequest{kDarkCaptureTimer, kDarkPollMs};
}

void MeasurementSession::DarkCaptureStep() {
    if (!m_darkCapture.active()) {
        return;
    }
    if (m_darkCapture.needsReset()) {
        ResetOnboardDark();
    }
    m_darkCapture.advance(m_rawCounts, m_darkOffset);
}

std::optional<TimerRequest> MeasurementSession::DarkCaptureTimer() {
    if (!m_specFound) {
        return std::nullopt;  // the capture stays pending without its timer
    }
    switch (m_darkCapture.poll()) {
        case model::OnboardDarkCapture::Poll::Idle:
            return std::nullopt;
        case model::OnboardDarkCapture::Poll::Pending:
            return TimerRequest{kDarkCaptureTimer, kDarkPollMs};
        case model::OnboardDarkCapture::Poll::Finished:
            break;
    }
    m_controls.registerDark = true;
    m_clock.Wait(100);
    WriteOnboardDark();
    m_clock.Wait(100);
    return std::nullopt;
}

void MeasurementSession::ResetOnboardDark() {
    m_darkOffset.fill(0);
    auto& gain = m_pixelGain[Slot(m_curDevice)];
    std::fill_n(gain.begin(), kPixelSlots, 1.0f);
    WriteOnboardDark();
    m_clock.Wait(100);
    WriteOnboardGain();
    m_clock.Wait(100);
}

void MeasurementSession::WriteOnboardDark() {
    device::WriteOnboardDark(m_dev, m_curDevice, CurrentKind(), m_darkOffset);
}

void MeasurementSession::WriteOnboardGain() {
    const auto& gain = m_pixelGain[Slot(m_curDevice)];
    device::WriteOnboardGain(m_dev, m_curDevice,
                             std::span<const float, kPixelSlots>(gain.data(), kPixelSlots));
}

// ---- LED source -----------------------------------------------------------------------------

void MeasurementSession::ExecuteLed(LedRequest code) {
    // Without an LED source the library refuses these calls and nothing is lost; with one, a
    // call it did not answer must not pass for done (a read would leave the old values showing).
    const int kind = m_doc.m_deviceKind[Slot(m_ledDevice)];
    const int levelBytes = device::LedCount(kind);
    const int maskBytes = device::LedMaskBytes(kind);
    const auto check = [&](bool ok, ErrorCode error, const char* what) {
        if (m_ledFound && !ok) {
            Report(error, m_ledDevice, {}, what);
        }
    };
    switch (code) {
        case kLedReadLevels: {
            unsigned char levels[device::kLedLevelScratch] = {};
            std::copy(m_doc.m_ledLevel.begin(), m_doc.m_ledLevel.end(), levels);
            const int n = m_dev.GetDeviceLED(m_ledDevice, levels);
            std::copy_n(levels, m_doc.m_ledLevel.size(), m_doc.m_ledLevel.begin());
            check(n >= levelBytes, ErrorCode::DeviceNotAnswering,
                  "the LED levels could not be read");
            break;
        }
        case kLedWriteLevels: {
            unsigned char levels[device::kLedLevelScratch] = {};
            std::copy(m_doc.m_ledLevel.begin(), m_doc.m_ledLevel.end(), levels);
            check(m_dev.SetDeviceLED(m_ledDevice, levels) > 0, ErrorCode::LedWrite,
                  "the LED levels were not taken");
            break;
        }
        case kLedReadSwitches: {
            unsigned char mask[device::kLedMaskScratch] = {};
            MaskToBytes(m_ledSwitchState, mask);
            const int n = m_dev.GetDeviceLEDSW(m_ledDevice, mask);
            m_ledSwitchState = MaskFromBytes(mask);
            check(n >= maskBytes, ErrorCode::DeviceNotAnswering,
                  "the LED switches could not be read");
            break;
        }
        case kLedWriteSwitches: {
            unsigned char mask[device::kLedMaskScratch] = {};
            MaskToBytes(m_ledSwitchState, mask);
            check(m_dev.SetDeviceLEDSW(m_ledDevice, mask) > 0, ErrorCode::LedWrite,
                  "the LED switches were not taken");
            break;
        }
        case kLedNone:
            break;
    }
}

void MeasurementSession::RequestLed(LedRequest code) {
    if (m_running) {
        m_pendingLed = code;
    } else {
        ExecuteLed(code);
    }
}

void MeasurementSession::SetLedSwitch(bool checked) {
    m_ledSwitchState = checked ? static_cast<std::int16_t>(m_doc.m_ledSwitch) : std::int16_t{0};
    RequestLed(kLedWriteSwitches);
}

void MeasurementSession::SetLedLevels(std::span<const std::uint8_t> levels) {
    const std::size_t n = std::min(levels.size(), m_doc.m_ledLevel.size());
    std::copy_n(levels.begin(), n, m_doc.m_ledLevel.begin());
    RequestLed(kLedWriteLevels);
}

void MeasurementSession::SetLedMask(std::uint16_t mask) {
    m_doc.m_ledSwitch = mask;
    m_ledSwitchState = static_cast<std::int16_t>(mask);
    RequestLed(kLedWriteSwitches);
}

bool MeasurementSession::SetLedNames(std::span<const std::string> names) {
    const std::size_t n = std::min(names.size(), static_cast<std::size_t>(device::kLedNamedCount));
    for (std::size_t j = 0; j < n; ++j) {
        m_doc.m_ledName[j] = device::CutLedName(names[j]);
    }
    std::array<char, device::kLedNameBlock> block{};
    device::EncodeLedNames(
        std::span<const std::string>(m_doc.m_ledName.data(), device::kLedNamedCount), block);
    if (m_dev.SetDeviceLEDName(m_ledDevice, block.data()) <= 0) {
        Report(ErrorCode::LedWrite, m_ledDevice, {}, "the LED names were not acknowledged");
        return false;
    }
    return true;
}

bool MeasurementSession::ReadLedNames() {
    std::array<char, device::kLedNameBlock> block{};
    const int n = m_dev.GetDeviceLEDName(m_ledDevice, block.data());
    // Only fields the source actually sent are names; the others are not known, and showing
    // the names they had before would pass them off as the source's.
    const int decoded = device::DecodeLedNames(
        block, n, std::span<std::string>(m_doc.m_ledName.data(), device::kLedNamedCount));
    for (int j = decoded; j < device::kLedNamedCount; ++j) {
        m_doc.m_ledName[static_cast<std::size_t>(j)].clear();
    }
    if (decoded < device::kLedNamedCount) {
        Report(ErrorCode::DeviceNotAnswering, m_ledDevice, {}, "the LED names could not be read");
    }
    return decoded == device::kLedNamedCount;
}

std::optional<double> MeasurementSession::ReadBoardTemperature() {
    short t = 0;
    if (m_dev.GetDeviceLEDTemp(m_ledDevice, &t) < 2) {
        return std::nullopt;
    }
    return t / 10.0;
}

bool MeasurementSession::SelectLedSource(int device) {
    if (device < 0 || device >= kDeviceSlots || !m_opened[Slot(device)] ||
        device::LedCount(m_doc.m_deviceKind[Slot(device)]) == 0) {
        return false;
    }
    m_ledDevice = device;
    m_ledFound = true;
    UpdateControls();
    return true;
}

// ---- Calibration of a head ------------------------------------------------------------------

const CalibrationWrite& MeasurementSession::RegisterCalibration(
    int device, std::string_view serial, const model::Coefficients& coef,
    std::span<const float, kPixelSlots> wavelength, int kind) {
    using Result = CalibrationWrite::Result;
    CalibrationWrite& w = m_calibrationWrite;
    ++w.count;
    w.device = device;
    w.pixelsWritten = 0;
    if (!m_specFound || device < 0 || device >= kDeviceSlots || !m_opened[Slot(device)] ||
        !model::isHead(m_doc.m_deviceKind[Slot(device)])) {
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
    m_serial[Slot(device)] = std::string(serial);
    for (auto& entry : m_heads) {
        if (entry.device == device) {
            entry.serial = m_serial[Slot(device)];
        }
    }
    if (device::WriteCalibrationRecord(m_dev, device, coef) <= 0) {
        w.result = Result::CoefficientsFailed;
        return w;
    }
    if (model::hasOnboardTables(kind)) {
        w.pixelsWritten = device::WriteOnboardWavelengths(m_dev, device, wavelength);
        if (w.pixelsWritten < kPixelSlots) {
            w.result = Result::WavelengthsFailed;
            return w;
        }
    }
    w.result = Result::Written;
    return w;
}

void MeasurementSession::SetCoefficients(int device, const model::Coefficients& coef) {
    if (device >= 0 && device < kDeviceSlots) {
        m_coef[Slot(device)] = coef;
    }
}

bool MeasurementSession::ReadLedBlock() {
    if (!device::ReadLedBlock(m_dev, m_ledDevice, m_doc.m_deviceKind[Slot(m_ledDevice)],
                              m_ledBlock)) {
        Report(ErrorCode::DeviceNotAnswering, m_ledDevice, {},
               "the LED levels and switches could not be read");
        return false;
    }
    return true;
}

bool MeasurementSession::WriteLedBlock(const device::LedBlock& block) {
    if (!device::WriteLedBlock(m_dev, m_ledDevice, m_doc.m_deviceKind[Slot(m_ledDevice)], block)) {
        Report(ErrorCode::LedWrite, m_ledDevice, {}, "the LED levels or switches were not taken");
        return false;
    }
    return true;
}

// ---- Document -------------------------------------------------------------------------------

void MeasurementSession::NewDocument() {
    const auto kinds = m_doc.m_deviceKind;
    const int count = m_doc.m_deviceCount;
    m_doc = records::CDocumentData{};
    // The instruments stay connected: their kinds and the count of slots in use are the bench's,
    // not the document's.
    m_doc.m_deviceKind = kinds;
    m_doc.m_deviceCount = count;
    m_modified = false;
}

bool MeasurementSession::OpenDocument(const std::filesystem::path& path) {
    try {
        m_doc.Load(path);
    } catch (const records::LoadError& e) {
        ReportLoadError(ErrorCode::DocumentLoad, ErrorCode::NotADocument, e);
        return false;
    } catch (const std::bad_alloc&) {
        Report(ErrorCode::OutOfMemory, -1, path.string(), "while reading the document");
        return false;
    }
    m_modified = false;
    return true;
}

bool MeasurementSession::SaveDocument(const std::filesystem::path& path) {
    try {
        m_doc.Save(path);
    } catch (const records::SaveError& e) {
        Report(ErrorCode::DocumentSave, -1, path.string(), e.reason());
        return false;
    }
    m_modified = false;
    return true;
}

bool MeasurementSession::ApplyDocumentSettings(const std::filesystem::path& path) {
    records::CDocumentData loaded;
    try {
        loaded.Load(path);
    } catch (const records::LoadError& e) {
        ReportLoadError(ErrorCode::DocumentLoad, ErrorCode::NotADocument, e);
        return false;
    }
    const int n = std::clamp(loaded.m_deviceCount, 0, kDeviceSlots);
    for (int i = 0; i < n; ++i) {
        m_doc.m_measure[Slot(i)].m_white = loaded.m_measure[Slot(i)].m_white;
        m_doc.m_measure[Slot(i)].m_dark = loaded.m_measure[Slot(i)].m_dark;
    }
    m_doc.m_ledLevel = loaded.m_ledLevel;
    m_doc.m_ledName = loaded.m_ledName;
    m_doc.m_ledSwitch = loaded.m_ledSwitch;
    InitialUpdate();
    return true;
}

void MeasurementSession::EndLogSeries() {
    if (m_running || m_logSavePending || m_recordFailed || (m_recorder && m_recorder->Open())) {
        return;
    }
    m_log.m_rowCount = 0;
    m_log.m_channelCount = 0;
}

}  // namespace korvex::session
