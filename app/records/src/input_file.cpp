/*
 * Opens a path for reading, accepts it only if it is a regular file, and owns the descriptor until
 * it is released, moved away or destroyed. The constructor either keeps the descriptor and size or
 * throws LoadError. A descriptor of -1 marks an object that owns nothing.
 */
#include "records/input_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "korvex/sys/file_io.h"
#include "records/errors.h"

namespace korvex::records {

InputFile::InputFile(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    m_fd = sys::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) {
        throw LoadError(path, std::string("cannot open: ") + std::strerror(errno), -1);
    }
    // Asked of the open descriptor, not the path, so the answer holds even if the path is replaced
    // meanwhile.
    sys::FileFacts st;
    const char* refusal = nullptr;
    int err = 0;
    if (!sys::Facts(m_fd, st)) {
        err = errno;
    } else if (st.directory) {
        refusal = "is a folder";
    } else if (!st.regular) {
        refusal = "is not a regular file (a FIFO, device or socket)";
    } else {
#if !defined(_WIN32)
        // Regular files never block; clearing the flag keeps later reads plain.
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            err = errno;
        }
#endif
    }
    // No destructor runs when a constructor throws, so the descriptor is closed here. err was
    // saved earlier because closing may change errno.
    if (refusal != nullptr || err != 0) {
        sys::Close(m_fd);
        m_fd = -1;
        throw LoadError(
            path, refusal != nullptr ? refusal : std::string("cannot read: ") + std::strerror(err),
            -1);
    }
    m_size = st.size;
}

InputFile::~InputFile() {
    if (m_fd >= 0) {
        sys::Close(m_fd);
    }
}

InputFile::InputFile(InputFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            sys::Close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

// The caller must close the returned descriptor; the destructor then skips it.
int InputFile::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

std::size_t ReadAt(int fd, void* out, std::size_t n, std::uint64_t at, int& err) {
    return sys::ReadAt(fd, out, n, at, err);
}

// Also false when the facts of either path cannot be had.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    sys::FileFacts fa;
    sys::FileFacts fb;
    return sys::Facts(a, fa) && sys::Facts(b, fb) && sys::SameFile(fa, fb);
}

}  // namespace korvex::records
