// lvtool acquire and lvtool led: the measurement session and the LED dialog without a window,
// so that every step the form can do, a script can do.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common.h"
#include "device/device_access.h"
#include "device/head_io.h"
#include "korvex/local_time.h"
#include "korvex/sys/process.h"
#include "model/kind_table.h"
#include "records/cp932.h"
#include "records/csv.h"
#include "records/errors.h"
#include "session/clock.h"
#include "session/engine.h"

namespace lvtool {
namespace {

namespace fs = std::filesystem;
using korvex::session::Engine;
using korvex::session::SnapshotRef;
namespace cmd = korvex::session::cmd;

// The engine's thread stops between two frame reads when told; the first signal asks for that
// (a second one ends the process at once, in the guard).
volatile std::sig_atomic_t g_signal = 0;

// Does nothing but store the number, since a signal handler may do very little. The reaction
// happens in ordinary code: Bench::run polls the variable, and RunTicks checks it between ticks.
extern "C" void onSignal(int sig) {
    g_signal = sig;
}

// Returns a value only so that it can serve as a member's initialiser in SignalGuard.
int ClearedSignal() {
    g_signal = 0;
    return 0;
}

// Clears an earlier command's signal, then takes the signals for as long as it lives.
struct SignalGuard {
    // Members are initialised in the order they are declared, so the old signal is cleared before
    // the handler is in place. The other way round, a signal arriving in between would be wiped
    // out.
    int cleared = ClearedSignal();
    korvex::sys::InterruptGuard interrupts{onSignal};
};

std::string shown(const std::string& cp932) {
    return korvex::records::Cp932ToDisplay(cp932);
}

// Gives null for bytes that are not code page 932 text, so a script can tell an unreadable serial
// from an empty one.
nlohmann::ordered_json SerialJson(const std::string& cp932) {
    if (!korvex::records::IsCp932Text(cp932)) {
        return nullptr;
    }
    return korvex::records::Cp932ToUtf8(cp932);
}

// The replace handler substitutes bytes that are not UTF-8 instead of throwing, so a path or
// message with odd bytes cannot cost the user the whole report.
void PrintJson(const nlohmann::ordered_json& j) {
    std::printf("%s\n",
                j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// The system's clock; with SOURCE_DATE_EPOCH set, a clock that reads that date and moves only
// by the waits the session asks for, so two runs on the same virtual instruments write the
// same bytes (record files hold their start time and each row's elapsed time).
std::unique_ptr<korvex::session::Clock> RunClock() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    long long seconds = 0;
    // An unset or empty variable, or one that does not begin with a number, falls back to the
    // system's clock without a message.
    if (epoch == nullptr || *epoch == '\0' || std::sscanf(epoch, "%lld", &seconds) != 1) {
        return std::make_unique<korvex::session::SystemClock>();
    }
    auto fixed = std::make_unique<korvex::session::ManualClock>();
    // Seconds since the epoch, used as the starting point of the hand-driven clock.
    fixed->now = seconds;
    return fixed;
}

// The engine of one lvtool run, over the library's instruments.
struct Bench {
    // The order of these members matters: the engine is built from the device access and the
    // clock, so both have to exist before it, and they are destroyed after it.
    korvex::device::LibraryDeviceAccess dev;
    std::unique_ptr<korvex::session::Clock> clock = RunClock();
    // With ownTimers off, this tool fires the timers itself: RunTicks sends FireTimer for each
    // acquisition tick and for each dark capture poll, which is what lets it run an exact number
    // of them.
    Engine engine{dev, *clock, Engine::Options{.ownTimers = false}};
    // Grows over the whole run and is not cleared between commands, so a test for emptiness covers
    // everything that has happened so far. The LED commands add their own findings to it as well.
    std::vector<std::string> errors;

    // Makes sure that one signal posts one Stop, however many commands run after it.
    bool stopPosted = false;

    // Runs a command to its end, prints the errors it raised and the notices it gave, and
    // returns the snapshot after it. A signal meanwhile posts Stop, which the engine hears
    // between two frame reads.
    SnapshotRef run(korvex::session::Command command) {
        auto outcome = engine.Submit(std::move(command));
        // Waking every 50 ms bounds how long a signal can go unnoticed while a command is running;
        // a plain wait would not look at g_signal until the command had ended.
        while (outcome.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (g_signal != 0 && !stopPosted) {
                stopPosted = true;
                // Posted, not submitted: the loop goes on waiting for the command that is already
                // running, and Stop has no result to collect here.
                engine.Post(cmd::Stop{});
            }
        }
        const auto o = outcome.get();
        for (const auto& n : o.notices) {
            std::fprintf(stderr, "lvtool: %s\n", korvex::session::Describe(n).c_str());
        }
        // Errors are printed and kept but not thrown. Each caller decides whether to go on, so a
        // failing command does not by itself keep a run from stopping properly and writing its
        // files.
        for (const auto& e : o.errors) {
            const std::string text = korvex::session::Describe(e);
            std::fprintf(stderr, "lvtool: %s\n", text.c_str());
            errors.push_back(text);
        }
        return engine.Latest();
    }
};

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
    std::optional<std::string> record;
    std::string save;
    std::string csv;
    bool vertical = false;
    int intervalMs = 0;
    bool json = false;
    bool plot = false;
};

// The spectrum as a few lines of block characters: columns are wavelength buckets (the largest
// value of each), rows eighths of the graph's full scale, so a saturated head reaches the top.
void PlotSpectrum(std::FILE* out, const korvex::records::CMeasureData& m, int rangeMin) {
    constexpr int kColumns = 64;
    constexpr int kRows = 8;
    constexpr double kFullScale = 4096.0;
    static constexpr const char* kBlocks[] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                              "\u2585", "\u2586", "\u2587", "\u2588"};
    // Bounds the loop to the data array whatever the count says.
    const int points = std::clamp(m.m_count, 0, korvex::records::kMaxPoints);
    if (points == 0) {
        std::fprintf(out, "(no points)\n");
        return;
    }
    // Never more columns than points, so each column has at least one point of its own.
    const int columns = std::min(kColumns, points);
    std::array<int, kColumns> eighths{};
    for (int c = 0; c < columns; ++c) {
        // Integer division spreads the points evenly without gaps or overlaps. With 301 points in
        // 64 columns, column 0 takes points 0 to 3, column 1 takes 4 to 8, and the last column
        // takes 296 to 300.
        const int from = c * points / columns;
        const int to = std::max(from + 1, (c + 1) * points / columns);
        double top = 0.0;
        for (int i = from; i < to; ++i) {
            const double v = m.m_data[static_cast<std::size_t>(i)];
            // NaN and infinities are left out. As the search starts from 0, a bucket with only
            // negative values is drawn as empty.
            top = std::isfinite(v) ? std::max(top, v) : top;
        }
        // Full scale is 8 rows of 8 eighths, 64 in all. A value of 1280 gives 1280 / 4096 * 64 =
        // 20 eighths, and anything above 4096 is held at 64.
        eighths[static_cast<std::size_t>(c)] =
            static_cast<int>(std::clamp(top / kFullScale * kRows * 8.0, 0.0, kRows * 8.0));
    }
    for (int row = kRows - 1; row >= 0; --row) {
        std::fprintf(out, row == kRows - 1 ? "4096 |" : (row == 0 ? "   0 |" : "     |"));
        for (int c = 0; c < columns; ++c) {
            // What is left of the column's height at this row, from blank (0) to a full block (8).
            // A height of 20 fills rows 0 and 1, leaves 4 for a half block in row 2, and comes out
            // negative, so blank, from row 3 up.
            const int level = std::clamp(eighths[static_cast<std::size_t>(c)] - row * 8, 0, 8);
            std::fputs(kBlocks[level], out);
        }
        std::fputc('\n', out);
    }
    std::fprintf(out, "     +%s\n", std::string(static_cast<std::size_t>(columns), '-').c_str());
    const std::string first = std::to_string(rangeMin);
    // Points lie 1 nm apart, so 301 points from 340 end at 340 + 301 - 1 = 640.
    const std::string last = std::to_string(rangeMin + points - 1) + " nm";
    // Pushes the last label to the right edge: 64 columns less 3 for "340" and 6 for "640 nm"
    // leaves 55 spaces. In a narrow plot the labels may be wider than the columns, and one space
    // still separates them.
    const std::size_t gap = static_cast<std::size_t>(
        std::max(1, columns - static_cast<int>(first.size()) - static_cast<int>(last.size())));
    std::fprintf(out, "      %s%s%s\n", first.c_str(), std::string(gap, ' ').c_str(), last.c_str());
}

// Rewrites a single terminal line and ends it when the last tick is reported. Nothing is printed
// when ProgressWanted says no.
void progress(int done, int total) {
    if (ProgressWanted()) {
        std::fprintf(stderr, "\racquire: %d/%d ticks", done, total);
        if (done == total) {
            std::fprintf(stderr, "\n");
        }
    }
}

// Where the summary and the plot go: standard error when the data takes standard output.
// Refuses option sets that cannot be carried out, before any instrument is touched.
std::FILE* CheckAcquireOptions(const AcquireOptions& o) {
    if (o.record && o.record->empty()) {
        throw UsageError("--record needs a folder");
    }
    // Data on standard output has to stay free of other text, or the program reading it would
    // choke on the summary.
    const bool stdoutTaken = o.csv == "-" || o.save == "-";
    if (stdoutTaken && (o.json || o.plot)) {
        throw UsageError("standard output can take one of --csv -, --save -, --json and --plot");
    }
    return stdoutTaken ? stderr : stdout;
}

// Detects, makes the asked head current and sets the session up as the options say: the
// document's settings, the check boxes, the record folder. Returns the snapshot after detection.
SnapshotRef PrepareAcquisition(Bench& b, const AcquireOptions& o, std::FILE* report) {
    auto detected = b.run(cmd::Detect{});
    if (!detected->specFound) {
        // Both cases end the run, but the user needs different advice: errors so far mean
        // something was there and failed, no errors mean nothing was found.
        if (!b.errors.empty()) {
            throw Failure("no spectrometer head answered (see above)");
        }
        throw Failure(
            "no spectrometer head found (is one connected and accessible? KORVEX_SIM=demo "
            "selects virtual instruments)");
    }
    if (o.device) {
        // SelectHead wants a position in the list of heads, not a device index. With heads at
        // indices 2 and 5, --device 5 becomes position 1. A value of -1 after the loop means no
        // head has that index.
        int position = -1;
        for (std::size_t i = 0; i < detected->heads.size(); ++i) {
            if (detected->heads[i].device == *o.device) {
                position = static_cast<int>(i);
            }
        }
        if (position < 0) {
            throw Failure("no spectrometer head at device index " + std::to_string(*o.device));
        }
        // The head's own exposure is the default: the snapshot of the head made current.
        detected = b.run(cmd::SelectHead{position});
    }
    if (!o.load.empty()) {
        detected = b.run(cmd::ApplyDocumentSettings{AsPath(o.load)});
        if (!b.errors.empty()) {
            throw Failure("the settings of " + o.load + " could not be applied");
        }
    }
    // After the document: applying it runs the initial update, whose own rule for the
    // sensitivity box must not outvote what the command line asked for.
    b.run(cmd::SetChecks{{o.subtractDark, o.sensitivity, false}});
    if (o.record) {
        std::error_code ec;
        // A folder that already exists is not an error, and missing parent folders are created
        // too.
        fs::create_directories(AsPath(*o.record), ec);
        if (ec) {
            throw Failure("cannot create the record folder " + *o.record + ": " + ec.message());
        }
        // Recordings in this folder that ended without their file (a crash, a kill) become
        // files before this one takes its number.
        RunRecover(*o.record, report);
        b.run(
            cmd::SetRecordFolder{AsPath(*o.record), 1});  // numbering moves on past existing files
        if (o.intervalMs == 0) {
            // Ticking as fast as the instruments allow: the disk sets the pace, no row is left out.
            b.run(cmd::SetRecordingWaitsForDisk{true});
        }
    }
    return detected;
}

// What a run of ticks did.
struct AcquireRun {
    // Counts only ticks that acquired a frame, including those run for a dark capture, so it can
    // be lower or higher than --frames.
    int ticks = 0;
    bool saturated = false;
    // Taken from the real clock, and elapsedMs from the steady clock, not from the bench's clock.
    // SOURCE_DATE_EPOCH therefore does not fix these two figures in the summary.
    std::int64_t startedAt = 0;
    long long elapsedMs = 0;
    // The session once stopped: the current head's spectra as the run left them. Held for as
    // long as they are read, whatever snapshots come after.
    SnapshotRef stopped;
};

// Starts, runs the ticks (and the registrations asked for), and stops.
AcquireRun RunTicks(Bench& b, const AcquireOptions& o, int exposure) {
    AcquireRun run;
    const auto started = std::chrono::steady_clock::now();
    run.startedAt = std::time(nullptr);
    // Recording is switched on here, so the record folder has to be set beforehand, as
    // PrepareAcquisition does.
    b.run(cmd::Start{exposure, o.average, o.record.has_value()});

    // One acquisition tick, shared by the main loop and the dark capture so that both keep the
    // interval and count in the same way.
    auto tick = [&] {
        // There is no pause before the first acquired frame. The interval is a pause between
        // ticks, so the period is the interval plus the time the tick itself takes: 1000 ms with a
        // 200 ms tick gives one about every 1200 ms.
        if (run.ticks > 0 && o.intervalMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(o.intervalMs));
        }
        auto s = b.run(cmd::FireTimer{korvex::session::kAcquisitionTimer});
        if (s->tickOutcome == korvex::session::TickOutcome::Acquired) {
            ++run.ticks;
        }
        return s;
    };
    // A signal ends the loop before the next tick, but the code still goes on to Stop below, so
    // what was acquired so far can be saved.
    for (int i = 0; i < o.frames && g_signal == 0; ++i) {
        // The call has to stand on the left of the ||. With run.saturated first, short-circuiting
        // would skip every tick after the first saturated one. Once set, the flag stays set.
        run.saturated = tick()->rawPeak >= korvex::family::kMaxCount || run.saturated;
        // Reports attempts, not acquired frames, so the line reaches its total even when a tick
        // brought nothing.
        progress(i + 1, o.frames);
    }

