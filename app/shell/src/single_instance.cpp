#include "shell/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shell/channel_message.h"

namespace korvex::shell {
namespace {

constexpr char kSocketName[] = "lumivaneTool";
constexpr char kLockName[] = "lumivaneTool.lock";
// Connections taken per wake-up of the listener, so that a crowd waiting in the backlog does
// not hold the window's thread; the listener wakes again at once for the rest.
constexpr int kAcceptsPerWake = 64;
// How long the listener rests after the process ran out of descriptors.
constexpr int kAcceptPauseMs = 100;

std::string Encoded(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

}  // namespace

struct SingleInstance::Connection {
    channel::Handle socket;
    channel::RequestReader reader;
    QSocketNotifier* notifier = nullptr;
    QTimer* deadline = nullptr;
    std::uint64_t order = 0;  // when it was accepted, in accepts
};

SingleInstance::SingleInstance(Place place, QObject* parent)
    : QObject(parent), m_place(std::move(place)), m_user(channel::CurrentUser()) {}

SingleInstance::~SingleInstance() {
    while (!m_connections.empty()) {
        drop(m_connections.begin()->first);
    }
    if (m_listener.valid()) {
        delete m_listenNotifier;
        // The lock is still held: the socket file is this process's own.
        QFile::remove(serverPath());
    }
}

SingleInstance::Place SingleInstance::DefaultPlace() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() &&
        channel::PrivateFolder(Encoded(runtime), channel::CurrentUser(), false)) {
        return {runtime, false};
    }
    // The temporary folder is shared: a folder of our own in it, which nobody else may enter.
    return {QDir(QDir::tempPath())
                .filePath(QStringLiteral("lumivaneTool-%1").arg(channel::CurrentUser())),
            true};
}

QString SingleInstance::Describe(const Problem& problem) {
    const QString path = QDir::toNativeSeparators(problem.path);
    const QString cause = QString::fromLocal8Bit(std::strerror(problem.error));
    QString what;
    QString todo = tr("このウィンドウは単独で動き、二重起動は防がれません。");
    switch (problem.kind) {
        case Problem::Kind::None:
            return {};
        case Problem::Kind::FolderNotPrivate:
            switch (problem.folder.fault) {
                case channel::FolderFault::OtherOwner:
                    what = tr("フォルダ %1 は別のユーザー (uid %2) のものです。")
                               .arg(path)
                               .arg(problem.folder.owner);
                    break;
                case channel::FolderFault::Link:
                    what = tr("%1 はシンボリック リンクです。").arg(path);
                    break;
                case channel::FolderFault::NotAFolder:
                    what = tr("%1 はフォルダではありません。").arg(path);
                    break;
                default:
                    what = tr("フォルダ %1 には他のユーザーも書き込めます (モード %2)。")
                               .arg(path)
                               .arg(problem.folder.mode, 4, 8, QLatin1Char('0'));
                    break;
            }
            todo = tr("%1 を削除してもらうか (管理者に依頼)、XDG_RUNTIME_DIR に自分専用のフォルダを"
                      "設定してから起動し直してください。")
                       .arg(path) +
                   todo;
            break;
        case Problem::Kind::FolderUnusable:
            what = tr("フォルダ %1 を使えません: %2").arg(path, cause);
            break;
        case Problem::Kind::SocketOfOtherUser:
            what =
                tr("%1 で待っているのは別のユーザーのプログラムです。文書のパスは渡していません。")
                    .arg(path);
            todo = tr("管理者にこのソケットを削除してもらってから起動し直してください。") + todo;
            break;
        case Problem::Kind::CannotListen:
            what = tr("%1 で二重起動の受け付けを始められません: %2").arg(path, cause);
            break;
    }
    return what + QLatin1Char('\n') + todo;
}

QString SingleInstance::serverPath() const {
    return QDir(m_place.folder).filePath(QString::fromLatin1(kSocketName));
}

SingleInstance::Outcome SingleInstance::claim(const QString& documentPath, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    m_problem = {};
    const channel::FolderCheck folder =
        channel::PrivateFolder(Encoded(m_place.folder), m_user, m_place.createFolder);
    if (!folder) {
        const bool unusable = folder.fault == channel::FolderFault::Missing ||
                              folder.fault == channel::FolderFault::CannotCreate;
        m_problem = {unusable ? Problem::Kind::FolderUnusable : Problem::Kind::FolderNotPrivate,
                     m_place.folder, folder, folder.error};
        return Outcome::Primary;
    }
    if (Encoded(serverPath()).size() > channel::MaxSocketPath()) {
        m_problem = {Problem::Kind::CannotListen, serverPath(), {}, ENAMETOOLONG};
        return Outcome::Primary;
    }

    const std::string request = channel::EncodeRequest(documentPath.toUtf8().toStdString());
    const std::string lockPath =
        Encoded(QDir(m_place.folder).filePath(QString::fromLatin1(kLockName)));
    for (;;) {
        bool held = false;
        int error = 0;
        m_lock = channel::TryLock(lockPath, &held, &error);
        if (m_lock.valid()) {
            listen();
            return Outcome::Primary;
        }
        if (!held) {
            m_problem = {Problem::Kind::FolderUnusable, m_place.folder, folder, error};
            return Outcome::Primary;
        }
        const Outcome outcome = handOver(request, Remaining(deadline));
        if (outcome == Outcome::HandedOff || m_problem) {
            return outcome;
        }
        if (deadline.hasExpired()) {
            return Outcome::Failed;
        }
        // The running copy is between its lock and its listen, or at its limit of connections.
        QThread::msleep(10);
    }
}

