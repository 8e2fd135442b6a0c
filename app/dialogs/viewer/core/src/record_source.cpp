/*
 * Two read-only sources stand behind the viewer's interface: one over a log shared in memory, one
 * over a file view that fetches rows on demand. Both clamp the stored counts to the series'
 * capacity, so callers can index fixed-size arrays with them. A row outside the count reads as
 * zeros, and so does a row that a file can no longer deliver. Passes over a whole series go
 * through ForEachRow, which copies row by row by default and which the file source replaces with a
 * cursor. CSV export bypasses these row reads and hands the log or the view to the records'
 * writer.
 */
#include "viewer/record_source.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "records/errors.h"
#include "records/log_file_view.h"

namespace korvex::dialogs::viewer {

// One buffer serves all rows, so the span a visitor gets holds that row only until the visitor
// returns; a visitor that needs the values later must copy them.
void RecordSource::ForEachRow(int channel, const RowVisitor& visit) const {
    std::array<float, records::kMaxPoints> row{};
    const auto n = static_cast<std::size_t>(PointCount(channel));
    for (int r = 0; r < RowCount(); ++r) {
        Spectrum(channel, r, row);
        if (!visit(r, std::span<const float>(row.data(), n))) {
            return;
        }
    }
}

namespace {

// An index outside the range is moved to the nearest channel, so -1 reads channel 0 and the
// per-channel arrays are not indexed out of bounds.
std::size_t Ch(int channel) {
    return static_cast<std::size_t>(std::clamp(channel, 0, records::kLogChannels - 1));
}

// Shares ownership of the log, which therefore lives at least as long as the source. The log must
// not be null, since the methods dereference it without a check.
class LoadedSource final : public RecordSource {
public:
    explicit LoadedSource(std::shared_ptr<const records::CLogData> log) : m_log(std::move(log)) {}

    int RowCount() const override { return std::clamp(m_log->m_rowCount, 0, records::kLogRows); }
    int ChannelCount() const override {
        return std::clamp(m_log->m_channelCount, 0, records::kLogChannels);
    }
    int PointCount(int channel) const override {
        return std::clamp(m_log->m_pointCount[Ch(channel)], 0, records::kMaxPoints);
    }
    int FirstWavelength(int channel) const override {
        return m_log->m_firstWavelength[Ch(channel)];
    }
    int KindCode(int channel) const override { return m_log->m_kindCode[Ch(channel)]; }
    const std::string& Serial(int channel) const override {
        return m_log->m_headSerial[Ch(channel)];
    }
    // White and Dark return views of the log's own storage, valid only while the log lives.
    Values White(int channel) const override { return Values(m_log->m_whiteRef[Ch(channel)]); }
    Values Dark(int channel) const override { return Values(m_log->m_darkRef[Ch(channel)]); }
    // Only the first PointCount values of `out` are written; the rest keep what they held before.
    void Spectrum(int channel, int row, std::span<float, records::kMaxPoints> out) const override {
        const auto n = static_cast<std::size_t>(PointCount(channel));
        if (row < 0 || row >= RowCount()) {
            std::fill_n(out.begin(), n, 0.0f);
            return;
        }
        // The channel is bounded here as well, so that the values come from the same channel as
        // the count `n`.
        const float* v = m_log->Spectrum(static_cast<int>(Ch(channel)), row);
        std::copy_n(v, n, out.begin());
    }
    std::int32_t ElapsedMs(int row) const override {
        return row >= 0 && row < RowCount() ? m_log->ElapsedMs(row) : 0;
    }
    std::int64_t StartTime() const override { return m_log->m_startTime; }

    records::SeriesCsvResult WriteSeriesCsv(
        const std::filesystem::path& chosen, const records::SeriesCsvOptions& options,
        const records::SeriesCsvProgress& progress) const override {
        return records::WriteSeriesCsv(chosen, *m_log, options, progress);
    }

private:
    std::shared_ptr<const records::CLogData> m_log;
};

// A record file read in place: headers parsed at opening, each row read from the file when
// it is drawn, so a file of any size opens at once and costs no memory for its rows.
class FileSource final : public RecordSource {
public:
    explicit FileSource(const std::filesystem::path& path) : m_view(path) {}