    if (o.registerDark && g_signal == 0) {
        auto snap = b.run(cmd::RegisterDark{});
        // A head with on-board tables captures its dark over the next ticks; the poll writes the
        // offsets once enough have run.
        for (int guard = 0; guard < 64 && snap->darkPollArmed && g_signal == 0; ++guard) {
            tick();
            snap = b.run(cmd::FireTimer{korvex::session::kDarkCaptureTimer});
        }
    }
    if (o.registerWhite && g_signal == 0) {
        b.run(cmd::RegisterWhite{});
    }

    // Sent on every normal way out of the loops, even when a signal has already posted a Stop. Its
    // snapshot is what the CSV, the plot and the summary read.
    run.stopped = b.run(cmd::Stop{});
    run.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    return run;
}

// Returns a reference into the snapshot, so the caller must keep its SnapshotRef for as long as
// the result is used. Callers pass run.stopped, which lives until RunAcquire ends; a temporary
// would leave the reference dangling.
const korvex::records::CMeasureData& CurrentMeasure(const SnapshotRef& s) {
    return s->measure[static_cast<std::size_t>(s->curDevice)];
}

// The document and the CSV the options ask for. Returns the newest snapshot.
SnapshotRef WriteAcquireFiles(Bench& b, const AcquireOptions& o, const AcquireRun& run) {
    // Without --save no further command runs, and the newest snapshot is the one from Stop.
    SnapshotRef last = run.stopped;
    if (!o.save.empty()) {
        last = b.run(cmd::SaveDocument{AsPath(o.save)});
    }
    if (!o.csv.empty()) {
        try {
            // The spectra come from the stopped run, not from the snapshot after saving. The
            // document goes first, so a CSV that cannot be written does not cost the user the
            // document.
            korvex::records::WriteSpectraCsv(AsPath(o.csv), CurrentMeasure(run.stopped),
                                             last->rangeMin, o.vertical);
        } catch (const korvex::records::SaveError& e) {
            throw Failure(e.what());
        }
    }
    return last;
}

