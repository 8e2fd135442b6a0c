// Record-file numbers in a record folder: the names a series' record file and its spools take,
// and which numbers are held. A number held by a record file or by a spool is never given to
// another series, whether its file is saved whole or assembled from spools.
//
// Spools of series number n:
//   .log<n>.lvlog.spool      the series as a record file with no rows: its header, and each
//                            channel's header and references. Created exclusively: it reserves
//                            number n, and its recorder holds a lock on it while it lives.
//   .log<n>.lvlog.spoolr     the rows of every channel, in blocks as the recorder flushed them:
//                            each block one channel's rows as the record file holds them
//                            (elapsed time, then the values), behind a small header (see
//                            spool_blocks.h). One file, so that a flush is one write and one
//                            sync however many channels the series has.
//   .log<n>.lvlog.spool<c>   channel c's rows alone: the layout of earlier versions, still
//                            recovered after their crash.
// <n> has at least five digits, as in the record file's name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvex::records {

class OutputFile;

// "<folder>/log%05d.lvlog"; five digits are a minimum width.
std::filesystem::path LogFileName(const std::filesystem::path& folder, int number);

inline constexpr int kHeaderSpool = -1;
inline constexpr int kRowSpool = -2;

// Bare file names of the spools of series `number`: kHeaderSpool, kRowSpool, or a channel's own
// spool of earlier versions.
std::string SpoolName(int number, int spool);
// Recognises a spool name; `spool` becomes kHeaderSpool, kRowSpool or the channel.
bool ParseSpoolName(std::string_view name, int* number, int* spool);
// True when `folder` holds a spool (of any kind) of series `number`.
bool SpoolHoldsNumber(const std::filesystem::path& folder, int number);
// True when a record file or a spool holds `number` in `folder`.
bool NumberHeld(const std::filesystem::path& folder, int number);

struct NumberedFile {
    std::filesystem::path path;
    int number;
};

// Gives `file` (written aside) the first record file name from `firstNumber` on (negative
// counts as 0) that no entry holds and no spool reserves, except that `ownNumber`, reserved by
// the caller's own spools, may be taken. The name is taken with a rename that refuses to
// replace, so savers racing for one folder each get a file of their own. Throws SaveError when
// no number is free.
NumberedFile CommitNumbered(OutputFile& file, const std::filesystem::path& folder, int firstNumber,
                            int ownNumber = -1);

}  // namespace korvex::records
