#include "records/spool_recovery.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "records/errors.h"
#include "records/input_file.h"
#include "records/log_data.h"
#include "records/log_file_view.h"
#include "records/output_file.h"
#include "spool_blocks.h"
#include "spool_io.h"

namespace korvex::records {

namespace fs = std::filesystem;

namespace {

bool SameSeries(const LogHeaders& a, const LogHeaders& b) {
    if (a.m_channelCount != b.m_channelCount || a.m_startTime != b.m_startTime) {
        return false;
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(a.m_channelCount); ++c) {
        if (a.m_pointCount[c] != b.m_pointCount[c] || a.m_kindCode[c] != b.m_kindCode[c] ||
            a.m_headSerial[c] != b.m_headSerial[c]) {
            return false;
        }
    }
    return true;
}

// The record file at `path`, when it is the complete file of the series `spooled` with at
// least `rows` rows: its recorder wrote it and ended before removing the spools.
bool AlreadyWritten(const fs::path& path, const LogHeaders& spooled, std::int32_t rows) {
    try {
        InputFile file(path);
        const LogHeaders written = ReadLogHeaders(file.Descriptor(), file.Size(), path);
        return SameSeries(written, spooled) && written.m_rowCount >= rows;
    } catch (const LoadError&) {
        return false;
    }
}

// Every channel's rows: in the row spool `rowSpool` (none when it cannot be read), or, for a
// series of an earlier version, in each channel's own spool (opened into `spools`).
std::array<std::vector<SpoolExtent>, kLogChannels> FindRows(const fs::path& folder, int number,
                                                            int channels, bool inRowSpool,
                                                            int rowSpool,
                                                            std::array<int, kLogChannels>& spools) {
    std::array<std::vector<SpoolExtent>, kLogChannels> rows;
    spool_io::Status st;
    if (inRowSpool) {
        if (rowSpool >= 0 && spool_io::Stat(rowSpool, st)) {
            const auto blocks = spool_blocks::ReadBlocks(
                st.size, channels, [rowSpool](std::uint64_t at, std::byte* out, std::size_t n) {
                    int err = 0;
                    return ReadAt(rowSpool, out, n, at, err) == n;
                });
            rows = spool_blocks::InSpool(rowSpool, blocks, static_cast<std::size_t>(channels));
        }
        return rows;
    }
    for (int c = 0; c < channels; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        spools[ci] = spool_io::OpenForReading(folder / SpoolName(number, c));
        if (spools[ci] >= 0 && spool_io::Stat(spools[ci], st)) {
            rows[ci].push_back(SpoolExtent{spools[ci], 0, st.size});
        }
    }
    return rows;
}

void RecoverOne(const fs::path& folder, int number, RecoveryReport& report) {
    const fs::path headerPath = folder / SpoolName(number, kHeaderSpool);
    int fd = spool_io::OpenForReading(headerPath);
    if (fd < 0) {
        return;  // taken by another recovery meanwhile
    }
    std::array<int, kLogChannels> spools;
    spools.fill(-1);
    int rowSpool = -1;
    auto closeAll = [&] {
        for (int& s : spools) {
            spool_io::Close(s);
        }
        spool_io::Close(rowSpool);
        spool_io::Close(fd);
    };
    if (!spool_io::TryLock(fd)) {
        ++report.live;
        closeAll();
        return;
    }
    spool_io::Status held;
    // Another recovery may have finished this spool between our open and our lock.
    if (!spool_io::Stat(fd, held) || !spool_io::IsNamed(fd, headerPath) || !held.linked ||
        !held.regular || held.size == 0) {
        // (An empty header spool belongs to a recorder between its create and its lock, or to
        // one that ended there: it holds no rows either way.)
        closeAll();
        return;
    }
    LogHeaders h;
    try {
        h = ReadLogHeaders(fd, held.size, headerPath);
    } catch (const LoadError& e) {
        report.failures.push_back(e.what());
        closeAll();
        return;
    }
    std::array<std::size_t, kLogChannels> rowBytes{};
    // A recorder always makes its row spool; one without (an earlier version's) had a spool
    // per channel.
    const fs::path rowPath = folder / SpoolName(number, kRowSpool);
    rowSpool = spool_io::OpenForReading(rowPath);
    const bool inRowSpool = rowSpool >= 0 || spool_io::Exists(rowPath);
    const auto extents = FindRows(folder, number, h.m_channelCount, inRowSpool, rowSpool, spools);
    std::int64_t rows = h.m_channelCount == 0 ? 0 : kLogRows;
    for (int c = 0; c < h.m_channelCount; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        rowBytes[ci] = h.RowBytes(c);
        const std::uint64_t bytes = spool_blocks::TotalBytes(extents[ci]);
        // A row cut short by the crash is not a row.
        rows = std::min<std::int64_t>(rows, static_cast<std::int64_t>(bytes / rowBytes[ci]));
    }
    const auto complete = static_cast<std::int32_t>(rows);

    const fs::path own = LogFileName(folder, number);
    if (spool_io::Exists(own) && AlreadyWritten(own, h, complete)) {
        // Nothing to make: only the spools are left to remove.
    } else {
        // The header parts as the header spool holds them, with the row count found.
        std::vector<std::byte> bytes(static_cast<std::size_t>(h.neededSize));
        if (int err = 0; ReadAt(fd, bytes.data(), bytes.size(), 0, err) != bytes.size()) {
            report.failures.push_back(headerPath.string() + ": cannot read the spool");
            closeAll();
            return;
        }
        std::memcpy(bytes.data(), &complete, 4);
        std::array<std::span<const std::byte>, kLogChannels> prefixes{};
        const std::span<const std::byte> all(bytes);
        for (std::size_t c = 0; c < static_cast<std::size_t>(h.m_channelCount); ++c) {
            prefixes[c] = all.subspan(h.blockOffset[c], h.rowsOffset[c] - h.blockOffset[c]);
        }
        const auto n = static_cast<std::size_t>(h.m_channelCount);
        try {
            NumberedFile made = AssembleFromSpools(
                folder, number, all.first(kLogHeaderBytes), std::span(prefixes).first(n),
                std::span(extents).first(n), std::span(rowBytes).first(n), complete);
            report.recovered.push_back({std::move(made.path), headerPath, made.number, complete});
        } catch (const SaveError& e) {
            report.failures.push_back(e.what());
            closeAll();
            return;
        }
    }
    for (int c = 0; c < h.m_channelCount; ++c) {
        spool_io::Remove(folder / SpoolName(number, c));
    }
    spool_io::Remove(rowPath);
    spool_io::Remove(headerPath);
    closeAll();
}

}  // namespace

NumberedFile AssembleFromSpools(const fs::path& folder, int number,
                                std::span<const std::byte> series,
                                std::span<const std::span<const std::byte>> prefixes,
                                std::span<const std::vector<SpoolExtent>> extents,
                                std::span<const std::size_t> rowBytes, std::int32_t rows) {
    const fs::path target = LogFileName(folder, number);
    OutputFile file(target, OutputFile::Durability::Synced, OutputFile::Placement::NewName);
    file.Write(series.data(), series.size());
    for (std::size_t c = 0; c < prefixes.size(); ++c) {
        file.Write(prefixes[c].data(), prefixes[c].size());
        std::uint64_t left = static_cast<std::uint64_t>(std::max(rows, 0)) * rowBytes[c];
        for (const SpoolExtent& e : extents[c]) {
            if (left == 0) {
                break;
            }
            const std::uint64_t n = std::min(left, e.bytes);
            file.CopyFrom(e.fd, e.offset, n);
            left -= n;
        }
        if (left > 0) {
            throw SaveError(target, "the spool holds fewer rows than the series");
        }
    }
    // The series' own number is held by its own spool; any other must be free of spools.
    return CommitNumbered(file, folder, number, number);
}

RecoveryReport RecoverSpools(const fs::path& folder) {
    RecoveryReport report;
    std::vector<int> numbers;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        int number = 0;
        int channel = 0;
        if (ParseSpoolName(it->path().filename().string(), &number, &channel) &&
            channel == kHeaderSpool) {
            numbers.push_back(number);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    for (int number : numbers) {
        RecoverOne(folder, number, report);
    }
    return report;
}

}  // namespace korvex::records
