#include "session/measurement_session.h"

#include <KorvexUsbIf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "model/calibration.h"
#include "model/onboard.h"
#include "model/reference_tables.h"

namespace korvex::session {

namespace {

// The library fills as many level and mask bytes as the source's kind has (up to 96 and 12);
// a slot that holds some other LED kind must not overrun the document's 16 levels.
constexpr int kLedLevelScratch = 96;
constexpr int kLedMaskScratch = 12;
constexpr int kLedNameBlock = 48;
constexpr int kLedNameField = 6;
constexpr int kLedNamesRead = 8;
constexpr int kIdentityBuffer = 34;

std::string TextUpToNul(const char* buffer, int received, int capacity) {
    const int n = std::clamp(received, 0, capacity);
    const void* nul = std::memchr(buffer, 0, static_cast<std::size_t>(n));
    const auto len = nul != nullptr
                         ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer)
                         : static_cast<std::size_t>(n);
    return std::string(buffer, len);
}

std::string ReadDeviceName(int device) {
    char buffer[kIdentityBuffer] = {};
    const int n = GetDeviceName(device, buffer, kIdentityBuffer);
    return TextUpToNul(buffer, n, kIdentityBuffer);
}

std::string ReadDeviceVersion(int device) {
    char buffer[kIdentityBuffer] = {};
    const int n = GetDeviceVersion(device, buffer, kIdentityBuffer);
    return TextUpToNul(buffer, n, kIdentityBuffer);
}

void MaskToBytes(std::int16_t mask, unsigned char* out) {
    const auto u = static_cast<std::uint16_t>(mask);
    out[0] = static_cast<unsigned char>(u & 0xFF);
    out[1] = static_cast<unsigned char>(u >> 8);
}

std::int16_t MaskFromBytes(const unsigned char* in) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(in[0] | (in[1] << 8)));
}

}  // namespace

