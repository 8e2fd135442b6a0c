#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "korvex/sys/names.h"

namespace korvex::sys {

namespace {

// Links are followed one by one rather than through realpath, so that a link to a file that
// does not exist yet still names where the new file goes.
constexpr int kMaxLinks = 40;

bool IsDescriptorPath(const std::filesystem::path& p) {
    const std::string& s = p.native();
    return s.rfind("/proc/", 0) == 0 || s.rfind("/dev/fd/", 0) == 0;
}

}  // namespace

int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return errno;
    }
#endif
    // A file system without the non-replacing rename: a hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
    }
    // Neither (some network and FAT file systems): an exclusive create claims the name, then
    // the rename fills it. Readers may see the claimed name empty for that moment.
    const int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
        return errno;
    }
    ::close(claim);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

int ReplaceName(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::filesystem::path FollowLinks(std::filesystem::path p, bool& viaDescriptors, int& err) {
    viaDescriptors = IsDescriptorPath(p);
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
        std::filesystem::path next(target);
        p = next.is_absolute() ? next : p.parent_path() / next;
        viaDescriptors = viaDescriptors || IsDescriptorPath(p);
    }
    err = ELOOP;
    return {};
}

bool Remove(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0;
}

}  // namespace korvex::sys
