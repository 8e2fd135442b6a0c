/*
 * Runs a source's CSV writer on the calling thread and turns its progress calls into one overall
 * figure and a check for cancelling. The atomics in ExportControl carry progress out and the
 * cancel request in. A cancel unwinds the writer by exception and ends as a flag in the outcome.
 */
#include "viewer/series_export.h"

#include <algorithm>

namespace korvex::dialogs::viewer {
namespace {

// Thrown through the writer from its progress call: the writer's output file, not committed,
// removes what it had written aside.
struct Cancelled {};

}  // namespace

std::vector<records::SeriesCsvFile> ExportFiles(const RecordSource& source,
                                                const std::filesystem::path& chosen) {
    return records::SeriesCsvFiles(
        chosen, source.ChannelCount(), [&source](int c) { return source.KindCode(c); },
        [&source](int c) { return source.Serial(c); });
}

ExportOutcome ExportSeries(const RecordSource& source, const std::filesystem::path& chosen,
                           const records::SeriesCsvOptions& options, ExportControl& control) {
    ExportOutcome outcome;
    control.progress.store(0);
    // At least 1, since it is the divisor of the progress figure.
    const int channels = std::max(source.ChannelCount(), 1);
    const records::SeriesCsvProgress progress = [&](int channel, long done, long total) {
        if (control.cancel.load()) {
            throw Cancelled{};
        }
        const double part =
            total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
        // Halfway through channel 1 of 2 this gives (1 + 0.5) / 2 * 1000 = 750.
        control.progress.store(static_cast<int>((channel + part) / channels * kProgressScale));
    };
    // The flag is not cleared here, so a control that is already cancelled writes nothing.
    if (control.cancel.load()) {
        outcome.cancelled = true;
        return outcome;
    }
    try {
        records::SeriesCsvResult result = source.WriteSeriesCsv(chosen, options, progress);
        outcome.written = std::move(result.written);
        outcome.failures = std::move(result.failures);
    } catch (const Cancelled&) {
        // `written` stays empty, even if files of finished channels are on disk.
        outcome.cancelled = true;
        return outcome;
    }
    control.progress.store(kProgressScale);
    return outcome;
}

}  // namespace korvex::dialogs::viewer
