/*
 * Provides the Windows side of the local channel: a named mutex decides who serves, and named
 * pipes carry the bytes. Both are created with a UserOnly descriptor built from the user's SID
 * text, the form in which users are compared here. A server wins TryLock, then creates pipe
 * instances; a client opens one with OpenPipe, and WaitForPipe helps when all are taken. Each end
 * can look up the other's user through its process id and token. Handle closes what it owns, and
 * failures come back as system error codes.
 */
#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include <memory>

#include "shell/local_channel.h"

namespace korvex::shell::channel {
namespace {

// A pipe buffer that holds the longest request whole.
constexpr DWORD kPipeBuffer = 64 * 1024 + 16;

struct LocalFreeDeleter {
    void operator()(void* p) const { ::LocalFree(p); }
};

std::optional<UserId> TokenUser(HANDLE token) {
    DWORD size = 0;
    ::GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    // The first call is meant to fail and only tells the size needed; a size still 0 means that
    // the token could not be asked at all.
    if (size == 0) {
        return std::nullopt;
    }
    auto buffer = std::make_unique<unsigned char[]>(size);
    if (!::GetTokenInformation(token, ::TokenUser, buffer.get(), size, &size)) {
        return std::nullopt;
    }
    LPSTR text = nullptr;
    // The SID pointer leads into the buffer, so the buffer has to live until the text is made. The
    // result looks like S-1-5-18.
    if (!::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
        return std::nullopt;
    }
    // The system allocated the text with LocalAlloc. It is freed on return, after UserId has taken
    // its copy.
    const std::unique_ptr<char, LocalFreeDeleter> owned(text);
    return UserId(text);
}

// The user a process runs as, by its id.
std::optional<UserId> ProcessUser(ULONG pid) {
    // The limited query right is enough to open the token, and is granted for more processes than
    // the full one.
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) {
        return std::nullopt;
    }
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &token)) {
        return std::nullopt;
    }
    const Handle owned(token);
    return TokenUser(token);
}

// A security descriptor whose one entry gives the user full access and nobody else any: protected,
// so nothing is inherited from the namespace either.
struct UserOnly {
    explicit UserOnly(const UserId& user) {
        // For S-1-5-18 this gives D:P(A;;GA;;;S-1-5-18): a protected list with one entry that
        // allows (A) all access (GA) to that SID.
        const std::string sddl = "D:P(A;;GA;;;" + user + ")";
        PSECURITY_DESCRIPTOR d = nullptr;
        // CurrentUser returns an empty id when it cannot read the token. That is turned down here
        // with an error of its own, as no system call has failed that could supply one.
        if (user.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorA(
                                sddl.c_str(), SDDL_REVISION_1, &d, nullptr)) {
            error = user.empty() ? ERROR_INVALID_SID : ::GetLastError();
            return;
        }
        descriptor.reset(d);
    }
    explicit operator bool() const { return descriptor != nullptr; }
    // The result points into this object's descriptor, so the UserOnly has to outlive the create
    // call that uses it. FALSE keeps child processes from inheriting the handle.
    SECURITY_ATTRIBUTES attributes() const {
        return {sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
    }

    std::unique_ptr<void, LocalFreeDeleter> descriptor;
    unsigned long error = 0;
};

}  // namespace

UserId CurrentUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    const Handle owned(token);
    return TokenUser(token).value_or(UserId());
}

Handle& Handle::operator=(Handle&& o) noexcept {
    if (this != &o) {
        reset();
        m_handle = o.release();
    }
    return *this;
}

bool Handle::valid() const {
    // Both values mean no handle: CreateFileW and CreateNamedPipeW fail with INVALID_HANDLE_VALUE,
    // CreateMutexW and OpenProcess with null.
    return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE;
}

void* Handle::release() {
    void* h = m_handle;
    m_handle = nullptr;
    return h;
}

void Handle::reset() {
    if (valid()) {
        ::CloseHandle(m_handle);
    }
    m_handle = nullptr;
}

