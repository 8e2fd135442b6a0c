// lvtool info, export-series and csv: inspect and export documents and record files.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common.h"
#include "korvex/local_time.h"
#include "records/cp932.h"
#include "records/csv.h"
#include "records/document.h"
#include "records/errors.h"
#include "records/input_file.h"
#include "records/log_data.h"
#include "records/log_file_view.h"
#include "records/spool_recovery.h"

namespace lvtool {
namespace {

namespace rec = korvex::records;

enum class FileKind { Document, Series };

// Decides by the extension alone, without opening the file. The comparison is case-sensitive, so
// a.lvlog is a series while a.LVLOG ends in the usage error.
FileKind KindOf(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext == ".lvtdata") {
        return FileKind::Document;
    }
    if (ext == ".lvlog") {
        return FileKind::Series;
    }
    throw UsageError("cannot tell what " + path + " is: expected a .lvtdata or .lvlog file");
}

// Stored texts are code page 932 bytes, kept as they are; only what is shown is decoded.
// JSON gets null for bytes that are not text (an erased head's serial reads 0xFF), with the
// bytes themselves beside it in hex.
nlohmann::json JsonText(const std::string& cp932) {
    // A default-constructed json is null. Handing undecoded bytes on instead would make the plain
    // dump calls in InfoDocument and InfoSeries throw, because the library refuses strings that
    // are not UTF-8.
    return rec::IsCp932Text(cp932) ? nlohmann::json(rec::Cp932ToUtf8(cp932)) : nlohmann::json();
}

// Two digits per byte, high half first: 0x4B gives 4 and 11, hence "4B". The cast to unsigned
// keeps the shift from producing a negative index for bytes of 0x80 and above.
std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// For the terminal: invalid bytes and control characters (which a hostile file could use to
// drive the terminal) become U+FFFD.
std::string shownText(const std::string& cp932) {
    std::string out;
    for (const char c : rec::Cp932ToDisplay(cp932)) {
        const auto b = static_cast<unsigned char>(c);
        // The text is UTF-8 by now, where the bytes of a multi-byte character are all 0x80 or
        // above, so this test hits single-byte control characters and never splits a longer one.
        // Newlines and tabs are replaced as well, which keeps each text on its own line.
        if (b < 0x20 || b == 0x7F) {
            // These three bytes are U+FFFD in UTF-8.
            out += "\xEF\xBF\xBD";
        } else {
            out += c;
        }
    }
    return out;
}

// The output must not be one of the inputs: writing it would replace what is being read.
void RefuseOverwritingInput(const std::string& in, const std::filesystem::path& out) {
    // Asks whether both names lead to the same file instead of comparing the strings, since one
    // file can be spelled in several ways.
    if (rec::IsSameFile(AsPath(in), out)) {
        throw UsageError("the output " + out.string() + " is the input file " + in +
                         "; choose another name");
    }
}

// Turns a loading error into the Failure this tool reports, naming the format that was expected.
Failure LoadFailure(const rec::LoadError& e, const char* format) {
    return Failure(rec::LoadErrorText(e, format));
}

constexpr const char* kDocumentFormat = rec::kDocumentFormatName;
constexpr const char* kSeriesFormat = rec::kRecordFileFormatName;

// Fills the caller's document in place. A LoadError leaves as a Failure, so callers need no
// handler of their own.
void LoadDocument(rec::CDocumentData& doc, const std::string& path) {
    try {
        doc.Load(AsPath(path));
    } catch (const rec::LoadError& e) {
        throw LoadFailure(e, kDocumentFormat);
    }
}

std::string LocalTimeText(std::int64_t t) {
    std::tm tm{};
    // The question mark stays when the time cannot be converted, so the caller always gets
    // something to print.
    char text[64] = "?";
    if (korvex::ToLocalTime(t, tm)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    }
    return text;
}

// ISO 8601 in local time with its offset from UTC; empty when the time cannot be converted (a
// hostile file can hold any 64-bit value).
std::string IsoTime(std::int64_t t) {
    return korvex::IsoLocalTime(t);
}

// Loads the whole document, then prints it either as one JSON object or as text. Both forms list
// only the first m_deviceCount records but every LED name.
void InfoDocument(const std::string& path, bool json) {
    auto doc = std::make_unique<rec::CDocumentData>();
    LoadDocument(*doc, path);
    if (json) {
        nlohmann::json names = nlohmann::json::array();
        // Names keep their array position here, so entry 0 belongs to the LED that the text form
        // below calls LED 1.
        for (const std::string& name : doc->m_ledName) {
            names.push_back(JsonText(name));
        }
        nlohmann::json records = nlohmann::json::array();
        for (int i = 0; i < doc->m_deviceCount; ++i) {
            const auto& m = doc->m_measure[static_cast<std::size_t>(i)];
            records.push_back({{"exposure", m.m_exposure}, {"count", m.m_count}});
        }
        const nlohmann::json out = {
            {"type", "document"},           {"deviceCount", doc->m_deviceCount},
            {"records", records},           {"ledSwitch", doc->m_ledSwitch},
            {"ledLevels", doc->m_ledLevel}, {"ledNames", names}};
        std::printf("%s\n", out.dump(2).c_str());
        return;
    }
    std::printf("document %s\n", path.c_str());
    std::printf("records: %d\n", doc->m_deviceCount);
    for (int i = 0; i < doc->m_deviceCount; ++i) {
        const auto& m = doc->m_measure[static_cast<std::size_t>(i)];
        std::printf("  %d: exposure %.0f us, %d points\n", i, m.m_exposure, m.m_count);
    }
    std::printf("LED switches: 0x%04X\n", doc->m_ledSwitch);
    for (std::size_t i = 0; i < doc->m_ledName.size(); ++i) {
        // LEDs are numbered from 1 for the reader while the arrays start at 0.
        std::printf("  LED %2zu: level %3u  %s\n", i + 1, doc->m_ledLevel[i],
                    shownText(doc->m_ledName[i]).c_str());
    }
}

// Headers only: a record file of any size costs a few small reads.
std::unique_ptr<rec::LogHeaders> ReadHeaders(const std::string& path) {
    try {
        // The file needs to stay open only while the headers are read; it is closed on return, and
        // the headers stand on their own.
        rec::InputFile file(AsPath(path));
        // new rather than make_unique: the headers (40 KB) are built in place, not copied.
        return std::unique_ptr<rec::LogHeaders>(
            new rec::LogHeaders(rec::ReadLogHeaders(file.Descriptor(), file.Size(), AsPath(path))));
    } catch (const rec::LoadError& e) {
        throw LoadFailure(e, kSeriesFormat);
    }
}

// Prints from the headers alone, without reading rows. The start time is shown twice in the text
// form, once plain and once with its UTC offset.
void InfoSeries(const std::string& path, bool json) {
    const auto log = ReadHeaders(path);
    const std::string iso = IsoTime(log->m_startTime);
    if (json) {
        nlohmann::json channels = nlohmann::json::array();
        for (int c = 0; c < log->m_channelCount; ++c) {
            const auto i = static_cast<std::size_t>(c);
            channels.push_back({{"exposure", log->m_exposureTime[i]},
                                {"points", log->m_pointCount[i]},
                                {"firstWavelength", log->m_firstWavelength[i]},
                                {"kind", log->m_kindCode[i]},
                                {"serial", JsonText(log->m_headSerial[i])},
                                {"serialHex", hex(log->m_headSerial[i])}});
        }
        const nlohmann::json out = {
            {"type", "series"},
            {"rows", log->m_rowCount},
            {"channels", log->m_channelCount},
            {"startTime", log->m_startTime},
            {"startTimeIso", iso.empty() ? nlohmann::json() : nlohmann::json(iso)},
            {"channelInfo", channels}};
        std::printf("%s\n", out.dump(2).c_str());
        return;
    }
    std::printf("series %s\n", path.c_str());
    std::printf("started: %s (local time), %s\n", LocalTimeText(log->m_startTime).c_str(),
                iso.empty() ? "?" : iso.c_str());
    std::printf("rows: %d\nchannels: %d\n", log->m_rowCount, log->m_channelCount);
    for (int c = 0; c < log->m_channelCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        std::printf("  exposure %.0f us, %d points from %d nm, kind %d, serial \"%s\"\n",
                    log->m_exposureTime[i], log->m_pointCount[i], log->m_firstWavelength[i],
                    log->m_kindCode[i], shownText(log->m_headSerial[i]).c_str());
    }
}

// Works in three stages: refuse requests that cannot be met, work out every output name and
// compare it with the input, then write. Nothing is written until all the names have passed, so a
// clash on a later channel does not leave earlier files behind.
void RunExportSeries(const std::string& in, const std::string& out, bool noRaw, bool normalised) {
    if (KindOf(in) != FileKind::Series) {
        throw UsageError(in + " is not a record file (.lvlog)");
    }
    // Raw rows are written unless --no-raw is given, and normalised rows only with --normalised,
    // so this pair of settings would select neither.
    if (noRaw && !normalised) {
        throw UsageError("--no-raw without --normalised leaves no rows to write; add --normalised");
    }
    if (out == "-") {
        throw UsageError(
            "export-series writes one file per channel, so standard output (-) "
            "cannot take them; give a file name");
    }
    // The optional lets the view be opened inside the try block and still live until the export
    // below has finished with it.
    std::optional<rec::LogFileView> view;
    try {
        view.emplace(AsPath(in));
    } catch (const rec::LoadError& e) {
        throw LoadFailure(e, kSeriesFormat);
    }
    // One channel can mean one file, and the names depend on the headers, so the view has to be
    // open before the outputs can be checked against the input.
    const auto files = rec::SeriesCsvFiles(AsPath(out), view->Headers());
    for (const auto& file : files) {
        RefuseOverwritingInput(in, file.path);
    }
    const auto& headers = view->Headers();
    // The channel count comes from the file. Clamping it to kLogChannels keeps the index below
    // within the kind code array, and a negative count gives no turns.
    for (int c = 0; c < std::clamp(headers.m_channelCount, 0, rec::kLogChannels); ++c) {
        const int kind = headers.m_kindCode[static_cast<std::size_t>(c)];
        if (!rec::ChannelHoldsSpectrum(kind)) {
            std::fprintf(stderr,
                         "lvtool: channel %d (kind %d) is no spectrometer head and holds no "
                         "spectra; left out\n",
                         c, kind);
        }
    }
    // Stays an empty function when no progress is wanted.
    rec::SeriesCsvProgress progress;
    if (ProgressWanted()) {
        progress = [](int channel, long done, long total) {
            // The carriage return makes each report overwrite the last one on the same terminal
            // line. The newline follows once done reaches total, so the next channel starts on a
            // fresh line.
            std::fprintf(stderr, "\rchannel %d: %ld of %ld lines", channel, done, total);
            if (done == total) {
                std::fputc('\n', stderr);
            }
        };
    }
    // The first setting asks for raw rows, the second for normalised ones: no flags gives {true,
    // false}, and --no-raw --normalised gives {false, true}.
    const auto result = rec::WriteSeriesCsv(AsPath(out), *view, {!noRaw, normalised}, progress);
    // The files that were written are listed before any failure is thrown, so a partly successful
    // export still tells the user what exists.
    for (const auto& path : result.written) {
        std::printf("%s\n", korvex::sys::PathToUtf8(path).c_str());
    }
    if (!result.failures.empty()) {
        std::string message;
        for (const auto& f : result.failures) {
            // One failure per line; the newline goes in front of each but the first, so the
            // message has no empty line at either end.
            message += (message.empty() ? "" : "\n") + f;
        }
        throw Failure(message);
    }
    // A record file without any spectrometer channel is not an error: the user gets a note on
    // standard error and the command ends normally.
    if (files.empty()) {
        std::fprintf(stderr, "lvtool: %s has no channel of a spectrometer head; nothing written\n",
                     in.c_str());
    }
}

// A document keeps no kind codes, so an LED source's record (all zeros) cannot be told from a
// head's by its kind: the first record with any value is the first spectrum.
std::optional<int> FirstSpectrum(const rec::CDocumentData& doc) {
    for (int i = 0; i < doc.m_deviceCount; ++i) {
        const auto& m = doc.m_measure[static_cast<std::size_t>(i)];
        // The stored count is clamped to the size of the array, so the end iterator stays inside
        // the data. A count of 0 or less gives an empty range, and such a record is passed over.
        const auto end = m.m_data.begin() + std::clamp(m.m_count, 0, rec::kMaxPoints);
        if (std::any_of(m.m_data.begin(), end, [](double v) { return v != 0.0; })) {
            return i;
        }
    }
    return std::nullopt;
}

// Writes one record of a document as CSV. The notes about which record was chosen go to standard
// error, because standard output may be carrying the CSV itself.
void RunSpectraCsv(const std::string& in, const std::string& out, std::optional<int> device,
                   bool vertical, int rangeMin) {
    if (KindOf(in) != FileKind::Document) {
        throw UsageError(in + " is not a document (.lvtdata)");
    }
    // With "-" there is no output file that could be the input.
    if (out != "-") {
        RefuseOverwritingInput(in, AsPath(out));
    }
    auto doc = std::make_unique<rec::CDocumentData>();
    LoadDocument(*doc, in);
    // Has to come before the choice of a record: the fallback to record 0 below relies on there
    // being at least one.
    if (doc->m_deviceCount == 0) {
        throw Failure(in + " holds no records");
    }
    // An explicit --device is taken as it is, even for a record of zeros; the search runs only
    // when none was given.
    if (!device) {
        device = FirstSpectrum(*doc);
        if (device) {
            std::fprintf(stderr,
                         "lvtool: writing record %d, the first that holds a spectrum "
                         "(--device chooses another)\n",
                         *device);
        } else {
            device = 0;
            std::fprintf(stderr,
                         "lvtool: no record holds a spectrum (all values are 0); "
                         "writing record 0\n");
        }
    }
    // The command line accepts any slot up to kDeviceSlots - 1, but this document may hold fewer.
    // With 2 records, 0 and 1 pass and 2 is refused.
    if (*device >= doc->m_deviceCount) {
        throw Failure(in + " holds " + std::to_string(doc->m_deviceCount) +
                      " records; there is no record " + std::to_string(*device));
    }
    try {
        rec::WriteSpectraCsv(AsPath(out), doc->m_measure[static_cast<std::size_t>(*device)],
                             rangeMin, vertical);
    } catch (const rec::SaveError& e) {
        throw Failure(e.what());
    }
}

}  // namespace