// Draws on two snapshots: run.stopped tells which head was current and holds its spectra, while
// last supplies the session's state, such as record files and dropped rows.
void PrintAcquireJson(const AcquireOptions& o, const AcquireRun& run,
                      const korvex::session::Snapshot& last, const Bench& b) {
    const int cur = run.stopped->curDevice;
    const auto& measure = CurrentMeasure(run.stopped);
    const int kind = last.deviceKind[static_cast<std::size_t>(cur)];
    const auto& temperature = last.temperature;
    nlohmann::ordered_json j;
    j["ticks"] = run.ticks;
    j["device"] = cur;
    j["kind"] = kind;
    j["model"] = std::string(korvex::model::ModelName(kind));
    j["serial"] = SerialJson(last.serial[static_cast<std::size_t>(cur)]);
    j["deviceCount"] = last.deviceCount;
    j["exposure"] = measure.m_exposure;
    j["average"] = last.averageCount;
    j["subtractDark"] = last.checks.subtractDark;
    j["sensitivity"] = last.checks.sensitivity;
    j["rangeMin"] = last.rangeMin;
    j["rangeMax"] = last.rangeMax;
    j["points"] = measure.m_count;
    // Null unless the state says the figure is in degrees Celsius, so a script never mistakes a
    // placeholder for a measured temperature.
    j["temperature"] = temperature.state == korvex::session::Temperature::State::Celsius
                           ? nlohmann::ordered_json(temperature.celsius)
                           : nlohmann::ordered_json(nullptr);
    j["timeStamp"] = std::string(last.timeStamp.data());
    // A frameTime of 0 means there is no frame to date; null avoids reporting the epoch as if it
    // were a measurement time.
    j["timeStampIso"] = last.frameTime != 0
                            ? nlohmann::ordered_json(korvex::IsoLocalTime(last.frameTime))
                            : nlohmann::ordered_json(nullptr);
    j["startedAt"] = korvex::IsoLocalTime(run.startedAt);
    j["elapsedMs"] = run.elapsedMs;
    auto files = nlohmann::ordered_json::array();
    for (const auto& p : last.writtenLogFiles) {
        files.push_back(p.string());
    }
    j["recordFiles"] = files;
    j["droppedRows"] = last.droppedRows;
    j["rejectedFrames"] = last.rejectedFrames;
    // The paths as typed on the command line, left as empty strings when --save or --csv was not
    // given.
    j["document"] = o.save;
    j["csv"] = o.csv;
    j["errors"] = b.errors;
    PrintJson(j);
}