SingleInstance::Outcome SingleInstance::handOver(const std::string& request, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    channel::ConnectResult result;
    int error = 0;
    const channel::Handle s = channel::Connect(Encoded(serverPath()), &result, &error);
    if (result != channel::ConnectResult::Connected) {
        return Outcome::Failed;
    }
    // The path goes to no one but a program of this very user.
    const auto peer = channel::PeerUser(s.fd());
    if (!peer || *peer != m_user) {
        m_problem = {Problem::Kind::SocketOfOtherUser, serverPath(), {}, 0};
        return Outcome::Primary;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        if (!channel::WaitWritable(s.fd(), Remaining(deadline))) {
            return Outcome::Failed;
        }
        bool wouldBlock = false;
        const long n =
            channel::WriteSome(s.fd(), request.data() + sent, request.size() - sent, &wouldBlock);
        if (n < 0 && !wouldBlock) {
            return Outcome::Failed;  // turned away: the running copy is full
        }
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    while (channel::WaitReadable(s.fd(), Remaining(deadline))) {
        char answer = 0;
        bool wouldBlock = false;
        const long n = channel::ReadSome(s.fd(), &answer, 1, &wouldBlock);
        if (n == 1) {
            return answer == channel::kAck ? Outcome::HandedOff : Outcome::Failed;
        }
        if (!wouldBlock) {
            return Outcome::Failed;
        }
    }
    return Outcome::Failed;
}

bool SingleInstance::listen() {
    int error = 0;
    m_listener = channel::Listen(Encoded(serverPath()), &error);
    if (!m_listener.valid()) {
        m_problem = {Problem::Kind::CannotListen, serverPath(), {}, error};
        return false;
    }
    m_listenNotifier = new QSocketNotifier(m_listener.fd(), QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &SingleInstance::acceptAll);
    m_acceptPause = new QTimer(this);
    m_acceptPause->setSingleShot(true);
    connect(m_acceptPause, &QTimer::timeout, m_listenNotifier,
            [this] { m_listenNotifier->setEnabled(true); });
    return true;
}

void SingleInstance::acceptAll() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        int error = 0;
        channel::Handle socket = channel::Accept(m_listener.fd(), &error);
        if (!socket.valid()) {
            if (error != 0) {
                // Out of descriptors: the waiting connection stays in the backlog and would wake
                // the listener again at once; rest a moment instead of spinning.
                m_listenNotifier->setEnabled(false);
                m_acceptPause->start(kAcceptPauseMs);
            }
            return;
        }
        // Requests come only from this user.
        const auto peer = channel::PeerUser(socket.fd());
        if (!peer || *peer != m_user) {
            continue;
        }
        // At the limit the connection that has waited longest goes: whoever holds many
        // connections open keeps none of them for long, and a new client always gets in.
        if (static_cast<int>(m_connections.size()) >= m_limits.maxConnections) {
            const auto oldest = std::min_element(
                m_connections.begin(), m_connections.end(),
                [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
            drop(oldest->first);
        }
        const int fd = socket.fd();
        auto c = std::make_unique<Connection>();
        c->socket = std::move(socket);
        c->order = ++m_accepted;
        c->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(c->notifier, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        // A request is a few hundred bytes sent at once; a connection that has not sent it
        // whole in time is closed, whatever it is waiting for.
        c->deadline = new QTimer(this);
        c->deadline->setSingleShot(true);
        connect(c->deadline, &QTimer::timeout, this, [this, fd] { drop(fd); });
        c->deadline->start(m_limits.requestTimeoutMs);
        m_connections[fd] = std::move(c);
    }
}

void SingleInstance::readFrom(int fd) {
    const auto it = m_connections.find(fd);
    if (it == m_connections.end()) {
        return;
    }
    Connection& c = *it->second;
    char buffer[4096];
    while (c.reader.state() == channel::RequestReader::State::Reading) {
        const std::size_t want = std::min(sizeof buffer, c.reader.Wanted());
        bool wouldBlock = false;
        const long n = channel::ReadSome(fd, buffer, want, &wouldBlock);
        if (n < 0 && wouldBlock) {
            return;  // the rest is still on its way
        }
        if (n <= 0) {
            drop(fd);
            return;
        }
        c.reader.Feed(buffer, static_cast<std::size_t>(n));
    }
    // Too long a request is refused at its length; what it sent after that is never read, and
    // goes with the connection.
    const auto path = c.reader.state() == channel::RequestReader::State::Done
                          ? channel::RequestedPath(c.reader.message())
                          : std::nullopt;
    if (path) {
        bool wouldBlock = false;
        channel::WriteSome(fd, &channel::kAck, 1, &wouldBlock);
    }
    drop(fd);
    if (path) {
        emit requested(*path);
    }
}

void SingleInstance::drop(int fd) {
    const auto it = m_connections.find(fd);
    if (it == m_connections.end()) {
        return;
    }
    const std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    // The notifier lets go of the descriptor before it is closed; it may be the sender that
    // called here, so it goes later.
    c->notifier->setEnabled(false);
    c->notifier->deleteLater();
    c->deadline->stop();
    c->deadline->deleteLater();
}

}  // namespace korvex::shell
