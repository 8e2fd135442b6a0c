// The CSV files: the current spectra of one record (two layouts), the record series (one file
// per channel) and the one-line calibration file. All text is code page 932, every line break
// is CR LF, numbers are C-locale whatever the process locale, every data line ends with a
// comma. Each file goes out through OutputFile (aside and renamed into place, or straight to
// standard output, a FIFO or a device) without waiting for the disk: an export can always be
// made again from its document or record file.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/trend.h"
#include "records/log_data.h"
#include "records/measure_data.h"

namespace korvex::records {

struct LogHeaders;
class LogFileView;

// Current spectra: with `vertical` one line per wavelength ("波長,生データ,ホワイト,ダーク,正規化"
// header), otherwise one line per quantity. Wavelength of point i is rangeMin + i.
std::string SpectraCsv(const CMeasureData& m, int rangeMin, bool vertical);
void WriteSpectraCsv(const std::filesystem::path& path, const CMeasureData& m, int rangeMin,
                     bool vertical);

// The trend of the cursor values: "経過時間(s)" (seconds since the first sample) and a column for
// each cursor given a wavelength ("カーソル1 500nm"); a sample's value that is not finite leaves
// its field empty.
std::string TrendCsv(const model::TrendBuffer& trend,
                     const std::array<std::optional<int>, 2>& cursorNm);
void WriteTrendCsv(const std::filesystem::path& path, const model::TrendBuffer& trend,
                   const std::array<std::optional<int>, 2>& cursorNm);

struct SeriesCsvOptions {
    bool raw = true;          // one line per row with the recorded spectrum
    bool normalised = false;  // one line per row with (v - dark) / (white - dark) * 2048
};

// Called now and then while a channel is written: channel, lines done, lines in all.
using SeriesCsvProgress = std::function<void(int channel, long done, long total)>;

// The text of one channel's file; the start time is shown in local time.
std::string SeriesChannelCsv(const CLogData& log, int channel, const SeriesCsvOptions& options);

// Only a head's channel holds spectra; an LED source's or another instrument's holds zeros, and
// the export leaves it out.
bool ChannelHoldsSpectrum(int kindCode);

// One file of a series export: the channel and the path it is written to.
struct SeriesCsvFile {
    int channel = 0;
    std::filesystem::path path;
    bool operator==(const SeriesCsvFile&) const = default;
};

// The files an export to `chosen` writes, in channel order: "<base>_<serial>.csv" for each
// channel that holds spectra, base being `chosen` without its extension (the chosen file itself
// is never written). A name already given to an earlier channel gets "_<channel>" added. Serial
// characters that cannot stand in a file name are replaced by '_'.
std::vector<SeriesCsvFile> SeriesCsvFiles(const std::filesystem::path& chosen, const CLogData& log);
std::vector<SeriesCsvFile> SeriesCsvFiles(const std::filesystem::path& chosen,
                                          const LogHeaders& headers);
// The same for a series known by its channels' kind codes and serials (code page 932).
std::vector<SeriesCsvFile> SeriesCsvFiles(const std::filesystem::path& chosen, int channelCount,
                                          const std::function<int(int)>& kindCode,
                                          const std::function<std::string(int)>& serial);

struct SeriesCsvResult {
    std::vector<std::filesystem::path> written;
    std::vector<std::string> failures;  // one message per channel that could not be written
};
// Writes every channel it can; a channel that fails does not stop the others.
SeriesCsvResult WriteSeriesCsv(const std::filesystem::path& chosen, const CLogData& log,
                               const SeriesCsvOptions& options,
                               const SeriesCsvProgress& progress = {});
// The same from a record file read in place: the rows are formatted straight from its map.
SeriesCsvResult WriteSeriesCsv(const std::filesystem::path& chosen, const LogFileView& view,
                               const SeriesCsvOptions& options,
                               const SeriesCsvProgress& progress = {});

// The calibration line for heads of kinds 1 to 4 ("<model>, <serial>, A0..A5 as %+E, 0,");
// an empty string (and so an empty file) for any other kind.
std::string CalibrationCsv(int kind, std::string_view serialCp932,
                           const std::array<double, 6>& coef);
void WriteCalibrationCsv(const std::filesystem::path& path, int kind, std::string_view serialCp932,
                         const std::array<double, 6>& coef);

}  // namespace korvex::records
