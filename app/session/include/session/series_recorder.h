// The recorder: the record series of a run (its headers, references, row count and elapsed
// times; its rows stream to the spools as they are recorded), its rollover at a full series,
// the record folder and numbering, record files written, rows left out, and the recovery of
// spools a crashed recorder left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "records/document.h"
#include "records/log_data.h"
#include "records/log_recorder.h"
#include "session/acquisition_loop.h"
#include "session/clock.h"
#include "session/error_log.h"
#include "session/instrument_bench.h"

namespace korvex::session {

struct Snapshot;

// Where record files go when no record folder is set: a folder under the user's data location
// ($XDG_DATA_HOME, else ~/.local/share), never the root of the file system. Empty when neither
// is known.
std::filesystem::path DefaultRecordFolder();

class SeriesRecorder {
public:
    // The recorder unchecks the acquisition's record box when recording stops on a failure.
    SeriesRecorder(Clock& clock, const records::CDocumentData& doc, const InstrumentBench& bench,
                   AcquisitionLoop& acquisition, ErrorLog& errors);
    ~SeriesRecorder();

    void SetRecordFolder(const std::filesystem::path& folder, int firstNumber);
    // Begins the series of device index `device` with its measurement and `exposure`.
    void BeginLogChannel(int device, int exposure);
    // Begins the series of every slot in use, each with its own exposure.
    void BeginSeries();
    // Begins the series of every slot in use with `exposureUs`, unless a series whose file could
    // not be written is pending: that one gets one more attempt, and while it still cannot be
    // written new rows follow its own.
    void BeginRun(int exposureUs);
    // A tick's row of every instrument of the series.
    void RecordRow();
    // Completes the series into its record file (its rows are spooled as they are recorded)
    // and waits for the file. False (error reported) when it could not be written; the rows
    // then stay in the spool, which becomes the file at the next start of recording.
    bool SaveLogFile();
    // An instrument of the series is gone: the recording ends, the series so far is saved and
    // the user told. False when `device` records nothing.
    bool EndForGoneDevice(int device);
    // Waits until every row recorded so far is on the disk and every file completed is listed
    // in WrittenLogFiles.
    void FlushRecording();
    // Takes what the recorder's writer reported.
    void CollectRecorderEvents();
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
    // The record viewer opened: the series in memory ends (no rows, no channels), so recording
    // begins a new one. Nothing changes while acquisition runs or while rows still wait to reach
    // a file.
    void EndLogSeries();

    // Number of the record file being filled, -1 when no series is being recorded.
    int FillingNumber() const { return m_fillingNumber; }
    // The series being recorded holds its headers, references, row count and elapsed times;
    // its spectra go to disk (read them from the record file).
    const records::CLogData& Log() const { return m_log; }
    // For the engine's tests, which fill a series to its end without ticking 32000 times.
    records::CLogData& MutableLog() { return m_log; }
    const std::filesystem::path& RecordFolder() const { return m_logPath; }
    int NextLogNumber() const { return m_logNumber; }
    // Record files written since the session began (full series and stops).
    const std::vector<std::filesystem::path>& WrittenLogFiles() const { return m_writtenLogFiles; }
    // True while a series is being spooled (begun, not yet completed or abandoned).
    bool SeriesOpen() const;
    // True while a full series waits for a file it could not yet be written to.
    bool LogSavePending() const { return m_logSavePending; }
    // Rows not recorded because an instrument of the series was not read in their tick.
    long long DroppedRows() const { return m_droppedRowsTotal; }

    void Fill(Snapshot& out) const;

private:
    std::filesystem::path ResolveRecordFolder();
    void BeginSpool();
    // Spooling failed: no rows until a series is begun anew, and the record box unchecked.
    void RecordingStopped();
    void CompleteSpool(bool wait);
    void Report(ErrorCode code, int device, std::string path, std::string reason,
                long long count = 0) {
        m_errors.Report(code, device, std::move(path), std::move(reason), count);
    }
    void Notify(NoticeCode code, std::string path, long long count) {
        m_errors.Notify(code, std::move(path), count);
    }

    Clock& m_clock;
    const records::CDocumentData& m_doc;
    const InstrumentBench& m_bench;
    AcquisitionLoop& m_acquisition;
    ErrorLog& m_errors;

    records::CLogData m_log;
    std::filesystem::path m_logPath;  // empty: DefaultRecordFolder()
    int m_logNumber = 1;
    bool m_logSavePending = false;  // a full series not yet written
    long long m_droppedRows = 0;    // of the series under way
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
};

}  // namespace korvex::session
