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
    : m_target(std::move(target)), m_durability(durability), m_placement(placement) {
    if (m_placement == Placement::NewName) {
        OpenAside(m_target);
        return;
    }
    if (m_target == "-") {
        m_mode = Mode::StandardStream;
        // What the program printed through stdio so far comes first.
        std::fflush(stdout);
        m_fd = sys::StandardOutput();
        return;
    }
    sys::FileFacts st;
    const bool exists = sys::Facts(m_target, st);
    if (exists && st.directory) {
        Fail("it is a folder", EISDIR);
    }
    if (exists && st.regular) {
        // /dev/stdout while standard output goes to a file: replacing that file would leave
        // the shell's redirection writing into a file nobody sees.
        for (int fd : {sys::StandardOutput(), sys::StandardError()}) {
            if (sys::FileFacts held;
                sys::Facts(fd, held) && held.regular && sys::SameFile(st, held)) {
                m_mode = Mode::StandardStream;
                m_fd = fd;
                std::fflush(fd == sys::StandardOutput() ? stdout : stderr);
                return;
            }
        }
    }
    int err = 0;
    bool viaProc = false;
    const fs::path final = sys::FollowLinks(m_target, viaProc, err);
    if (final.empty()) {
        Fail("cannot follow its symbolic links", err);
    }
    if ((exists && !st.regular) || viaProc) {
        // A FIFO or a device, or an open descriptor named through /proc: written as it is.
        m_mode = Mode::Direct;
        const int flags = O_WRONLY | O_NOCTTY | (st.regular ? O_TRUNC : 0);
        m_fd = sys::Open(m_target, flags);
        if (m_fd < 0) {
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
    if (exists && !sys::CopyPermissions(m_fd, st)) {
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
        m_temp = folder / sys::PathFromUtf8(prefix + std::to_string(g_tempCounter++));
        // Created like any new file (0666 less the umask), not 0600 as mkstemp would, so a new
        // file has the permissions users expect; a replacement gets the old file's below.
        m_fd = sys::Open(m_temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (m_fd >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (m_fd < 0) {
        const int err = errno;
        m_temp.clear();
        Fail("cannot create a temporary file beside it", err);
    }
    // Commit renames over this name rather than over the link the caller gave.
    m_final = final;
}

OutputFile::~OutputFile() {
    if (m_fd >= 0 && m_mode != Mode::StandardStream) {
        sys::Close(m_fd);
    }
    if (!m_temp.empty()) {
        sys::Remove(m_temp);
    }
}

void OutputFile::Fail(const char* step, int err) {
    if (m_fd >= 0 && m_mode != Mode::StandardStream) {
        sys::Close(m_fd);
    }
    m_fd = -1;
    if (!m_temp.empty()) {
        sys::Remove(m_temp);
        m_temp.clear();
    }
    throw SaveError(m_target, std::string(step) + ": " + std::strerror(err));
}

void OutputFile::Write(const void* data, std::size_t n) {
    if (m_fd < 0 || m_finished) {
        throw SaveError(m_target, "the file is no longer open after an earlier failure");
    }
    if (int err = 0; !sys::WriteAll(m_fd, data, n, err)) {
        Fail("write failed", err);
    }
}

void OutputFile::CopyFrom(int fd, std::uint64_t offset, std::uint64_t n) {
    if (m_fd < 0 || m_finished) {
        throw SaveError(m_target, "the file is no longer open after an earlier failure");
    }
    std::uint64_t in = offset;
    bool kernel = true;
    while (n > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 30));
        long long w = -1;
        int err = 0;
        if (kernel) {
            w = sys::CopyRange(fd, &in, m_fd, chunk);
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
    if (m_finished) {
        return;
    }
    if (m_fd < 0) {
        throw SaveError(m_target, "the file is no longer open after an earlier failure");
    }
    // The data must be on the disk before the name points at it, or a crash could leave an
    // empty file where the old one was.
    if (m_durability == Durability::Synced && !sys::SyncAll(m_fd)) {
        Fail("flushing to the disk failed", errno);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (sys::Close(fd) != 0) {
        Fail("closing failed", errno);
    }
    m_finished = true;
}

void OutputFile::Commit() {
    if (m_placement == Placement::NewName) {
        throw SaveError(m_target, "an output for a new name is finished under that name");
    }
    if (m_mode == Mode::StandardStream) {
        if (m_fd < 0) {
            throw SaveError(m_target, "the output failed earlier");
        }
        m_finished = true;
        return;
    }
    if (m_mode == Mode::Direct) {
        if (m_finished) {
            return;
        }
        const int fd = m_fd;
        if (fd < 0) {
            throw SaveError(m_target, "the file is no longer open after an earlier failure");
        }
        m_fd = -1;
        m_finished = true;
        if (sys::Close(fd) != 0) {
            Fail("closing failed", errno);
        }
        return;
    }
    Finish();
    if (const int err = sys::ReplaceName(m_temp, m_final); err != 0) {
        Fail("renaming the finished file into place failed", err);
    }
    m_temp.clear();
}

bool OutputFile::CommitAsNew(const fs::path& name) {
    if (m_placement != Placement::NewName || m_temp.empty()) {
        throw SaveError(name, "no finished file waits for a new name");
    }
    Finish();
    const int err = sys::RenameNoReplace(m_temp, name);
    if (err == EEXIST) {
        return false;
    }
    if (err != 0) {
        throw SaveError(name, std::string("renaming the finished file into place failed: ") +
                                  std::strerror(err));
    }
    m_temp.clear();
    return true;
}

}  // namespace korvex::records
