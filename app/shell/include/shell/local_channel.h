// The operating system's side of the single-instance channel. On POSIX systems: a folder only
// the user can enter, a lock that says which process is the running copy, a stream socket in that
// folder, and the user id of whoever is at the other end. On Windows: a named pipe whose name
// holds the user's SID, which only that user may open, whose first instance says which process
// is the running copy, and the SID of the process at the other end. Everything above (who
// listens, what a request is) is the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvex::shell::channel {

#if defined(_WIN32)
// The identity two ends must share: the user's SID in its string form ("S-1-5-21-...").
using UserId = std::string;
#else
// The identity two ends must share: the numeric user id.
using UserId = std::uint32_t;
#endif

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
    UserId owner{};     // the folder's owner when it exists
    unsigned mode = 0;  // its permission bits when it exists
    explicit operator bool() const { return fault == FolderFault::None; }
};

#if !defined(_WIN32)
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

#else

// A kernel object's handle, closed with its owner.
class Handle {
public:
    Handle() = default;
    explicit Handle(void* handle) : m_handle(handle) {}
    Handle(Handle&& o) noexcept : m_handle(o.release()) {}
    Handle& operator=(Handle&& o) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    void* get() const { return m_handle; }
    bool valid() const;
    void* release();
    void reset();

private:
    void* m_handle = nullptr;
};

// Takes the mutex `name` (Local\\...) that only `user` may open, without waiting: an invalid
// handle with `*held` set when another process owns it, or with `*error` ERROR_ACCESS_DENIED
// when the name is another user's. The system lets go of it when the owning thread ends, so a
// crashed copy leaves nothing that blocks the next start.
Handle TryLock(const std::wstring& name, const UserId& user, bool* held, unsigned long* error);

// Makes one instance of the overlapped byte pipe `name` (\\.\pipe\...) that only `user` may
// open, from this machine only, with at most `maxInstances` instances. With `first` the call
// fails (ERROR_ACCESS_DENIED or ERROR_PIPE_BUSY in `*error`) when the name exists already,
// whoever made it, so that the running copy never listens on a pipe somebody else slipped in.
Handle CreatePipeInstance(const std::wstring& name, const UserId& user, bool first,
                          int maxInstances, unsigned long* error);

enum class ConnectResult { Connected, NoListener, Busy, Refused, Failed };

// Opens the pipe `name` as a client, overlapped; the server may learn who the client is but not
// act as it. `Refused`: the pipe exists and does not let this user in.
Handle OpenPipe(const std::wstring& name, ConnectResult* result, unsigned long* error);

// Waits at most `ms` for an instance of the pipe `name` to be free; true when one is.
bool WaitForPipe(const std::wstring& name, int ms);

// The user of the process at the other end of a connected pipe, asked from the server's end
// (the client) or from the client's end (the server).
std::optional<UserId> PipeClientUser(void* pipe);
std::optional<UserId> PipeServerUser(void* pipe);

#endif

}  // namespace korvex::shell::channel
