// The record series as CSV files, one per channel, made off the window's thread: progress for a
// progress dialog and a cancel that leaves no partial file under a final name (the file being
// written stays aside and is dropped; files of channels already finished stay complete).
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "records/csv.h"
#include "viewer/record_source.h"

namespace korvex::dialogs::viewer {

inline constexpr int kProgressScale = 1000;

struct ExportControl {
    std::atomic<int> progress{0};  // 0..kProgressScale over all channels
    std::atomic<bool> cancel{false};
};

struct ExportOutcome {
    std::vector<std::filesystem::path> written;
    std::vector<std::string> failures;  // one message per channel that could not be written
    bool cancelled = false;
};

// The files an export of `source` to `chosen` writes, in channel order: one per channel that
// holds spectra.
std::vector<records::SeriesCsvFile> ExportFiles(const RecordSource& source,
                                                const std::filesystem::path& chosen);

ExportOutcome ExportSeries(const RecordSource& source, const std::filesystem::path& chosen,
                           const records::SeriesCsvOptions& options, ExportControl& control);

}  // namespace korvex::dialogs::viewer
