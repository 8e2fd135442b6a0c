// One running program per user. A second start hands its document path to the running one
// over a local socket (a named pipe on Windows) and exits; the running one opens it and comes to
// the front.
//
// The socket lives in a folder only the user can enter (the pipe's name holds the user's SID and
// only the user may open it), and each end checks that the other belongs to the same user, so
// another user can neither receive a path nor send a request.
// Whatever clients do (stay silent, send too much, connect by the thousand) costs the running
// copy a bounded amount of work and memory and never closes its listener.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/local_channel.h"

class QSocketNotifier;
class QTimer;

namespace korvex::shell {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Primary,    // this process is the running copy (listening, or alone when problem() says)
        HandedOff,  // a running program took the request; this process should exit
        Failed,     // a copy of this user runs but did not take the request in time
    };

    // Why this copy could not take or use the channel; it runs anyway, without one.
    struct Problem {
        enum class Kind {
            None,
            FolderNotPrivate,   // the folder is another user's, a link, or open to others
            FolderUnusable,     // the folder cannot be made or opened (`error`)
            SocketOfOtherUser,  // whoever answers the socket (holds the pipe's name) is another
                                // user
            CannotListen,       // the socket (pipe) cannot be made (`error`)
        };
        Kind kind = Kind::None;
        QString path;
        channel::FolderCheck folder;  // what was found, for FolderNotPrivate
        int error = 0;
        explicit operator bool() const { return kind != Kind::None; }
    };

    // Where the channel lives: `folder` must be private to the user (`createFolder`: made so
    // when missing); the socket and the lock are named files in it. On Windows `folder` is the
    // pipe's full name, and `createFolder` means nothing.
    struct Place {
        QString folder;
        bool createFolder = false;
    };

    // What one client may cost the running copy.
    struct Limits {
        int maxConnections = 16;
        int requestTimeoutMs = 2000;
    };

    explicit SingleInstance(Place place, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder when the session has one that is private to the user;
    // otherwise a folder of the user's own in the temporary folder, made private. On Windows
    // the pipe \\.\pipe\lumivaneTool-SID.
    static Place DefaultPlace();

    // Whose requests are taken and whose listener is trusted: this process's user, unless a
    // test stands in for another user.
    void setOwnUser(channel::UserId user) { m_user = user; }
    void setLimits(Limits limits) { m_limits = limits; }

    // Hands `documentPath` (empty: just come to the front) to a running program, or becomes
    // the one that runs.
    Outcome claim(const QString& documentPath, int timeoutMs = 3000);

    const Problem& problem() const { return m_problem; }
    // The problem in the user's words: what was found, then on a second line what to do; empty
    // for none.
    static QString Describe(const Problem& problem);
    QString serverPath() const;
#if defined(_WIN32)
    bool listening() const {
        return m_server != nullptr;
    }
    int openConnections() const;
#else
    bool listening() const {
        return m_listener.valid();
    }
    int openConnections() const {
        return static_cast<int>(m_connections.size());
    }
#endif

signals:
    // Another start asked this program to open a document (empty: none) and come forward.
    void requested(const QString& documentPath);

private:
    Outcome handOver(const std::string& request, int timeoutMs);

    Place m_place;
    channel::UserId m_user;
    Limits m_limits;
    Problem m_problem;
#if defined(_WIN32)
    class PipeServer;
    channel::Handle m_lock;
    std::unique_ptr<PipeServer> m_server;
#else
    struct Connection;

    bool listen();
    void acceptAll();
    void readFrom(int fd);
    void drop(int fd);

    channel::Handle m_lock;
    channel::Handle m_listener;
    QSocketNotifier* m_listenNotifier = nullptr;
    QTimer* m_acceptPause = nullptr;
    std::map<int, std::unique_ptr<Connection> > m_connections;
    std::uint64_t m_accepted = 0;
#endif
};

namespace channel {
// A request's path as the running copy accepts it: UTF-8 text, and absolute, since the two
// processes need not share a working folder.
std::optional<QString> RequestedPath(const std::string& message);
}  // namespace channel

}  // namespace korvex::shell
