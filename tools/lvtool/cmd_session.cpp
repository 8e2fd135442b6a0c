// lvtool acquire and lvtool led: the measurement session and the LED dialog without a window,
// so that every step the form can do, a script can do.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KorvexUsbIf.h"
#include "common.h"
#include "kind_table.h"
#include "records/cp932.h"
#include "records/csv.h"
#include "records/document.h"
#include "records/errors.h"
#include "session/clock.h"
#include "session/measurement_session.h"

namespace lvtool {
namespace {

namespace fs = std::filesystem;
using korvex::session::MeasurementSession;

// Device texts are code page 932 bytes; shown as UTF-8, or with stray bytes masked when they
// are not valid code page 932 (an erased head's memory reads 0xFF).
std::string shown(const std::string& cp932) {
    try {
        return korvex::records::Cp932ToUtf8(cp932);
    } catch (const std::exception&) {
        std::string out = cp932;
        for (char& c : out) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                c = '?';
            }
        }
        return out;
    }
}

void printJson(const nlohmann::ordered_json& j) {
    std::printf("%s\n",
                j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// Prints the errors the session queued; returns how many there were.
int drainErrors(MeasurementSession& session, std::vector<std::string>& all) {
    auto errors = session.TakeErrors();
    for (const auto& e : errors) {
        std::fprintf(stderr, "lvtool: %s\n", e.c_str());
        all.push_back(e);
    }
    return static_cast<int>(errors.size());
}

// ---- acquire --------------------------------------------------------------------------------

struct AcquireOptions {
    int frames = 1;
    std::optional<int> exposure;
    int average = 1;
    bool subtractDark = false;
    bool sensitivity = false;
    std::optional<int> device;
    std::string load;
    bool registerDark = false;
    bool registerWhite = false;
    std::string record;
    std::string save;
    std::string csv;
    bool vertical = false;
    int intervalMs = 0;
    bool json = false;
};

// References and LED settings of a saved document, applied to the instruments just found; the
// instrument count and the exposure stay those of the bench.
void applyDocument(MeasurementSession& session, const AcquireOptions& o) {
    korvex::records::CDocumentData loaded;
    try {
        loaded.Load(o.load);
    } catch (const korvex::records::LoadError& e) {
        throw Failure(e.what());
    }
    auto& doc = session.Document();
    const int n = std::clamp(loaded.m_deviceCount, 0, korvex::records::kDeviceSlots);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        doc.m_measure[k].m_white = loaded.m_measure[k].m_white;
        doc.m_measure[k].m_dark = loaded.m_measure[k].m_dark;
    }
    doc.m_ledLevel = loaded.m_ledLevel;
    doc.m_ledName = loaded.m_ledName;
    doc.m_ledSwitch = loaded.m_ledSwitch;
    session.OnInitialUpdate(o.subtractDark);
}

void progress(int done, int total) {
    if (progressWanted()) {
        std::fprintf(stderr, "\racquire: %d/%d ticks", done, total);
        if (done == total) {
            std::fprintf(stderr, "\n");
        }
    }
}

void runAcquire(const AcquireOptions& o) {
    korvex::records::CDocumentData doc;
    korvex::session::SystemClock clock;
    auto session = std::make_unique<MeasurementSession>(doc, clock);
    std::vector<std::string> errors;

    session->OnDetect();
    if (!session->m_specFound) {
        throw Failure(
            "no spectrometer head found (is one connected and accessible? KORVEX_SIM=demo "
            "selects virtual instruments)");
    }
    if (o.device) {
        const auto& heads = session->HeadSelector();
        int position = -1;
        for (std::size_t i = 0; i < heads.size(); ++i) {
            if (heads[i].device == *o.device) {
                position = static_cast<int>(i);
            }
        }
        if (position < 0) {
            throw Failure("no spectrometer head at device index " + std::to_string(*o.device));
        }
        session->OnDeviceSelect(position);
    }
    if (!o.load.empty()) {
        applyDocument(*session, o);
    }
    const bool recording = !o.record.empty();
    if (recording) {
        std::error_code ec;
        fs::create_directories(o.record, ec);
        if (ec) {
            throw Failure("cannot create the record folder " + o.record + ": " + ec.message());
        }
        session->m_logPath = o.record;
        session->m_logNumber = 1;  // the session moves on past existing files
    }

    const std::string exposureText =
        o.exposure ? std::to_string(*o.exposure) : session->ExposureText();
    const korvex::session::TickInputs inputs{o.subtractDark, o.sensitivity, recording};
    const auto started = std::chrono::steady_clock::now();
    session->OnStartStop(exposureText, std::to_string(o.average), recording);
    drainErrors(*session, errors);

    int ticks = 0;
    auto tick = [&] {
        if (ticks > 0 && o.intervalMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(o.intervalMs));
        }
        session->OnAcquisitionTimer(inputs);
        ++ticks;
        drainErrors(*session, errors);
    };
    for (int i = 0; i < o.frames; ++i) {
        tick();
        progress(i + 1, o.frames);
    }

    if (o.registerDark) {
        if (session->OnRegisterDark()) {
            // A head with on-board tables captures its dark over the next ticks; the poll
            // writes the offsets once enough have run.
            for (int guard = 0; guard < 64; ++guard) {
                tick();
                if (!session->OnDarkCaptureTimer()) {
                    break;
                }
            }
        }
    }
    if (o.registerWhite) {
        session->OnRegisterWhite();
    }

    session->OnStartStop({}, {}, recording);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    drainErrors(*session, errors);

    const int cur = session->m_curDevice;
    const auto& measure = doc.m_measure[static_cast<std::size_t>(cur)];
    if (!o.save.empty()) {
        try {
            doc.Save(o.save);
        } catch (const korvex::records::SaveError& e) {
            throw Failure(e.what());
        }
    }
    if (!o.csv.empty()) {
        try {
            korvex::records::WriteSpectraCsv(o.csv, measure, session->m_rangeMin, o.vertical);
        } catch (const korvex::records::SaveError& e) {
            throw Failure(e.what());
        }
    }

    const int kind = doc.m_deviceKind[static_cast<std::size_t>(cur)];
    const std::string serial = shown(session->m_serial[static_cast<std::size_t>(cur)]);
    if (o.json) {
        nlohmann::ordered_json j;
        j["ticks"] = ticks;
        j["device"] = cur;
        j["kind"] = kind;
        j["model"] = std::string(korvex::model::modelName(kind));
        j["serial"] = serial;
        j["deviceCount"] = doc.m_deviceCount;
        j["exposure"] = measure.m_exposure;
        j["average"] = session->m_averageCount;
        j["rangeMin"] = session->m_rangeMin;
        j["rangeMax"] = session->m_rangeMax;
        j["points"] = measure.m_count;
        j["temperature"] = std::string(session->TemperatureText());
        j["timeStamp"] = std::string(session->TimeStamp());
        j["elapsedMs"] = elapsed;
        auto files = nlohmann::ordered_json::array();
        for (const auto& p : session->WrittenLogFiles()) {
            files.push_back(p.string());
        }
        j["recordFiles"] = files;
        j["document"] = o.save;
        j["csv"] = o.csv;
        j["errors"] = errors;
        printJson(j);
    } else {
        std::printf(
            "%d ticks in %lld ms on device %d (%s, serial %s), exposure %.0f us, "
            "averaging %d, %d points from %d nm\n",
            ticks, static_cast<long long>(elapsed), cur,
            std::string(korvex::model::modelName(kind)).c_str(), serial.c_str(), measure.m_exposure,
            session->m_averageCount, measure.m_count, session->m_rangeMin);
        for (const auto& p : session->WrittenLogFiles()) {
            std::printf("record file: %s\n", p.string().c_str());
        }
        if (!o.save.empty()) {
            std::printf("document: %s\n", o.save.c_str());
        }
        if (!o.csv.empty()) {
            std::printf("csv: %s\n", o.csv.c_str());
        }
    }
    if (!errors.empty()) {
        throw Failure(std::to_string(errors.size()) + " error(s) during acquisition (see above)");
    }
}

