// The window's event loop while the engine acquires: the form over two heads that take their
// exposure on the wall clock (1 s, averaging 5, so each tick reads for about 10 s), a 1-ms timer
// on the window's thread, and the longest gap between two of its firings. Everything a device
// does happens on the engine's thread, so the gap should stay near the timer's period.
//
//   event_loop_stall [seconds] [instruments]
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core.h"
#include "device/device_access.h"
#include "session/clock.h"
#include "session/engine.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"
#include "view/engine_bridge.h"
#include "view/measurement_form.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string instruments = argc > 2 ? argv[2] : "29,4:pace=real,4:pace=real";
    QApplication app(argc, argv);
    korvex::usbif::ResetForTesting(korvex::sim::MakeVirtualBackend(instruments));
    korvex::device::LibraryDeviceAccess dev;
    korvex::session::SystemClock clock;
    korvex::session::Engine engine(dev, clock);
    korvex::view::EngineBridge bridge(engine);
    korvex::view::MeasurementForm form(bridge);
    form.resize(form.templateSize());
    form.show();
    form.initialUpdate();

    namespace cmd = korvex::session::cmd;
    engine.WaitFor(engine.Post(cmd::Detect{}));
    engine.WaitFor(engine.Post(cmd::Start{1000000, 5, false}));

    QElapsedTimer since;
    qint64 last = -1;
    qint64 worst = 0;
    long firings = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    long over10 = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = since.nsecsElapsed();
        if (last >= 0) {
            worst = std::max(worst, now - last);
            over10 += now - last > 10'000'000 ? 1 : 0;
        }
        last = now;
        ++firings;
    });
    since.start();
    probe.start(1);
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    app.exec();

    const auto snap = engine.Latest();
    std::printf(
        "%d s on %s: %ld probe firings, longest gap %.2f ms, %ld gaps over 10 ms, %llu snapshots\n",
        seconds, instruments.c_str(), firings, static_cast<double>(worst) / 1e6, over10,
        static_cast<unsigned long long>(snap->sequence));
    // The engine may be inside a frame read; the instruments go only once it has stopped.
    engine.WaitFor(engine.Post(cmd::Stop{}));
    return worst < 50'000'000 ? 0 : 1;
}
