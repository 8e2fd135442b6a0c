// Recording: beginning a series, the per-tick row with its rollover at a full series, and
// writing and reading record files.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <system_error>

#include "records/errors.h"
#include "session/measurement_session.h"

namespace korvex::session {

std::filesystem::path DefaultRecordFolder() {
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return base / "lumivane" / "records";
}

void MeasurementSession::SetRecordFolder(const std::filesystem::path& folder, int firstNumber) {
    m_logPath = folder;
    m_logNumber = std::max(firstNumber, 0);
}

void MeasurementSession::BeginLogChannel(int device, int exposure) {
    if (device < 0 || device >= kDeviceSlots) {
        return;
    }
    const auto i = Slot(device);
    try {
        m_log.BeginChannel(device, m_doc.m_deviceCount, m_doc.m_measure[i], exposure,
                           m_doc.m_deviceKind[i], m_serial[i], m_clock.CurrentTime(),
                           m_clock.TickCountMs());
        // Labels of the series follow the range its spectra were resampled to.
        m_log.m_firstWavelength[i] = m_rangeMin;
    } catch (const std::bad_alloc&) {
        Report(ErrorCode::OutOfMemory, device, {}, "not enough memory to record this instrument");
    }
    m_droppedRows = 0;
    m_droppedReported = false;
}

void MeasurementSession::RecordRow() {
    const int channels = std::clamp(m_log.m_channelCount, 0, kDeviceSlots);
    if (channels == 0) {
        return;
    }
    // A row stands for one tick of every instrument of the series: with one of them not read,
    // its column would repeat an old spectrum as new, so the whole row is left out.
    for (int c = 0; c < channels; ++c) {
        if (!m_readThisTick[Slot(c)]) {
            ++m_droppedRows;
            ++m_droppedRowsTotal;
            if (!m_droppedReported) {
                m_droppedReported = true;
                Report(ErrorCode::RowsDropped, c, {},
                       "rows are left out of the record series while this instrument is not read");
            }
            return;
        }
    }
    if (m_log.IsFull() && m_logSavePending) {
        // The full series has not reached a file yet: it keeps its rows, and this row is dropped,
        // until an attempt (one per retry interval) succeeds.
        if (m_clock.TickCountMs() - m_lastSaveAttempt < m_logRetryMs || !SaveLogFile()) {
            return;
        }
        for (int c = 0; c < channels; ++c) {
            BeginLogChannel(c, model::TruncateToInt(m_doc.m_measure[Slot(c)].m_exposure));
        }
    }
    // Taken after any retried save: the new series' base tick lies after the save, and an
    // earlier reading would give its first row a negative elapsed time.
    const std::uint32_t tick = m_clock.TickCountMs();
    for (int c = 0; c < channels; ++c) {
        m_log.AddSpectrum(c, m_doc.m_measure[Slot(c)].m_data, tick);
    }
    if (m_log.IsFull() && SaveLogFile()) {
        for (int c = 0; c < channels; ++c) {
            BeginLogChannel(c, model::TruncateToInt(m_doc.m_measure[Slot(c)].m_exposure));
        }
    }
}

bool MeasurementSession::SaveLogFile() {
    namespace fs = std::filesystem;
    m_lastSaveAttempt = m_clock.TickCountMs();
    m_logSavePending = true;

    fs::path folder = m_logPath;
    if (folder.empty()) {
        folder = DefaultRecordFolder();
        if (folder.empty()) {
            Report(ErrorCode::RecordFolder, -1, {},
                   "no record folder is set and neither XDG_DATA_HOME nor HOME names a home "
                   "for the default one");
            return false;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            Report(ErrorCode::RecordFolder, -1, folder.string(), ec.message());
            return false;
        }
    }
    std::error_code ec;

    // An existing record file is never replaced: the name is taken by a rename that refuses to
    // replace, and numbering moves on while names are taken, so two recorders in one folder never
    // overwrite each other.
    records::NumberedFile written;
    const int first = std::max(m_logNumber, 0);
    try {
        written = records::SaveLogNumbered(m_log, folder, first);
    } catch (const records::SaveError& e) {
        Report(ErrorCode::RecordSave, -1, e.path().string(),
               e.reason() + "; the series is kept and will be written again");
        return false;
    } catch (const std::bad_alloc&) {
        Report(ErrorCode::OutOfMemory, -1, records::LogFileName(folder, first).string(),
               "the series is kept");
        return false;
    }
    const fs::path& path = written.path;
    const int number = written.number;
    if (m_droppedRows > 0) {
        Report(ErrorCode::RowsDropped, -1, path.string(),
               std::to_string(m_droppedRows) + " row(s) were left out of this series");
        m_droppedRows = 0;
    }
    m_logNumber = number < std::numeric_limits<int>::max() ? number + 1 : number;
    m_logSavePending = false;
    m_writtenLogFiles.push_back(path);
    return true;
}

bool MeasurementSession::LoadLogFile(const std::filesystem::path& path) {
    try {
        m_log.Load(path);
    } catch (const records::LoadError& e) {
        Report(ErrorCode::RecordLoad, -1, path.string(), e.reason());
        return false;
    } catch (const std::bad_alloc&) {
        Report(ErrorCode::OutOfMemory, -1, path.string(), "while reading the record file");
        return false;
    }
    if (m_logSavePending) {
        // The loaded series is a file already; left pending, the next Start would write it
        // again under a new number.
        m_logSavePending = false;
        Report(ErrorCode::RecordSave, -1, path.string(),
               "the record series that could not be written was replaced by this file");
    }
    return true;
}

}  // namespace korvex::session