// ---- led ------------------------------------------------------------------------------------

constexpr int kLedCount = 16;
constexpr int kNamedLeds = 8;
constexpr int kNameField = 6;
constexpr int kNameBytes = 5;
constexpr int kMaxLevel = 127;

// A name is cut to five bytes of code page 932 at a character boundary, so no two-byte
// character is split.
std::string cutName(const std::string& cp932) {
    std::size_t end = 0;
    while (end < cp932.size()) {
        const auto b = static_cast<unsigned char>(cp932[end]);
        const std::size_t width = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
        if (end + width > static_cast<std::size_t>(kNameBytes)) {
            break;
        }
        end += width;
    }
    return cp932.substr(0, end);
}

struct LedOptions {
    std::vector<int> levels;
    std::string switchMask;
    std::vector<std::string> names;
    bool json = false;
};

int parseMask(const std::string& text) {
    std::size_t used = 0;
    long value = -1;
    try {
        value = std::stol(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < 0 || value > 0xFFFF) {
        throw UsageError("--switch wants a mask from 0 to 0xFFFF, not '" + text + "'");
    }
    return static_cast<int>(value);
}

void runLed(const LedOptions& o) {
    if (o.levels.size() > static_cast<std::size_t>(kLedCount)) {
        throw UsageError("--levels takes at most 16 values");
    }
    for (int level : o.levels) {
        if (level < 0 || level > kMaxLevel) {
            throw UsageError("LED levels run from 0 to 127, not " + std::to_string(level));
        }
    }
    if (o.names.size() > static_cast<std::size_t>(kNamedLeds)) {
        throw UsageError("--names takes at most 8 names");
    }
    std::vector<std::string> names;
    for (const auto& n : o.names) {
        try {
            names.push_back(cutName(korvex::records::Utf8ToCp932(n)));
        } catch (const std::exception& e) {
            throw UsageError("LED name '" + n + "' cannot be stored: " + e.what());
        }
    }
    const bool setMask = !o.switchMask.empty();
    const int mask = setMask ? parseMask(o.switchMask) : 0;

    korvex::records::CDocumentData doc;
    korvex::session::SystemClock clock;
    auto session = std::make_unique<MeasurementSession>(doc, clock);
    session->OnDetect();
    if (!session->m_ledFound) {
        throw Failure("no LED light source found");
    }
    const int device = session->m_ledDevice;
    const int kind = doc.m_deviceKind[static_cast<std::size_t>(device)];
    if (!names.empty() && !korvex::model::storesLedNames(kind)) {
        throw Failure("the LED source at index " + std::to_string(device) + " (kind " +
                      std::to_string(kind) + ") does not store LED names");
    }

    if (!o.levels.empty()) {
        for (std::size_t i = 0; i < o.levels.size(); ++i) {
            doc.m_ledLevel[i] = static_cast<std::uint8_t>(o.levels[i]);
        }
        session->RequestLed(korvex::session::kLedWriteLevels);
    }
    if (setMask) {
        doc.m_ledSwitch = static_cast<std::uint16_t>(mask);
        session->SendDocumentSwitchMask();
    }
    if (!names.empty()) {
        for (std::size_t j = 0; j < names.size(); ++j) {
            doc.m_ledName[j] = names[j];
        }
        char block[kNamedLeds * kNameField] = {};
        for (std::size_t j = 0; j < static_cast<std::size_t>(kNamedLeds); ++j) {
            const std::string name = cutName(doc.m_ledName[j]);
            std::copy(name.begin(), name.end(), block + j * kNameField);
        }
        if (SetDeviceLEDName(device, block) <= 0) {
            throw Failure("the LED source did not acknowledge the names");
        }
    }

    // Read back what the source now holds.
    session->RequestLed(korvex::session::kLedReadLevels);
    session->RequestLed(korvex::session::kLedReadSwitches);
    std::vector<std::string> shownNames;
    std::optional<double> temperature;
    if (korvex::model::storesLedNames(kind)) {
        char block[kNamedLeds * kNameField] = {};
        const int n = GetDeviceLEDName(device, block);
        for (int j = 0; j < kNamedLeds; ++j) {
            std::string name;
            for (int b = 0; b < kNameField && j * kNameField + b < n; ++b) {
                const char c = block[j * kNameField + b];
                if (c == '\0') {
                    break;
                }
                name += c;
            }
            shownNames.push_back(shown(name));
        }
        short t = 0;
        if (GetDeviceLEDTemp(device, &t) >= 2) {
            temperature = t / 10.0;
        }
    }
    const auto state = static_cast<std::uint16_t>(session->m_ledSwitchState);
    // The description line names the last instrument found, which may be a head.
    char nameBuffer[34] = {};
    const int nameBytes = std::clamp(GetDeviceName(device, nameBuffer, 34), 0, 34);
    const std::string name(nameBuffer, strnlen(nameBuffer, static_cast<std::size_t>(nameBytes)));
    const std::string identity =
        shown(name) + " " + shown(session->m_version[static_cast<std::size_t>(device)]);

    if (o.json) {
        nlohmann::ordered_json j;
        j["device"] = device;
        j["kind"] = kind;
        j["description"] = identity;
        j["levels"] = std::vector<int>(doc.m_ledLevel.begin(), doc.m_ledLevel.end());
        j["switch"] = state;
        j["names"] = shownNames;
        j["temperature"] = temperature ? nlohmann::ordered_json(*temperature) : nullptr;
        printJson(j);
    } else {
        std::printf("LED source at index %d (kind %d): %s\n", device, kind, identity.c_str());
        std::printf("switches: 0x%04X\nlevels:", state);
        for (auto level : doc.m_ledLevel) {
            std::printf(" %d", level);
        }
        std::printf("\n");
        if (!shownNames.empty()) {
            std::printf("names:");
            for (const auto& n : shownNames) {
                std::printf(" [%s]", n.c_str());
            }
            std::printf("\n");
        }
        if (temperature) {
            std::printf("board temperature: %.1f C\n", *temperature);
        }
    }
}

}  // namespace