// Reads the same two snapshots as PrintAcquireJson. The report stream is standard error when the
// CSV or the document takes standard output.
void PrintAcquireSummary(std::FILE* report, const AcquireOptions& o, const AcquireRun& run,
                         const korvex::session::Snapshot& last) {
    const int cur = run.stopped->curDevice;
    const auto& measure = CurrentMeasure(run.stopped);
    const int kind = last.deviceKind[static_cast<std::size_t>(cur)];
    std::fprintf(report,
                 "%d ticks in %lld ms on device %d (%s, serial %s), exposure %.0f us, "
                 "averaging %d, %d points from %d nm\n",
                 run.ticks, run.elapsedMs, cur, std::string(korvex::model::ModelName(kind)).c_str(),
                 shown(last.serial[static_cast<std::size_t>(cur)]).c_str(), measure.m_exposure,
                 last.averageCount, measure.m_count, last.rangeMin);
    for (const auto& p : last.writtenLogFiles) {
        std::fprintf(report, "record file: %s\n", p.string().c_str());
    }
    if (!o.save.empty()) {
        std::fprintf(report, "document: %s\n", o.save.c_str());
    }
    if (!o.csv.empty()) {
        std::fprintf(report, "csv: %s\n", o.csv.c_str());
    }
}

// The order is what makes an interrupted run useful: options are checked, the session is prepared,
// the ticks run and stop, files are written, and only then are the summary, the signal and the
// errors dealt with.
void RunAcquire(const AcquireOptions& o) {
    std::FILE* report = CheckAcquireOptions(o);
    Bench b;
    // Declared after the bench, so the handlers are released before the engine is taken down.
    SignalGuard signals;

    const auto prepared = PrepareAcquisition(b, o, report);
    // An exposure from the command line wins; otherwise the prepared snapshot's value is cut to
    // whole microseconds, since Start takes an int.
    const int exposure =
        o.exposure ? *o.exposure : korvex::model::TruncateToInt(prepared->exposure);
    const AcquireRun run = RunTicks(b, o, exposure);
    const auto last = WriteAcquireFiles(b, o, run);
    if (run.saturated) {
        std::fprintf(stderr,
                     "lvtool: warning: a raw frame reached 4095 counts: the head saturated\n");
    }

    if (o.json) {
        PrintAcquireJson(o, run, *last, b);
    } else {
        PrintAcquireSummary(report, o, run, *last);
    }
    if (o.plot) {
        PlotSpectrum(report, CurrentMeasure(run.stopped), last->rangeMin);
    }
    // _Exit below does not flush the standard streams, so without this call buffered output could
    // be lost.
    std::fflush(stdout);
    if (g_signal != 0) {
        std::fprintf(stderr, "lvtool: stopped by signal %d; files written\n",
                     static_cast<int>(g_signal));
        std::fflush(stderr);
        // Follows the shell's convention of 128 plus the signal number, so SIGINT (2) gives 130.
        // No destructors run here, which is why the session has to be stopped and the files
        // written by this point.
        std::_Exit(128 + g_signal);
    }
    // Thrown last, so the user still has the files and the summary although the command fails.
    if (!b.errors.empty()) {
        throw Failure(std::to_string(b.errors.size()) + " error(s) during acquisition (see above)");
    }
}

