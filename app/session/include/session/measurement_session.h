// The measurement session: the instrument state of the measurement view apart from its widgets,
// and the steps its handlers and timers trigger (detection, start and stop, the acquisition
// tick, white and dark registration, the on-board dark capture, LED requests, recording, the
// document).
//
// The session knows no widget, caption or display format: it takes numbers and states and
// hands out numbers, texts read from devices and states. It owns the document. It is driven on
// one thread (the engine's); it never owns timers: each step says which timer the caller must
// arm and with what period.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_access.h"
#include "device/head_io.h"
#include "model/kind_table.h"
#include "model/model_types.h"
#include "model/processing.h"
#include "records/document.h"
#include "records/errors.h"
#include "records/log_data.h"
#include "records/log_recorder.h"
#include "session/clock.h"
#include "session/controls.h"
#include "session/errors.h"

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

// A request to arm one of the view's timers (one-shot: a timer is stopped before the step it
// triggers runs, and armed again only when told).
struct TimerRequest {
    int id = 0;
    int periodMs = 0;
    bool operator==(const TimerRequest&) const = default;
};

// Deferred LED request codes.
enum LedRequest : int {
    kLedNone = 0,
    kLedReadLevels = 1,
    kLedWriteLevels = 2,
    kLedReadSwitches = 3,
    kLedWriteSwitches = 4,
};

// One entry of the head selector.
struct HeadEntry {
    std::string serial;  // code page 932 bytes as the head holds them
    int device = 0;
    bool operator==(const HeadEntry&) const = default;
};

// What the description line says: nothing yet, released, the last instrument found, or the
// head the user selected since.
struct Description {
    enum class State { Initial, Released, Instrument };
    State state = State::Initial;
    std::string name;  // device texts, code page 932
    std::string version;
    int kind = 0;
    bool head = false;                      // a head: the model name follows the version
    std::optional<int> darkOffsetPixel250;  // kind 33: the on-board dark of pixel 250
    bool builtInCalibration = false;        // the head's own calibration was not believable
    bool operator==(const Description&) const = default;
};

// The head temperature line: its start-up text, "none" for heads without a sensor, or degrees.
struct Temperature {
    enum class State { Initial, None, Celsius, Unknown };  // Unknown: the reply was cut short
    State state = State::Initial;
    double celsius = 0.0;
    bool operator==(const Temperature&) const = default;
};

// How one acquisition tick ended.
enum class TickOutcome {
    Idle,         // nothing to acquire: the caller redraws only
    Acquired,     // every step ran; re-arm timer 1
    Interrupted,  // a Stop or Release arrived between two frame reads; the tick was dropped
};

// How the last registration of a head's calibration went. Writes stop at the first one the
// head does not take, so `result` names the write that failed and nothing after it was sent.
struct CalibrationWrite {
    enum class Result {
        None,                // nothing registered yet
        Written,             // serial, record and (kind 33) wavelength table all acknowledged
        NoHead,              // the device is not a connected head: nothing sent
        SerialTooLong,       // more than 15 bytes would run into the record: nothing sent
        SerialFailed,        // the serial write was not acknowledged
        CoefficientsFailed,  // the serial was written, the record was not
        WavelengthsFailed,   // serial and record written, the on-board table only in part
    };
    int count = 0;  // registrations run so far; a new one shows as a new count
    Result result = Result::None;
    int device = -1;
    int pixelsWritten = 0;  // entries of the on-board wavelength table acknowledged
    bool operator==(const CalibrationWrite&) const = default;
};

// Where record files go when no record folder is set: a folder under the user's data location
// ($XDG_DATA_HOME, else ~/.local/share), never the root of the file system. Empty when neither
// is known.
std::filesystem::path DefaultRecordFolder();

class MeasurementSession {
public:
    // `dev` and `clock` must outlive the session.
    MeasurementSession(device::DeviceAccess& dev, Clock& clock);
    MeasurementSession(const MeasurementSession&) = delete;
    MeasurementSession& operator=(const MeasurementSession&) = delete;

