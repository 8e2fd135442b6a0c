// The window while its single-instance channel is attacked, as a local user could: a folder of
// another user planted where the channel goes, 6,000 second starts naming a file that is not a
// document, 1,100 connections that say nothing, and a 64 MB request. Throughout, a probe thread
// clicks a button of the window every 10 ms and the time until the click is answered is kept.
// After each attack a real second start must still hand its request over.
//
//   channel_attack
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "device/device_access.h"
#include "session/clock.h"
#include "session/engine.h"
#include "shell/channel_message.h"
#include "shell/local_channel.h"
#include "shell/main_window.h"
#include "shell/single_instance.h"
#include "view/engine_bridge.h"
#include "view/status_bar.h"

namespace {

using namespace korvex;

// Clicks a button from another thread and keeps how long each click waited for its answer.
class ClickProbe {
public:
    explicit ClickProbe(QPushButton& button) : m_button(button) {
        QObject::connect(&m_button, &QPushButton::clicked, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            std::lock_guard lock(m_mutex);
            if (m_pending >= 0) {
                m_waits.push_back(now - m_pending);
                m_pending = -1;
            }
        });
        m_clock.start();
        // Made here once: the first mouse event makes the device object, which must belong
        // to the window's thread.
        QPointingDevice::primaryPointingDevice();
    }

