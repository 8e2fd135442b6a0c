// Small helpers shared by the shell's tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <ostream>

#include "records/document.h"

// Readable failure messages for Qt strings.
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}

namespace korvex::shell::test {

// Runs the event loop until `done` holds or `timeoutMs` pass; returns `done()`.
inline bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// Runs the event loop at full speed (no sleeping between rounds, as a busy window would run)
// until `done` holds or `timeoutMs` pass; returns `done()`.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done()) {
        loop.exec();
    }
    return done();
}

// A document with one record holding a hump of counts at grid point `peak`.
inline void WriteDocument(const std::filesystem::path& path, int peak = 200,
                          double height = 2000.0) {
    records::CDocumentData doc;
    doc.m_deviceCount = 1;
    auto& m = doc.m_measure[0];
    for (int i = 0; i < m.m_count; ++i) {
        const double d = (i - peak) / 60.0;
        m.m_data[static_cast<std::size_t>(i)] = height / (1.0 + d * d);
    }
    doc.Save(path);
}

}  // namespace korvex::shell::test