    int RowCount() const override { return std::clamp(H().m_rowCount, 0, records::kLogRows); }
    int ChannelCount() const override {
        return std::clamp(H().m_channelCount, 0, records::kLogChannels);
    }
    int PointCount(int channel) const override {
        return std::clamp(H().m_pointCount[Ch(channel)], 0, records::kMaxPoints);
    }
    int FirstWavelength(int channel) const override { return H().m_firstWavelength[Ch(channel)]; }
    int KindCode(int channel) const override { return H().m_kindCode[Ch(channel)]; }
    const std::string& Serial(int channel) const override { return H().m_headSerial[Ch(channel)]; }
    Values White(int channel) const override { return Values(H().m_whiteRef[Ch(channel)]); }
    Values Dark(int channel) const override { return Values(H().m_darkRef[Ch(channel)]); }
    void Spectrum(int channel, int row, std::span<float, records::kMaxPoints> out) const override {
        const auto n = static_cast<std::size_t>(PointCount(channel));
        // A channel at or beyond the channel count gives zeros here, while `n` still comes from
        // the bounded index.
        if (row < 0 || row >= RowCount() || channel < 0 || channel >= ChannelCount()) {
            std::fill_n(out.begin(), n, 0.0f);
            return;
        }
        try {
            // The span is cut to `n` values. If the read throws, the same `n` values are
            // overwritten below, so no half-read row stays in `out`.
            m_view.Spectrum(channel, row, std::span<float>(out.data(), n));
        } catch (const records::LoadError&) {
            // The file was cut short after it was opened: the rows it lost draw as zeros.
            std::fill_n(out.begin(), n, 0.0f);
        }
    }
    std::int32_t ElapsedMs(int row) const override {
        if (row < 0 || row >= RowCount()) {
            return 0;
        }
        try {
            return m_view.ElapsedMs(row);
        } catch (const records::LoadError&) {
            // The same answer as for a row beyond the count, so a shortened file does not throw
            // into the drawing code.
            return 0;
        }
    }
    // A channel outside the series gets no visits at all, unlike Spectrum, which fills in zeros.
    void ForEachRow(int channel, const RowVisitor& visit) const override {
        if (channel < 0 || channel >= ChannelCount()) {
            return;
        }
        int next = 0;
        try {
            records::LogRowCursor rows(m_view, channel);
            while (rows.Next()) {
                // Moved on before the visit, so `next` is the first row not yet handed out.
                next = rows.Row() + 1;
                if (!visit(rows.Row(), rows.Values())) {
                    return;
                }
            }
        } catch (const records::LoadError&) {
            // Cut short after it was opened: the rows it lost read as zeros, as in Spectrum.
            const std::array<float, records::kMaxPoints> zeros{};
            const auto n = static_cast<std::size_t>(PointCount(channel));
            // If the cursor throws after rows 0 to 41 were visited, `next` is 42 and zeros follow
            // from row 42 to the last, so the visitor still sees each row once and in order.
            for (int r = next; r < RowCount(); ++r) {
                if (!visit(r, std::span<const float>(zeros.data(), n))) {
                    return;
                }
            }
        }
    }
    std::int64_t StartTime() const override { return H().m_startTime; }

    records::SeriesCsvResult WriteSeriesCsv(
        const std::filesystem::path& chosen, const records::SeriesCsvOptions& options,
        const records::SeriesCsvProgress& progress) const override {
        // The writer reads the view itself, so the zero filling of Spectrum and ForEachRow plays
        // no part in an export.
        return records::WriteSeriesCsv(chosen, m_view, options, progress);
    }

private:
    const records::LogHeaders& H() const { return m_view.Headers(); }
    records::LogFileView m_view;
};

}  // namespace

std::shared_ptr<const RecordSource> SourceOver(std::shared_ptr<const records::CLogData> log) {
    return std::make_shared<LoadedSource>(std::move(log));
}

std::shared_ptr<const RecordSource> OpenRecordSource(const std::filesystem::path& path) {
    // The file is opened in the constructor, so a LoadError leaves through this call and no source
    // is returned.
    return std::make_shared<FileSource>(path);
}

}  // namespace korvex::dialogs::viewer
