// The measurement session: everything the measurement view owns apart from its widgets, and
// the steps its handlers and timers trigger (detection, start and stop, the acquisition tick,
// white and dark registration, the on-board dark capture, LED requests, recording).
//
// The view (or lvtool) owns one session for the whole run and drives it on one thread. The
// session never owns timers: each step says which timer the caller must arm and with what
// period. What the view shows is kept here as plain data (captions, texts, enabled states) and
// read back after each step.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/kind_table.h"
#include "model/model_types.h"
#include "model/processing.h"
#include "records/document.h"
#include "records/log_data.h"
#include "session/clock.h"

namespace korvex::session {

inline constexpr int kDeviceSlots = model::kDeviceSlots;
inline constexpr int kPixelSlots = model::kPixelSlots;
inline constexpr int kGridCapacity = model::kGridCapacity;

// Timer ids of the view.
inline constexpr int kAcquisitionTimer = 1;
inline constexpr int kDarkCaptureTimer = 3;
inline constexpr int kFirstTickMs = 10;
inline constexpr int kTickPeriodMs = 100;
inline constexpr int kDarkPollMs = 100;

// A request to arm one of the view's timers (one-shot: the view stops a timer before it runs
// the step it triggers, and arms it again only when told).
struct TimerRequest {
    int id = 0;
    int periodMs = 0;
    bool operator==(const TimerRequest&) const = default;
};

// Deferred LED request codes (m_pendingLed).
enum LedRequest : int {
    kLedNone = 0,
    kLedReadLevels = 1,
    kLedWriteLevels = 2,
    kLedReadSwitches = 3,
    kLedWriteSwitches = 4,
};

// Check boxes that processing reads afresh for every frame.
struct TickInputs {
    bool subtractDark = false;  // 1048 "ダークを引く"
    bool sensitivity = false;   // 1047 "感度補正曲線"
    bool recording = false;     // 1051 "記録"
};

// Which of the form's controls are enabled. The rules that touch them run in the order the
// handlers fire, so each is a remembered state, as a widget's would be.
struct Controls {
    bool startStop = false;      // 1003
    bool registerWhite = false;  // 1019
    bool exposure = false;       // 1005
    bool recordCheck = false;    // 1051
    bool registerDark = false;   // 1020
    bool saveCsv = false;        // 1021
    bool ledSwitch = false;      // 1027
    bool ledSettings = false;    // 1028
    bool recordViewer = true;    // 1052
};

// One entry of the head selector (combo box 1065).
struct HeadEntry {
    std::string serial;
    int device = 0;
};

// The texts the form shows (code page 932 where they come from a device).
inline constexpr std::string_view kCaptionDetect = "検出";
inline constexpr std::string_view kCaptionRelease = "解除";
inline constexpr std::string_view kCaptionStart = "開始";
inline constexpr std::string_view kCaptionStop = "停止";
inline constexpr std::string_view kDescriptionReleased = " ------------ ";
inline constexpr std::string_view kDescriptionInitial = "ーーーーーーーーーー";
inline constexpr std::string_view kTemperatureInitial = "-----";
inline constexpr std::string_view kTemperatureNone = "---";

// Where record files go when no record folder is set: a folder under the user's data location
// ($XDG_DATA_HOME, else ~/.local/share), never the root of the file system. Empty when neither
// is known.
std::filesystem::path DefaultRecordFolder();

// Text to integer as the form's edit boxes are read: leading white space and one sign accepted,
// stops at the first non-digit, no digits give 0; values beyond int saturate.
int ParseIntLikeAtoi(std::string_view text);

class MeasurementSession {
public:
    // `doc` is the document's saved data; `clock` gives every time the session uses. Both must
    // outlive the session.
    MeasurementSession(records::CDocumentData& doc, Clock& clock);
    MeasurementSession(const MeasurementSession&) = delete;
    MeasurementSession& operator=(const MeasurementSession&) = delete;

