// Measures how long the window's event loop is held up while acquisition runs on paced virtual
// instruments and the operator works the LED dialog and the comparison overlays. A 5 ms timer
// notes every gap between its shots; the longest is printed. Not a test: a figure to look at.
//
//   form_stall_probe [seconds] [instruments] [picture folder]
//
// Defaults: 10 s, "29,4:pace=real", no pictures. With a folder, the form and the LED dialog are
// saved there as PNG when the run ends.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core.h"
#include "device/device_access.h"
#include "dialogs/led_dialog.h"
#include "records/document.h"
#include "session/clock.h"
#include "session/engine.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"
#include "view/engine_bridge.h"
#include "view/measurement_form.h"

using namespace korvex;

// Builds the backend, device access, engine, bridge and form in that order, since each later
// object works through an earlier one, and starts acquisition before the measured stretch begins.
// Two timers then share the window's event loop: one records gaps, the other plays the operator,
// so any slow handler shows up as a long gap. A single shot ends the loop, and the gaps are sorted
// and printed. The exit code is 0 for a longest gap of up to 50 ms, 1 above that, and 2 when no
// head is found.
int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the default has to be set
    // before that; a value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so "abc" and "-5" both end up as 1 second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string instruments = argc > 2 ? argv[2] : "29,4:pace=real";

    usbif::ResetForTesting(sim::MakeVirtualBackend(instruments));
    device::LibraryDeviceAccess dev;
    session::SystemClock clock;
    session::Engine engine(dev, clock);
    view::EngineBridge bridge(engine);
    view::MeasurementForm form(bridge);
    form.show();
    form.initialUpdate();
    const auto detected = engine.WaitFor(engine.Post(session::cmd::Detect{}));
    // The outer result is tested first because it may be empty, and only then is it dereferenced.
    if (!detected || !(*detected)->specFound) {
        std::fprintf(stderr, "no head among \"%s\"\n", instruments.c_str());
        return 2;
    }
    engine.WaitFor(engine.Post(session::cmd::Start{20000, 1, false}));

    const auto dir = std::filesystem::temp_directory_path() / "lv_stall_probe";
    std::filesystem::create_directories(dir);
    std::vector<QString> files;
    for (int i = 0; i < 3; ++i) {
        records::CDocumentData doc;
        doc.m_deviceCount = 2;
        // Flat curves at 500, 1000 and 1500, so the three overlays lie at different heights.
        doc.m_measure[0].m_data.fill(500.0 * (i + 1));
        const auto p = dir / ("overlay" + std::to_string(i) + ".lvtdata");
        doc.Save(p);
        files.push_back(QString::fromStdString(p.string()));
    }

    auto* dialog = new dialogs::led::LedDialog(bridge, &form);
    // Closing the dialog would delete it, and the handlers below keep the raw pointer, so it must
    // stay open until the loop has ended.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();

    // The probe.
    QElapsedTimer clockSince;
    clockSince.start();
    qint64 last = 0;
    std::vector<qint64> gaps;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clockSince.nsecsElapsed();
        // The first shot has no predecessor and only sets the starting time, so n shots leave n -
        // 1 gaps.
        if (last != 0) {
            gaps.push_back(now - last);
        }
        last = now;
    });
    probe.start(5);

    // The operator: every 40 ms one action, round and round.
    int step = 0;
    QTimer actions;
    QObject::connect(&actions, &QTimer::timeout, [&] {
        auto* list = form.findChild<QListWidget*>(QStringLiteral("ctl1050"));
        // Only cases 1 and 5 use this, which makes the controls 1030 and 1034; in the other cases
        // the cast may well give null.
        auto* bar = qobject_cast<QScrollBar*>(dialog->control(1029 + step % 8));
        switch (step % 8) {
            case 0:
                // One file per round of eight: steps 0, 8 and 16 take files 0, 1 and 2, and step
                // 24 starts again at 0.
                form.addComparison(files[static_cast<std::size_t>(step / 8 % 3)]);
                break;
            case 1:
            case 5:
                if (bar != nullptr) {
                    bar->triggerAction(step % 2 ? QAbstractSlider::SliderSingleStepAdd
                                                : QAbstractSlider::SliderPageStepSub);
                }
                break;
            case 2:
                if (auto* b = qobject_cast<QAbstractButton*>(dialog->control(1046))) {
                    b->click();
                }
                break;
            case 3:
                // An empty list gives row -1, which selects nothing.
                list->setCurrentRow(list->count() - 1);
                break;
            case 4:
                if (auto* b = qobject_cast<QAbstractButton*>(dialog->control(1045 + 0))) {
                    b->click();
                }
                break;
            case 6:
                // Keeps the overlays from piling up: up to two are left alone, three to five lose
                // the first, six or more are all cleared.
                if (form.comparisons().Count() >= 6) {
                    form.clearComparisons();
                } else if (form.comparisons().Count() > 2) {
                    form.removeComparison(0);
                }
                break;
            case 7:
                if (auto* b = qobject_cast<QAbstractButton*>(dialog->control(1067))) {
                    b->click();
                }
                break;
        }
        ++step;
    });
    // A round of eight actions takes 320 ms, so a 10 s run has time for about 31 rounds.
    actions.start(40);

    const QString pictures = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTimer::singleShot(seconds * 1000, &app, [&] {
        // The pictures are taken while both windows still exist; the folder must be there already,
        // as saving does not create it.
        if (!pictures.isEmpty()) {
            form.grab().save(pictures + QStringLiteral("/form.png"));
            dialog->grab().save(pictures + QStringLiteral("/led_dialog.png"));
        }
        QApplication::quit();
    });
    app.exec();
    probe.stop();
    actions.stop();
    engine.WaitFor(engine.Post(session::cmd::Stop{}));
    const auto ticks = engine.Latest()->sequence;

    std::sort(gaps.begin(), gaps.end());
    const auto ms = [](qint64 ns) { return static_cast<double>(ns) / 1e6; };
    const double worst = gaps.empty() ? 0.0 : ms(gaps.back());
    // The index stays below the size: 2000 gaps give 1980, and with 100 gaps or fewer it is the
    // last one, so both figures agree.
    const double p99 = gaps.empty() ? 0.0 : ms(gaps[gaps.size() * 99 / 100]);
    std::printf("instruments %s, %d s, %d operator actions, %zu probe shots, engine steps %llu\n",
                instruments.c_str(), seconds, step, gaps.size() + 1,
                static_cast<unsigned long long>(ticks));
    std::printf("event loop gap: longest %.1f ms, 99th percentile %.1f ms (probe period 5 ms)\n",
                worst, p99);
    std::filesystem::remove_all(dir);
    return worst > 50.0 ? 1 : 0;
}
