#include <windows.h>

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <thread>
#include <vector>

#include "shell/channel_message.h"
#include "shell/single_instance.h"

namespace korvex::shell {
namespace {

constexpr wchar_t kPipePrefix[] = L"\\\\.\\pipe\\lumivaneTool-";

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

// One overlapped transfer from the client's end, given at most `ms`: cancelled, and false,
// when it takes longer.
bool Transfer(HANDLE pipe, const char* out, char* in, DWORD size, DWORD* done, int ms) {
    const channel::Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) {
        return false;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const BOOL started = out != nullptr ? ::WriteFile(pipe, out, size, nullptr, &overlapped)
                                        : ::ReadFile(pipe, in, size, nullptr, &overlapped);
    if (!started && ::GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    if (::WaitForSingleObject(event.get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe, &overlapped);
        ::GetOverlappedResult(pipe, &overlapped, done, TRUE);
        return false;
    }
    return ::GetOverlappedResult(pipe, &overlapped, done, FALSE) != 0;
}

}  // namespace

// The running copy's end: a fixed set of pipe instances, one more than the connections it
// keeps, served by one thread with overlapped I/O. A client is let in only when its process
// runs as the user; it has `requestTimeoutMs` from its connection to send its request whole.
// When a connection takes the last free instance, the one that has waited longest is dropped,
// so a crowd of idle clients cannot keep a real start out.
class SingleInstance::PipeServer {
public:
    PipeServer(SingleInstance* owner, std::wstring name, channel::UserId user, Limits limits,
               channel::Handle first)
        : m_owner(owner),
          m_name(std::move(name)),
          m_user(std::move(user)),
          m_limits(limits),
          m_stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        m_slots.resize(static_cast<std::size_t>(limits.maxConnections) + 1);
        for (auto& slot : m_slots) {
            slot = std::make_unique<Slot>();
            slot->event = channel::Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        }
        m_slots.front()->pipe = std::move(first);
        m_thread = std::thread([this] { run(); });
    }

    ~PipeServer() {
        ::SetEvent(m_stop.get());
        m_thread.join();
        for (auto& slot : m_slots) {
            hangUp(*slot);
        }
    }

    int connected() const { return m_connected.load(); }

private:
    struct Slot {
        enum class State { Idle, Listening, Reading, Answering, Closing };
        channel::Handle pipe;
        channel::Handle event;
        OVERLAPPED overlapped{};
        State state = State::Idle;
        // An operation was started and has not been seen to end: only then is there anything to
        // cancel and wait for (one refused at once never started).
        bool pending = false;
        channel::RequestReader reader;
        ULONGLONG deadline = 0;
        std::uint64_t order = 0;
        char buffer[4096] = {};
    };

    static bool busy(const Slot& s) {
        return s.state == Slot::State::Reading || s.state == Slot::State::Answering ||
               s.state == Slot::State::Closing;
    }

