// The errno that stands for a Windows error code, so callers handle one kind of reason.
#pragma once

#include <windows.h>

#include <cerrno>

namespace korvex::sys {

// Call only after a failure: a code not listed becomes EIO, even ERROR_SUCCESS, so the result is
// never 0.
inline int ErrnoFromWindows(DWORD error) {
    switch (error) {
        // RenameNoReplace promises EEXIST for a taken name, and Open with _O_EXCL meets the same
        // case through CREATE_NEW; Windows has two codes for it.
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        // What a lock held elsewhere looks like when LockFileEx may not wait; EWOULDBLOCK matches
        // what flock gives on POSIX.
        case ERROR_LOCK_VIOLATION:
        case ERROR_IO_PENDING:
            return EWOULDBLOCK;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return ENOSYS;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_NAME:
            return EINVAL;
        default:
            return EIO;
    }
}

// Sets errno from the thread's last Windows error; returns it.
inline int SetErrnoFromLastError() {
    // Must run straight after the failed call, before a cleanup call such as CloseHandle can
    // change the last error.
    errno = ErrnoFromWindows(::GetLastError());
    return errno;
}

}  // namespace korvex::sys