// ---- led ------------------------------------------------------------------------------------

constexpr int kNamedLeds = korvex::device::kLedNamedCount;
constexpr int kMaxLevel = 127;

// The mask stays text because its width depends on the source, which is known only after
// detection; 96 bits would not fit an integer either.
struct LedOptions {
    std::vector<int> levels;
    std::string switchMask;
    std::vector<std::string> names;
    std::optional<int> device;
    bool json = false;
};

long ParseMask(const std::string& text) {
    std::size_t used = 0;
    long value = -1;
    try {
        // Base 0 lets the prefix decide: "0x10" is 16, "10" is 10, and "010" is octal, so 8. The
        // number of characters read is kept to catch trailing text.
        value = std::stol(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // Text left over after the number is refused: "12x" uses 2 of its 3 characters. When stol
    // throws, value is still -1, so an empty text is refused too although its length of 0 matches
    // used.
    if (used != text.size() || value < 0 || value > 0xFFFF) {
        throw UsageError("--switch wants a mask from 0 to 0xFFFF, not '" + text + "'");
    }
    return value;
}

// A switch mask of up to 96 bits, written as hex ("0x" optional) or decimal.
std::vector<std::uint8_t> ParseWideMask(const std::string& text, int bytes) {
    std::string digits = text;
    const bool hex = digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0;
    if (!hex) {
        const long value = ParseMask(text);
        // At least two bytes at first, so both halves of the value have a place; the resize below
        // then sets the source's own size. For 4 bytes, 300 (0x012C) becomes 2C 01 00 00.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(bytes, 2)), 0);
        out[0] = static_cast<std::uint8_t>(value & 0xFF);
        out[1] = static_cast<std::uint8_t>(value >> 8);
        out.resize(static_cast<std::size_t>(std::max(bytes, 0)));
        return out;
    }
    digits = digits.substr(2);
    // Two digits fill a byte, so a 4-byte mask takes up to 8 digits, leading zeros included.
    // Shorter text is fine, and the LEDs it does not reach are switched off.
    if (digits.empty() || digits.size() > static_cast<std::size_t>(bytes) * 2 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw UsageError("--switch wants at most " + std::to_string(bytes * 8) +
                         " bits for this source, not '" + text + "'");
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes), 0);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Walks from the last digit to the first, so even steps fill the low half of a byte and
        // odd steps the high half. "0x1A3" puts 3 and then A into byte 0, giving A3, and 1 into
        // byte 1.
        const char c = digits[digits.size() - 1 - i];
        const int v = std::isdigit(static_cast<unsigned char>(c)) != 0
                          ? c - '0'
                          : (std::tolower(c) - 'a' + 10);
        out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | (v << (4 * (i % 2))));
    }
    return out;
}

// The reverse of ParseWideMask: the highest byte is written first, so the bytes A3 01 become
// "0x01A3". Leading zeros are kept, which makes the width show the size of the source.
std::string MaskHex(const std::uint8_t* mask, int bytes) {
    std::string out = "0x";
    // Two digits and the terminating zero.
    char pair[3];
    for (int i = bytes - 1; i >= 0; --i) {
        std::snprintf(pair, sizeof pair, "%02X", mask[i]);
        out += pair;
    }
    return out;
}

