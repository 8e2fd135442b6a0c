// Record series for the viewer's tests: an in-memory source whose values follow a rule (so a
// 32000-row series costs nothing), and small record files built and saved through CLogData.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/log_data.h"
#include "viewer/record_source.h"

namespace korvex::dialogs::viewer::testing {

// Supplies the viewer's tests with record series and scratch files. FakeSource computes each value
// from a rule when it is read and counts the reads; ForwardingSource wraps another source, so a
// test can override one method and leave the rest alone. SmallSeries() instead fills a real
// CLogData with predictable values, for tests that save and reopen files. TempDir provides the
// folder for those files, and ReadAll(), WriteAll() and Entries() look at or prepare its content
// byte for byte.
struct FakeChannel {
    // How many values a spectrum of this channel has; at most kMaxPoints, the size of the buffer
    // they are written to.
    int points = records::kMaxPoints;
    int firstWavelength = 340;
    int kind = 1;
    std::string serial = "S1";
    // One level for all points of the channel, as is dark.
    float white = 4000.0f;
    float dark = 0.0f;
};

class FakeSource : public RecordSource {
public:
    // value(channel, row, k)
    using Rule = std::function<float(int, int, int)>;

    // Takes at most kLogChannels channels, because the white and dark arrays have that fixed size
    // and are indexed unchecked. The loop reads m_channels since the parameter has been moved
    // from.
    FakeSource(int rows, std::vector<FakeChannel> channels, Rule rule)
        : m_rows(rows), m_channels(std::move(channels)), m_rule(std::move(rule)) {
        for (std::size_t c = 0; c < m_channels.size(); ++c) {
            m_white[c].fill(m_channels[c].white);
            m_dark[c].fill(m_channels[c].dark);
        }
    }

    int RowCount() const override { return m_rows; }
    int ChannelCount() const override { return static_cast<int>(m_channels.size()); }
    int PointCount(int c) const override { return At(c).points; }
    int FirstWavelength(int c) const override { return At(c).firstWavelength; }
    int KindCode(int c) const override { return At(c).kind; }
    const std::string& Serial(int c) const override { return At(c).serial; }
    // Hands over all kMaxPoints values, not just the first PointCount(c).
    Values White(int c) const override { return Values(m_white[static_cast<std::size_t>(c)]); }
    Values Dark(int c) const override { return Values(m_dark[static_cast<std::size_t>(c)]); }
    // Fills the first PointCount(c) values and leaves the rest of out as it was. Rows at or past
    // the end read as 0 without calling the rule.
    void Spectrum(int c, int row, std::span<float, records::kMaxPoints> out) const override {
        ++reads;
        for (int k = 0; k < At(c).points; ++k) {
            out[static_cast<std::size_t>(k)] = row < m_rows ? m_rule(c, row, k) : 0.0f;
        }
    }
    // Rows are 100 ms apart, so row 5 is at 500 ms; past the end the time is 0.
    std::int32_t ElapsedMs(int row) const override { return row < m_rows ? row * 100 : 0; }
    std::int64_t StartTime() const override { return 1700000000; }
    // Writes no file and returns a default result; a test about the export needs another source.
    records::SeriesCsvResult WriteSeriesCsv(const std::filesystem::path&,
                                            const records::SeriesCsvOptions&,
                                            const records::SeriesCsvProgress&) const override {
        return {};
    }

