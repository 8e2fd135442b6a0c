/*
 * Does file work on descriptors through POSIX calls. WriteAll and WriteAllGathered pass each
 * write's result to AfterWrite, which decides whether to go on, try again or stop, so they return
 * true only when all bytes went out. Facts fills a FileFacts through FromStat, and CopyPermissions
 * can put that owner, group and mode on another descriptor. No state is kept between calls.
 */
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "korvex/sys/file_io.h"

namespace korvex::sys {

int Open(const std::filesystem::path& path, int flags, int mode) {
    // O_CLOEXEC keeps the descriptor out of programs started with exec; `mode` counts only when
    // the flags create the file, less the umask.
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

int Close(int fd) {
    return ::close(fd);
}

namespace {

enum class Written { Some, Retry, Failed };

// What a write of some bytes that returned `w` calls for: a retry after an interruption, or once
// an output its parent left non-blocking takes more; a failure with `err` set (ENOSPC when
// nothing went in).
Written AfterWrite(int fd, ssize_t w, int& err) {
    if (w > 0) {
        return Written::Some;
    }
    if (w < 0 && errno == EINTR) {
        return Written::Retry;
    }
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Waits without a time limit for room. The result of poll is not needed: if the output
        // broke meanwhile, the repeated write reports it.
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, -1);
        return Written::Retry;
    }
    err = w < 0 ? errno : ENOSPC;
    return Written::Failed;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t n, int& err) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        switch (AfterWrite(fd, w, err)) {
            case Written::Failed:
                return false;
            case Written::Retry:
                continue;
            case Written::Some:
                break;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool WriteAllGathered(int fd, std::span<const WritePiece> pieces, int& err) {
    constexpr std::size_t kBatch = std::min<std::size_t>(IOV_MAX, 64);
    iovec batch[kBatch];
    std::size_t next = 0;     // the first piece not yet written whole
    std::size_t skipped = 0;  // of that piece, written already by a short write
    while (next < pieces.size()) {
        std::size_t count = 0;
        for (std::size_t k = next; k < pieces.size() && count < kBatch; ++k) {
            const std::size_t from = k == next ? skipped : 0;
            if (pieces[k].size > from) {
                batch[count].iov_base =
                    static_cast<char*>(const_cast<void*>(pieces[k].data)) + from;
                batch[count].iov_len = pieces[k].size - from;
                ++count;
            }
        }
        if (count == 0) {
            return true;  // only empty pieces were left
        }
        const ssize_t w = ::writev(fd, batch, static_cast<int>(count));
        switch (AfterWrite(fd, w, err)) {
            case Written::Failed:
                return false;
            case Written::Retry:
                continue;
            case Written::Some:
                break;
        }
        // Past what went out: whole pieces, then part of one.
        auto left = static_cast<std::size_t>(w);
        // `skipped` never exceeds the size of the piece at `next`, so the subtraction cannot wrap.
        // With pieces of 5, 0 and 10 bytes and 8 written, `left` goes 8, 3, 3, then `next` is 2
        // and `skipped` 3, and the next batch holds the last 7 bytes. The >= also steps over empty
        // pieces.
        while (next < pieces.size() && left >= pieces[next].size - skipped) {
            left -= pieces[next].size - skipped;
            skipped = 0;
            ++next;
        }
        skipped += left;
    }
    return true;
}

std::size_t ReadAt(int fd, void* out, std::size_t n, std::uint64_t at, int& err) {
    auto* p = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    err = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            // Zero from pread is the end of the file: the short count comes back with `err` 0,
            // which sets it apart from a failed read.
            err = r < 0 ? errno : 0;
            break;
        }
        done += static_cast<std::size_t>(r);
    }
    return done;
}

// Has the kernel copy up to `n` bytes from `*offset` of `in` to the current position of `out`,
// moving `*offset` on by what was copied. The count may fall short of `n`, and 0 means the input
// has ended. On -1, `*offset` is unchanged.
long long CopyRange(int in, std::uint64_t* offset, int out, std::size_t n) {
#if defined(__linux__)
    auto at = static_cast<off_t>(*offset);
    const ssize_t w = ::copy_file_range(in, &at, out, nullptr, n, 0);
    if (w > 0) {
        *offset = static_cast<std::uint64_t>(at);
    }
    if (w < 0 && (errno == EOPNOTSUPP || errno == EBADF)) {
        errno = EXDEV;  // a pipe or a file system without it: the caller copies
    }
    return w;
#else
    (void)in, (void)offset, (void)out, (void)n;
    errno = ENOSYS;
    return -1;
#endif
}

bool SyncData(int fd) {
#if defined(__APPLE__)
    return ::fsync(fd) == 0;
#else
    // fdatasync leaves out metadata not needed to read the data back, such as the times, but still
    // writes a changed size.
    return ::fdatasync(fd) == 0;
#endif
}

bool SyncAll(int fd) {
    return ::fsync(fd) == 0;
}

// Flushes the folder's entries, so that a name just given or replaced there survives a crash;
// failures are not reported.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void AdviseSequential(int fd, std::uint64_t offset, std::uint64_t length) {
#if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                    POSIX_FADV_SEQUENTIAL);
#else
    (void)fd, (void)offset, (void)length;
#endif
}

// The lock belongs to the open file, not the process, and ends at the latest when its last
// descriptor closes. Without `wait`, a lock held elsewhere gives false with errno EWOULDBLOCK.
bool LockExclusive(int fd, bool wait) {
    for (;;) {
        if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

namespace {

void FromStat(const struct stat& st, FileFacts& out) {
    out.regular = S_ISREG(st.st_mode);
    out.directory = S_ISDIR(st.st_mode);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.node = static_cast<std::uint64_t>(st.st_ino);
    out.links = static_cast<std::uint64_t>(st.st_nlink);
    // Set-user-ID, set-group-ID and sticky bits are masked off, so CopyPermissions does not pass
    // them on.
    out.permissions = st.st_mode & 0777;
    out.owner = st.st_uid;
    out.group = st.st_gid;
}

}  // namespace

bool Facts(int fd, FileFacts& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    FromStat(st, out);
    return true;
}

bool Facts(const std::filesystem::path& path, FileFacts& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    FromStat(st, out);
    return true;
}

bool CopyPermissions(int fd, const FileFacts& old) {
    // The same owner and group where we may set them (root may; others at most their own
    // groups).
    const auto uid = static_cast<uid_t>(old.owner);
    const auto gid = static_cast<gid_t>(old.group);
    if ((uid != ::geteuid() || gid != ::getegid()) && ::fchown(fd, uid, gid) != 0) {
        // An owner of -1 means unchanged, so this tries the group alone. Only the fchmod below
        // decides the result.
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), gid);
    }
    return ::fchmod(fd, old.permissions) == 0;
}

bool MayWrite(const std::filesystem::path& path, int& err) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        err = errno;
        return false;
    }
    return true;
}

int StandardOutput() {
    return STDOUT_FILENO;
}

int StandardError() {
    return STDERR_FILENO;
}

bool IsTerminal(int fd) {
    return ::isatty(fd) != 0;
}

}  // namespace korvex::sys
