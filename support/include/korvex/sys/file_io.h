// The file primitives the records, spools and outputs are built on, with one form per
// platform (file_io_posix.cpp, file_io_windows.cpp). Descriptors are the C run time's ints on
// both; failures return false or -1 and leave the reason in errno, as POSIX calls do.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#if defined(_WIN32)
// Flags whose promise Windows keeps by other means (handles are not inherited, names are not
// followed through links, opening never waits) or that mean nothing there.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#endif

namespace korvex::sys {

// Opens `path` with the POSIX flags O_RDONLY/O_WRONLY/O_RDWR, O_CREAT, O_EXCL, O_TRUNC and
// the ones above. Files are binary, and on Windows open for others to read, write, rename
// and remove, as on POSIX. -1 and errno on failure.
int Open(const std::filesystem::path& path, int flags, int mode = 0666);
int Close(int fd);

// Writes all `n` bytes, going on after short writes and interruptions and waiting on an
// output left non-blocking. False with `err` set (ENOSPC when nothing more goes in).
bool WriteAll(int fd, const void* data, std::size_t n, int& err);

// A run of bytes to write, one of several.
struct WritePiece {
    const void* data = nullptr;
    std::size_t size = 0;
};
// Writes the pieces one after another as WriteAll would write them joined, without joining
// them first: on POSIX in as few calls as the system takes.
bool WriteAllGathered(int fd, std::span<const WritePiece> pieces, int& err);

// Reads `n` bytes at `at` into `out`, going on after short reads and interruptions. Returns
// how many it read: fewer than `n` when the file ends first or a read fails (`err` is then
// errno, or 0 at the end of the file). The descriptor's own position does not move.
std::size_t ReadAt(int fd, void* out, std::size_t n, std::uint64_t at, int& err);

// Copies `n` bytes at `*offset` of `in` to the end of `out` inside the system where it can
// (advancing `*offset`); -1 with errno ENOSYS, EXDEV or EINVAL when the caller must copy
// by hand, or another errno on failure. Returns the bytes copied.
long long CopyRange(int in, std::uint64_t* offset, int out, std::size_t n);

// The file's data (and what is needed to read it back) reaches the disk. False and errno.
bool SyncData(int fd);
// The file's data and all its metadata reach the disk.
bool SyncAll(int fd);
// A name just made or removed in `folder` survives a crash. Best effort.
void SyncFolder(const std::filesystem::path& folder);

// Tells the system a range is about to be read from start to end. Only a hint.
void AdviseSequential(int fd, std::uint64_t offset, std::uint64_t length);

// An exclusive lock held by the open file until it is closed or the process ends, which
// never stops anyone from reading or writing the file. `wait` false: false at once (errno
// EWOULDBLOCK) when another open file holds it.
bool LockExclusive(int fd, bool wait);

// What the records need to know of a file.
struct FileFacts {
    bool regular = false;  // a plain file, not a folder, FIFO, pipe or device
    bool directory = false;
    std::uint64_t size = 0;
    std::uint64_t device = 0;  // device and node together name the file
    std::uint64_t node = 0;
    std::uint64_t links = 0;   // 0 once the file's last name was removed
    unsigned permissions = 0;  // POSIX mode bits (0777); Windows: 0444 or 0666
    long long owner = -1;      // POSIX user and group; -1 where there are none
    long long group = -1;
};

bool Facts(int fd, FileFacts& out);
// Links followed.
bool Facts(const std::filesystem::path& path, FileFacts& out);

inline bool SameFile(const FileFacts& a, const FileFacts& b) {
    return a.device == b.device && a.node == b.node;
}

// Gives a replacement the old file's permissions, and its owner and group where the system
// lets us. False and errno when the permissions cannot be set.
bool CopyPermissions(int fd, const FileFacts& old);

// True when this process may write the existing file `path` (links followed).
bool MayWrite(const std::filesystem::path& path, int& err);

// The standard output and error as descriptors, in binary mode, so bytes go out unchanged.
int StandardOutput();
int StandardError();
bool IsTerminal(int fd);

}  // namespace korvex::sys