    void run() {
        for (auto& slot : m_slots) {
            listen(*slot);
        }
        std::vector<HANDLE> events;
        std::vector<Slot*> waiting;
        for (;;) {
            events.assign(1, m_stop.get());
            waiting.assign(1, nullptr);
            DWORD wait = INFINITE;
            const ULONGLONG now = ::GetTickCount64();
            for (auto& slot : m_slots) {
                if (slot->state == Slot::State::Idle) {
                    continue;
                }
                events.push_back(slot->event.get());
                waiting.push_back(slot.get());
                if (busy(*slot)) {
                    wait = std::min<DWORD>(
                        wait, slot->deadline > now ? static_cast<DWORD>(slot->deadline - now) : 0);
                }
            }
            const DWORD r = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()),
                                                     events.data(), FALSE, wait);
            if (r == WAIT_OBJECT_0) {
                return;
            }
            if (r > WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + events.size()) {
                completed(*waiting[r - WAIT_OBJECT_0]);
            } else if (r == WAIT_FAILED) {
                ::Sleep(100);  // never spin, whatever went wrong
            }
            const ULONGLONG later = ::GetTickCount64();
            for (auto& slot : m_slots) {
                if (busy(*slot) && slot->deadline <= later) {
                    hangUp(*slot);
                    listen(*slot);
                }
            }
        }
    }

    // Offers the slot's instance to the next client, making it first when it has none.
    void listen(Slot& s) {
        s.reader = channel::RequestReader();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!s.pipe.valid()) {
                unsigned long error = 0;
                s.pipe = channel::CreatePipeInstance(m_name, m_user, false,
                                                     static_cast<int>(m_slots.size()), &error);
                if (!s.pipe.valid()) {
                    s.state = Slot::State::Idle;
                    return;
                }
            }
            s.overlapped = OVERLAPPED{};
            s.overlapped.hEvent = s.event.get();
            ::ResetEvent(s.event.get());
            s.state = Slot::State::Listening;
            if (::ConnectNamedPipe(s.pipe.get(), &s.overlapped)) {
                return;  // connected already: the event is set
            }
            switch (::GetLastError()) {
                case ERROR_IO_PENDING:
                    s.pending = true;
                    return;
                case ERROR_PIPE_CONNECTED:
                    // Connected before we asked: nothing is under way, so the result is ours to
                    // give.
                    s.overlapped.Internal = 0;
                    ::SetEvent(s.event.get());
                    return;
                case ERROR_NO_DATA:  // a client came and went before we looked
                    ::DisconnectNamedPipe(s.pipe.get());
                    break;
                default:
                    s.pipe.reset();
                    break;
            }
        }
        s.state = Slot::State::Idle;
    }

    void completed(Slot& s) {
        s.pending = false;
        DWORD n = 0;
        const bool ok = ::GetOverlappedResult(s.pipe.get(), &s.overlapped, &n, FALSE) != 0;
        switch (s.state) {
            case Slot::State::Idle:
                return;
            case Slot::State::Listening: {
                // Requests come only from this user.
                const auto client = ok ? channel::PipeClientUser(s.pipe.get()) : std::nullopt;
                if (!client || *client != m_user) {
                    hangUp(s);
                    listen(s);
                    return;
                }
                s.state = Slot::State::Reading;
                s.order = ++m_accepted;
                s.deadline = ::GetTickCount64() + static_cast<ULONGLONG>(m_limits.requestTimeoutMs);
                // At the limit the connection that has waited longest goes first, so the count
                // never passes it.
                if (m_connected.load() >= m_limits.maxConnections) {
                    dropOldest();
                }
                ++m_connected;
                read(s);
                return;
            }
            case Slot::State::Reading:
                if (!ok || n == 0) {
                    break;
                }
                switch (s.reader.Feed(s.buffer, n)) {
                    case channel::RequestReader::State::Reading:
                        read(s);
                        return;
                    case channel::RequestReader::State::Done:
                        if (const auto path = channel::RequestedPath(s.reader.message())) {
                            post(*path);
                            answer(s);
                            return;
                        }
                        break;
                    case channel::RequestReader::State::TooLong:
                        // Refused at its length; the rest is never read.
                        break;
                }
                break;
            case Slot::State::Answering:
                if (ok) {
                    awaitClose(s);
                    return;
                }
                break;
            case Slot::State::Closing:
                break;
        }
        hangUp(s);
        listen(s);
    }

    void read(Slot& s) {
        const std::size_t want = std::min(sizeof s.buffer, s.reader.Wanted());
        begun(s,
              ::ReadFile(s.pipe.get(), s.buffer, static_cast<DWORD>(want), nullptr, &s.overlapped));
    }

    void answer(Slot& s) {
        s.state = Slot::State::Answering;
        begun(s, ::WriteFile(s.pipe.get(), &channel::kAck, 1, nullptr, &s.overlapped));
    }

    // A written answer may still sit in the pipe, and disconnecting our end would throw it away:
    // the connection ends when the client closes its end (the read fails), or when its time is
    // up. Flushing instead would block this thread, which serves every other connection.
    void awaitClose(Slot& s) {
        s.state = Slot::State::Closing;
        s.deadline = ::GetTickCount64() + static_cast<ULONGLONG>(m_limits.requestTimeoutMs);
        begun(s, ::ReadFile(s.pipe.get(), s.buffer, 1, nullptr, &s.overlapped));
    }

    // After a transfer was asked for: done at once (the event is set), under way, or refused,
    // which ends the connection.
    void begun(Slot& s, BOOL done) {
        if (done) {
            return;
        }
        if (::GetLastError() == ERROR_IO_PENDING) {
            s.pending = true;
        } else {
            hangUp(s);
            listen(s);
        }
    }

    // Ends the slot's connection, or its wait for one, and anything it had under way.
    void hangUp(Slot& s) {
        if (s.state != Slot::State::Idle && s.pipe.valid()) {
            if (s.pending) {
                DWORD n = 0;
                ::CancelIoEx(s.pipe.get(), &s.overlapped);
                ::GetOverlappedResult(s.pipe.get(), &s.overlapped, &n, TRUE);
                s.pending = false;
            }
            ::DisconnectNamedPipe(s.pipe.get());
        }
        if (busy(s)) {
            --m_connected;
        }
        s.state = Slot::State::Idle;
    }

    void dropOldest() {
        Slot* oldest = nullptr;
        for (auto& slot : m_slots) {
            if (busy(*slot) && slot->order != m_accepted &&
                (oldest == nullptr || slot->order < oldest->order)) {
                oldest = slot.get();
            }
        }
        if (oldest != nullptr) {
            hangUp(*oldest);
            listen(*oldest);
        }
    }

    // The window's thread opens the document; this one only reads requests.
    void post(const QString& path) {
        SingleInstance* owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, path] { emit owner->requested(path); }, Qt::QueuedConnection);
    }

    SingleInstance* m_owner;
    std::wstring m_name;
    channel::UserId m_user;
    Limits m_limits;
    channel::Handle m_stop;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::atomic<int> m_connected{0};
    std::uint64_t m_accepted = 0;
    std::thread m_thread;
};

SingleInstance::SingleInstance(Place place, QObject* parent)
    : QObject(parent), m_place(std::move(place)), m_user(channel::CurrentUser()) {}