// Sources of 32 and 96 LEDs: their whole level and switch block, sized by their kind.
void RunWideLed(Bench& b, const LedOptions& o, int device, int kind) {
    const int leds = korvex::device::LedCount(kind);
    const int maskBytes = korvex::device::LedMaskBytes(kind);
    if (o.levels.size() > static_cast<std::size_t>(leds)) {
        throw UsageError("--levels takes at most " + std::to_string(leds) +
                         " values for this source");
    }
    if (!o.names.empty()) {
        throw Failure("the LED source at index " + std::to_string(device) + " (kind " +
                      std::to_string(kind) + ") does not store LED names");
    }
    // The block is written as a whole, so it is read first: LEDs beyond the given levels, and the
    // switches when no mask is given, are sent back with the values they already hold.
    auto snap = b.run(cmd::ReadLedBlock{});
    auto block = snap->ledBlock;
    if (!o.levels.empty() || !o.switchMask.empty()) {
        for (std::size_t i = 0; i < o.levels.size(); ++i) {
            block.levels[i] = static_cast<std::uint8_t>(o.levels[i]);
        }
        std::vector<std::uint8_t> mask;
        if (!o.switchMask.empty()) {
            // A mask that cannot be parsed throws here, before the write, so the source is left as
            // it was.
            mask = ParseWideMask(o.switchMask, maskBytes);
            std::copy(mask.begin(), mask.end(), block.mask.begin());
        }
        b.run(cmd::WriteLedBlock{block});
        // Read back from the source, so the comparison and the output show what it reports and not
        // merely what was sent.
        snap = b.run(cmd::ReadLedBlock{});
        // Only the levels that were asked for are compared. A difference becomes an error but does
        // not stop the loop, so the user sees every LED that differs.
        for (std::size_t i = 0; i < o.levels.size(); ++i) {
            if (snap->ledBlock.levels[i] != o.levels[i]) {
                b.errors.push_back("LED " + std::to_string(i + 1) + " holds level " +
                                   std::to_string(snap->ledBlock.levels[i]) + ", not " +
                                   std::to_string(o.levels[i]));
                std::fprintf(stderr, "lvtool: %s\n", b.errors.back().c_str());
            }
        }
        if (!mask.empty() && !std::equal(mask.begin(), mask.end(), snap->ledBlock.mask.begin())) {
            b.errors.push_back("the source reports switches " +
                               MaskHex(snap->ledBlock.mask.data(), maskBytes) + ", not " +
                               MaskHex(mask.data(), maskBytes));
            std::fprintf(stderr, "lvtool: %s\n", b.errors.back().c_str());
        }
    }
    const auto& got = snap->ledBlock;
    if (o.json) {
        nlohmann::ordered_json j;
        j["device"] = device;
        j["kind"] = kind;
        j["description"] = shown(snap->name[static_cast<std::size_t>(device)]) + " " +
                           shown(snap->version[static_cast<std::size_t>(device)]);
        // The array has room for the widest source; only the first entries, as many as this kind
        // has LEDs, mean anything here.
        j["levels"] = std::vector<int>(got.levels.begin(), got.levels.begin() + leds);
        // A hex string, since 96 bits are more than a JSON number can carry reliably. PrintLed
        // gives the 16-bit mask as a number.
        j["switch"] = MaskHex(got.mask.data(), maskBytes);
        // Empty names and a null temperature keep the keys the same as those PrintLed writes, so a
        // script can read either kind of source.
        j["names"] = nlohmann::ordered_json::array();
        j["temperature"] = nullptr;
        j["errors"] = b.errors;
        PrintJson(j);
    } else {
        std::printf("LED source at index %d (kind %d, %d LEDs)\n", device, kind, leds);
        std::printf("switches: %s\nlevels:", MaskHex(got.mask.data(), maskBytes).c_str());
        for (int i = 0; i < leds; ++i) {
            std::printf(" %d", got.levels[static_cast<std::size_t>(i)]);
        }
        std::printf("\n");
    }
    // After the output, so that the state of the source is shown even when it differs from what
    // was asked.
    if (!b.errors.empty()) {
        throw Failure(std::to_string(b.errors.size()) + " error(s) talking to the LED source");
    }
}

// Refuses levels and names no source can take, before any instrument is touched. Returns the
// names in code page 932, each cut to what a source stores.
std::vector<std::string> CheckLedOptions(const LedOptions& o) {
    // The limit of the widest source. The tighter limit of the source at hand is checked in RunLed
    // or RunWideLed, once detection has told its kind.
    if (o.levels.size() > static_cast<std::size_t>(korvex::device::kLedLevelScratch)) {
        throw UsageError("--levels takes at most 96 values");
    }
    for (int level : o.levels) {
        // Also what makes the later casts of levels to a single byte lossless.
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
            // Converted first and cut afterwards, because the limit counts bytes of the stored
            // encoding, not characters: a Japanese character takes one byte in UTF-8's place of
            // three only for half-width kana, and two otherwise.
            names.push_back(korvex::device::CutLedName(korvex::records::Utf8ToCp932(n)));
        } catch (const std::exception& e) {
            throw UsageError("LED name '" + n + "' cannot be stored: " + e.what());
        }
    }
    return names;
}

