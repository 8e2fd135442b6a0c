#include "records/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "korvex/sys/file_io.h"
#include "korvex/sys/names.h"
#include "korvex/sys/process.h"
#include "records/errors.h"

namespace korvex::records {

namespace {

namespace fs = std::filesystem;

std::atomic<unsigned> g_tempCounter{0};

constexpr std::string_view kTempMark = ".lvtmp.";
constexpr std::size_t kTempPrefixBytes = 16;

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
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    int removed = 0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        long pid = 0;
        if (IsTemporaryName(sys::PathToUtf8(it->path().filename()), &pid) &&
            sys::ProcessGone(pid) && sys::Remove(it->path())) {
            ++removed;
        }
    }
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
        // What the program printed through stdio so far comes first.
        std::fflush(stdout);
        fd_ = sys::StandardOutput();
        return;
    }
    sys::FileFacts st;
    const bool exists = sys::Facts(target_, st);
    if (exists && st.directory) {
        Fail("it is a folder", EISDIR);
    }
    if (exists && st.regular) {
        // /dev/stdout while standard output goes to a file: replacing that file would leave
        // the shell's redirection writing into a file nobody sees.
        for (int fd : {sys::StandardOutput(), sys::StandardError()}) {
            if (sys::FileFacts held;
                sys::Facts(fd, held) && held.regular && sys::SameFile(st, held)) {
                mode_ = Mode::StandardStream;
                fd_ = fd;
                std::fflush(fd == sys::StandardOutput() ? stdout : stderr);
                return;
            }
        }
    }
    int err = 0;
    bool viaProc = false;
    const fs::path final = sys::FollowLinks(target_, viaProc, err);
    if (final.empty()) {
        Fail("cannot follow its symbolic links", err);
    }
    if ((exists && !st.regular) || viaProc) {
        // A FIFO or a device, or an open descriptor named through /proc: written as it is.
        mode_ = Mode::Direct;
        const int flags = O_WRONLY | O_NOCTTY | (st.regular ? O_TRUNC : 0);
        fd_ = sys::Open(target_, flags);
        if (fd_ < 0) {
            Fail("cannot open it for writing", errno);
        }
        return;
    }
    if (exists && !sys::MayWrite(final, err)) {
        // Renaming would replace a file we may not write: refuse as writing in place would.
        Fail("cannot replace it", err);
    }
    OpenAside(final);
    // The replacement is the same file to its users.
    if (exists && !sys::CopyPermissions(fd_, st)) {
        Fail("cannot give the new file the old one's permissions", errno);
    }
}

void OutputFile::OpenAside(const fs::path& final) {
    const fs::path folder = FolderOf(final);
    RemoveStaleTemporaries(folder);
    std::string prefix(1, '.');
    prefix.append(TempPrefix(sys::PathToUtf8(final.filename())))
        .append(kTempMark)
        .append(std::to_string(sys::CurrentProcessId()))
        .append(1, '.');
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = folder / sys::PathFromUtf8(prefix + std::to_string(g_tempCounter++));
        // Created like any new file (0666 less the umask), not 0600 as mkstemp would, so a new
        // file has the permissions users expect; a replacement gets the old file's below.
        fd_ = sys::Open(temp_, O_WRONLY | O_CREAT | O_EXCL, 0666);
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
        sys::Close(fd_);
    }
    if (!temp_.empty()) {
        sys::Remove(temp_);
    }
}

void OutputFile::Fail(const char* step, int err) {
    if (fd_ >= 0 && mode_ != Mode::StandardStream) {
        sys::Close(fd_);
    }
    fd_ = -1;
    if (!temp_.empty()) {
        sys::Remove(temp_);
        temp_.clear();
    }
    throw SaveError(target_, std::string(step) + ": " + std::strerror(err));
}

void OutputFile::Write(const void* data, std::size_t n) {
    if (fd_ < 0 || finished_) {
        throw SaveError(target_, "the file is no longer open after an earlier failure");
    }
    if (int err = 0; !sys::WriteAll(fd_, data, n, err)) {
        Fail("write failed", err);
    }
}

void OutputFile::CopyFrom(int fd, std::uint64_t offset, std::uint64_t n) {
    if (fd_ < 0 || finished_) {
        throw SaveError(target_, "the file is no longer open after an earlier failure");
    }
    std::uint64_t in = offset;
    bool kernel = true;
    while (n > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 30));
        long long w = -1;
        int err = 0;
        if (kernel) {
            w = sys::CopyRange(fd, &in, fd_, chunk);
            err = errno;
            if (w < 0 && (err == EXDEV || err == EINVAL || err == ENOSYS)) {
                kernel = false;  // another file system, a pipe, an old kernel: copy by hand
                continue;
            }
        } else {
            char buffer[1 << 16];
            const std::size_t got =
                sys::ReadAt(fd, buffer, std::min(chunk, sizeof buffer), in, err);
            if (got > 0) {
                Write(buffer, got);
                in += got;
            }
            w = got > 0 || err == 0 ? static_cast<long long>(got) : -1;
        }
        if (w < 0) {
            if (err == EINTR) {
                continue;
            }
            Fail("copying into it failed", err);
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
    if (durability_ == Durability::Synced && !sys::SyncAll(fd_)) {
        Fail("flushing to the disk failed", errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (sys::Close(fd) != 0) {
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
        if (sys::Close(fd) != 0) {
            Fail("closing failed", errno);
        }
        return;
    }
    Finish();
    if (const int err = sys::ReplaceName(temp_, final_); err != 0) {
        Fail("renaming the finished file into place failed", err);
    }
    temp_.clear();
}

bool OutputFile::CommitAsNew(const fs::path& name) {
    if (placement_ != Placement::NewName || temp_.empty()) {
        throw SaveError(name, "no finished file waits for a new name");
    }
    Finish();
    const int err = sys::RenameNoReplace(temp_, name);
    if (err == EEXIST) {
        return false;
    }
    if (err != 0) {
        throw SaveError(name, std::string("renaming the finished file into place failed: ") +
                                  std::strerror(err));
    }
    temp_.clear();
    return true;
}

}  // namespace korvex::records
