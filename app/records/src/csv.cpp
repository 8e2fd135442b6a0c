/*
 * Turns spectra, trends, logged series and calibration coefficients into comma-separated lines
 * with code page 932 labels and CRLF ends. The functions ending in To write into a TextOut, so the
 * same code fills a string or a file; WriteFile adds the OutputFile around it and commits only
 * after the body and the flush have succeeded. For a series, ChannelTo draws its rows from a
 * cursor, which walks either a loaded CLogData or a LogFileView. WriteAll runs it once for each
 * channel that holds a spectrum and collects the failures, so that one bad export does not stop
 * the rest.
 */
#include "records/csv.h"

#include "records/log_file_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <span>

#include "korvex/family.h"
#include "korvex/local_time.h"
#include "korvex/sys/names.h"
#include "records/cp932.h"
#include "records/errors.h"
#include "records/number_format.h"
#include "records/output_file.h"

namespace korvex::records {

namespace {

// Row labels, as code page 932 bytes (a test checks them against their UTF-8 text).
constexpr std::string_view kStartTime = "\x8a\x4a\x8e\x6e\x8e\x9e\x8d\x8f";  // 開始時刻
constexpr std::string_view kWavelengthElapsed =
    "\x94\x67\x92\xb7\x2f\x8c\x6f\x89\xdf\x8e\x9e\x8a\xd4";              // 波長/経過時間
constexpr std::string_view kWavelength = "\x94\x67\x92\xb7";             // 波長
constexpr std::string_view kRaw = "\x90\xb6\x83\x66\x81\x5b\x83\x5e";    // 生データ
constexpr std::string_view kWhite = "\x83\x7a\x83\x8f\x83\x43\x83\x67";  // ホワイト
constexpr std::string_view kDark = "\x83\x5f\x81\x5b\x83\x4e";           // ダーク
constexpr std::string_view kNormal = "\x90\xb3\x8b\x4b\x89\xbb";         // 正規化
constexpr std::string_view kEol = "\r\n";

// Also the most that Reserve can provide, since it empties the buffer but never enlarges it.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// A buffered text destination: a string (for callers that want the bytes) or an OutputFile.
class TextOut {
public:
    // Each constructor sets one of the two destinations and leaves the other null, which is how
    // Direct chooses. The destination is borrowed and must outlive the TextOut.
    explicit TextOut(std::string& memory) : m_memory(&memory) {}
    explicit TextOut(OutputFile& file) : m_file(&file) {}

    void Text(std::string_view s) {
        if (s.empty()) {
            return;
        }
        // What is already buffered goes out first, so the text keeps its order. A piece larger
        // than the whole buffer then bypasses it, while one of exactly kBufferSize still fits
        // after the flush.
        if (s.size() > kBufferSize - m_used) {
            Flush();
            if (s.size() > kBufferSize) {
                Direct(s);
                return;
            }
        }
        std::memcpy(m_buf.get() + m_used, s.data(), s.size());
        m_used += s.size();
    }
    // Space for one number and its comma.
    char* NumberSlot() {
        // Reserving may flush, which moves the write position back to the start, so the pointer
        // returned is good only until the next write. Finish with Commit before calling anything
        // else here.
        Reserve(kMaxFormattedNumber + 1);
        return m_buf.get() + m_used;
    }
    // `end` is one past the last character of the number. m_used is recomputed from it, so it must
    // point into the slot that NumberSlot just returned.
    void Commit(char* end) {
        *end++ = ',';
        m_used = static_cast<std::size_t>(end - m_buf.get());
    }
    void Fixed1(double v) { Commit(FormatFixed1Width4(NumberSlot(), v)); }
    // Direct access for long lines of numbers: room for `n` bytes, then the end written.
    char* Room(std::size_t n) {
        // `n` must not exceed kBufferSize. Nothing counts as written until Done is called with the
        // end pointer.
        Reserve(n);
        return m_buf.get() + m_used;
    }
    void Done(char* end) { m_used = static_cast<std::size_t>(end - m_buf.get()); }
    void Int(int v) { Commit(FormatInt(NumberSlot(), v)); }
    void Int3(int v) { Commit(FormatIntWidth3(NumberSlot(), v)); }