    // ---- Steps -----------------------------------------------------------------------------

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

    void SetChecks(const ProcessingChecks& checks);
    // The dark box's own rule: returns true when the sensitivity box must be unchecked.
    bool SetSubtractDark(bool checked);
    // The recording box. During a run, unchecking it writes the series so far as its record
    // file; checking it begins a new series for every instrument.
    void SetRecording(bool checked);

    void RegisterWhite();
    // Copies the dark, or for a kind-33 head starts the on-board capture and asks for timer 3.
    std::optional<TimerRequest> RegisterDark();

    // The head at `position` of the selector becomes current. Asks for timer 1 with 100 ms.
    std::optional<TimerRequest> SelectHead(int position);

    // ---- LED source ------------------------------------------------------------------------

    // The LED check box: the document's mask or 0 to the source.
    void SetLedSwitch(bool checked);
    // Carried out at once while stopped, left pending (newest wins) while running.
    void RequestLed(LedRequest code);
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

    // ---- Kind-33 commands on the current head ----------------------------------------------

    void ResetOnboardDark();
    void WriteOnboardDark();
    void WriteOnboardGain();

    // ---- Calibration of a head -------------------------------------------------------------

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

    // ---- Document --------------------------------------------------------------------------

    // A new empty document (kinds of the connected instruments kept).
    void NewDocument();
    // Replaces the document's count and records with a file's; on failure nothing changes and
    // an error is reported.
    bool OpenDocument(const std::filesystem::path& path);
    // Writes the document; false (error reported) on failure. Clears the modified flag.
    bool SaveDocument(const std::filesystem::path& path);
    // Only the references and LED settings of a saved document, for the instruments connected
    // now; the count and the exposures stay the bench's. Runs the initial update.
    bool ApplyDocumentSettings(const std::filesystem::path& path);

    // ---- Recording -------------------------------------------------------------------------

    void SetRecordFolder(const std::filesystem::path& folder, int firstNumber);
    // Begins the series of device index `device` with its measurement and `exposure`.
    void BeginLogChannel(int device, int exposure);
    // Completes the series into its record file (its rows are spooled as they are recorded)
    // and waits for the file. False (error reported) when it could not be written; the rows
    // then stay in the spool, which becomes the file at the next start of recording.
    bool SaveLogFile();
    // Waits until every row recorded so far is on the disk and every file completed is listed
    // in WrittenLogFiles.
    void FlushRecording();
    // Records the current spectra as `count` more rows, as ticks would, waiting for the disk
    // when its queue is full; stops short of a full series. For benches and tests that fill a
    // series without ticking 32000 times. False when no series is being recorded.
    bool RecordCurrentRows(int count);
    // When the disk falls behind the ticks (its queue is full), a tick waits for it instead of
    // leaving the row out: for headless runs that tick as fast as the instruments allow, where
    // the disk is the pace. Off by default: a window's tick never waits on the disk.
    void SetRecordingWaitsForDisk(bool wait) { m_recordWaits = wait; }
    // Turns the spools a crashed recorder left in the record folder into record files, each
    // reported; spools of a recorder still running are left alone.
    void RecoverRecordFolder();
    // Number of the record file being filled, -1 when no series is being recorded.
    int FillingNumber() const { return m_fillingNumber; }
    // Reads a record file into the series; false (error reported, series unchanged) on failure.
    bool LoadLogFile(const std::filesystem::path& path);
    // The record viewer opened: the series in memory ends (no rows, no channels), so recording
    // begins a new one. Nothing changes while acquisition runs or while rows still wait to reach
    // a file.
    void EndLogSeries();

    // ---- State -----------------------------------------------------------------------------