// Detects and makes the asked source (or the last one found) the session's LED source.
SnapshotRef FindLedSource(Bench& b, const LedOptions& o) {
    auto snap = b.run(cmd::Detect{});
    std::optional<int> wanted = o.device;
    // Reached only when no index was given and detection chose no source itself. The loop does not
    // stop at the first match, so with sources at 3 and 7 it settles on 7.
    if (!wanted && !snap->ledFound) {
        // Sources the form does not drive (32 and 96 LEDs) are still reached here: the last one.
        for (int i = 0; i < korvex::model::kDeviceSlots; ++i) {
            if (korvex::device::LedCount(snap->deviceKind[static_cast<std::size_t>(i)]) > 0) {
                wanted = i;
            }
        }
    }
    if (wanted) {
        snap = b.run(cmd::SelectLedSource{*wanted});
        // Checks the snapshot after the selection: the session must now name the asked index as
        // its LED source, or the index holds something else or nothing.
        if (snap->ledDevice != *wanted || !snap->ledFound) {
            throw Failure("no LED light source at device index " + std::to_string(*wanted));
        }
    }
    if (!snap->ledFound) {
        throw Failure("no LED light source found");
    }
    return snap;
}

// What a 16-LED source holds once written.
struct LedReading {
    SnapshotRef snap;
    std::uint16_t state = 0;  // the switches it reports
    std::vector<std::string> names;
    std::optional<double> temperature;
};

// Sends the read requests one after another and keeps the latest snapshot, which carries the
// levels and switches from the earlier requests along with the newer values.
LedReading ReadBackLed(Bench& b, int kind) {
    LedReading r;
    b.run(cmd::LedRequestCode{korvex::session::kLedReadLevels});
    r.snap = b.run(cmd::LedRequestCode{korvex::session::kLedReadSwitches});
    // The board temperature is asked for under the same condition as the names, so a kind without
    // names gets neither request.
    if (korvex::model::StoresLedNames(kind)) {
        r.snap = b.run(cmd::ReadLedNames{});
        for (int j = 0; j < kNamedLeds; ++j) {
            r.names.push_back(shown(r.snap->ledName[static_cast<std::size_t>(j)]));
        }
        r.snap = b.run(cmd::ReadBoardTemperature{});
        r.temperature = r.snap->boardTemperature;
    }
    // Taken after the last request, from the same snapshot that the levels are compared and
    // printed from.
    r.state = static_cast<std::uint16_t>(r.snap->ledSwitchState);
    return r;
}

// Says where the source holds other than what was asked.
void CompareLedReading(Bench& b, const LedOptions& o, std::optional<std::uint16_t> mask,
                       const LedReading& r) {
    // Only the levels given on the command line are checked, and LEDs are counted from 1 in the
    // message. Each difference goes into b.errors, which later makes RunLed fail.
    for (std::size_t i = 0; i < o.levels.size(); ++i) {
        if (r.snap->ledLevel[i] != o.levels[i]) {
            b.errors.push_back("LED " + std::to_string(i + 1) + " holds level " +
                               std::to_string(r.snap->ledLevel[i]) + ", not " +
                               std::to_string(o.levels[i]));
            std::fprintf(stderr, "lvtool: %s\n", b.errors.back().c_str());
        }
    }
    // Without --switch there is nothing to compare. A mask of 0 is a real request, all LEDs off,
    // and is checked like any other.
    if (mask && r.state != *mask) {
        b.errors.push_back("the source reports switches " + std::to_string(r.state) + ", not " +
                           std::to_string(*mask));
        std::fprintf(stderr, "lvtool: %s\n", b.errors.back().c_str());
    }
}

// Prints the reading for a 16-LED source. The JSON form includes b.errors, so CompareLedReading
// has to run first for its findings to appear there.
void PrintLed(const LedOptions& o, int device, int kind, const LedReading& r, const Bench& b) {
    const auto& snap = *r.snap;
    const std::string identity = shown(snap.name[static_cast<std::size_t>(device)]) + " " +
                                 shown(snap.version[static_cast<std::size_t>(device)]);
    if (o.json) {
        nlohmann::ordered_json j;
        j["device"] = device;
        j["kind"] = kind;
        j["description"] = identity;
        j["levels"] = std::vector<int>(snap.ledLevel.begin(), snap.ledLevel.end());
        j["switch"] = r.state;
        j["names"] = r.names;
        j["temperature"] = r.temperature ? nlohmann::ordered_json(*r.temperature) : nullptr;
        j["errors"] = b.errors;
        PrintJson(j);
        return;
    }
    std::printf("LED source at index %d (kind %d): %s\n", device, kind, identity.c_str());
    std::printf("switches: 0x%04X\nlevels:", r.state);
    for (auto level : snap.ledLevel) {
        std::printf(" %d", level);
    }
    std::printf("\n");
    if (!r.names.empty()) {
        std::printf("names:");
        for (const auto& n : r.names) {
            std::printf(" [%s]", n.c_str());
        }
        std::printf("\n");
    }
    if (r.temperature) {
        std::printf("board temperature: %.1f C\n", *r.temperature);
    }
}

