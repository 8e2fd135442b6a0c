// What the record viewer reads of a record series, whatever holds it: a series loaded into
// memory, or a record file reached in place. Everything is read-only and may be read from two
// threads at once (the window draws a row while a worker builds the waterfall or exports).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "records/csv.h"
#include "records/log_data.h"
#include "records/measure_data.h"

namespace korvex::dialogs::viewer {

using Values = std::span<const float, records::kMaxPoints>;

class RecordSource {
public:
    virtual ~RecordSource() = default;

    virtual int RowCount() const = 0;      // 0..kLogRows
    virtual int ChannelCount() const = 0;  // 0..kLogChannels
    // Per channel; `channel` must lie in 0..kLogChannels-1.
    virtual int PointCount(int channel) const = 0;  // 0..kMaxPoints
    virtual int FirstWavelength(int channel) const = 0;
    virtual int KindCode(int channel) const = 0;
    virtual const std::string& Serial(int channel) const = 0;  // code page 932
    virtual Values White(int channel) const = 0;
    virtual Values Dark(int channel) const = 0;
    // The first PointCount(channel) values of row `row` into `out`; a row at or beyond the row
    // count reads as zeros.
    virtual void Spectrum(int channel, int row,
                          std::span<float, records::kMaxPoints> out) const = 0;
    // 0 at or beyond the row count.
    virtual std::int32_t ElapsedMs(int row) const = 0;
    // Every row of `channel` in order, for passes over the whole series: `visit(row, values)`
    // with the channel's PointCount values, until it returns false. A source that reads a
    // file reads it a window of rows at a time here, instead of one read per row.
    using RowVisitor = std::function<bool(int row, std::span<const float> values)>;
    virtual void ForEachRow(int channel, const RowVisitor& visit) const;
    virtual std::int64_t StartTime() const = 0;  // seconds since 1970 UTC

    // The series CSV files of this series through the records' writer, so they are the bytes
    // any other export of the same file gives.
    virtual records::SeriesCsvResult WriteSeriesCsv(
        const std::filesystem::path& chosen, const records::SeriesCsvOptions& options,
        const records::SeriesCsvProgress& progress) const = 0;
};

// A series held in memory.
std::shared_ptr<const RecordSource> SourceOver(std::shared_ptr<const records::CLogData> log);

// The record file at `path`, read in place: its headers now, a row when it is asked for, so a
// file of any size opens at once. Throws records::LoadError (a file that cannot be opened, is
// malformed or holds more than the series' capacity).
std::shared_ptr<const RecordSource> OpenRecordSource(const std::filesystem::path& path);

}  // namespace korvex::dialogs::viewer
