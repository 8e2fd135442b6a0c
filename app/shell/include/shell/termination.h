// The requests to end that reach a program from outside its window: SIGTERM (a logout, a
// shutdown, `kill`) and SIGINT (Ctrl+C in the terminal that started it). Each arrives as a
// signal on the main thread, so the window can close as if the user had closed it: the
// recording under way completes its file and the window's placement is kept. A second request
// before the first is handled ends the process at once, as it would have without this.
//
// On Windows a session's end reaches the window itself: nothing arrives here.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace korvex::shell {

class TerminationRequests : public QObject {
    Q_OBJECT

public:
    // One at a time: it takes the process's handling of the signals for as long as it lives.
    explicit TerminationRequests(QObject* parent = nullptr);
    ~TerminationRequests() override;

signals:
    // `signal`: its number (SIGTERM, SIGINT); a program ended by it exits with 128 + signal.
    void requested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace korvex::shell