SingleInstance::~SingleInstance() {
    m_server.reset();
    // Owned by the thread that claimed it, which is the window's and ends this object.
    if (m_lock.valid()) {
        ::ReleaseMutex(m_lock.get());
    }
}

SingleInstance::Place SingleInstance::DefaultPlace() {
    return {QString::fromWCharArray(kPipePrefix) + QString::fromStdString(channel::CurrentUser()),
            false};
}

int SingleInstance::openConnections() const {
    return m_server != nullptr ? m_server->connected() : 0;
}

QString SingleInstance::serverPath() const {
    return m_place.folder;
}

QString SingleInstance::Describe(const Problem& problem) {
    const QString todo = tr("このウィンドウは単独で動き、二重起動は防がれません。");
    switch (problem.kind) {
        case Problem::Kind::None:
            return {};
        case Problem::Kind::SocketOfOtherUser:
            return tr("パイプ %1 を開いているのは別のユーザーのプログラムです。文書のパスは渡して"
                      "いません。")
                       .arg(problem.path) +
                   QLatin1Char('\n') + tr("そのプログラムが終わってから起動し直してください。") +
                   todo;
        case Problem::Kind::FolderNotPrivate:
        case Problem::Kind::FolderUnusable:
        case Problem::Kind::CannotListen:
            break;
    }
    return tr("%1 で二重起動の受け付けを始められません: %2")
               .arg(problem.path, qt_error_string(problem.error)) +
           QLatin1Char('\n') + todo;
}

SingleInstance::Outcome SingleInstance::claim(const QString& documentPath, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    m_problem = {};
    const std::wstring name = serverPath().toStdWString();
    const std::string request = channel::EncodeRequest(documentPath.toUtf8().toStdString());
    // The lock beside the pipe: Local\lumivaneTool-SID.lock for \\.\pipe\lumivaneTool-SID.
    const std::wstring lock = L"Local\\" + name.substr(name.find_last_of(L'\\') + 1) + L".lock";
    for (;;) {
        // Whoever owns the lock is the running copy.
        bool held = false;
        unsigned long error = 0;
        m_lock = channel::TryLock(lock, m_user, &held, &error);
        if (m_lock.valid()) {
            channel::Handle first = channel::CreatePipeInstance(
                name, m_user, true, m_limits.maxConnections + 1, &error);
            if (first.valid()) {
                m_server =
                    std::make_unique<PipeServer>(this, name, m_user, m_limits, std::move(first));
            } else {
                // Somebody made a pipe of this name first, to hear what is sent to it.
                const bool taken = error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY;
                m_problem = {taken ? Problem::Kind::SocketOfOtherUser : Problem::Kind::CannotListen,
                             serverPath(),
                             {},
                             static_cast<int>(error)};
            }
            return Outcome::Primary;
        }
        if (!held) {
            const bool taken = error == ERROR_ACCESS_DENIED;
            m_problem = {taken ? Problem::Kind::SocketOfOtherUser : Problem::Kind::CannotListen,
                         serverPath(),
                         {},
                         static_cast<int>(error)};
            return Outcome::Primary;
        }
        const Outcome outcome = handOver(request, Remaining(deadline));
        if (outcome == Outcome::HandedOff || m_problem) {
            return outcome;
        }
        if (deadline.hasExpired()) {
            return Outcome::Failed;
        }
        // The running copy is between its lock and its pipe, or all its instances are taken for
        // a moment.
        QThread::msleep(10);
    }
}

SingleInstance::Outcome SingleInstance::handOver(const std::string& request, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const std::wstring name = serverPath().toStdWString();
    channel::ConnectResult result;
    unsigned long error = 0;
    const channel::Handle pipe = channel::OpenPipe(name, &result, &error);
    switch (result) {
        case channel::ConnectResult::Connected:
            break;
        case channel::ConnectResult::Busy:
            channel::WaitForPipe(name, std::min(Remaining(deadline), 100));
            return Outcome::Failed;
        case channel::ConnectResult::Refused:
            // The name is taken by a pipe this user may not open: another user's.
            m_problem = {Problem::Kind::SocketOfOtherUser, serverPath(), {}, 0};
            return Outcome::Primary;
        case channel::ConnectResult::NoListener:
        case channel::ConnectResult::Failed:
            return Outcome::Failed;
    }
    // The path goes to no one but a program of this very user.
    const auto server = channel::PipeServerUser(pipe.get());
    if (!server || *server != m_user) {
        m_problem = {Problem::Kind::SocketOfOtherUser, serverPath(), {}, 0};
        return Outcome::Primary;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        DWORD n = 0;
        if (!Transfer(pipe.get(), request.data() + sent, nullptr,
                      static_cast<DWORD>(request.size() - sent), &n, Remaining(deadline))) {
            return Outcome::Failed;
        }
        sent += n;
    }
    char answer = 0;
    DWORD n = 0;
    if (!Transfer(pipe.get(), nullptr, &answer, 1, &n, Remaining(deadline)) || n != 1) {
        return Outcome::Failed;
    }
    return answer == channel::kAck ? Outcome::HandedOff : Outcome::Failed;
}

}  // namespace korvex::shell
