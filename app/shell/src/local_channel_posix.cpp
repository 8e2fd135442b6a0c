/*
 * Provides the Unix side of a local channel between copies of the program: a folder check, a lock
 * file that decides who serves, and a stream socket that carries the bytes. Listen replaces
 * whatever socket name it finds, so the lock has to be won through TryLock before it is called.
 * Descriptors travel in Handle, which closes them when it is reset. The sockets do not block:
 * ReadSome and WriteSome report that nothing could be moved yet, and WaitReadable or WaitWritable
 * bridges the gap before the next try.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/local_channel.h"

namespace korvex::shell::channel {
namespace {

// A stream socket, not blocking, and the address of `path` for it; invalid with `error` set
// when either cannot be had.
Handle AddressedSocket(const std::string& path, sockaddr_un* address, int* error) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // With Linux's 108-byte sun_path, a path of 107 bytes passes and one of 108 does not: the last
    // byte stays the zero that memset put there. An empty path gets the same error.
    if (path.empty() || path.size() >= sizeof address->sun_path) {
        *error = ENAMETOOLONG;
        return {};
    }
    std::memcpy(address->sun_path, path.data(), path.size());
    Handle s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    *error = s.valid() ? 0 : errno;
    return s;
}

bool Wait(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int n;
    do {
        // A negative time becomes 0, a mere look, because poll would take it as no limit. A signal
        // restarts the wait with the full time, so the total can exceed ms.
        n = ::poll(&p, 1, ms < 0 ? 0 : ms);
    } while (n < 0 && errno == EINTR);
    // A hang-up or an error counts as ready, so that the caller goes on to its read or write and
    // learns there what happened.
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

}  // namespace

UserId CurrentUser() {
    return static_cast<UserId>(::getuid());
}

FolderCheck PrivateFolder(const std::string& path, UserId user, bool create) {
    FolderCheck check;
    // A folder that already exists is no failure, but it has to pass the same checks below as a
    // new one.
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        check.fault = FolderFault::CannotCreate;
        check.error = errno;
        return check;
    }
    // Opened without following a link, then judged by what was opened, so that nothing can be
    // swapped in between the look and the use.
    Handle dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The error kept is that of open. The lstat only finds the reason, and it looks at the link
    // itself, not at its target. A real folder that cannot be opened, for want of read permission
    // for example, ends as CannotCreate.
    if (!dir.valid()) {
        check.error = errno;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            check.fault = errno == ENOENT ? FolderFault::Missing : FolderFault::CannotCreate;
        } else if (S_ISLNK(st.st_mode)) {
            check.fault = FolderFault::Link;
        } else if (!S_ISDIR(st.st_mode)) {
            check.fault = FolderFault::NotAFolder;
        } else {
            check.fault = FolderFault::CannotCreate;
        }
        if (check.fault != FolderFault::Missing && check.fault != FolderFault::CannotCreate) {
            check.owner = static_cast<UserId>(st.st_uid);
            check.mode = st.st_mode & 07777;
        }
        return check;
    }
    struct stat st {};
    if (::fstat(dir.fd(), &st) != 0) {
        check.fault = FolderFault::CannotCreate;
        check.error = errno;
        return check;
    }
    check.owner = static_cast<UserId>(st.st_uid);
    check.mode = st.st_mode & 07777;
    if (check.owner != user) {
        check.fault = FolderFault::OtherOwner;
        return check;
    }
    // 022 is write permission for group and others: 0755 passes, 0775 leaves 020 and does not. The
    // owner was compared first, so the mode is only ever tightened on the user's own folder, and
    // only when create is set.
    if ((check.mode & 022) != 0) {
        if (create && ::fchmod(dir.fd(), 0700) == 0) {
            check.mode = 0700;
        } else {
            check.fault = FolderFault::OpenToOthers;
        }
    }
    return check;
}

Handle& Handle::operator=(Handle&& o) noexcept {
    if (this != &o) {
        // The old descriptor is closed before the new one is taken over. Without the self check, a
        // move onto itself would close the descriptor it should keep.
        reset();
        m_fd = o.release();
    }
    return *this;
}

int Handle::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Handle::reset() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// The lock lives as long as the returned Handle, since closing the file gives it up. The file
// itself stays on disk, and its presence alone says nothing about a holder.
Handle TryLock(const std::string& path, bool* held, int* error) {
    *held = false;
    Handle file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        *error = errno;
        return {};
    }
    int rc;
    do {
        rc = ::flock(file.fd(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // When another holder has the lock, held is true and error is EWOULDBLOCK as well, so test
    // held first.
    if (rc != 0) {
        *error = errno;
        *held = errno == EWOULDBLOCK;
        return {};
    }
    *error = 0;
    return file;
}

Handle Listen(const std::string& path, int* error) {
    sockaddr_un address;
    Handle s = AddressedSocket(path, &address, error);
    if (!s.valid()) {
        return {};
    }
    // bind fails on a name that exists, even one left by a program that has ended, so the name
    // goes first. A name that was not there is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = errno;
        return {};
    }
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.fd(), 64) != 0) {
        *error = errno;
        return {};
    }
    *error = 0;
    return s;
}

Handle Connect(const std::string& path, ConnectResult* result, int* error) {
    sockaddr_un address;
    *result = ConnectResult::Failed;
    Handle s = AddressedSocket(path, &address, error);
    if (!s.valid()) {
        return {};
    }
    int rc;
    do {
        rc = ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    *error = rc == 0 ? 0 : errno;
    if (rc == 0) {
        *result = ConnectResult::Connected;
        return s;
    }
    // ENOENT means there is no socket file, ECONNREFUSED that one is left with nobody listening.
    // EAGAIN is a listener whose queue is full, worth another try. Other errors keep the Failed
    // set at the start.
    switch (*error) {
        case ENOENT:
        case ECONNREFUSED:
            *result = ConnectResult::NoListener;
            break;
        case EAGAIN:
            *result = ConnectResult::Busy;
            break;
        default:
            break;
    }
    return {};
}

// An invalid Handle with error 0 means no client is there to take now, or one left before it was
// accepted: wait and call again. Only a nonzero error is a failure of the listener.
Handle Accept(int listener, int* error) {
    int fd;
    do {
        fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    *error =
        fd >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED ? 0 : errno;
    return Handle(fd);
}

std::optional<UserId> PeerUser(int fd) {
#if defined(SO_PEERCRED)
    ucred cred{};
    socklen_t size = sizeof cred;
    // The kernel supplies the peer's identity, so nothing the peer sends can alter it. No value
    // means unknown, which is not a match with any user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) {
        return std::nullopt;
    }
    return static_cast<UserId>(cred.uid);
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0) {
        return std::nullopt;
    }
    return static_cast<UserId>(uid);
#endif
}

// Returns the bytes read, 0 when the peer has closed its end, or -1. With -1, wouldBlock tells an
// empty socket from a real error.
long ReadSome(int fd, char* data, std::size_t size, bool* wouldBlock) {
    ssize_t n;
    do {
        n = ::recv(fd, data, size, 0);
    } while (n < 0 && errno == EINTR);
    *wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return static_cast<long>(n);
}

// May send fewer bytes than asked, so the caller has to go on from data plus the returned count.
long WriteSome(int fd, const char* data, std::size_t size, bool* wouldBlock) {
#if defined(MSG_NOSIGNAL)
    constexpr int kFlags = MSG_NOSIGNAL;  // a peer that went away is an error, not a signal
#else
    constexpr int kFlags = 0;
#endif
    ssize_t n;
    do {
        n = ::send(fd, data, size, kFlags);
    } while (n < 0 && errno == EINTR);
    *wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return static_cast<long>(n);
}

bool WaitReadable(int fd, int ms) {
    return Wait(fd, POLLIN, ms);
}

bool WaitWritable(int fd, int ms) {
    return Wait(fd, POLLOUT, ms);
}

std::size_t MaxSocketPath() {
    // One less than the field, matching the limit in AddressedSocket: 107 on Linux.
    return sizeof(sockaddr_un{}.sun_path) - 1;
}

}  // namespace korvex::shell::channel