    bool SpecFound() const { return m_specFound; }
    bool LedFound() const { return m_ledFound; }
    int CurDevice() const { return m_curDevice; }
    int LedDevice() const { return m_ledDevice; }
    bool Running() const { return m_running; }
    int PendingLed() const { return m_pendingLed; }
    std::int16_t LedSwitchState() const { return m_ledSwitchState; }
    bool LedChecked() const { return m_ledSwitchState != 0; }
    const std::string& Serial(int device) const { return m_serial[Slot(device)]; }
    const std::string& Version(int device) const { return m_version[Slot(device)]; }
    const std::string& Name(int device) const { return m_name[Slot(device)]; }
    const model::Coefficients& Coef(int device) const { return m_coef[Slot(device)]; }
    const model::WavelengthTable& Wavelength(int device) const {
        return m_wavelength[Slot(device)];
    }
    int PixelCount() const { return m_pixelCount; }
    model::DisplayRange Range() const { return {m_rangeMin, m_rangeMax}; }
    const model::RawFrame& RawCounts() const { return m_rawCounts; }
    const model::AveragedFrame& AvgCounts() const { return m_avgCounts; }
    const std::array<std::int16_t, kPixelSlots>& DarkOffset() const { return m_darkOffset; }
    const model::PixelWeights& PixelWeight() const { return m_pixelWeight; }
    const model::OnboardDarkCapture& DarkCapture() const { return m_darkCapture; }
    int AverageCount() const { return m_averageCount; }
    const ProcessingChecks& Checks() const { return m_checks; }
    bool Initialised() const { return m_initialised; }
    int CurrentKind() const;
    bool DeviceOpen(int device) const { return m_opened[Slot(device)]; }

    const Description& DescriptionLine() const { return m_description; }
    const Temperature& HeadTemperature() const { return m_temperature; }
    // Time stamp of the last processed frame ("%4d/%02d/%02d %02d:%02d:%02d %8d ").
    std::string_view TimeStamp() const { return m_timeStamp.data(); }
    // Calendar time of the last processed frame (seconds since 1970 UTC), 0 before the first.
    std::int64_t FrameTime() const { return m_frameTime; }
    const Controls& EnabledControls() const { return m_controls; }
    const std::vector<HeadEntry>& HeadSelector() const { return m_heads; }
    // Position of the current head in the selector, -1 when it is not listed.
    int HeadSelection() const;

    // Title set by detection when a head's own calibration was used, or by File Open; the
    // counter grows with each new title so a view can tell when to apply it.
    const std::string& DocumentTitle() const { return m_documentTitle; }
    int DocumentTitleChanges() const { return m_titleChanges; }
    bool DocumentModified() const { return m_modified; }
    void SetDocumentModified(bool modified) { m_modified = modified; }

    const records::CDocumentData& Document() const { return m_doc; }
    // The engine's (and its tests') way to stage values the steps then use.
    records::CDocumentData& MutableDocument() { return m_doc; }

    // The series being recorded holds its headers, references, row count and elapsed times;
    // its spectra go to disk (read them from the record file). A loaded series holds all.
    const records::CLogData& Log() const { return m_log; }
    // For the engine's tests, which fill a series to its end without ticking 32000 times.
    records::CLogData& MutableLog() { return m_log; }
    const std::filesystem::path& RecordFolder() const { return m_logPath; }
    int NextLogNumber() const { return m_logNumber; }
    // Record files written since the session began (full series and stops).
    const std::vector<std::filesystem::path>& WrittenLogFiles() const { return m_writtenLogFiles; }
    // True while a full series waits for a file it could not yet be written to.
    bool LogSavePending() const { return m_logSavePending; }
    // Rows not recorded because an instrument of the series was not read in their tick.
    long long DroppedRows() const { return m_droppedRowsTotal; }
    // Frame replies left out because no head could have measured them, since the program began.
    long long RejectedFrames() const { return m_rejectedFrames; }
    // A failed save of a full series is retried no sooner than this after the last attempt.
    void SetLogRetryMs(std::uint32_t ms) { m_logRetryMs = ms; }