// Checks what can be checked without an instrument, finds the source, then checks the rest against
// its kind. For a 16-LED source all of this comes before the first write, so a refused command
// leaves it unchanged.
void RunLed(const LedOptions& o) {
    const std::vector<std::string> names = CheckLedOptions(o);
    Bench b;
    const auto found = FindLedSource(b, o);
    const int device = found->ledDevice;
    const int kind = found->deviceKind[static_cast<std::size_t>(device)];
    // Anything but 16 LEDs goes through the block commands of RunWideLed; the code below assumes
    // 16 levels and a 16-bit mask.
    if (korvex::device::LedCount(kind) != 16) {
        RunWideLed(b, o, device, kind);
        return;
    }
    if (o.levels.size() > 16) {
        throw UsageError("--levels takes at most 16 values for this source");
    }
    // Empty means the switches are left alone, which differs from a mask of 0. ParseMask allows no
    // more than 0xFFFF, so the cast loses nothing.
    std::optional<std::uint16_t> mask;
    if (!o.switchMask.empty()) {
        mask = static_cast<std::uint16_t>(ParseMask(o.switchMask));
    }
    if (!names.empty() && !korvex::model::StoresLedNames(kind)) {
        throw Failure("the LED source at index " + std::to_string(device) + " (kind " +
                      std::to_string(kind) + ") does not store LED names");
    }

    if (!o.levels.empty()) {
        // Starts from the levels the session holds for this source, so a short list changes only
        // the first LEDs: with --levels 10,20, LEDs 3 to 16 are sent their present levels again.
        std::vector<std::uint8_t> levels(found->ledLevel.begin(), found->ledLevel.end());
        for (std::size_t i = 0; i < o.levels.size(); ++i) {
            levels[i] = static_cast<std::uint8_t>(o.levels[i]);
        }
        b.run(cmd::SetLedLevels{levels});
    }
    if (mask) {
        b.run(cmd::SetLedMask{*mask});
    }
    if (!names.empty()) {
        b.run(cmd::SetLedNames{names});
    }

    // Runs even when nothing was set, which is how the plain led command shows the current state.
    const LedReading reading = ReadBackLed(b, kind);
    // Before printing, so that the differences are part of the JSON output.
    CompareLedReading(b, o, mask, reading);
    PrintLed(o, device, kind, reading, b);
    if (!b.errors.empty()) {
        throw Failure(std::to_string(b.errors.size()) + " error(s) talking to the LED source");
    }
}

}  // namespace

void RegisterSessionCommands(CLI::App& app) {
    // Held by the callback below as well, because parsing writes into these fields after this
    // function has returned.
    auto a = std::make_shared<AcquireOptions>();
    auto* acquire = app.add_subcommand(
        "acquire", "Detect, start, run acquisition ticks, stop, and write what was asked");
    acquire->add_option("--frames", a->frames, "Acquisition ticks to run (default 1)")
        ->check(CLI::Range(1, 100000000));
    // The field stays unset when the option is absent, so the range applies only to what the user
    // types and not to the head's own exposure.
    acquire
        ->add_option("--exposure", a->exposure,
                     "Exposure time in microseconds (default: the head's own)")
        ->check(CLI::Range(korvex::model::kMinExposureUs, korvex::model::kMaxExposureUs));
    acquire->add_option("--average", a->average, "Frames averaged per tick (default 1)")
        ->check(CLI::Range(korvex::model::kMinAverageCount, korvex::model::kMaxAverageCount));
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
    acquire->add_option(
        "--csv", a->csv,
        "Write the current head's spectra as CSV at the end (- for standard output)");
    acquire->add_flag("--vertical", a->vertical, "CSV with one line per wavelength");
    acquire
        ->add_option("--interval", a->intervalMs,
                     "Milliseconds between ticks (default: back to back)")
        ->check(CLI::Range(0, 3600000));
    acquire->add_flag("--json", a->json, "Print the summary as JSON");
    acquire->add_flag("--plot", a->plot,
                      "Show the current head's spectrum in the terminal (full scale 4096)");
    acquire->callback([a] { RunAcquire(*a); });

    // A separate object from the acquire options, since both commands have a --device and a --json
    // of their own.
    auto l = std::make_shared<LedOptions>();
    auto* led = app.add_subcommand("led", "Read or set the LED light source found");
    // The delimiter splits one argument into several values: "10,20,30" sets LEDs 1 to 3. The
    // levels themselves are checked in CheckLedOptions, not here.
    led->add_option("--levels", l->levels, "Levels of LEDs 1.. (0 to 127), comma-separated")
        ->delimiter(',');
    led->add_option("--switch", l->switchMask,
                    "On/off mask, bit n-1 for LED n (e.g. 0x0003; up to 96 bits for wide sources)");
    led->add_option("--names", l->names, "Names of LEDs 1..8 (at most 5 bytes each)")
        ->delimiter(',');
    led->add_option("--device", l->device,
                    "Device index of the LED source (default: the last found)")
        ->check(CLI::Range(0, 9));
    led->add_flag("--json", l->json, "Print the state as JSON");
    led->callback([l] { RunLed(*l); });
}

}  // namespace lvtool