int ParseIntLikeAtoi(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(kLimit, value * 10 + (text[i] - '0'));
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

MeasurementSession::MeasurementSession(records::CDocumentData& doc, Clock& clock)
    : m_doc(doc), m_clock(clock) {
    std::snprintf(m_temperature.data(), m_temperature.size(), "%s", kTemperatureInitial.data());
    for (auto& g : m_pixelGain) {
        g.fill(0.0f);
    }
}

int MeasurementSession::CurrentKind() const {
    return m_doc.m_deviceKind[static_cast<std::size_t>(m_curDevice)];
}

void MeasurementSession::ReportError(std::string message) {
    m_errors.push_back(std::move(message));
}

std::vector<std::string> MeasurementSession::TakeErrors() {
    std::vector<std::string> out;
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

std::vector<std::string> MeasurementSession::CursorEntries() const {
    std::vector<std::string> entries;
    char text[16];
    for (int w = m_rangeMin; w <= m_rangeMax; ++w) {
        std::snprintf(text, sizeof text, "%3d", w);
        entries.emplace_back(text);
    }
    return entries;
}

void MeasurementSession::UpdateControls(bool specFound, bool ledFound) {
    m_controls.startStop = specFound;
    m_controls.registerWhite = specFound;
    m_controls.exposure = specFound;
    m_controls.recordCheck = specFound;
    m_controls.registerDark = specFound && m_running;
    m_controls.saveCsv = specFound && !m_running;
    m_controls.ledSwitch = ledFound;
    m_controls.ledSettings = ledFound;
}

void MeasurementSession::SetSensorRange(int kind) {
    if (const auto range = model::displayRange(kind)) {
        m_rangeMin = range->min;
        m_rangeMax = range->max;
    }
    m_doc.m_measure[static_cast<std::size_t>(m_curDevice)].m_count =
        std::min(m_rangeMax - m_rangeMin + 1, kGridCapacity);
}

bool MeasurementSession::OnInitialUpdate(bool subtractDarkChecked) {
    UpdateControls(m_specFound, m_ledFound);
    char text[400];
    std::snprintf(text, sizeof text, "%8.0f",
                  m_doc.m_measure[static_cast<std::size_t>(m_curDevice)].m_exposure);
    m_exposureText = text;
    SetSensorRange(CurrentKind());
    m_controls.saveCsv = !m_running;

    if (m_running) {
        m_pendingLed = kLedReadSwitches;
    } else {
        ExecuteLed(kLedReadSwitches);
    }
    if (m_doc.m_ledSwitch != 0) {
        RequestLed(kLedWriteLevels);
        // Both the immediate and the deferred write then send the document's mask, and the
        // LED check box shows what was sent rather than what was read before.
        m_ledSwitchState = static_cast<std::int16_t>(m_doc.m_ledSwitch);
        RequestLed(kLedWriteSwitches);
    }

    bool sensitivity = false;
    if (subtractDarkChecked) {
        sensitivity = m_specFound;
        m_controls.registerDark = false;
    } else {
        m_controls.registerDark = m_specFound;
    }
    m_initialised = true;
    return sensitivity;
}

// ---- Detection ------------------------------------------------------------------------------

void MeasurementSession::OnDetect() {
    if (m_specFound || m_ledFound) {
        Release();
    } else {
        Connect();
    }
}

void MeasurementSession::Release() {
    const int count = std::clamp(m_doc.m_deviceCount, 0, kDeviceSlots);
    for (int i = 0; i < count; ++i) {
        CloseDevice(i);
    }
    m_ledFound = false;
    m_specFound = false;
    m_description = kDescriptionReleased;
    m_running = false;
    UpdateControls(m_specFound, m_ledFound);
}

void MeasurementSession::Connect() {
    m_doc.m_deviceCount = 0;
    m_heads.clear();
    for (int i = 0; i < kDeviceSlots; ++i) {
        if (DetectDevice(i) != 1) {
            continue;
        }
        const std::string name = ReadDeviceName(i);
        m_version[static_cast<std::size_t>(i)] = ReadDeviceVersion(i);
        const int kind = GetDeviceKind(i);
        m_doc.m_deviceKind[static_cast<std::size_t>(i)] = kind;
        if (model::isLedSource(kind)) {
            TakeUpLedSource(i, name);
        } else if (model::isHead(kind)) {
            TakeUpHead(i, kind, name);
        }
        // Any other kind stays open but is not counted.
    }
    UpdateControls(m_specFound, m_ledFound);
}

void MeasurementSession::TakeUpLedSource(int device, const std::string& name) {
    const auto i = static_cast<std::size_t>(device);
    m_doc.m_deviceCount += 1;
    m_ledFound = true;
    m_ledDevice = device;
    m_description = name + " " + m_version[i];

    ExecuteLed(kLedReadLevels);
    unsigned char mask[kLedMaskScratch] = {};
    MaskToBytes(static_cast<std::int16_t>(m_doc.m_ledSwitch), mask);
    GetDeviceLEDSW(device, mask);
    m_doc.m_ledSwitch = static_cast<std::uint16_t>(MaskFromBytes(mask));
    m_ledSwitchState = static_cast<std::int16_t>(m_doc.m_ledSwitch);

    if (model::storesLedNames(m_doc.m_deviceKind[i])) {
        char names[kLedNameBlock] = {};
        const int n = GetDeviceLEDName(device, names);
        // Only fields the source actually sent replace a name.
        for (int j = 0; j < kLedNamesRead && (j + 1) * kLedNameField <= n; ++j) {
            m_doc.m_ledName[static_cast<std::size_t>(j)] =
                TextUpToNul(names + j * kLedNameField, kLedNameField, kLedNameField);
        }
    }
}

void MeasurementSession::TakeUpHead(int device, int kind, const std::string& name) {
    const auto i = static_cast<std::size_t>(device);
    std::string suffix;
    if (model::hasOnboardTables(kind)) {
        model::ReadOnboardDark(device, m_darkOffset);
        char text[16];
        std::snprintf(text, sizeof text, "x %4d", m_darkOffset[250]);
        suffix = text;
    }
    m_curDevice = device;
    m_doc.m_deviceCount += 1;
    m_specFound = true;

    const auto source =
        model::EstablishCalibration(device, kind, m_serial[i], m_coef[i], m_wavelength[i]);
    m_heads.push_back({m_serial[i], device});
    if (source == model::CalibrationSource::HeadRecord) {
        m_documentTitle =
            model::MakeDocumentTitle(m_serial[i], static_cast<std::time_t>(m_clock.CurrentTime()));
        ++m_titleChanges;
    }

    m_description =
        name + " " + m_version[i] + " " + std::string(model::modelName(kind)) + " " + suffix;

    auto& measure = m_doc.m_measure[i];
    double exposure = measure.m_exposure;
    GetDeviceExposure(device, &exposure);
    const int whole = model::TruncateToInt(exposure);
    m_exposureText = std::to_string(whole);
    measure.m_exposure = whole;

    SetSensorRange(kind);
    model::ComputePixelWeight(m_wavelength[i], m_pixelWeight);
}

std::optional<TimerRequest> MeasurementSession::OnDeviceSelect(int position) {
    if (position >= 0 && position < static_cast<int>(m_heads.size())) {
        m_curDevice = m_heads[static_cast<std::size_t>(position)].device;
    }
    return TimerRequest{kAcquisitionTimer, kTickPeriodMs};
}

// ---- Start, stop and the tick ----------------------------------------------------------------

std::optional<TimerRequest> MeasurementSession::OnStartStop(std::string_view exposureText,
                                                            std::string_view averageText,
                                                            bool recordChecked) {
    std::optional<TimerRequest> timer;
    if (m_running) {
        m_running = false;
        m_modified = true;
        if (recordChecked) {
            SaveLogFile();
        }
    } else {
        m_startTick = m_clock.TickCountMs();
        m_running = true;
        const int exposure = ParseIntLikeAtoi(exposureText);
        m_averageCount = ParseIntLikeAtoi(averageText);
        const int count = std::clamp(m_doc.m_deviceCount, 0, kDeviceSlots);
        for (int i = 0; i < count; ++i) {
            m_doc.m_measure[static_cast<std::size_t>(i)].m_exposure = exposure;
            SetDeviceExposure(i, static_cast<double>(exposure));
        }
        if (recordChecked) {
            // A series whose file could not be written is not begun over: it gets one more
            // attempt, and while it still cannot be written new rows follow its own.
            if (m_logSavePending && !SaveLogFile()) {
                ReportError(
                    "recording continues the unsaved record series instead of beginning "
                    "a new one");
            } else {
                for (int i = 0; i < count; ++i) {
                    auto& measure = m_doc.m_measure[static_cast<std::size_t>(i)];
                    measure.m_exposure = exposure;
                    BeginLogChannel(i, measure, exposure);
                }
            }
        }
        timer = TimerRequest{kAcquisitionTimer, kFirstTickMs};
    }
    UpdateControls(m_specFound, m_ledFound);
    m_controls.saveCsv = !m_running;
    m_controls.recordViewer = !m_running;
    return timer;
}

std::optional<TimerRequest> MeasurementSession::OnAcquisitionTimer(const TickInputs& inputs) {
    if (!m_specFound || !m_running) {
        return std::nullopt;
    }
    const int count = std::clamp(m_doc.m_deviceCount, 0, kDeviceSlots);
    for (int i = 0; i < count; ++i) {
        AcquireDevice(i, inputs);
    }
    DarkCaptureStep();
    if (m_pendingLed != kLedNone) {
        ExecuteLed(static_cast<LedRequest>(m_pendingLed));
        m_pendingLed = kLedNone;
    }
    ShowTemperature();
    return TimerRequest{kAcquisitionTimer, kTickPeriodMs};
}

void MeasurementSession::AcquireDevice(int device, const TickInputs& inputs) {
    const int kind = m_doc.m_deviceKind[static_cast<std::size_t>(device)];
    model::AcquireFrame(device, kind, m_averageCount, m_rawCounts, m_avgCounts);
    ProcessFrame(device, inputs);
}

void MeasurementSession::ProcessFrame(int device, const TickInputs& inputs) {
    const auto i = static_cast<std::size_t>(device);
    std::tm local{};
    if (!m_clock.LocalTime(m_clock.CurrentTime(), local)) {
        local = std::tm{};
    }
    const auto elapsed = static_cast<std::int32_t>(m_clock.TickCountMs() - m_startTick);
    model::FormatTimeStamp(m_timeStamp, local, elapsed);

    auto& m = m_doc.m_measure[i];
    const int kind = m_doc.m_deviceKind[i];
    model::ProcessSpectrum(m_avgCounts, m_wavelength[i], Range(), model::correctionCurve(kind),
                           {inputs.subtractDark, inputs.sensitivity},
                           {m.m_data, m.m_white, m.m_dark, m.m_normal});
    if (inputs.recording) {
        RecordingStep(device);
    }
}

void MeasurementSession::ShowTemperature() {
    const int kind = CurrentKind();
    if (model::showsTemperature(kind)) {
        if (m_version[static_cast<std::size_t>(m_curDevice)] == "1.1") {
            short t = 0;
            // A reply too short to hold the value keeps the previous text.
            if (GetDeviceTemp(m_curDevice, &t) >= 2) {
                std::snprintf(m_temperature.data(), m_temperature.size(), "%4.1f", t / 10.0);
            }
        }
    } else {
        std::snprintf(m_temperature.data(), m_temperature.size(), "%s", kTemperatureNone.data());
    }
}

// ---- References and the on-board dark capture ----------------------------------------------

void MeasurementSession::OnRegisterWhite() {
    auto& m = m_doc.m_measure[static_cast<std::size_t>(m_curDevice)];
    model::RegisterReference(m.m_data, m.m_white, m.m_count);
}

std::optional<TimerRequest> MeasurementSession::OnRegisterDark() {
    if (!model::hasOnboardTables(CurrentKind())) {
        auto& m = m_doc.m_measure[static_cast<std::size_t>(m_curDevice)];
        model::RegisterReference(m.m_data, m.m_dark, m.m_count);
        return std::nullopt;
    }
    if (!m_darkCapture.start(m_darkOffset)) {
        return std::nullopt;  // a capture is already running
    }
    m_controls.registerDark = false;
    return TimerRequest{kDarkCaptureTimer, kDarkPollMs};
}

bool MeasurementSession::OnSubtractDark(bool checked) {
    m_controls.registerDark = !checked;
    return !checked;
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

std::optional<TimerRequest> MeasurementSession::OnDarkCaptureTimer() {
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
    auto& gain = m_pixelGain[static_cast<std::size_t>(m_curDevice)];
    std::fill_n(gain.begin(), kPixelSlots, 1.0f);
    WriteOnboardDark();
    m_clock.Wait(100);
    WriteOnboardGain();
    m_clock.Wait(100);
}

void MeasurementSession::WriteOnboardDark() {
    model::WriteOnboardDark(m_curDevice, CurrentKind(), m_darkOffset);
}

void MeasurementSession::WriteOnboardGain() {
    const auto& gain = m_pixelGain[static_cast<std::size_t>(m_curDevice)];
    model::WriteOnboardGain(m_curDevice,
                            std::span<const float, kPixelSlots>(gain.data(), kPixelSlots));
}

// ---- LED requests ---------------------------------------------------------------------------

void MeasurementSession::ExecuteLed(LedRequest code) {
    switch (code) {
        case kLedReadLevels: {
            unsigned char levels[kLedLevelScratch] = {};
            std::copy(m_doc.m_ledLevel.begin(), m_doc.m_ledLevel.end(), levels);
            GetDeviceLED(m_ledDevice, levels);
            std::copy_n(levels, m_doc.m_ledLevel.size(), m_doc.m_ledLevel.begin());
            break;
        }
        case kLedWriteLevels: {
            unsigned char levels[kLedLevelScratch] = {};
            std::copy(m_doc.m_ledLevel.begin(), m_doc.m_ledLevel.end(), levels);
            SetDeviceLED(m_ledDevice, levels);
            break;
        }
        case kLedReadSwitches: {
            unsigned char mask[kLedMaskScratch] = {};
            MaskToBytes(m_ledSwitchState, mask);
            GetDeviceLEDSW(m_ledDevice, mask);
            m_ledSwitchState = MaskFromBytes(mask);
            break;
        }
        case kLedWriteSwitches: {
            unsigned char mask[kLedMaskScratch] = {};
            MaskToBytes(m_ledSwitchState, mask);
            SetDeviceLEDSW(m_ledDevice, mask);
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

void MeasurementSession::OnLedSwitch(bool checked) {
    m_ledSwitchState = checked ? static_cast<std::int16_t>(m_doc.m_ledSwitch) : std::int16_t{0};
    RequestLed(kLedWriteSwitches);
}

void MeasurementSession::SendDocumentSwitchMask() {
    m_ledSwitchState = static_cast<std::int16_t>(m_doc.m_ledSwitch);
    RequestLed(kLedWriteSwitches);
}

}  // namespace korvex::session
