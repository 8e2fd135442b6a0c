#include "shell/single_instance.h"

#include <unistd.h>

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace korvex::shell {
namespace {

// The running program answers a request with this byte once it has taken it.
constexpr char kAck = 'A';

}  // namespace

SingleInstance::SingleInstance(QString serverPath, QObject* parent)
    : QObject(parent), serverPath_(std::move(serverPath)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

QString SingleInstance::DefaultServerPath() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        dir = QDir::tempPath();
    }
    return QDir(dir).filePath(QStringLiteral("lumivaneTool-%1").arg(::getuid()));
}

SingleInstance::Outcome SingleInstance::claim(const QString& documentPath, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    {
        QLocalSocket socket;
        socket.connectToServer(serverPath_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            QByteArray request;
            QDataStream out(&request, QIODevice::WriteOnly);
            out << documentPath;
            socket.write(request);
            socket.flush();
            while (socket.bytesAvailable() < 1 &&
                   socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            }
            if (socket.bytesAvailable() >= 1 && socket.read(1).at(0) == kAck) {
                return Outcome::HandedOff;
            }
            return Outcome::Failed;
        }
    }
    // Nobody answers: whatever socket file is there was left by a program that ended.
    QLocalServer::removeServer(serverPath_);
    if (!server_.listen(serverPath_)) {
        // Another start won the race between our connect and our listen: hand the request over.
        QLocalSocket socket;
        socket.connectToServer(serverPath_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.disconnectFromServer();
            return claim(documentPath, static_cast<int>(deadline.remainingTime()));
        }
        return Outcome::Failed;
    }
    return Outcome::Primary;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            in.startTransaction();
            QString path;
            in >> path;
            if (!in.commitTransaction()) {
                return;  // the rest is still on its way
            }
            socket->write(&kAck, 1);
            socket->flush();
            socket->disconnectFromServer();
            emit requested(path);
        });
    }
}

}  // namespace korvex::shell
