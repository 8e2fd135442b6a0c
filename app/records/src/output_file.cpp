#include "records/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "records/errors.h"

namespace korvex::records {

namespace {

namespace fs = std::filesystem;

std::atomic<unsigned> g_tempCounter{0};

constexpr std::string_view kTempMark = ".lvtmp.";
constexpr std::size_t kTempPrefixBytes = 16;

// Links are followed one by one rather than through realpath, so that a link to a file that
// does not exist yet still names where the new file goes.
constexpr int kMaxLinks = 40;

bool IsProcPath(const fs::path& p) {
    const std::string& s = p.native();
    return s.rfind("/proc/", 0) == 0 || s.rfind("/dev/fd/", 0) == 0;
}

// The name a chain of symbolic links ends at; `viaProc` is set when the chain passes through
// /proc or /dev/fd, whose links name open descriptors rather than places in a folder.
fs::path FollowLinks(fs::path p, bool& viaProc, int& err) {
    viaProc = IsProcPath(p);
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return p;
        }
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        target.resize(static_cast<std::size_t>(n));
        fs::path next(target);
        p = next.is_absolute() ? next : p.parent_path() / next;
        viaProc = viaProc || IsProcPath(p);
    }
    err = ELOOP;
    return {};
}

bool SameFile(const struct stat& a, int fd) {
    struct stat b {};
    return ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The first bytes of the name, cut where a UTF-8 character begins.
std::string TempPrefix(const std::string& name) {
    std::size_t n = std::min(name.size(), kTempPrefixBytes);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) {
        --n;
    }
    std::string prefix = name.substr(0, n);
    // A leading dot is already there; two in a row would look like an error.
    while (!prefix.empty() && prefix[0] == '.') {
        prefix.erase(0, 1);
    }
    return prefix;
}

fs::path FolderOf(const fs::path& p) {
    return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

bool ProcessGone(long pid) {
    if (pid <= 0 || pid == static_cast<long>(::getpid())) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

bool IsTemporaryName(const std::string& name, long* pid) {
    if (name.size() < 2 || name[0] != '.') {
        return false;
    }
    const std::size_t mark = name.rfind(kTempMark);
    if (mark == std::string::npos) {
        return false;
    }
    // "<pid>.<counter>", both plain decimal numbers.
    const std::string_view rest = std::string_view(name).substr(mark + kTempMark.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size() || dot > 10) {
        return false;
    }
    long value = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char ch = rest[i];
        if (i == dot) {
            continue;
        }
        if (ch < '0' || ch > '9') {
            return false;
        }
        if (i < dot) {
            value = value * 10 + (ch - '0');
        }
    }
    if (pid != nullptr) {
        *pid = value;
    }
    return true;
}

int RemoveStaleTemporaries(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        if (IsTemporaryName(entry->d_name, &pid) && ProcessGone(pid) &&
            ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

OutputFile::OutputFile(fs::path target, Durability durability, Placement placement)
    : target_(std::move(target)), durability_(durability), placement_(placement) {
    if (placement_ == Placement::NewName) {
        OpenAside(target_);
        return;
    }
    if (target_ == "-") {
        mode_ = Mode::StandardStream;
        fd_ = STDOUT_FILENO;
        // What the program printed through stdio so far comes first.
        std::fflush(stdout);
        return;
    }
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        Fail("it is a folder", EISDIR);
    }
    if (exists && S_ISREG(st.st_mode)) {
        // /dev/stdout while standard output goes to a file: replacing that file would leave
        // the shell's redirection writing into a file nobody sees.
        for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            if (SameFile(st, fd)) {
                mode_ = Mode::StandardStream;
                fd_ = fd;
                std::fflush(fd == STDOUT_FILENO ? stdout : stderr);
                return;
            }
        }
    }
    int err = 0;
    bool viaProc = false;
    const fs::path final = FollowLinks(target_, viaProc, err);
    if (final.empty()) {
        Fail("cannot follow its symbolic links", err);
    }
    if ((exists && !S_ISREG(st.st_mode)) || viaProc) {
        // A FIFO or a device, or an open descriptor named through /proc: written as it is.
        mode_ = Mode::Direct;
        const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_TRUNC : 0);
        fd_ = ::open(target_.c_str(), flags);
        if (fd_ < 0) {
            Fail("cannot open it for writing", errno);
        }
        return;
    }
    if (exists && ::faccessat(AT_FDCWD, final.c_str(), W_OK, AT_EACCESS) != 0) {
        // Renaming would replace a file we may not write: refuse as writing in place would.
        Fail("cannot replace it", errno);
    }
    OpenAside(final);
    if (exists) {
        // The replacement is the same file to its users: same permissions, and the same owner
        // and group where we may set them (root may; others at most their own groups).
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
        }
        if (::fchmod(fd_, st.st_mode & 0777) != 0) {
            Fail("cannot give the new file the old one's permissions", errno);
        }
    }
}