// Used by the recover command and by acquire --record. The caller picks where the list of
// recovered files goes, since acquire may have given standard output to data; failures and live
// recordings go to standard error either way. Returns the number of failures, in which recordings
// still running are not counted.
int RunRecover(const std::string& folder, std::FILE* report) {
    const rec::RecoveryReport r = rec::RecoverSpools(AsPath(folder));
    for (const auto& f : r.recovered) {
        std::fprintf(report, "recovered record file: %s (%d rows)\n",
                     korvex::sys::PathToUtf8(f.path).c_str(), f.rows);
    }
    for (const auto& f : r.failures) {
        std::fprintf(stderr, "lvtool: not recovered: %s\n", f.c_str());
    }
    if (r.live > 0) {
        std::fprintf(stderr, "lvtool: %d recording(s) still running in %s: left alone\n", r.live,
                     folder.c_str());
    }
    return static_cast<int>(r.failures.size());
}

void RegisterRecordCommands(CLI::App& app) {
    // One set of options serves all the subcommands below: FILE and FOLDER both land in file, and
    // each callback reads only the fields its own options fill.
    struct Options {
        std::string file;
        std::string out;
        bool json = false;
        bool noRaw = false;
        bool normalised = false;
        std::optional<int> device;
        bool vertical = false;
        int rangeMin = 340;
    };
    // The options are bound by reference into this object, and each callback holds a copy of the
    // pointer, so the storage outlives this function and is still there when parsing fills it.
    auto opt = std::make_shared<Options>();

    CLI::App* info = app.add_subcommand("info",
                                        "Show what a document (.lvtdata) or record file "
                                        "(.lvlog) holds");
    info->add_option("FILE", opt->file, "document or record file")->required();
    info->add_flag("--json", opt->json, "print one JSON object");
    // The extension picks the reader, so the user need not say which kind of file it is.
    info->callback([opt] {
        if (KindOf(opt->file) == FileKind::Document) {
            InfoDocument(opt->file, opt->json);
        } else {
            InfoSeries(opt->file, opt->json);
        }
    });

    CLI::App* series = app.add_subcommand("export-series",
                                          "Export a record file as CSV, one file per channel named "
                                          "OUT-without-extension_SERIAL.csv");
    series->add_option("FILE", opt->file, "record file (.lvlog)")->required();
    series->add_option("OUT", opt->out, "chosen CSV path")->required();
    series->add_flag("--no-raw", opt->noRaw, "leave out the spectrum rows (with --normalised)");
    series->add_flag("--normalised", opt->normalised, "add the normalised rows");
    series->callback([opt] { RunExportSeries(opt->file, opt->out, opt->noRaw, opt->normalised); });

    CLI::App* recover = app.add_subcommand(
        "recover",
        "Make record files of the recordings in FOLDER that ended before their file was written "
        "(a crash, a kill, a full disk); recordings still running are left alone");
    recover->add_option("FOLDER", opt->file, "record folder")->required();
    recover->callback([opt] {
        std::error_code ec;
        // With the error code, a path that cannot be examined gives false instead of an exception,
        // and the user sees the same message as for a path that is no folder.
        if (!std::filesystem::is_directory(AsPath(opt->file), ec)) {
            throw UsageError(opt->file + " is not a folder");
        }
        // Recoveries that worked are kept and listed; a single failure is still enough to make the
        // command fail.
        if (RunRecover(opt->file, stdout) > 0) {
            throw Failure("some recordings could not be recovered (see above)");
        }
    });

    CLI::App* csv = app.add_subcommand("csv",
                                       "Write the current-spectra CSV of one record of a "
                                       "document");
    csv->add_option("FILE", opt->file, "document (.lvtdata)")->required();
    csv->add_option("OUT", opt->out, "CSV file to write (- for standard output)")->required();
    // Left empty when the option is absent, which is how RunSpectraCsv knows it has to search for
    // a record. The range check also rules out negative numbers, which it does not test for again.
    csv->add_option("--device", opt->device,
                    "record number (default: the first record that holds a spectrum; an LED "
                    "source's record is all zeros)")
        ->check(CLI::Range(0, rec::kDeviceSlots - 1));
    csv->add_flag("--vertical", opt->vertical, "one line per wavelength");
    csv->add_option("--range-min", opt->rangeMin,
                    "wavelength of the first point in nm (default 340). A document stores "
                    "neither kind codes nor the display range, so the start cannot be read "
                    "from the file: give it for heads whose range starts elsewhere (640 for "
                    "kind 3)")
        ->check(CLI::Range(0, 100000));
    csv->callback(
        [opt] { RunSpectraCsv(opt->file, opt->out, opt->device, opt->vertical, opt->rangeMin); });
}

}  // namespace lvtool
