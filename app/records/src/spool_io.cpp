/*
 * Gives the spool code its file calls as thin wrappers over the sys layer. I/O failures come back
 * as return values, and calls with an `err` parameter hand over a code that ErrnoText can turn
 * into words. Descriptors are plain ints owned by the caller, negative when there is none.
 */
#include "spool_io.h"

#include <cerrno>
#include <cstring>

#include "korvex/sys/file_io.h"
#include "korvex/sys/names.h"

namespace korvex::records::spool_io {

std::string ErrnoText(int err) {
    return std::strerror(err);
}

bool Exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found &&
           !ec;
}

int CreateNew(const std::filesystem::path& p, int& err) {
    // O_EXCL makes check and creation one step, so two recorders cannot both get a number. Reading
    // is needed too: record files are assembled through the row spool's descriptor.
    const int fd = sys::Open(p, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) {
        err = errno;
    }
    return fd;
}

int OpenForReading(const std::filesystem::path& p) {
    return sys::Open(p, O_RDONLY | O_NOFOLLOW);
}

void Close(int& fd) {
    if (fd >= 0) {
        sys::Close(fd);
        // Makes a second Close harmless, as when Series is destroyed after Complete closed its row
        // spool.
        fd = -1;
    }
}

void Remove(const std::filesystem::path& p) {
    sys::Remove(p);
}

bool TryLock(int fd) {
    return sys::LockExclusive(fd, false);
}

void WaitLock(int fd) {
    sys::LockExclusive(fd, true);
}

bool WriteAll(int fd, const std::byte* p, std::size_t n, int& err) {
    return sys::WriteAll(fd, p, n, err);
}

bool WriteAllGathered(int fd, std::span<const sys::WritePiece> pieces, int& err) {
    return sys::WriteAllGathered(fd, pieces, err);
}

bool SyncData(int fd, int& err) {
    if (!sys::SyncData(fd)) {
        err = errno;
        return false;
    }
    return true;
}

void SyncFolder(const std::filesystem::path& folder) {
    sys::SyncFolder(folder);
}

bool Stat(int fd, Status& out) {
    sys::FileFacts facts;
    if (!sys::Facts(fd, facts)) {
        return false;
    }
    out.size = facts.size;
    out.regular = facts.regular;
    out.linked = facts.links > 0;
    return true;
}

bool IsNamed(int fd, const std::filesystem::path& p) {
    sys::FileFacts held;
    sys::FileFacts named;
    // A failed lookup on either side counts as not the same file.
    return sys::Facts(fd, held) && sys::Facts(p, named) && sys::SameFile(held, named);
}

}  // namespace korvex::records::spool_io