void OutputFile::OpenAside(const fs::path& final) {
    const fs::path folder = FolderOf(final);
    RemoveStaleTemporaries(folder);
    std::string prefix(1, '.');
    prefix.append(TempPrefix(final.filename().string()))
        .append(kTempMark)
        .append(std::to_string(::getpid()))
        .append(1, '.');
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = folder / (prefix + std::to_string(g_tempCounter++));
        // Created like any new file (0666 less the umask), not 0600 as mkstemp would, so a new
        // file has the permissions users expect; a replacement gets the old file's below.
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
    // Commit renames over this name rather than over the link the caller gave.
    final_ = final;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0 && mode_ != Mode::StandardStream) {
        ::close(fd_);
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
    }
}

void OutputFile::Fail(const char* step, int err) {
    if (fd_ >= 0 && mode_ != Mode::StandardStream) {
        ::close(fd_);
    }
    fd_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    throw SaveError(target_, std::string(step) + ": " + std::strerror(err));
}

void OutputFile::Write(const void* data, std::size_t n) {
    if (fd_ < 0 || finished_) {
        throw SaveError(target_, "the file is no longer open after an earlier failure");
    }
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A standard output its parent left non-blocking: wait until it takes more.
                pollfd pfd{fd_, POLLOUT, 0};
                ::poll(&pfd, 1, -1);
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

void OutputFile::CopyFrom(int fd, std::uint64_t offset, std::uint64_t n) {
    if (fd_ < 0 || finished_) {
        throw SaveError(target_, "the file is no longer open after an earlier failure");
    }
    auto in = static_cast<off_t>(offset);
    bool kernel = true;
    while (n > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 30));
        ssize_t w = -1;
        if (kernel) {
            w = ::copy_file_range(fd, &in, fd_, nullptr, chunk, 0);
            if (w < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                kernel = false;  // another file system, a pipe, an old kernel: copy by hand
                continue;
            }
        } else {
            char buffer[1 << 16];
            const ssize_t r = ::pread(fd, buffer, std::min(chunk, sizeof buffer), in);
            if (r > 0) {
                Write(buffer, static_cast<std::size_t>(r));
                in += r;
            }
            w = r;
        }
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("copying into it failed", errno);
        }
        if (w == 0) {
            Fail("copying into it failed: the source ended early", EIO);
        }
        n -= static_cast<std::uint64_t>(w);
    }
}

void OutputFile::Finish() {
    if (finished_) {
        return;
    }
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
    finished_ = true;
}

void OutputFile::Commit() {
    if (placement_ == Placement::NewName) {
        throw SaveError(target_, "an output for a new name is finished under that name");
    }
    if (mode_ == Mode::StandardStream) {
        if (fd_ < 0) {
            throw SaveError(target_, "the output failed earlier");
        }
        finished_ = true;
        return;
    }
    if (mode_ == Mode::Direct) {
        if (finished_) {
            return;
        }
        const int fd = fd_;
        if (fd < 0) {
            throw SaveError(target_, "the file is no longer open after an earlier failure");
        }
        fd_ = -1;
        finished_ = true;
        if (::close(fd) != 0) {
            Fail("closing failed", errno);
        }
        return;
    }
    Finish();
    if (::rename(temp_.c_str(), final_.c_str()) != 0) {
        Fail("renaming the finished file into place failed", errno);
    }
    temp_.clear();
}

bool OutputFile::CommitAsNew(const fs::path& name) {
    if (placement_ != Placement::NewName || temp_.empty()) {
        throw SaveError(name, "no finished file waits for a new name");
    }
    Finish();
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        temp_.clear();
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        const int err = errno;
        throw SaveError(name, std::string("renaming the finished file into place failed: ") +
                                  std::strerror(err));
    }
    // A file system without the non-replacing rename: a hard link is just as exclusive.
    if (::link(temp_.c_str(), name.c_str()) == 0) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        const int err = errno;
        throw SaveError(name, std::string("linking the finished file into place failed: ") +
                                  std::strerror(err));
    }
    // Neither (some network and FAT file systems): an exclusive create claims the name, then
    // the rename fills it. Readers may see the claimed name empty for that moment.
    const int claim = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
        if (errno == EEXIST) {
            return false;
        }
        const int err = errno;
        throw SaveError(name, std::string("cannot create it: ") + std::strerror(err));
    }
    ::close(claim);
    if (::rename(temp_.c_str(), name.c_str()) != 0) {
        const int err = errno;
        ::unlink(name.c_str());
        throw SaveError(name, std::string("renaming the finished file into place failed: ") +
                                  std::strerror(err));
    }
    temp_.clear();
    return true;
}

}  // namespace korvex::records
