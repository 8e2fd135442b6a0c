#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "korvex/sys/file_io.h"
#include "windows_error.h"

namespace korvex::sys {

namespace {

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// A lock far beyond any data: Windows locks are enforced on the bytes they cover, and this
// one must only exclude other lockers, never readers or writers.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFF0;

}  // namespace

int Open(const std::filesystem::path& path, int flags, int /*mode*/) {
    DWORD access = 0;
    int crt = _O_BINARY | _O_NOINHERIT;
    switch (flags & _O_ACCMODE) {
        case _O_WRONLY:
            access = GENERIC_WRITE;
            crt |= _O_WRONLY;
            break;
        case _O_RDWR:
            access = GENERIC_READ | GENERIC_WRITE;
            crt |= _O_RDWR;
            break;
        default:
            access = GENERIC_READ;
            crt |= _O_RDONLY;
            break;
    }
    if ((flags & _O_APPEND) != 0) {
        crt |= _O_APPEND;
    }
    DWORD disposition = OPEN_EXISTING;
    if ((flags & _O_CREAT) != 0) {
        disposition = (flags & _O_EXCL) != 0    ? CREATE_NEW
                      : (flags & _O_TRUNC) != 0 ? CREATE_ALWAYS
                                                : OPEN_ALWAYS;
    } else if ((flags & _O_TRUNC) != 0) {
        disposition = TRUNCATE_EXISTING;
    }
    // Sharing everything, deletion included, lets names be removed and replaced while a file
    // is open, as POSIX programs expect.
    const HANDLE h =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), crt);
    if (fd < 0) {
        ::CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

int Close(int fd) {
    return ::_close(fd);
}

bool WriteAll(int fd, const void* data, std::size_t n, int& err) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX / 2));
        const int w = ::_write(fd, p, chunk);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            return false;
        }
        if (w == 0) {
            err = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool WriteAllGathered(int fd, std::span<const WritePiece> pieces, int& err) {
    // Windows gathers only page-aligned writes past its cache; a write per piece it is.
    for (const WritePiece& piece : pieces) {
        if (!WriteAll(fd, piece.data, piece.size, err)) {
            return false;
        }
    }
    return true;
}

std::size_t ReadAt(int fd, void* out, std::size_t n, std::uint64_t at, int& err) {
    err = 0;
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        err = EBADF;
        return 0;
    }
    // A positioned read moves a synchronous handle's position; writers of the same
    // descriptor expect it where they left it.
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    const bool kept = ::SetFilePointerEx(h, zero, &position, FILE_CURRENT) != 0;
    auto* p = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t offset = at + done;
        OVERLAPPED o{};
        o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        o.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        if (!::ReadFile(h, p + done, want, &got, &o)) {
            const DWORD e = ::GetLastError();
            err = e == ERROR_HANDLE_EOF ? 0 : ErrnoFromWindows(e);
            break;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    if (kept) {
        ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    }
    return done;
}

long long CopyRange(int, std::uint64_t*, int, std::size_t) {
    errno = ENOSYS;
    return -1;
}

bool SyncData(int fd) {
    if (!::FlushFileBuffers(HandleOf(fd))) {
        SetErrnoFromLastError();
        return false;
    }
    return true;
}

bool SyncAll(int fd) {
    return SyncData(fd);
}

void SyncFolder(const std::filesystem::path&) {
    // NTFS journals its names; a folder cannot be flushed like a file.
}

void AdviseSequential(int, std::uint64_t, std::uint64_t) {}

bool LockExclusive(int fd, bool wait) {
    OVERLAPPED o{};
    o.Offset = kLockOffsetLow;
    o.OffsetHigh = kLockOffsetHigh;
    const DWORD how = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!::LockFileEx(HandleOf(fd), how, 0, 1, 0, &o)) {
        SetErrnoFromLastError();
        return false;
    }
    return true;
}

namespace {

bool FromHandle(HANDLE h, FileFacts& out) {
    const DWORD type = ::GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
            SetErrnoFromLastError();
            return false;
        }
        out = FileFacts{};  // a pipe or a console: nothing on a disk
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        SetErrnoFromLastError();
        return false;
    }
    out.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.regular = !out.directory;
    out.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    out.device = info.dwVolumeSerialNumber;
    out.node = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    out.links = info.nNumberOfLinks;
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending) {
        out.links = 0;
    }
    out.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    out.owner = -1;
    out.group = -1;
    return true;
}

}  // namespace

bool Facts(int fd, FileFacts& out) {
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    return FromHandle(h, out);
}

bool Facts(const std::filesystem::path& path, FileFacts& out) {
    // No access asked: the facts of a file others hold open exclusively can still be read.
    const HANDLE h =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    const bool ok = FromHandle(h, out);
    ::CloseHandle(h);
    return ok;
}

bool CopyPermissions(int, const FileFacts&) {
    // A new file inherits its folder's access list, as the old one did; a read-only old
    // file was refused before anything was written.
    return true;
}

bool MayWrite(const std::filesystem::path& path, int& err) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        err = ErrnoFromWindows(::GetLastError());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        err = EACCES;
        return false;
    }
    return true;
}

int StandardOutput() {
    const int fd = ::_fileno(stdout);
    ::_setmode(fd, _O_BINARY);
    return fd;
}

int StandardError() {
    const int fd = ::_fileno(stderr);
    ::_setmode(fd, _O_BINARY);
    return fd;
}

bool IsTerminal(int fd) {
    return ::_isatty(fd) != 0;
}

}  // namespace korvex::sys
