/*
 * Renames, replaces and removes names through Win32 calls, and walks symbolic links with
 * std::filesystem. Both renames return 0 or the errno that ErrnoFromWindows picks for the thread's
 * last error. FollowLinks takes one link at a time, and a chain of 40 or more, such as a loop,
 * ends in ELOOP.
 */
#include <windows.h>

#include <cerrno>

#include "korvex/sys/names.h"
#include "windows_error.h"

namespace korvex::sys {

int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when anything holds the name, in one
    // step of the file system.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    return ErrnoFromWindows(::GetLastError());
}

int ReplaceName(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    return ErrnoFromWindows(::GetLastError());
}

std::filesystem::path FollowLinks(std::filesystem::path p, bool& viaDescriptors, int& err) {
    viaDescriptors = false;
    constexpr int kMaxLinks = 40;
    for (int i = 0; i < kMaxLinks; ++i) {
        std::error_code ec;
        // A name that does not exist is no link either, so a link to a file still to be created
        // yields that file's name.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) {
            return p;
        }
        const std::filesystem::path next = std::filesystem::read_symlink(p, ec);
        if (ec) {
            err = ec.value() != 0 ? EIO : 0;
            return {};
        }
        // A relative target counts from the link's own folder: C:\a\link to b\c gives C:\a\b\c.
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    err = ELOOP;
    return {};
}

bool Remove(const std::filesystem::path& path) {
    return ::DeleteFileW(path.c_str()) != 0;
}

}  // namespace korvex::sys