    // Errors for the user, oldest first; taking them empties the queue.
    std::vector<Error> TakeErrors();
    bool HasErrors() const { return !m_errors.empty(); }

private:
    static std::size_t Slot(int device);
    void UpdateControls();
    void Release();
    void Connect();
    void TakeUpLedSource(int device, const std::string& name);
    void TakeUpHead(int device, int kind, const std::string& name);
    void SetSensorRange(int kind);
    bool AcquiresFrames(int device) const;
    TickOutcome AcquireDevice(int device, const std::atomic<bool>* interrupt);
    void NoteFailedRead(int device, std::chrono::steady_clock::duration took);
    void ReportCalibrationFault(int device, device::CalibrationFault fault);
    void ProcessFrame(int device);
    void RecordRow();
    std::filesystem::path ResolveRecordFolder();
    void BeginSpool();
    // Spooling failed: no rows until a series is begun anew, and the record box unchecked.
    void RecordingStopped();
    void CompleteSpool(bool wait);
    void CollectRecorderEvents();
    void DarkCaptureStep();
    void ExecuteLed(LedRequest code);
    void ShowTemperature();
    void Report(ErrorCode code, int device, std::string path, std::string reason,
                long long count = 0);
    void ReportLoadError(ErrorCode unreadable, ErrorCode notOfFormat, const records::LoadError& e);
    int DeviceCount() const;

    device::DeviceAccess& m_dev;
    Clock& m_clock;
    records::CDocumentData m_doc;

    bool m_specFound = false;
    bool m_ledFound = false;
    int m_curDevice = 0;
    int m_ledDevice = 0;
    bool m_running = false;
    int m_pendingLed = kLedNone;
    std::int16_t m_ledSwitchState = 0;
    device::LedBlock m_ledBlock;
    std::array<bool, kDeviceSlots> m_opened{};
    std::array<std::string, kDeviceSlots> m_serial;
    std::array<std::string, kDeviceSlots> m_version;
    std::array<std::string, kDeviceSlots> m_name;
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
    int m_averageCount = 1;
    ProcessingChecks m_checks;
    bool m_initialised = false;

    // Per tick: which devices were read, and which stopped answering (reported once).
    std::array<bool, kDeviceSlots> m_readThisTick{};
    std::array<bool, kDeviceSlots> m_silent{};
    std::array<int, kDeviceSlots> m_fastFailures{};  // failed reads in a row that failed at once
    // Frames a head answered with but could not have measured: reported once per run, counted.
    std::array<bool, kDeviceSlots> m_implausibleReported{};
    long long m_rejectedFrames = 0;

    records::CLogData m_log;
    std::filesystem::path m_logPath;  // empty: DefaultRecordFolder()
    int m_logNumber = 1;
    std::uint32_t m_logRetryMs = 2000;
    bool m_logSavePending = false;  // a full series not yet written
    std::uint32_t m_lastSaveAttempt = 0;
    long long m_droppedRows = 0;  // of the series under way
    long long m_droppedRowsTotal = 0;
    bool m_droppedReported = false;
    std::vector<std::filesystem::path> m_writtenLogFiles;
    int m_fillingNumber = -1;
    // The writer of the spools, made at the first series recorded.
    std::unique_ptr<records::LogRecorder> m_recorder;
    records::LogRecorder::Event m_recorderEvent;  // reused: taking an event allocates nothing
    bool m_recordFailed = false;  // spooling failed: no rows until a series is begun anew
    bool m_rollingOver = false;   // a series begun inside a tick does not wait for the disk
    bool m_recordWaits = false;

    Description m_description;
    Temperature m_temperature;
    std::array<char, model::kTimeStampCapacity> m_timeStamp{};
    std::int64_t m_frameTime = 0;
    Controls m_controls;
    std::vector<HeadEntry> m_heads;
    std::string m_documentTitle;
    int m_titleChanges = 0;
    bool m_modified = false;
    std::vector<Error> m_errors;
    CalibrationWrite m_calibrationWrite;
};

}  // namespace korvex::session
