// lvtool info, export-series and csv: inspect and export documents and record files.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "common.h"
#include "records/cp932.h"
#include "records/csv.h"
#include "records/document.h"
#include "records/errors.h"
#include "records/log_data.h"

namespace lvtool {
namespace {

namespace rec = korvex::records;

enum class FileKind { Document, Series };

FileKind kindOf(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext == ".lvtdata") {
        return FileKind::Document;
    }
    if (ext == ".lvlog") {
        return FileKind::Series;
    }
    throw UsageError("cannot tell what " + path + " is: expected a .lvtdata or .lvlog file");
}

// Stored texts are code page 932; what goes to the terminal or into JSON is UTF-8.
std::string utf8(const std::string& cp932, const std::string& what) {
    try {
        return rec::Cp932ToUtf8(cp932);
    } catch (const rec::ConversionError& e) {
        throw Failure(what + ": " + e.what());
    }
}

template <typename Object>
void load(Object& object, const std::string& path) {
    try {
        object.Load(path);
    } catch (const rec::LoadError& e) {
        throw Failure(e.what());
    }
}

std::string localTime(std::int64_t t) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    char text[64] = "?";
    if (localtime_r(&tt, &tm) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    }
    return text;
}

void infoDocument(const std::string& path, bool json) {
    auto doc = std::make_unique<rec::CDocumentData>();
    load(*doc, path);
    nlohmann::json names = nlohmann::json::array();
    for (std::size_t i = 0; i < doc->m_ledName.size(); ++i) {
        names.push_back(utf8(doc->m_ledName[i], "LED name " + std::to_string(i + 1)));
    }
    if (json) {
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
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::printf("  LED %2zu: level %3u  %s\n", i + 1, doc->m_ledLevel[i],
                    names[i].get<std::string>().c_str());
    }
}

void infoSeries(const std::string& path, bool json) {
    auto log = std::make_unique<rec::CLogData>();
    load(*log, path);
    nlohmann::json channels = nlohmann::json::array();
    for (int c = 0; c < log->m_channelCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        channels.push_back(
            {{"exposure", log->m_exposureTime[i]},
             {"points", log->m_pointCount[i]},
             {"firstWavelength", log->m_firstWavelength[i]},
             {"kind", log->m_kindCode[i]},
             {"serial", utf8(log->m_headSerial[i], "serial of channel " + std::to_string(c))}});
    }
    if (json) {
        const nlohmann::json out = {{"type", "series"},
                                    {"rows", log->m_rowCount},
                                    {"channels", log->m_channelCount},
                                    {"startTime", log->m_startTime},
                                    {"channelInfo", channels}};
        std::printf("%s\n", out.dump(2).c_str());
        return;
    }
    std::printf("series %s\n", path.c_str());
    std::printf("started: %s (local time)\n", localTime(log->m_startTime).c_str());
    std::printf("rows: %d\nchannels: %d\n", log->m_rowCount, log->m_channelCount);
    for (const auto& ch : channels) {
        std::printf("  exposure %.0f us, %d points from %d nm, kind %d, serial \"%s\"\n",
                    ch["exposure"].get<double>(), ch["points"].get<int>(),
                    ch["firstWavelength"].get<int>(), ch["kind"].get<int>(),
                    ch["serial"].get<std::string>().c_str());
    }
}

void exportSeries(const std::string& in, const std::string& out, bool noRaw, bool normalised) {
    if (kindOf(in) != FileKind::Series) {
        throw UsageError(in + " is not a record file (.lvlog)");
    }
    auto log = std::make_unique<rec::CLogData>();
    load(*log, in);
    rec::SeriesCsvProgress progress;
    if (progressWanted()) {
        progress = [](int channel, long done, long total) {
            std::fprintf(stderr, "\rchannel %d: %ld of %ld lines", channel, done, total);
            if (done == total) {
                std::fputc('\n', stderr);
            }
        };
    }
    const auto result = rec::WriteSeriesCsv(out, *log, {!noRaw, normalised}, progress);
    for (const auto& path : result.written) {
        std::printf("%s\n", path.c_str());
    }
    if (!result.failures.empty()) {
        std::string message;
        for (const auto& f : result.failures) {
            message += (message.empty() ? "" : "\n") + f;
        }
        throw Failure(message);
    }
    if (log->m_channelCount == 0) {
        std::fprintf(stderr, "lvtool: %s has no channels; nothing written\n", in.c_str());
    }
}

void spectraCsv(const std::string& in, const std::string& out, int device, bool vertical,
                int rangeMin) {
    if (kindOf(in) != FileKind::Document) {
        throw UsageError(in + " is not a document (.lvtdata)");
    }
    auto doc = std::make_unique<rec::CDocumentData>();
    load(*doc, in);
    if (device >= doc->m_deviceCount) {
        throw Failure(in + " holds " + std::to_string(doc->m_deviceCount) +
                      " records; there is no record " + std::to_string(device));
    }
    try {
        rec::WriteSpectraCsv(out, doc->m_measure[static_cast<std::size_t>(device)], rangeMin,
                             vertical);
    } catch (const rec::SaveError& e) {
        throw Failure(e.what());
    }
}

}  // namespace

void registerRecordCommands(CLI::App& app) {
    struct Options {
        std::string file;
        std::string out;
        bool json = false;
        bool noRaw = false;
        bool normalised = false;
        int device = 0;
        bool vertical = false;
        int rangeMin = 340;
    };
    auto opt = std::make_shared<Options>();

    CLI::App* info = app.add_subcommand("info",
                                        "Show what a document (.lvtdata) or record file "
                                        "(.lvlog) holds");
    info->add_option("FILE", opt->file, "document or record file")->required();
    info->add_flag("--json", opt->json, "print one JSON object");
    info->callback([opt] {
        if (kindOf(opt->file) == FileKind::Document) {
            infoDocument(opt->file, opt->json);
        } else {
            infoSeries(opt->file, opt->json);
        }
    });

    CLI::App* series = app.add_subcommand("export-series",
                                          "Export a record file as CSV, one file per channel named "
                                          "OUT-without-extension_SERIAL.csv");
    series->add_option("FILE", opt->file, "record file (.lvlog)")->required();
    series->add_option("OUT", opt->out, "chosen CSV path")->required();
    series->add_flag("--no-raw", opt->noRaw, "leave out the spectrum rows");
    series->add_flag("--normalised", opt->normalised, "add the normalised rows");
    series->callback([opt] { exportSeries(opt->file, opt->out, opt->noRaw, opt->normalised); });

    CLI::App* csv = app.add_subcommand("csv",
                                       "Write the current-spectra CSV of one record of a "
                                       "document");
    csv->add_option("FILE", opt->file, "document (.lvtdata)")->required();
    csv->add_option("OUT", opt->out, "CSV file to write")->required();
    csv->add_option("--device", opt->device, "record number (default 0)")
        ->check(CLI::Range(0, rec::kDeviceSlots - 1));
    csv->add_flag("--vertical", opt->vertical, "one line per wavelength");
    csv->add_option("--range-min", opt->rangeMin,
                    "wavelength of the first point in nm "
                    "(default 340)")
        ->check(CLI::Range(0, 100000));
    csv->callback(
        [opt] { spectraCsv(opt->file, opt->out, opt->device, opt->vertical, opt->rangeMin); });
}

}  // namespace lvtool
