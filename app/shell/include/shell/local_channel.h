// The operating system's side of the single-instance channel: a folder only the user can enter,
// a lock that says which process is the running copy, a stream socket in that folder, and the
// user id of whoever is at the other end. Everything above (who listens, what a request is)
// is the same on every platform; only this file's implementation changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvex::shell::channel {

// The identity two ends must share: the numeric user id here.
using UserId = std::uint32_t;

UserId CurrentUser();

// Why a folder cannot hold the channel.
enum class FolderFault {
    None,
    Missing,       // absent and not to be created
    NotAFolder,    // a file, socket or device stands at the path
    Link,          // a symbolic link: it could point anywhere
    OtherOwner,    // owned by another user
    OpenToOthers,  // group or others may write in it
    CannotCreate,  // missing, and making it failed (`error` says why)
};

struct FolderCheck {
    FolderFault fault = FolderFault::None;
    int error = 0;      // errno of a failed call
    UserId owner = 0;   // the folder's owner when it exists
    unsigned mode = 0;  // its permission bits when it exists
    explicit operator bool() const { return fault == FolderFault::None; }
};

// Checks that `path` is a folder of `user` that nobody else may write in, following no link.
// With `create`, a missing folder is made with mode 0700 first, and a folder of `user` whose
// mode lets others in is narrowed to 0700.
FolderCheck PrivateFolder(const std::string& path, UserId user, bool create);

// A descriptor closed with its owner.
class Handle {
public:
    Handle() = default;
    explicit Handle(int fd) : m_fd(fd) {}
    Handle(Handle&& o) noexcept : m_fd(o.release()) {}
    Handle& operator=(Handle&& o) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset();

private:
    int m_fd = -1;
};

// Takes the exclusive lock of the file at `path` (made 0600 if missing) without waiting: an
// invalid handle with `*held` set when another process holds it. The kernel drops the lock when
// the process ends, so a crashed copy leaves nothing that blocks the next start.
Handle TryLock(const std::string& path, bool* held, int* error);

// A listening stream socket at `path`, not blocking; whatever stood at the path is removed
// first (only the holder of the lock calls this).
Handle Listen(const std::string& path, int* error);

enum class ConnectResult { Connected, NoListener, Busy, Failed };

// A socket connected to `path`, not blocking.
Handle Connect(const std::string& path, ConnectResult* result, int* error);

// One waiting connection of a listening socket, not blocking; invalid when none waits or
// `error` says why accepting failed.
Handle Accept(int listener, int* error);

// The user at the other end of a connected socket, as the kernel recorded it at connect (or
// listen) time.
std::optional<UserId> PeerUser(int fd);

// Reads or writes what can be moved now: the count, 0 at the end of the stream (reads), or -1
// with `*wouldBlock` telling a full or empty buffer from a failure.
long ReadSome(int fd, char* data, std::size_t size, bool* wouldBlock);
long WriteSome(int fd, const char* data, std::size_t size, bool* wouldBlock);

// Waits at most `ms` for `fd` to be readable (or writable); true when it is.
bool WaitReadable(int fd, int ms);
bool WaitWritable(int fd, int ms);

// The longest socket path the platform accepts.
std::size_t MaxSocketPath();

}  // namespace korvex::shell::channel