Handle TryLock(const std::wstring& name, const UserId& user, bool* held, unsigned long* error) {
    *held = false;
    const UserOnly access(user);
    if (!access) {
        *error = access.error;
        return {};
    }
    SECURITY_ATTRIBUTES attributes = access.attributes();
    // Opens the mutex if the name exists, and then the descriptor is ignored. FALSE asks for no
    // ownership at creation, so the wait below decides for new and old mutexes alike.
    Handle mutex(::CreateMutexW(&attributes, FALSE, name.c_str()));
    if (!mutex.valid()) {
        *error = ::GetLastError();  // ERROR_ACCESS_DENIED: the name is another user's
        return {};
    }
    // Ownership, not mere existence, says who runs: a second start holds the mutex open for a
    // moment too. The system gives an ended owner's mutex to the next taker (WAIT_ABANDONED).
    const DWORD taken = ::WaitForSingleObject(mutex.get(), 0);
    // Ownership belongs to the calling thread, not to the handle: that thread has to live as long
    // as the lock is meant to hold.
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
        *error = 0;
        return mutex;
    }
    *held = taken == WAIT_TIMEOUT;
    *error = *held ? 0 : ::GetLastError();
    // The handle is closed on this path, so a copy that lost does not keep the mutex alive. Unlike
    // the POSIX TryLock, a held lock comes with error 0.
    return {};
}

Handle CreatePipeInstance(const std::wstring& name, const UserId& user, bool first,
                          int maxInstances, unsigned long* error) {
    const UserOnly access(user);
    if (!access) {
        *error = access.error;
        return {};
    }
    SECURITY_ATTRIBUTES attributes = access.attributes();
    // With first set, creation fails if any pipe of this name exists, which proves that the name
    // was free. Later instances have to leave the flag out.
    const DWORD open =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    // Bytes without message borders, as on the POSIX stream socket, so a reader has to find the
    // end of a request itself. Clients on other machines are turned away.
    const DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    Handle pipe(::CreateNamedPipeW(name.c_str(), open, mode, static_cast<DWORD>(maxInstances),
                                   kPipeBuffer, kPipeBuffer, 0, &attributes));
    *error = pipe.valid() ? 0 : ::GetLastError();
    return pipe;
}

Handle OpenPipe(const std::wstring& name, ConnectResult* result, unsigned long* error) {
    // The server learns who connects, and cannot act with the client's rights.
    Handle pipe(::CreateFileW(
        name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    *error = pipe.valid() ? 0 : ::GetLastError();
    // Busy means that the pipe exists but every instance has a client; WaitForPipe can then wait
    // for one. Refused means that the pipe's access list does not admit this user.
    switch (*error) {
        case 0:
            *result = ConnectResult::Connected;
            break;
        case ERROR_FILE_NOT_FOUND:
            *result = ConnectResult::NoListener;
            break;
        case ERROR_PIPE_BUSY:
            *result = ConnectResult::Busy;
            break;
        case ERROR_ACCESS_DENIED:
            *result = ConnectResult::Refused;
            break;
        default:
            *result = ConnectResult::Failed;
            break;
    }
    return pipe;
}

bool WaitForPipe(const std::wstring& name, int ms) {
    // 0 would mean the pipe's default time and -1 wait for ever, so anything below 1 becomes 1 ms.
    // Success reserves nothing: another client may be quicker, and OpenPipe can report Busy again.
    return ::WaitNamedPipeW(name.c_str(), static_cast<DWORD>(ms < 1 ? 1 : ms)) != 0;
}

std::optional<UserId> PipeClientUser(void* pipe) {
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(pipe, &pid)) {
        return std::nullopt;
    }
    return ProcessUser(pid);
}

// Lets a client check who serves the name before it sends anything. No value means unknown and has
// to be treated as a mismatch.
std::optional<UserId> PipeServerUser(void* pipe) {
    ULONG pid = 0;
    if (!::GetNamedPipeServerProcessId(pipe, &pid)) {
        return std::nullopt;
    }
    return ProcessUser(pid);
}

}  // namespace korvex::shell::channel