    // ---- Steps the view triggers -------------------------------------------------------

    // The view's initial update (also after File New/Open): controls, exposure text, display
    // range, and the document's LED state sent to the source. Returns whether 1047 is checked
    // afterwards, given the state of 1048. The caller arms timer 1 with 100 ms.
    bool OnInitialUpdate(bool subtractDarkChecked);

    // Button 1000: releases when anything is connected, otherwise probes indices 0..9.
    void OnDetect();

    // Button 1003: stops when running, otherwise starts with the texts of edit boxes 1005
    // (exposure, microseconds) and 1070 (averaging count). `recordChecked` is check box 1051.
    // Starting asks for timer 1 with 10 ms.
    std::optional<TimerRequest> OnStartStop(std::string_view exposureText,
                                            std::string_view averageText, bool recordChecked);

    // Timer 1: one acquisition tick while running, nothing but a redraw otherwise. Returns the
    // re-arming of timer 1 (100 ms) when the tick acquired. Allocates nothing.
    std::optional<TimerRequest> OnAcquisitionTimer(const TickInputs& inputs);

    // Timer 3: the on-board dark capture poll. Returns its re-arming while the capture runs.
    std::optional<TimerRequest> OnDarkCaptureTimer();

    // Button 1019.
    void OnRegisterWhite();
    // Button 1020: copies the dark, or for a kind-33 head starts the on-board capture and asks
    // for timer 3.
    std::optional<TimerRequest> OnRegisterDark();
    // Check box 1048; returns true when 1047 must be unchecked.
    bool OnSubtractDark(bool checked);

    // Combo box 1065: the head at `position` of the selector becomes current. Asks for timer 1
    // with 100 ms (one redraw while stopped).
    std::optional<TimerRequest> OnDeviceSelect(int position);

    // Check box 1027.
    void OnLedSwitch(bool checked);

    // Check box 1051: only remembered; every recording step reads the box itself.
    void OnRecordCheck(bool checked) { m_recording = checked; }

    // LED requests: carried out at once while stopped, left pending (newest wins) while running.
    // Levels come from the document; switches from m_ledSwitchState.
    void RequestLed(LedRequest code);
    // The LED dialog's way of sending a switch mask it stored in the document.
    void SendDocumentSwitchMask();

    // Kind-33 commands on the current head.
    void ResetOnboardDark();
    void WriteOnboardDark();
    void WriteOnboardGain();

    // ---- Recording ----------------------------------------------------------------------

    // Begins the series of device index `device` with its measurement and `exposure`.
    void BeginLogChannel(int device, const records::CMeasureData& measure, int exposure);
    // Writes the series to the next free record file. False (and an error queued) when it
    // could not be written; the series stays in memory either way.
    bool SaveLogFile();
    // Reads a record file into the series; false (error queued, series unchanged) on failure.
    bool LoadLogFile(const std::filesystem::path& folder, const std::string& fileName);

    // ---- What the view shows ------------------------------------------------------------

    std::string_view DetectCaption() const {
        return m_specFound || m_ledFound ? kCaptionRelease : kCaptionDetect;
    }
    std::string_view StartCaption() const { return m_running ? kCaptionStop : kCaptionStart; }
    const std::string& Description() const { return m_description; }
    std::string_view TemperatureText() const { return m_temperature.data(); }
    std::string_view TimeStamp() const { return m_timeStamp.data(); }
    const std::string& ExposureText() const { return m_exposureText; }
    const Controls& EnabledControls() const { return m_controls; }
    bool LedChecked() const { return m_ledSwitchState != 0; }
    const std::vector<HeadEntry>& HeadSelector() const { return m_heads; }
    // Position of the current head in the selector, -1 when it is not listed.
    int HeadSelection() const;
    model::DisplayRange Range() const { return {m_rangeMin, m_rangeMax}; }
    // The entries of the cursor combo boxes: one "%3d" text per wavelength of the range.
    std::vector<std::string> CursorEntries() const;

