#include "records/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "records/errors.h"

namespace korvex::records {

namespace {

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, Durability durability)
    : target_(std::move(target)), durability_(durability) {
    const std::string base = target_.string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = base + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(g_tempCounter++);
        // Created like any new file (0666 less the umask), not 0600 as mkstemp would, so the
        // renamed result has the permissions users expect.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        const int err = errno;
        temp_.clear();
        Fail("cannot create a temporary file beside it", err);
    }
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
    }
}

void AtomicFile::Fail(const char* step, int err) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    throw SaveError(target_, std::string(step) + ": " + std::strerror(err));
}

void AtomicFile::Write(const void* data, std::size_t n) {
    if (fd_ < 0) {
        throw SaveError(target_, "the file is no longer open after an earlier failure");
    }
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("write failed", errno);
        }
        if (w == 0) {
            Fail("write failed", ENOSPC);
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void AtomicFile::Commit() {
    if (fd_ < 0) {
        throw SaveError(target_, "the file is no longer open after an earlier failure");
    }
    // The data must be on the disk before the name points at it, or a crash could leave an
    // empty file where the old one was.
    if (durability_ == Durability::Synced && ::fsync(fd_) != 0) {
        Fail("flushing to the disk failed", errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Fail("closing failed", errno);
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        Fail("renaming the finished file into place failed", errno);
    }
    temp_.clear();
}

}  // namespace korvex::records
