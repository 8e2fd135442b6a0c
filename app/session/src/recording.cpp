// Recording: beginning a series, the per-frame step with its rollover at a full series, and
// writing and reading record files.
#include <cmath>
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

void MeasurementSession::BeginLogChannel(int device, const records::CMeasureData& measure,
                                         int exposure) {
    if (device < 0 || device >= kDeviceSlots) {
        return;
    }
    const auto i = static_cast<std::size_t>(device);
    try {
        m_log.BeginChannel(device, m_doc.m_deviceCount, measure, exposure, m_doc.m_deviceKind[i],
                           m_serial[i], m_clock.CurrentTime(), m_clock.TickCountMs());
    } catch (const std::bad_alloc&) {
        ReportError("not enough memory to record device " + std::to_string(device));
    }
}

void MeasurementSession::RecordingStep(int device) {
    const auto& m = m_doc.m_measure[static_cast<std::size_t>(device)];
    if (m_log.IsFull() && m_logSavePending) {
        // The full series has not reached a file yet: it keeps its rows, and this spectrum is
        // dropped, until an attempt (one per retry interval) succeeds.
        if (m_clock.TickCountMs() - m_lastSaveAttempt < m_logRetryMs || !SaveLogFile()) {
            return;
        }
        BeginLogChannel(device, m, model::TruncateToInt(m.m_exposure));
    }
    // Taken after any retried save: the new series' base tick lies after the save, and an
    // earlier reading would give its first row a negative elapsed time.
    m_log.AddSpectrum(device, m.m_data, m_clock.TickCountMs());
    if (m_log.IsFull() && SaveLogFile()) {
        BeginLogChannel(device, m, model::TruncateToInt(m.m_exposure));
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
            ReportError(
                "record series not saved: no record folder is set and neither "
                "XDG_DATA_HOME nor HOME names a home for the default one");
            return false;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            ReportError("record series not saved: cannot create the record folder " +
                        folder.string() + ": " + ec.message());
            return false;
        }
    }

    // An existing record file is never replaced: numbering moves on to the next free name.
    int number = std::max(m_logNumber, 0);
    fs::path path = records::LogFileName(folder, number);
    std::error_code ec;
    while (fs::exists(path, ec) && number < std::numeric_limits<int>::max()) {
        path = records::LogFileName(folder, ++number);
    }

    try {
        m_log.Save(path);
    } catch (const records::SaveError& e) {
        ReportError("record file " + path.string() + " could not be written: " + e.reason() +
                    "; the series is kept and will be written again");
        return false;
    } catch (const std::bad_alloc&) {
        ReportError("record file " + path.string() +
                    " could not be written: out of memory; the series is kept");
        return false;
    }
    m_logNumber = number < std::numeric_limits<int>::max() ? number + 1 : number;
    m_logSavePending = false;
    m_writtenLogFiles.push_back(path);
    return true;
}

bool MeasurementSession::LoadLogFile(const std::filesystem::path& folder,
                                     const std::string& fileName) {
    const auto path = folder / fileName;
    try {
        m_log.Load(path);
    } catch (const records::LoadError& e) {
        ReportError(e.what());
        return false;
    } catch (const std::bad_alloc&) {
        ReportError("record file " + path.string() + " could not be read: out of memory");
        return false;
    }
    if (m_logSavePending) {
        // The loaded series is a file already; left pending, the next Start would write it
        // again under a new number.
        m_logSavePending = false;
        ReportError("the record series that could not be written was replaced by " + path.string());
    }
    return true;
}

}  // namespace korvex::session