    // Document title set by detection when a head's own calibration was used; the counter
    // grows with each new title so the view can tell when to apply it.
    const std::string& DocumentTitle() const { return m_documentTitle; }
    int DocumentTitleChanges() const { return m_titleChanges; }
    bool DocumentModified() const { return m_modified; }
    void SetDocumentModified(bool modified) { m_modified = modified; }

    // Errors the view must show, oldest first; taking them empties the queue.
    std::vector<std::string> TakeErrors();
    bool HasErrors() const { return !m_errors.empty(); }

    // Record files written since the session began (full series and stops).
    const std::vector<std::filesystem::path>& WrittenLogFiles() const { return m_writtenLogFiles; }
    // True while a full series waits for a file it could not yet be written to.
    bool LogSavePending() const { return m_logSavePending; }

    records::CDocumentData& Document() { return m_doc; }
    const records::CDocumentData& Document() const { return m_doc; }

    // ---- State (the view's members) -----------------------------------------------------

    bool m_specFound = false;
    bool m_ledFound = false;
    int m_curDevice = 0;
    int m_ledDevice = 0;
    bool m_running = false;
    int m_pendingLed = kLedNone;
    std::int16_t m_ledSwitchState = 0;
    std::array<std::string, kDeviceSlots> m_serial;
    std::array<std::string, kDeviceSlots> m_version;
    std::array<model::Coefficients, kDeviceSlots> m_coef{};
    std::array<model::WavelengthTable, kDeviceSlots> m_wavelength{};
    int m_pixelCount = kPixelSlots;
    int m_rangeMin = 340;
    int m_rangeMax = 850;
    model::RawFrame m_rawCounts{};
    model::AveragedFrame m_avgCounts{};
    std::array<std::int16_t, kPixelSlots> m_darkOffset{};
    std::array<std::array<float, kGridCapacity>, kDeviceSlots> m_pixelGain{};
    model::PixelWeights m_pixelWeight{};
    model::OnboardDarkCapture m_darkCapture;
    std::uint32_t m_startTick = 0;
    records::CLogData m_log;
    std::filesystem::path m_logPath;  // empty: DefaultRecordFolder()
    int m_logNumber = 1;
    // Profile values of section "log" kept for the view to write back; nothing reads them.
    std::array<int, 5> m_logFlags{1, 1, 1, 1, 1};  // "time", "raw", "dark", "white", "normal"
    int m_averageCount = 1;
    bool m_recording = false;
    bool m_initialised = false;
    // A failed save of a full series is retried no sooner than this after the last attempt.
    std::uint32_t m_logRetryMs = 2000;

private:
    void UpdateControls(bool specFound, bool ledFound);
    void Release();
    void Connect();
    void TakeUpLedSource(int device, const std::string& name);
    void TakeUpHead(int device, int kind, const std::string& name);
    void SetSensorRange(int kind);
    void AcquireDevice(int device, const TickInputs& inputs);
    void ProcessFrame(int device, const TickInputs& inputs);
    void RecordingStep(int device);
    void DarkCaptureStep();
    void ExecuteLed(LedRequest code);
    void ShowTemperature();
    void ReportError(std::string message);
    int CurrentKind() const;

    records::CDocumentData& m_doc;
    Clock& m_clock;

    std::string m_description{kDescriptionInitial};
    std::array<char, 16> m_temperature{};
    std::array<char, model::kTimeStampCapacity> m_timeStamp{};
    std::string m_exposureText;
    Controls m_controls;
    std::vector<HeadEntry> m_heads;
    std::string m_documentTitle;
    int m_titleChanges = 0;
    bool m_modified = false;
    std::vector<std::string> m_errors;
    std::vector<std::filesystem::path> m_writtenLogFiles;
    bool m_logSavePending = false;  // a full series not yet written
    std::uint32_t m_lastSaveAttempt = 0;
};

}  // namespace korvex::session