void registerSessionCommands(CLI::App& app) {
    auto a = std::make_shared<AcquireOptions>();
    auto* acquire = app.add_subcommand(
        "acquire", "Detect, start, run acquisition ticks, stop, and write what was asked");
    acquire->add_option("--frames", a->frames, "Acquisition ticks to run (default 1)")
        ->check(CLI::Range(0, 100000000));
    acquire
        ->add_option("--exposure", a->exposure,
                     "Exposure time in microseconds (default: the head's own)")
        ->check(CLI::Range(0, 100000000));
    acquire->add_option("--average", a->average, "Frames averaged per tick (default 1)")
        ->check(CLI::Range(0, 10000));
    acquire->add_flag("--subtract-dark", a->subtractDark, "Subtract the registered dark");
    acquire->add_flag("--sensitivity", a->sensitivity,
                      "Correct for the sensor's sensitivity (with --subtract-dark)");
    acquire->add_option("--device", a->device, "Device index of the head to make current")
        ->check(CLI::Range(0, 9));
    acquire->add_option("--load", a->load,
                        "Take references and LED settings from this .lvtdata document first");
    acquire->add_flag("--register-dark", a->registerDark, "Register the dark from the last frame");
    acquire->add_flag("--register-white", a->registerWhite,
                      "Register the white from the last frame");
    acquire->add_option("--record", a->record,
                        "Record every tick into record files in this folder");
    acquire->add_option("--save", a->save, "Write the document (.lvtdata) at the end");
    acquire->add_option("--csv", a->csv, "Write the current head's spectra as CSV at the end");
    acquire->add_flag("--vertical", a->vertical, "CSV with one line per wavelength");
    acquire
        ->add_option("--interval", a->intervalMs,
                     "Milliseconds between ticks (default: back to back)")
        ->check(CLI::Range(0, 3600000));
    acquire->add_flag("--json", a->json, "Print the summary as JSON");
    acquire->callback([a] { runAcquire(*a); });

    auto l = std::make_shared<LedOptions>();
    auto* led = app.add_subcommand("led", "Read or set the LED light source found");
    led->add_option("--levels", l->levels, "Levels of LEDs 1.. (0 to 127), comma-separated")
        ->delimiter(',');
    led->add_option("--switch", l->switchMask, "On/off mask, bit n-1 for LED n (e.g. 0x0003)");
    led->add_option("--names", l->names, "Names of LEDs 1..8 (at most 5 bytes each)")
        ->delimiter(',');
    led->add_flag("--json", l->json, "Print the state as JSON");
    led->callback([l] { runLed(*l); });
}

}  // namespace lvtool
