// One running program per user. A second start hands its document path to the running one
// over a local socket and exits; the running one opens it and comes to the front.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace korvex::shell {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Primary,    // nobody else runs: this process listens now
        HandedOff,  // a running program took the request; this process should exit
        Failed,     // a program answers the socket but did not take the request in time
    };

    // `serverPath` is the socket's full path; DefaultServerPath() unless a test isolates itself.
    explicit SingleInstance(QString serverPath, QObject* parent = nullptr);

    // In the user's runtime folder when the session has one (private to the user), otherwise in
    // the temporary folder; the user id in the name keeps two users on one machine apart.
    static QString DefaultServerPath();

    // Hands `documentPath` (empty: just come to the front) to a running program, or becomes
    // the one that runs.
    Outcome claim(const QString& documentPath, int timeoutMs = 3000);

    const QString& serverPath() const { return serverPath_; }

signals:
    // Another start asked this program to open a document (empty: none) and come forward.
    void requested(const QString& documentPath);

private:
    void accept();

    QString serverPath_;
    QLocalServer server_;
};

}  // namespace korvex::shell