    // Has to be called after the last write: there is no destructor that does it, and text still
    // in the buffer would be lost.
    void Flush() {
        if (m_used == 0) {
            return;
        }
        Direct(std::string_view(m_buf.get(), m_used));
        m_used = 0;
    }

private:
    void Direct(std::string_view s) {
        if (m_memory != nullptr) {
            m_memory->append(s);
        } else {
            m_file->Write(s.data(), s.size());
        }
    }
    void Reserve(std::size_t n) {
        if (kBufferSize - m_used < n) {
            Flush();
        }
    }
    std::string* m_memory = nullptr;
    OutputFile* m_file = nullptr;
    std::unique_ptr<char[]> m_buf{new char[kBufferSize]};
    std::size_t m_used = 0;
};

// The first wavelength comes from the file unchecked; near the int range's end the labels
// wrap around as 32-bit arithmetic does instead of overflowing.
int WrappingAdd(std::int32_t a, int k) {
    // Unsigned addition wraps by definition, where signed overflow would be undefined: 2147483647
    // plus 1 becomes 0x80000000, which reads back as -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(k));
}

// Counts come from the record and may be negative or too large; the result is a valid length for
// the kMaxPoints arrays.
int Points(int n) {
    return std::clamp(n, 0, kMaxPoints);
}

// The vertical form has one line per wavelength with the four values beside it; the other form has
// one line per quantity. Numbers are written with a comma after each, so data lines end in a
// comma, while the vertical heading, made of plain text, does not.
void SpectraTo(TextOut& out, const CMeasureData& m, int rangeMin, bool vertical) {
    const auto n = static_cast<std::size_t>(Points(m.m_count));
    if (vertical) {
        out.Text(kWavelength);
        for (std::string_view label : {kRaw, kWhite, kDark, kNormal}) {
            out.Text(",");
            out.Text(label);
        }
        out.Text(kEol);
        for (std::size_t i = 0; i < n; ++i) {
            out.Int(WrappingAdd(rangeMin, static_cast<int>(i)));
            out.Fixed1(m.m_data[i]);
            out.Fixed1(m.m_white[i]);
            out.Fixed1(m.m_dark[i]);
            out.Fixed1(m.m_normal[i]);
            out.Text(kEol);
        }
        return;
    }
    out.Text(kWavelength);
    out.Text(",");
    for (std::size_t i = 0; i < n; ++i) {
        out.Int3(WrappingAdd(rangeMin, static_cast<int>(i)));
    }
    out.Text(kEol);
    // Pointers, so that the arrays are not copied into the table.
    const std::pair<std::string_view, const std::array<double, kMaxPoints>*> rows[] = {
        {kRaw, &m.m_data}, {kWhite, &m.m_white}, {kDark, &m.m_dark}, {kNormal, &m.m_normal}};
    for (const auto& [label, values] : rows) {
        out.Text(label);
        out.Text(",");
        for (std::size_t i = 0; i < n; ++i) {
            out.Fixed1((*values)[i]);
        }
        out.Text(kEol);
    }
}

void TrendTo(TextOut& out, const model::TrendBuffer& trend,
             const std::array<std::optional<int>, 2>& cursorNm) {
    out.Text(Utf8ToCp932("経過時間(s)"));
    for (std::size_t c = 0; c < cursorNm.size(); ++c) {
        // The number shown is the cursor's own position, not its column. With the first cursor
        // unset and the second at 550, the heading has a single cursor column, labelled 2 and
        // 550nm.
        if (cursorNm[c]) {
            out.Text(Utf8ToCp932(",カーソル" + std::to_string(c + 1) + " " +
                                 std::to_string(*cursorNm[c]) + "nm"));
        }
    }
    out.Text(kEol);
    // Times are shown relative to the first sample: samples at 5000 and 6500 ms give 0 and 1.5
    // seconds.
    const std::int64_t start = trend.empty() ? 0 : trend[0].timeMs;
    for (std::size_t i = 0; i < trend.size(); ++i) {
        const model::TrendSample& s = trend[i];
        out.Fixed1(static_cast<double>(s.timeMs - start) / 1000.0);
        for (std::size_t c = 0; c < cursorNm.size(); ++c) {
            // Unset cursors are left out just as in the heading, or the values would slide under
            // the wrong label.
            if (!cursorNm[c]) {
                continue;
            }
            // A tick without a value (no head answered) leaves its field empty.
            if (std::isfinite(s.value[c])) {
                out.Fixed1(s.value[c]);
            } else {
                // Committing the untouched slot writes the comma alone, which keeps the later
                // columns in place.
                out.Commit(out.NumberSlot());
            }
        }
        out.Text(kEol);
    }
}

void StartTimeLine(TextOut& out, std::int64_t startTime) {
    std::tm tm{};
    if (!ToLocalTime(startTime, tm)) {
        // A time that cannot be converted is printed as zeros, "   0/00/00 00:00:00". The month
        // and year start below zero to cancel the 1 and 1900 added when printing.
        tm = std::tm{};
        tm.tm_mon = -1;
        tm.tm_year = -1900;
    }
    // Six ints of at most 11 characters and six separators come to 72 characters, so the line is
    // never cut short and `len` stays within the buffer.
    char line[96];
    const int len =
        std::snprintf(line, sizeof line, ",%4d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    out.Text(kStartTime);
    out.Text(std::string_view(line, static_cast<std::size_t>(std::max(len, 0))));
    out.Text(kEol);
}

// A series' rows in memory, stepped through one channel as RowsOfFile steps through a file.
class RowsInMemory {
public:
    // Keeps a reference, as its cursors do, so the log must outlive both.
    explicit RowsInMemory(const CLogData& log) : m_log(log) {}

    class Cursor {
    public:
        Cursor(const CLogData& log, int channel) : m_log(log), m_channel(channel) {}
        // The row starts at -1, so the first call moves to row 0. Values and ElapsedMs may be used
        // only after a call has returned true. The clamp keeps a damaged row count inside the
        // kLogRows rows.
        bool Next() { return ++m_row < std::clamp(m_log.m_rowCount, 0, kLogRows); }
        const float* Values() const { return m_log.Spectrum(m_channel, m_row); }
        std::int32_t ElapsedMs() const { return m_log.ElapsedMs(m_row); }

    private:
        const CLogData& m_log;
        int m_channel;
        int m_row = -1;
    };
    Cursor Open(int channel) const { return Cursor(m_log, channel); }

private:
    const CLogData& m_log;
};

// A record file's rows read in place, a window at a time. The elapsed time a load keeps is
// the last channel's, so other channels take theirs from `elapsed` (read once for the file).
class RowsOfFile {
public:
    // Holds a reference to the view and a span over the times, so the caller keeps both alive for
    // as long as rows are read.
    RowsOfFile(const LogFileView& view, std::span<const std::int32_t> elapsed)
        : m_view(view), m_elapsed(elapsed) {}

    class Cursor {
    public:
        Cursor(const LogFileView& view, int channel, std::span<const std::int32_t> elapsed)
            : m_rows(view, channel), m_elapsed(elapsed) {}
        bool Next() { return m_rows.Next(); }
        const float* Values() const { return m_rows.Values().data(); }
        std::int32_t ElapsedMs() const {
            // An empty span means that the cursor's own times are the right ones; otherwise the
            // row number looks up the shared time.
            return m_elapsed.empty() ? m_rows.ElapsedMs()
                                     : m_elapsed[static_cast<std::size_t>(m_rows.Row())];
        }

    private:
        LogRowCursor m_rows;
        std::span<const std::int32_t> m_elapsed;
    };
    Cursor Open(int channel) const {
        // The last channel already carries the times that are kept, so it needs no lookup. A file
        // with one channel takes this path too, which is why KeptElapsedTimes may return nothing
        // for it.
        const bool last = channel == m_view.ChannelCount() - 1;
        return Cursor(m_view, channel, last ? std::span<const std::int32_t>() : m_elapsed);
    }

private:
    const LogFileView& m_view;
    std::span<const std::int32_t> m_elapsed;
};

// The elapsed times a load keeps (the last channel's), for files of more than one channel.
std::vector<std::int32_t> KeptElapsedTimes(const LogFileView& view) {
    std::vector<std::int32_t> elapsed;
    if (view.ChannelCount() > 1) {
        elapsed.reserve(static_cast<std::size_t>(view.RowCount()));
        // Costs one extra pass over the last channel. A LoadError from it goes to WriteSeriesCsv,
        // which handles it.
        LogRowCursor rows(view, view.ChannelCount() - 1);
        while (rows.Next()) {
            elapsed.push_back(rows.ElapsedMs());
        }
    }
    return elapsed;
}

// `log` gives the headers (a CLogData or LogHeaders), `rows` the rows.
template <typename Headers, typename Rows>
void ChannelTo(TextOut& out, const Headers& log, const Rows& m_rows, int channel,
               const SeriesCsvOptions& options, const SeriesCsvProgress& progress) {
    // Writes the start time, the wavelengths and the white and dark lines, then the raw rows and
    // the normalised rows as asked. `m_rows` is a parameter, the source of the rows, whereas
    // `rows` is their number.
    const std::size_t c = static_cast<std::size_t>(channel);
    const int n = Points(log.m_pointCount[c]);
    const int rows = std::clamp(log.m_rowCount, 0, kLogRows);
    const auto& white = log.m_whiteRef[c];
    const auto& dark = log.m_darkRef[c];

    StartTimeLine(out, log.m_startTime);
    out.Text(kWavelengthElapsed);
    out.Text(",");
    for (int k = 0; k < n; ++k) {
        out.Int3(WrappingAdd(log.m_firstWavelength[c], k));
    }
    out.Text(kEol);
    for (const auto& [label, values] : {std::pair{kWhite, &white}, std::pair{kDark, &dark}}) {
        out.Text(label);
        out.Text(",");
        for (int k = 0; k < n; ++k) {
            out.Fixed1((*values)[static_cast<std::size_t>(k)]);
        }
        out.Text(kEol);
    }

    // Each requested block counts its rows separately. With 3000 rows and both blocks the total is
    // 6000, and progress is reported at 1024, 2048, 3072, 4096, 5120 and 6000. Without rows it is
    // never reported.
    const long total = (options.raw ? rows : 0) + (options.normalised ? rows : 0);
    long done = 0;
    auto tick = [&] {
        ++done;
        if (progress && (done % 1024 == 0 || done == total)) {
            progress(channel, done, total);
        }
    };
    if (options.raw) {
        // The bulk of a long export: each line goes straight into the buffer.
        const std::size_t lineMax = kMaxFormattedNumber * (static_cast<std::size_t>(n) + 1) + 8;
        for (auto raw = m_rows.Open(channel); raw.Next();) {
            const float* v = raw.Values();
            char* p = out.Room(lineMax);
            p = FormatInt(p, raw.ElapsedMs());
            *p++ = ',';
            for (int k = 0; k < n; ++k) {
                p = FormatFixed1Width4(p, v[k]);
                *p++ = ',';
            }
            *p++ = '\r';
            *p++ = '\n';
            out.Done(p);
            tick();
        }
    }
    if (options.normalised) {
        // A new cursor goes through the rows again, so asking for both blocks reads a file's
        // channel twice.
        for (auto normalised = m_rows.Open(channel); normalised.Next();) {
            const float* v = normalised.Values();
            out.Int(normalised.ElapsedMs());
            for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
                const double d = dark[k];
                // Places the value between dark and white on a scale from 0 to 2048: a value of
                // 1100 with dark 100 and white 2100 gives 1000 / 2000 * 2048 = 1024. The operands
                // are widened first, so the subtractions are done in double.
                out.Fixed1((static_cast<double>(v[k]) - d) / (static_cast<double>(white[k]) - d) *
                           2048.0);
            }
            out.Text(kEol);
            tick();
        }
    }
}

// The order matters: Flush passes the last buffered text to the file, and only then may Commit
// run. An exception from `body` or Flush skips Commit. `file` is declared before `out` because
// `out` points at it.
template <typename Body>
void WriteFile(const std::filesystem::path& path, Body body) {
    OutputFile file(path, OutputFile::Durability::Unsynced);
    TextOut out(file);
    body(out);
    out.Flush();
    file.Commit();
}

// The serial as a piece of a file name: UTF-8 when it converts, and never a path separator.
std::string SerialForFileName(const std::string& serial) {
    std::string name;
    try {
        name = Cp932ToUtf8(serial);
    } catch (const ConversionError&) {
        // The undecodable serial keeps its ASCII characters and loses the rest, so the result is
        // still valid UTF-8 for PathFromUtf8.
        name = serial;
        for (char& ch : name) {
            if (static_cast<unsigned char>(ch) >= 0x80) {
                ch = '_';
            }
        }
    }
    // Runs for both outcomes above, so a serial "A/1" becomes "A_1" and cannot lead into another
    // folder.
    for (char& ch : name) {
        if (ch == '/' || ch == '\0') {
            ch = '_';
        }
    }
    return name;
}

}  // namespace

std::string SpectraCsv(const CMeasureData& m, int rangeMin, bool vertical) {
    std::string text;
    TextOut out(text);
    SpectraTo(out, m, rangeMin, vertical);
    // TextOut still holds the tail of the text, or all of a short one, so `text` is complete only
    // after this.
    out.Flush();
    return text;
}

void WriteSpectraCsv(const std::filesystem::path& path, const CMeasureData& m, int rangeMin,
                     bool vertical) {
    WriteFile(path, [&](TextOut& out) { SpectraTo(out, m, rangeMin, vertical); });
}

std::string TrendCsv(const model::TrendBuffer& trend,
                     const std::array<std::optional<int>, 2>& cursorNm) {
    std::string text;
    TextOut out(text);
    TrendTo(out, trend, cursorNm);
    out.Flush();
    return text;
}

void WriteTrendCsv(const std::filesystem::path& path, const model::TrendBuffer& trend,
                   const std::array<std::optional<int>, 2>& cursorNm) {
    WriteFile(path, [&](TextOut& out) { TrendTo(out, trend, cursorNm); });
}

// `channel` must be a valid index: ChannelTo uses it as an array subscript without checking it.
std::string SeriesChannelCsv(const CLogData& log, int channel, const SeriesCsvOptions& options) {
    std::string text;
    TextOut out(text);
    ChannelTo(out, log, RowsInMemory(log), channel, options, {});
    out.Flush();
    return text;
}

namespace {

template <typename Headers>
std::vector<SeriesCsvFile> FilesFor(const std::filesystem::path& chosen, const Headers& log) {
    // Both header types have these fields under the same names, so one template serves them. The
    // lambdas are given only channel numbers that SeriesCsvFiles has limited to kLogChannels.
    return SeriesCsvFiles(
        chosen, log.m_channelCount,
        [&log](int c) { return log.m_kindCode[static_cast<std::size_t>(c)]; },
        [&log](int c) { return log.m_headSerial[static_cast<std::size_t>(c)]; });
}

// The try block is inside the loop, so a failed file adds its message and the next channel goes
// ahead. A path joins `written` only once WriteFile has returned, that is, after the commit.
// Exceptions other than SaveError and LoadError end the whole export.
template <typename Headers, typename Rows>
SeriesCsvResult WriteAll(const std::filesystem::path& chosen, const Headers& log, const Rows& rows,
                         const SeriesCsvOptions& options, const SeriesCsvProgress& progress) {
    SeriesCsvResult result;
    for (const SeriesCsvFile& file : FilesFor(chosen, log)) {
        try {
            WriteFile(file.path, [&](TextOut& out) {
                ChannelTo(out, log, rows, file.channel, options, progress);
            });
            result.written.push_back(file.path);
        } catch (const SaveError& e) {
            result.failures.emplace_back(e.what());
        } catch (const LoadError& e) {
            // The file was cut short under us: this export is not written (its output is
            // never committed), the others still are where their rows can be read.
            result.failures.emplace_back(e.what());
        }
    }
    return result;
}

}  // namespace

bool ChannelHoldsSpectrum(int kindCode) {
    return family::IsHead(kindCode);
}

std::vector<SeriesCsvFile> SeriesCsvFiles(const std::filesystem::path& chosen, int channelCount,
                                          const std::function<int(int)>& kindCode,
                                          const std::function<std::string(int)>& serial) {
    // Only the file's own extension goes: a dot in a folder name stays part of the path. A
    // name that is all extension (".csv") leaves nothing, so the exports are not hidden files.
    std::filesystem::path own = chosen.stem();
    // The standard library treats ".csv" as a stem without an extension, hence the test for a
    // leading dot. "out/.csv" leaves the base "out/" and gives names such as "out/_S1.csv", while
    // "run.v2.csv" keeps "run.v2".
    if (chosen.extension().empty() && own.native().size() > 1 && own.native()[0] == '.' &&
        own != "..") {
        own.clear();
    }
    // UTF-8 on every platform (the serial is UTF-8 too), turned back into a name at the end.
    const std::string base = sys::PathToUtf8(chosen.parent_path() / own);
    std::vector<SeriesCsvFile> files;
    std::set<std::string> used;
    const int channels = std::clamp(channelCount, 0, kLogChannels);
    for (int c = 0; c < channels; ++c) {
        if (!ChannelHoldsSpectrum(kindCode(c))) {
            continue;
        }
        std::string stem = base;
        stem.append(1, '_').append(SerialForFileName(serial(c)));
        // Channels can share a serial, and without this the later export would replace the earlier
        // one. For "run.csv" with serial S1 on channels 0 and 2, the names are "run_S1.csv" and
        // "run_S1_2.csv". The stem grows on each pass, so the loop ends.
        while (used.count(stem) != 0) {
            stem.append(1, '_').append(std::to_string(c));
        }
        used.insert(stem);
        files.push_back({c, sys::PathFromUtf8(stem + ".csv")});
    }
    return files;
}

// Lets a caller learn the names beforehand; WriteAll gets its list from the same FilesFor, so the
// two agree.
std::vector<SeriesCsvFile> SeriesCsvFiles(const std::filesystem::path& chosen,
                                          const CLogData& log) {
    return FilesFor(chosen, log);
}

std::vector<SeriesCsvFile> SeriesCsvFiles(const std::filesystem::path& chosen,
                                          const LogHeaders& headers) {
    return FilesFor(chosen, headers);
}

SeriesCsvResult WriteSeriesCsv(const std::filesystem::path& chosen, const CLogData& log,
                               const SeriesCsvOptions& options, const SeriesCsvProgress& progress) {
    return WriteAll(chosen, log, RowsInMemory(log), options, progress);
}

SeriesCsvResult WriteSeriesCsv(const std::filesystem::path& chosen, const LogFileView& view,
                               const SeriesCsvOptions& options, const SeriesCsvProgress& progress) {
    std::vector<std::int32_t> elapsed;
    try {
        elapsed = KeptElapsedTimes(view);
    } catch (const LoadError& e) {
        // Channels other than the last depend on these times, so the export stops here with one
        // failure and no file written.
        SeriesCsvResult result;
        result.failures.emplace_back(e.what());
        return result;
    }
    // The rows refer to `elapsed` through a span, so the vector has to stay alive and unchanged
    // until WriteAll returns.
    return WriteAll(chosen, view.Headers(), RowsOfFile(view, elapsed), options, progress);
}

// Builds one line: model, serial, the six coefficients and a closing "0,". A kind outside 1 to 4
// has no model name and gives an empty string instead of a line.
std::string CalibrationCsv(int kind, std::string_view serialCp932,
                           const std::array<double, 6>& coef) {
    const char* model = kind == 1   ? "C12666MA"
                        : kind == 2 ? "C10988MA"
                        : kind == 3 ? "C11708MA"
                        : kind == 4 ? "C12880MA"
                                    : nullptr;
    if (model == nullptr) {
        return {};
    }
    std::string line = std::string(model) + ", ";
    // The serial is a C string in the line ("%s"): it ends at its first NUL.
    line.append(serialCp932.substr(0, serialCp932.find('\0')));
    char number[kMaxFormattedNumber];
    for (double a : coef) {
        line += ", ";
        const char* end = FormatSignedSci(number, a);
        // The length comes from the returned end pointer, so the number needs no terminating NUL.
        line.append(std::string_view(number, static_cast<std::size_t>(end - number)));
    }
    line += ", 0,";
    line += kEol;
    return line;
}

void WriteCalibrationCsv(const std::filesystem::path& path, int kind, std::string_view serialCp932,
                         const std::array<double, 6>& coef) {
    // Built before the file is opened. For an unknown kind the line is empty, Text has nothing to
    // add, and the file committed is empty.
    const std::string line = CalibrationCsv(kind, serialCp932, coef);
    WriteFile(path, [&](TextOut& out) { out.Text(line); });
}

}  // namespace korvex::records
