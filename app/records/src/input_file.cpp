#include "records/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "records/errors.h"

namespace korvex::records {

InputFile::InputFile(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        throw LoadError(path, std::string("cannot open: ") + std::strerror(errno), -1);
    }
    struct stat st {};
    const char* refusal = nullptr;
    int err = 0;
    if (::fstat(fd_, &st) != 0) {
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        refusal = "is a folder";
    } else if (!S_ISREG(st.st_mode)) {
        refusal = "is not a regular file (a FIFO, device or socket)";
    } else {
        // Regular files never block; clearing the flag keeps later reads plain.
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            err = errno;
        }
    }
    if (refusal != nullptr || err != 0) {
        ::close(fd_);
        fd_ = -1;
        throw LoadError(
            path, refusal != nullptr ? refusal : std::string("cannot read: ") + std::strerror(err),
            -1);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

int InputFile::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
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
            err = r < 0 ? errno : 0;
            break;
        }
        done += static_cast<std::size_t>(r);
    }
    return done;
}

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace korvex::records
