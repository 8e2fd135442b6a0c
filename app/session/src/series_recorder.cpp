/*
 * Records the spectra of a group of instruments as numbered series of rows. BeginLogChannel
 * prepares m_log one channel at a time, and the last channel opens a spool in the LogRecorder;
 * RecordRow then queues one row per tick, and CompleteSpool asks for the finished file. The
 * recorder answers through events, so m_logNumber, m_fillingNumber and m_writtenLogFiles change
 * only when CollectRecorderEvents has taken them, except where SaveLogFile writes an unspooled
 * series itself.
 */
#include "session/series_recorder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <span>
#include <system_error>
#include <thread>

#include "korvex/sys/process.h"
#include "records/errors.h"
#include "records/spool_recovery.h"
#include "session/snapshot.h"

namespace korvex::session {

std::filesystem::path DefaultRecordFolder() {
    // An empty base is passed on as it is: appending to it would give the relative path
    // "lumivane/records" under the working directory.
    const std::filesystem::path base = sys::UserDataFolder();
    return base.empty() ? base : base / "lumivane" / "records";
}

SeriesRecorder::SeriesRecorder(Clock& clock, const records::CDocumentData& doc,
                               const InstrumentBench& bench, AcquisitionLoop& acquisition,
                               ErrorLog& errors)
    : m_clock(clock), m_doc(doc), m_bench(bench), m_acquisition(acquisition), m_errors(errors) {}

SeriesRecorder::~SeriesRecorder() = default;

// BeginSpool and SaveLogFile read both values when they need them, so a change made while a spool
// is open applies from the next series. An empty folder selects the default one, and a negative
// number becomes 0.
void SeriesRecorder::SetRecordFolder(const std::filesystem::path& folder, int firstNumber) {
    m_logPath = folder;
    m_logNumber = std::max(firstNumber, 0);
}

void SeriesRecorder::BeginLogChannel(int device, int exposure) {
    if (device < 0 || device >= kDeviceSlots) {
        return;
    }
    // This has to come before BeginChannel, because CompleteSpool still reads the old series from
    // m_log. The first channel of a new series closes the spool, so the channels after it find
    // nothing open.
    if (m_recorder && m_recorder->Open()) {
        // A series begun over (recording unchecked at its Stop) keeps its rows: they are on
        // disk, and become its file now instead of being dropped.
        CompleteSpool(!m_rollingOver);
    }
    const auto i = SlotOf(device);
    try {
        m_log.BeginChannel(device, m_doc.m_deviceCount, m_doc.m_measure[i], exposure,
                           m_doc.m_deviceKind[i], m_bench.Serial(device), m_clock.CurrentTime(),
                           m_clock.TickCountMs());
        // Labels of the series follow the range its spectra were resampled to.
        m_log.m_firstWavelength[i] = m_acquisition.Range().min;
    } catch (const std::bad_alloc&) {
        Report(ErrorCode::OutOfMemory, device, {}, "not enough memory to record this instrument");
    }
    // Cleared before BeginSpool, which may set m_recordFailed again; in the other order a failed
    // start would be forgotten.
    m_droppedRows = 0;
    m_droppedReported = false;
    m_recordFailed = false;
    // The spool needs every channel described, so only the last index opens it: with two channels,
    // device 0 just fills in m_log and device 1 begins the spool. Callers therefore go through the
    // devices in ascending order.
    if (device == m_log.m_channelCount - 1) {
        BeginSpool();
    }
}

// Returns an empty path only after reporting why, so callers need not report again. A folder that
// was set is returned unchecked and is not created here; only the default one is.
std::filesystem::path SeriesRecorder::ResolveRecordFolder() {
    namespace fs = std::filesystem;
    if (!m_logPath.empty()) {
        return m_logPath;
    }
    fs::path folder = DefaultRecordFolder();
    if (folder.empty()) {
        Report(ErrorCode::RecordFolder, -1, {},
               "no record folder is set and neither XDG_DATA_HOME nor HOME names a home "
               "for the default one");
        return {};
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        Report(ErrorCode::RecordFolder, -1, folder.string(), ec.message());
        return {};
    }
    return folder;
}

// The flag holds until the next BeginLogChannel. Until then RecordRow queues nothing, and
// SaveLogFile does not try to write the series whole.
void SeriesRecorder::RecordingStopped() {
    m_recordFailed = true;
    // The record box says what holds: nothing is being recorded any more.
    m_acquisition.SetRecordingCheck(false);
}

void SeriesRecorder::BeginSpool() {
    const std::filesystem::path folder = ResolveRecordFolder();
    if (folder.empty()) {
        RecordingStopped();
        return;
    }
    // One recorder is made on first use and kept for the later series.
    if (!m_recorder) {
        try {
            m_recorder = std::make_unique<records::LogRecorder>();
        } catch (const std::exception& e) {
            Report(ErrorCode::OutOfMemory, -1, folder.string(),
                   std::string("cannot start the recorder: ") + e.what());
            RecordingStopped();
            return;
        }
    }
    if (!m_recorder->Begin(m_log, folder, m_logNumber)) {
        Report(ErrorCode::RecordBeginFailed, -1, folder.string(),
               "its recorder's queue is full or its counts are out of range");
        RecordingStopped();
        return;
    }
    // While rolling over, waiting would hold up the tick, so the events of this Begin are left for
    // a later CollectRecorderEvents.
    if (!m_rollingOver) {
        // Outside a tick: a folder that cannot take the spools is reported now, at Start.
        m_recorder->Wait();
        CollectRecorderEvents();
    }
}

// Needs an existing m_recorder. The count of dropped rows goes along with the request and restarts
// at zero; without `wait`, the result is seen only when a later call collects the events.
void SeriesRecorder::CompleteSpool(bool wait) {
    m_recorder->Complete(m_log, m_log.m_rowCount, m_droppedRows);
    m_droppedRows = 0;
    if (wait) {
        m_recorder->Wait();
        CollectRecorderEvents();
    }
}

void SeriesRecorder::RecoverRecordFolder() {
    const std::filesystem::path folder = ResolveRecordFolder();
    if (folder.empty() || !std::filesystem::is_directory(folder)) {
        return;  // nothing recorded there yet, so nothing left to recover
    }
    const records::RecoveryReport report = records::RecoverSpools(folder);
    for (const auto& f : report.recovered) {
        Notify(NoticeCode::RecordRecovered, f.path.string(), f.rows);
    }
    for (const auto& failure : report.failures) {
        Report(ErrorCode::RecordRecoveryFailed, -1, folder.string(), failure);
    }
}

void SeriesRecorder::CollectRecorderEvents() {
    if (!m_recorder) {
        return;
    }
    using Kind = records::LogRecorder::Event::Kind;
    // The same member is filled on each pass, so whatever must outlast the loop is copied out of
    // it, as the path is below.
    records::LogRecorder::Event& e = m_recorderEvent;
    while (m_recorder->TakeEvent(e)) {
        switch (e.kind) {
            case Kind::Reserved:
                // Reserving 7 makes 7 the number being filled and 8 the next one. At the largest
                // int the number stays put, since adding one would overflow.
                m_logNumber = e.number < std::numeric_limits<int>::max() ? e.number + 1 : e.number;
                m_fillingNumber = e.number;
                break;
            case Kind::Written:
                // After a rollover the file of the previous series can arrive while the next is
                // already filling. Its number must then stay: when series 5 is open, the event for
                // series 4 leaves m_fillingNumber alone.
                if (e.series == m_recorder->SeriesBegun() && !m_recorder->Open()) {
                    m_fillingNumber = -1;
                }
                m_writtenLogFiles.push_back(e.path);
                if (e.note > 0) {
                    Report(ErrorCode::RowsDropped, -1, e.path.string(), {}, e.note);
                }
                break;
            case Kind::Recovered:
                Notify(NoticeCode::RecordRecovered, e.path.string(), e.rows);
                break;
            case Kind::RecoveryFailed:
                Report(ErrorCode::RecordRecoveryFailed, -1, {}, e.reason);
                break;
            case Kind::Failed:
                Report(ErrorCode::RecordWriteFailed, -1, e.path.string(), e.reason);
                // Only a failure of the latest series stops recording; a late failure of an
                // earlier one is just reported. The spool is abandoned first, so that Open() no
                // longer holds when the record box is unchecked.
                if (e.series == m_recorder->SeriesBegun() && m_recorder->Open()) {
                    m_recorder->Abandon();
                }
                if (e.series == m_recorder->SeriesBegun()) {
                    RecordingStopped();
                    m_fillingNumber = -1;
                }
                break;
        }
    }
}

// Called once per tick. It leaves out incomplete ticks, starts a series if none is open, queues
// the row, and rolls over to a new series when m_log becomes full.
void SeriesRecorder::RecordRow() {
    const int channels = std::clamp(m_log.m_channelCount, 0, kDeviceSlots);
    if (channels == 0) {
        return;
    }
    // A row stands for one tick of every instrument of the series: with one of them not read,
    // its column would repeat an old spectrum as new, so the whole row is left out.
    for (int c = 0; c < channels; ++c) {
        if (!m_acquisition.ReadThisTick(c)) {
            ++m_droppedRows;
            ++m_droppedRowsTotal;
            // Reported once per series, since BeginLogChannel resets the flag; the counters go on
            // for each lost row. m_droppedRows belongs to the series, m_droppedRowsTotal to the
            // whole life of the recorder.
            if (!m_droppedReported) {
                m_droppedReported = true;
                Report(ErrorCode::RowsDropped, c, {}, {});
            }
            return;
        }
    }
    // Events come first because a failure among them sets m_recordFailed. Without the return
    // below, a failed recorder would look like a finished series and a new one would be begun on
    // each tick.
    CollectRecorderEvents();
    if (m_recordFailed) {
        return;
    }
    if (!m_recorder || !m_recorder->Open()) {
        // The series was written already (recording checked again during a run): its rows
        // are in its file, and new rows begin a series of their own.
        m_rollingOver = true;
        for (int c = 0; c < channels; ++c) {
            BeginLogChannel(c, model::TruncateToInt(m_doc.m_measure[SlotOf(c)].m_exposure));
        }
        m_rollingOver = false;
        if (!m_recorder || !m_recorder->Open()) {
            return;
        }
    }
    const std::uint32_t tick = m_clock.TickCountMs();
    std::array<std::span<const double>, kDeviceSlots> values;
    for (int c = 0; c < channels; ++c) {
        values[SlotOf(c)] = m_doc.m_measure[SlotOf(c)].m_data;
    }
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
    // 0x00000010 is 32 ms.
    const auto elapsed = static_cast<std::int32_t>(tick - m_log.m_baseTick);
    bool queued = !m_log.IsFull() &&
                  m_recorder->AppendRow(elapsed, std::span(values).first(SlotOf(channels)));
    // With m_recordWaits set, a refused row is tried again every millisecond instead of being
    // dropped. Collecting events inside the loop lets a write failure close the spool and end the
    // wait, which is why Open() is tested again before each append.
    while (!queued && m_recordWaits && !m_log.IsFull() && m_recorder->Open()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CollectRecorderEvents();
        queued = m_recorder->Open() &&
                 m_recorder->AppendRow(elapsed, std::span(values).first(SlotOf(channels)));
    }
    if (!queued) {
        ++m_droppedRows;
        ++m_droppedRowsTotal;
        if (!m_droppedReported) {
            m_droppedReported = true;
            Report(ErrorCode::RowsDropped, -1, {}, {});
        }
        return;
    }
    // Counted only once the row is queued, so that the row count given to Complete matches what
    // the recorder received.
    m_log.AddSpooledRow(tick);
    if (m_log.IsFull()) {
        // The file is assembled on the writer's thread: this tick only queues the request.
        CompleteSpool(false);
        // The next series begins in this same tick, so the next row finds a spool open.
        m_rollingOver = true;
        for (int c = 0; c < channels; ++c) {
            BeginLogChannel(c, model::TruncateToInt(m_doc.m_measure[SlotOf(c)].m_exposure));
        }
        m_rollingOver = false;
    }
}

// Queues the document's present spectra `count` times, waiting for room rather than dropping rows.
// It stops one row short of kLogRows and never rolls over, so true can also mean that fewer rows
// were added; false means the recorder was not open.
bool SeriesRecorder::RecordCurrentRows(int count) {
    const int channels = std::clamp(m_log.m_channelCount, 0, kDeviceSlots);
    std::array<std::span<const double>, kDeviceSlots> values;
    for (int c = 0; c < channels; ++c) {
        values[SlotOf(c)] = m_doc.m_measure[SlotOf(c)].m_data;
    }
    for (int i = 0; i < count && m_log.m_rowCount < records::kLogRows - 1; ++i) {
        const std::uint32_t tick = m_clock.TickCountMs();
        const auto elapsed = static_cast<std::int32_t>(tick - m_log.m_baseTick);
        for (;;) {
            CollectRecorderEvents();
            if (!m_recorder || !m_recorder->Open()) {
                return false;
            }
            if (m_recorder->AppendRow(elapsed, std::span(values).first(SlotOf(channels)))) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_log.AddSpooledRow(tick);
    }
    return true;
}

void SeriesRecorder::FlushRecording() {
    if (m_recorder) {
        m_recorder->Wait();
        CollectRecorderEvents();
    }
}

// An open spool is completed, a failed series is refused, and a series without a spool is written
// from m_log.
bool SeriesRecorder::SaveLogFile() {
    namespace fs = std::filesystem;
    if (m_recorder && m_recorder->Open()) {
        const std::size_t before = m_writtenLogFiles.size();
        CompleteSpool(true);
        // The outcome arrives as an event, and a Written event adds a path; a list that has not
        // grown means that no file came of it.
        return m_writtenLogFiles.size() > before;
    }
    if (m_recordFailed) {
        return false;  // reported when it failed; its rows wait in the spool
    }
    // A series that was never spooled (no channels, or one loaded from a file): written whole.
    m_logSavePending = true;
    const fs::path folder = ResolveRecordFolder();
    if (folder.empty()) {
        return false;
    }

    // An existing record file is never replaced: the name is taken by a rename that refuses to
    // replace, and numbering moves on while names are taken, so two recorders in one folder never
    // overwrite each other.
    records::NumberedFile written;
    const int first = std::max(m_logNumber, 0);
    try {
        written = records::SaveLogNumbered(m_log, folder, first);
    } catch (const records::SaveError& e) {
        Report(ErrorCode::RecordSave, -1, e.path().string(), e.reason());
        return false;
    } catch (const std::bad_alloc&) {
        Report(ErrorCode::OutOfMemory, -1, records::LogFileName(folder, first).string(),
               "the series is kept");
        return false;
    }
    const fs::path& path = written.path;
    const int number = written.number;
    if (m_droppedRows > 0) {
        Report(ErrorCode::RowsDropped, -1, path.string(), {}, m_droppedRows);
        m_droppedRows = 0;
    }
    // Starting at 5 with 5 and 6 taken, the file gets 7 and the next number is 8.
    m_logNumber = number < std::numeric_limits<int>::max() ? number + 1 : number;
    m_logSavePending = false;
    m_writtenLogFiles.push_back(path);
    return true;
}

void SeriesRecorder::BeginSeries() {
    const int count = m_bench.DeviceCount();
    for (int i = 0; i < count; ++i) {
        BeginLogChannel(i, model::TruncateToInt(m_doc.m_measure[SlotOf(i)].m_exposure));
    }
}

bool SeriesRecorder::SeriesOpen() const {
    return m_recorder && m_recorder->Open();
}

void SeriesRecorder::BeginRun(int exposureUs) {
    // BeginLogChannel would start m_log afresh, so an unsaved series must reach its file first. If
    // it cannot, no new series is begun and the old one is kept.
    if (m_logSavePending && !SaveLogFile()) {
        Report(ErrorCode::RecordContinued, -1, {}, {});
        return;
    }
    const int count = m_bench.DeviceCount();
    for (int i = 0; i < count; ++i) {
        BeginLogChannel(i, exposureUs);
    }
}

// False means the device has no channel in this series and nothing was done. True means recording
// was ended for it, even if the save failed; the report tells which.
bool SeriesRecorder::EndForGoneDevice(int device) {
    if (device >= m_log.m_channelCount) {
        return false;
    }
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
    return true;
}

void SeriesRecorder::EndLogSeries() {
    // The counts are cleared only when no run, pending save, failure or open spool still depends
    // on them.
    if (m_acquisition.Running() || m_logSavePending || m_recordFailed ||
        (m_recorder && m_recorder->Open())) {
        return;
    }
    m_log.m_rowCount = 0;
    m_log.m_channelCount = 0;
}

void SeriesRecorder::Fill(Snapshot& out) const {
    out.recordFolder = m_logPath;
    out.nextLogNumber = m_logNumber;
    out.logRows = m_log.m_rowCount;
    out.logElapsedMs = m_log.m_rowCount > 0 ? m_log.ElapsedMs(m_log.m_rowCount - 1) : 0;
    out.fillingNumber = m_fillingNumber;
    out.logChannels = m_log.m_channelCount;
    out.droppedRows = m_droppedRowsTotal;
    // Paths are only ever appended here, so an equal count is taken to mean an equal list and the
    // copy is skipped.
    if (out.writtenLogFiles.size() != m_writtenLogFiles.size()) {
        out.writtenLogFiles.assign(m_writtenLogFiles.begin(), m_writtenLogFiles.end());
    }
}

}  // namespace korvex::session
