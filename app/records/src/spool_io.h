// The platform calls the spools are made with, each in one place: exclusive creation, the
// advisory lock that tells a live recorder's spool from an abandoned one, appends, flushes of
// data and of the folder's entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "korvex/sys/file_io.h"

namespace korvex::records::spool_io {

std::string ErrnoText(int err);

// True when an entry of any type stands at `p` (a link is not followed).
bool Exists(const std::filesystem::path& p);

// A new file at `p`, created only if nothing stands there; -1 with `err` set otherwise
// (EEXIST when the name is taken).
int CreateNew(const std::filesystem::path& p, int& err);
// An existing regular file at `p` for reading, never through a link; -1 when there is none.
int OpenForReading(const std::filesystem::path& p);
void Close(int& fd);
void Remove(const std::filesystem::path& p);

// The lock a recorder holds on its header spool while it lives. Try: false when another holds
// it. Wait: blocks until it is free.
bool TryLock(int fd);
void WaitLock(int fd);

// Appends all `n` bytes; false with `err` set when the disk refuses.
bool WriteAll(int fd, const std::byte* p, std::size_t n, int& err);
// Appends the pieces one after another, as WriteAll would their joined bytes.
bool WriteAllGathered(int fd, std::span<const sys::WritePiece> pieces, int& err);
// The file's data on the disk; false with `err` set.
bool SyncData(int fd, int& err);
// The folder's entries (a created or removed spool) on the disk.
void SyncFolder(const std::filesystem::path& folder);

struct Status {
    std::uint64_t size = 0;
    bool regular = false;
    bool linked = false;  // still has a name in a folder
};
// The state of an open file; false when it cannot be asked.
bool Stat(int fd, Status& out);
// True when the open `fd` is the file named `p` now (not one put in its place meanwhile).
bool IsNamed(int fd, const std::filesystem::path& p);

}  // namespace korvex::records::spool_io