    // Counts Spectrum() calls, so tests can tell cached from repeated reads. Atomic, so that reads
    // from several threads are all counted, and mutable because Spectrum() is const.
    mutable std::atomic<long> reads{0};

private:
    // No range check: the channel must be below ChannelCount().
    const FakeChannel& At(int c) const { return m_channels[static_cast<std::size_t>(c)]; }
    int m_rows;
    std::vector<FakeChannel> m_channels;
    Rule m_rule;
    std::array<std::array<float, records::kMaxPoints>, records::kLogChannels> m_white{};
    std::array<std::array<float, records::kMaxPoints>, records::kLogChannels> m_dark{};
};

// Everything passed to another source; tests override what they watch.
class ForwardingSource : public RecordSource {
public:
    // Shares ownership, so the wrapped source lives at least as long as this one. It must not be
    // null, as each method calls through it.
    explicit ForwardingSource(std::shared_ptr<const RecordSource> inner)
        : m_inner(std::move(inner)) {}
    int RowCount() const override { return m_inner->RowCount(); }
    int ChannelCount() const override { return m_inner->ChannelCount(); }
    int PointCount(int c) const override { return m_inner->PointCount(c); }
    int FirstWavelength(int c) const override { return m_inner->FirstWavelength(c); }
    int KindCode(int c) const override { return m_inner->KindCode(c); }
    const std::string& Serial(int c) const override { return m_inner->Serial(c); }
    Values White(int c) const override { return m_inner->White(c); }
    Values Dark(int c) const override { return m_inner->Dark(c); }
    void Spectrum(int c, int row, std::span<float, records::kMaxPoints> out) const override {
        m_inner->Spectrum(c, row, out);
    }
    std::int32_t ElapsedMs(int row) const override { return m_inner->ElapsedMs(row); }
    std::int64_t StartTime() const override { return m_inner->StartTime(); }
    records::SeriesCsvResult WriteSeriesCsv(
        const std::filesystem::path& chosen, const records::SeriesCsvOptions& options,
        const records::SeriesCsvProgress& progress) const override {
        return m_inner->WriteSeriesCsv(chosen, options, progress);
    }

private:
    // Private, so an overriding method reaches the wrapped source by calling ForwardingSource's
    // own version.
    std::shared_ptr<const RecordSource> m_inner;
};

// A folder of its own for one test, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // mkdtemp() replaces the six X in place, so it needs a writable buffer, and it creates the
        // folder under a name not yet in use.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "viewer_test_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not throw on a failed removal, which a destructor
        // must not do.
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file, so a test that cares must check for existence.
inline std::string ReadAll(const std::filesystem::path& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (f == nullptr) {
        return bytes;
    }
    char buf[65536];
    std::size_t n = 0;
    // fread() returns 0 at the end; a shorter last block is appended with its actual length.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.append(buf, n);
    }
    std::fclose(f);
    return bytes;
}

// Replaces the whole file and throws if it cannot be opened, so a test does not go on without its
// input.
inline void WriteAll(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (f == nullptr) {
        throw std::runtime_error("cannot write " + path.string());
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Names in a folder, sorted.
inline std::vector<std::string> Entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    // The directory iterator promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// A series of `rows` rows over `channels` channels of `points` values each: value k of row r of
// channel c is 100 c + 10 r + k; white 4000 + k, dark 2; serials "A0", "A1", ...
inline std::unique_ptr<records::CLogData> SmallSeries(int rows, int channels, int points) {
    auto log = std::make_unique<records::CLogData>();
    log->m_rowCount = rows;
    log->m_channelCount = channels;
    log->m_startTime = 1700000000;
    for (int c = 0; c < channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        log->m_pointCount[i] = points;
        log->m_firstWavelength[i] = 340;
        log->m_kindCode[i] = 1;
        // Braces make a two-character string; parentheses would mean 65 copies of the digit. The
        // single digit holds for up to ten channels.
        log->m_headSerial[i] = std::string{'A', static_cast<char>('0' + c)};
        for (int k = 0; k < points; ++k) {
            // Rises with the point, so a value taken from the wrong point shows up.
            log->m_whiteRef[i][static_cast<std::size_t>(k)] = 4000.0f + static_cast<float>(k);
            log->m_darkRef[i][static_cast<std::size_t>(k)] = 2.0f;
        }
        for (int r = 0; r < rows; ++r) {
            float* v = log->MutableSpectrum(c, r);
            for (int k = 0; k < points; ++k) {
                // Channel 1, row 2, point 3 gives 100 + 20 + 3 = 123. With more than ten points,
                // values repeat between rows: point 10 of row 0 equals point 0 of row 1.
                v[k] = static_cast<float>(100 * c + 10 * r + k);
            }
        }
    }
    for (int r = 0; r < rows; ++r) {
        // The extra 7 keeps row 0 from being 0 ms, so a time that was never stored can be told
        // from the first row's; row 3 is at 307 ms.
        log->SetElapsedMs(r, 100 * r + 7);
    }
    return log;
}

}  // namespace korvex::dialogs::viewer::testing
