// Spools left by a recorder that is gone (a crash, a killed process) become the record files
// they would have been, with every complete row they hold. A spool whose lock is held belongs
// to a live recorder and is never touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "records/log_numbering.h"

namespace korvex::records {

struct RecoveredFile {
    std::filesystem::path path;   // the record file made
    std::filesystem::path spool;  // the header spool it was made from
    int number = 0;
    std::int32_t rows = 0;
};

struct RecoveryReport {
    std::vector<RecoveredFile> recovered;
    int live = 0;                       // spools whose recorder still runs: left alone
    std::vector<std::string> failures;  // spools that could not be recovered: left as they are
};

// Turns every spool in `folder` whose recorder is gone into its record file (under its reserved
// number, or the next free one when that name was taken meanwhile), then removes the spool. A
// spool whose record file was already complete is only removed.
RecoveryReport RecoverSpools(const std::filesystem::path& folder);

// Where a channel's rows lie: bytes `offset` on of the open spool `fd`.
struct SpoolExtent {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
};

// Writes the record file of series `number` from its 20-byte series header, each channel's
// prefix and the first `rows` rows of each channel, read from its extents in order, aside, and
// names it as CommitNumbered does with the series' own number first. The bytes are those
// CLogData::Save writes for the same series. Throws SaveError, also when a channel's extents
// hold fewer rows. A finished recording and a recovery both end here.
NumberedFile AssembleFromSpools(const std::filesystem::path& folder, int number,
                                std::span<const std::byte> series,
                                std::span<const std::span<const std::byte>> prefixes,
                                std::span<const std::vector<SpoolExtent>> extents,
                                std::span<const std::size_t> rowBytes, std::int32_t rows);

}  // namespace korvex::records