    void start() {
        m_stop = false;
        m_thread = std::thread([this] {
            while (!m_stop) {
                {
                    std::lock_guard lock(m_mutex);
                    if (m_pending < 0) {
                        m_pending = m_clock.nsecsElapsed();
                        const QPointF at(5, 5);
                        QCoreApplication::postEvent(
                            &m_button,
                            new QMouseEvent(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton,
                                            Qt::LeftButton, Qt::NoModifier));
                        QCoreApplication::postEvent(
                            &m_button,
                            new QMouseEvent(QEvent::MouseButtonRelease, at, at, at, Qt::LeftButton,
                                            Qt::NoButton, Qt::NoModifier));
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    // Stops and returns the clicks answered and the longest and median waits in ms.
    std::tuple<std::size_t, double, double> stop() {
        m_stop = true;
        m_thread.join();
        std::lock_guard lock(m_mutex);
        std::vector<qint64> w = m_waits;
        m_waits.clear();
        m_pending = -1;
        if (w.empty()) {
            return {0, 0, 0};
        }
        std::sort(w.begin(), w.end());
        return {w.size(), static_cast<double>(w.back()) / 1e6,
                static_cast<double>(w[w.size() / 2]) / 1e6};
    }

private:
    QPushButton& m_button;
    QElapsedTimer m_clock;
    std::mutex m_mutex;
    qint64 m_pending = -1;
    std::vector<qint64> m_waits;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// Runs `attack` on its own thread while the window's loop runs and the probe clicks.
void Phase(const char* name, ClickProbe& probe, shell::SingleInstance& channel,
           const QString& folder, const std::function<void()>& attack, int& failures) {
    QElapsedTimer took;
    took.start();
    probe.start();
    std::atomic<bool> done{false};
    std::thread t([&] {
        attack();
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done) {
            loop.quit();
        }
    });
    poll.start(5);
    loop.exec();
    t.join();
    // The channel is still this program's: a real second start gets through.
    std::atomic<bool> handed{false};
    done = false;
    std::thread check([&] {
        shell::SingleInstance second({folder, false});
        handed = second.claim(QStringLiteral("/tmp/after.lvtdata"), 5000) ==
                 shell::SingleInstance::Outcome::HandedOff;
        done = true;
    });
    loop.exec();
    check.join();
    const auto [clicks, worst, median] = probe.stop();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "%-34s %6.2f s  clicks %5zu  longest %7.2f ms  median %5.2f ms  open %2d  "
        "listening %s  handed over after %s  max RSS %ld MB\n",
        name, static_cast<double>(took.elapsed()) / 1000.0, clicks, worst, median,
        channel.openConnections(), channel.listening() ? "yes" : "NO", handed ? "yes" : "NO",
        usage.ru_maxrss / 1024);
    failures += (worst > 100.0 || !channel.listening() || !handed) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &limit);

    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 2;
    }
    int failures = 0;

    // A folder of another user where the channel goes: the program starts alone and says so.
    {
        const QString planted = dir.filePath(QStringLiteral("planted"));
        ::mkdir(QFile::encodeName(planted).constData(), 0777);
        shell::SingleInstance start({planted, true});
        if (::geteuid() == 0) {
            ::chown(QFile::encodeName(planted).constData(), 65534, 65534);
        } else {
            start.setOwnUser(::getuid() + 1);
        }
        QElapsedTimer t;
        t.start();
        const auto outcome = start.claim(QStringLiteral("/tmp/secret.lvtdata"));
        std::printf("%-34s %6.3f s  starts as the first copy: %s, listening: %s\n  %s\n",
                    "planted folder of another user", static_cast<double>(t.elapsed()) / 1000.0,
                    outcome == shell::SingleInstance::Outcome::Primary ? "yes" : "NO",
                    start.listening() ? "YES" : "no",
                    qPrintable(shell::SingleInstance::Describe(start.problem())
                                   .replace(QLatin1Char('\n'), QStringLiteral("\n  "))));
        failures +=
            outcome == shell::SingleInstance::Outcome::Primary && !start.listening() ? 0 : 1;
    }

    const QString folder = dir.filePath(QStringLiteral("run"));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    shell::SingleInstance channel({folder, false});
    if (channel.claim(QString()) != shell::SingleInstance::Outcome::Primary ||
        !channel.listening()) {
        std::fprintf(stderr, "cannot listen in %s\n", qPrintable(folder));
        return 2;
    }
    // Nothing is detected: the library is never asked.
    device::LibraryDeviceAccess device;
    session::SystemClock clock;
    session::Engine engine(device, clock);
    view::EngineBridge bridge(engine);
    shell::MainWindow window(bridge);
    auto* button = new QPushButton(QStringLiteral("probe"));
    window.setView(button, QSize(200, 100));
    window.show();
    QObject::connect(&channel, &shell::SingleInstance::requested, &window,
                     &shell::MainWindow::handleRequest);
    ClickProbe probe(*button);
    // A running window has drawn its Japanese texts and its icons long before any request; the
    // fonts and icons loaded for them are not the attack's cost.
    window.news()->showError(QStringLiteral("準備 (計測の前に消します)"), QStringLiteral("詳細"));
    window.news()->showNotice(QStringLiteral("準備"));
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    window.news()->acknowledgeErrors();
    const std::string socketPath = QFile::encodeName(channel.serverPath()).toStdString();
    const auto dial = [&] {
        shell::channel::ConnectResult r;
        int e = 0;
        return shell::channel::Connect(socketPath, &r, &e);
    };

    Phase(
        "6,000 second starts, bad file", probe, channel, folder,
        [&] {
            const QString bad = dir.filePath(QStringLiteral("bad%1.lvtdata"));
            for (int i = 0; i < 6000; ++i) {
                shell::SingleInstance second({folder, false});
                second.claim(bad.arg(i), 5000);
            }
        },
        failures);
    // The last request's load ends after the phase; its failure is what the list should end with.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::printf(
        "  errors listed %lld, last: %s\n", static_cast<long long>(window.news()->errors().size()),
        window.news()->errors().isEmpty() ? "none"
                                          : qPrintable(window.news()->errors().constLast().text));

    Phase(
        "1,100 idle connections for 3 s", probe, channel, folder,
        [&] {
            std::vector<shell::channel::Handle> idle;
            for (int i = 0; i < 1100; ++i) {
                idle.push_back(dial());
            }
            std::this_thread::sleep_for(std::chrono::seconds(3));
        },
        failures);

    Phase(
        "64 MB request (length 0xFFFFFFFE)", probe, channel, folder,
        [&] {
            shell::channel::Handle h = dial();
            std::string chunk(1 << 16, 'x');
            chunk.replace(0, 4, std::string("\xFE\xFF\xFF\xFF", 4));
            long long sent = 0;
            while (sent < (64LL << 20) && shell::channel::WaitWritable(h.fd(), 5000)) {
                bool wouldBlock = false;
                const long n =
                    shell::channel::WriteSome(h.fd(), chunk.data(), chunk.size(), &wouldBlock);
                if (n < 0 && !wouldBlock) {
                    break;
                }
                sent += std::max(0L, n);
                chunk.replace(0, 4, "xxxx");
            }
            std::printf("  sender got %lld bytes out before the connection was closed\n", sent);
        },
        failures);

    window.closeDiscarding();
    std::printf("%s\n", failures == 0 ? "all held" : "FAILED");
    return failures == 0 ? 0 : 1;
}
