// lumivane_tool: the desktop program, and its window-less runs (--render-graph, --help,
// --version).
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#include "device/device_access.h"
#include "records/errors.h"
#include "session/clock.h"
#include "session/engine.h"
#include "shell/demo_script.h"
#include "shell/font_warmup.h"
#include "shell/main_window.h"
#include "shell/render_graph.h"
#include "shell/sim_news.h"
#include "shell/single_instance.h"
#include "shell/termination.h"
#include "shell/translations.h"
#include "sim/config.h"
#include "view/direct_present.h"
#include "view/engine_bridge.h"
#include "view/measurement_form.h"
#include "view/qt_path.h"
#include "view/status_bar.h"

namespace {

using namespace korvex;

constexpr char kVersion[] = "1.0";
// Kept apart from 1, which the runs below return when the command line was fine but the work
// failed.
constexpr int kUsageError = 2;

// The options are members because the same objects are needed twice: to register with the parser
// and later to ask it for their values.
struct Options {
    QCommandLineOption renderGraph{QStringLiteral("render-graph"),
                                   QStringLiteral("Draw the spectra of DOCUMENT into the PNG file "
                                                  "OUT (\"-\": standard output) and exit.")};
    QCommandLineOption mode{QStringLiteral("mode"),
                            QStringLiteral("Display mode of --render-graph, 0 to 7 (default 0)."),
                            QStringLiteral("0-7"), QStringLiteral("0")};
    QCommandLineOption size{QStringLiteral("size"),
                            QStringLiteral("Client size of the graph in pixels (default: its size "
                                           "in the window)."),
                            QStringLiteral("WxH")};
    QCommandLineOption demoScript{QStringLiteral("demo-script"), QString(),
                                  QStringLiteral("steps")};
    // Declared by hand like any other option, so parsing only records it and main decides what to
    // do and in which order.
    QCommandLineOption help =
        QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                           QStringLiteral("Show this help and exit."));
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("Show the version and exit.")};

    Options() { demoScript.setFlags(QCommandLineOption::HiddenFromHelp); }

    void addTo(QCommandLineParser& parser) {
        parser.setApplicationDescription(
            QStringLiteral("Measurement tool for Korvex spectrometer heads and LED sources."));
        parser.addOptions({renderGraph, mode, size, demoScript, help, version});
        parser.addPositionalArgument(QStringLiteral("document"),
                                     QStringLiteral("A .lvtdata document to open."),
                                     QStringLiteral("[document]"));
        parser.addPositionalArgument(QStringLiteral("out"),
                                     QStringLiteral("With --render-graph: the PNG to write."),
                                     QStringLiteral("[out]"));
    }
};

// Returns the exit status so that callers can print and leave in one statement.
int UsageError(const QString& message) {
    std::fprintf(stderr, "lumivane_tool: %s\nTry 'lumivane_tool --help'.\n", qPrintable(message));
    return kUsageError;
}

// Draws one document into a PNG without a window. Returns 0 when it is written, 2 for a wrong
// command line and 1 when loading, drawing or saving fails.
int RenderGraph(int argc, char** argv, const QCommandLineParser& parser, const Options& o) {
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) {
        return UsageError(QStringLiteral("--render-graph needs a document and an output file"));
    }
    bool ok = false;
    // ok turns false for text such as "3a" or an empty value, which toInt would otherwise pass off
    // as mode 0.
    const int mode = parser.value(o.mode).toInt(&ok);
    if (!ok || mode < 0 || mode > 7) {
        return UsageError(QStringLiteral("--mode takes a number from 0 to 7"));
    }
    // Nothing is shown, so no display is needed, whatever the session has.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Has to be set before the application object is made, since that is when Qt picks its
        // platform plugin. A value the user has set is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QSize size = shell::DefaultGraphSize();
    if (parser.isSet(o.size)) {
        static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
        const auto m = pattern.match(parser.value(o.size));
        // "640x480" gives 640 by 480. Text that does not match gives an invalid QSize, and "0x480"
        // matches but has no width; isEmpty catches both. Five digits at most keep toInt in range,
        // and 99999 then fails the upper limit.
        size = m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
        if (size.isEmpty() || size.width() > 16384 || size.height() > 16384) {
            return UsageError(QStringLiteral("--size takes WIDTHxHEIGHT, 1 to 16384 each"));
        }
    }
    try {
        const QImage image = shell::RenderDocumentGraph(view::ToPath(args.at(0)), mode, size);
        // A size within the limits can still be too much for memory, so a null image is reported
        // rather than written.
        if (image.isNull()) {
            std::fprintf(stderr, "lumivane_tool: no image of %dx%d pixels could be made\n",
                         size.width(), size.height());
            return 1;
        }
        shell::WritePng(image, view::ToPath(args.at(1)));
    } catch (const records::LoadError& e) {
        std::fprintf(stderr, "lumivane_tool: %s\n",
                     records::LoadErrorText(e, records::kDocumentFormatName).c_str());
        return 1;
    } catch (const records::SaveError& e) {
        std::fprintf(stderr, "lumivane_tool: %s: %s\n", e.path().string().c_str(),
                     e.reason().c_str());
        return 1;
    }
    return 0;
}

// Runs the desktop program. The order of the locals matters: they are destroyed from last to
// first, so the window and the bridge go before the engine, and the engine before the clock and
// devices it was given.
int RunWindow(int argc, char** argv, const QCommandLineParser& parser, const Options& o) {
    const QStringList args = parser.positionalArguments();
    if (args.size() > 1) {
        return UsageError(QStringLiteral("one document at most (or --render-graph DOCUMENT OUT)"));
    }
    // Parsed before anything is started, so a mistake in the script ends as a usage error with no
    // window shown.
    QList<shell::DemoScript::Step> steps;
    if (parser.isSet(o.demoScript)) {
        QString error;
        const auto parsed = shell::DemoScript::Parse(parser.value(o.demoScript), &error);
        if (!parsed) {
            return UsageError(error);
        }
        steps = *parsed;
    }

    view::DirectPresenter::LeaveSharedMemoryToPresenters();
    // Read while the application connects to the display; the window's first text needs it.
    const shell::FontConfigurationWarmup fonts;
    // The engine (its session's buffers and first snapshots) is made meanwhile too: it needs
    // neither the toolkit nor the display.
    device::LibraryDeviceAccess devices;
    session::SystemClock clock;
    // The task holds references to devices and clock, which is why they are declared first. The
    // future of std::async waits in its destructor, so the early returns below also let the task
    // finish before those two are destroyed.
    auto engineMade = std::async(std::launch::async, [&devices, &clock] {
        return std::make_unique<session::Engine>(devices, clock);
    });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(shell::kApplication));
    QApplication::setOrganizationName(QString::fromLatin1(shell::kOrganisation));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("lumivane_tool"));
    {
        // The profile is needed only to choose the language, and the block closes it again. The
        // translations go in before the window is made, so that its texts are already translated
        // when they are first asked for.
        const QSettings profile(QString::fromLatin1(shell::kOrganisation),
                                QString::fromLatin1(shell::kApplication));
        // Missing Qt translations are no reason to stop: only Qt's own texts are affected, so a
        // warning is enough.
        if (!shell::InstallTranslations(shell::StartLanguage(profile)).qt) {
            std::fprintf(stderr,
                         "lumivane_tool: Qt's Japanese translations are not installed (in %s); "
                         "Qt's own dialogs speak English\n",
                         qPrintable(shell::QtTranslationsFolder()));
        }
    }

    // Made absolute because the path may be handed to a copy running in another folder: a.lvtdata
    // typed in /data becomes /data/a.lvtdata. The file need not exist for this. Without an
    // argument the text stays empty.
    const QString document = args.isEmpty() ? QString() : QFileInfo(args.at(0)).absoluteFilePath();
    shell::SingleInstance instance(shell::SingleInstance::DefaultPlace());
    // Decided before the window exists, so a copy that hands its document over never shows one.
    // Handing over is a success and returns 0; only Primary goes on.
    switch (instance.claim(document)) {
        case shell::SingleInstance::Outcome::HandedOff:
            return 0;
        case shell::SingleInstance::Outcome::Failed:
            std::fprintf(stderr,
                         "lumivane_tool: another copy of yours runs but does not answer (socket "
                         "%s); end it, then start again\n",
                         qPrintable(instance.serverPath()));
            return 1;
        case shell::SingleInstance::Outcome::Primary:
            break;
    }
    // A channel another user holds or could reach: this copy runs alone, and says why.
    const QString channelProblem = shell::SingleInstance::Describe(instance.problem());
    // There is no window yet, so the terminal hears of it first. The status bar repeats it below.
    if (!channelProblem.isEmpty()) {
        std::fprintf(stderr, "lumivane_tool: %s\n", qPrintable(channelProblem));
    }

    // Waits here if the engine is not ready yet, and rethrows what its construction may have
    // thrown.
    const std::unique_ptr<session::Engine> madeEngine = engineMade.get();
    session::Engine& engine = *madeEngine;
    view::EngineBridge bridge(engine);

    shell::MainWindow window(bridge);
    auto* form = new view::MeasurementForm(bridge);
    window.setForm(form);
    view::StatusBar* news = window.news();
    // Connected before the event loop starts, so requests from later starts that arrive through it
    // reach the window.
    QObject::connect(&instance, &shell::SingleInstance::requested, &window,
                     &shell::MainWindow::handleRequest);

    window.show();
    form->initialUpdate();
    // A malformed KORVEX_SIM gives no virtual instruments at all; say so rather than let the
    // user wonder at an empty bench.
    if (const char* sim = std::getenv("KORVEX_SIM"); sim != nullptr && *sim != '\0') {
        // A variable that is set but empty counts as not set.
        std::string errors;
        // Parsed here only for the news: the number of instruments understood and the error text
        // together decide how it is told.
        const auto used = sim::ParseDescription(sim, errors).size();
        if (!errors.empty()) {
            std::fputs(errors.c_str(), stderr);
            const shell::SimNews said = shell::DescribeSimProblems(used, errors);
            // Refused gets a dialog as well as an error in the status bar; a lesser problem is
            // only a notice there.
            if (said.refused) {
                auto* box =
                    new QMessageBox(QMessageBox::Warning, QString::fromLatin1(shell::kApplication),
                                    said.summary, QMessageBox::Ok, &window);
                box->setDetailedText(said.detail);
                box->setAttribute(Qt::WA_DeleteOnClose);
                // open returns at once, where exec would hold up the rest of the start, the
                // document included, until the user answers. The box deletes itself when closed.
                box->open();
                news->showError(said.summary, said.detail);
            } else {
                news->showNotice(said.summary);
            }
        }
    }
    if (!channelProblem.isEmpty()) {
        // The first line is the summary and the rest the detail: "A\nB\nC" gives "A" and "B\nC". A
        // text of one line leaves the detail empty.
        news->showError(channelProblem.section(QLatin1Char('\n'), 0, 0),
                        channelProblem.section(QLatin1Char('\n'), 1));
    }
    if (!document.isEmpty()) {
        window.openDocument(document);
    }

    // Declared after the window and the engine because it refers to both and has to be destroyed
    // before them.
    std::unique_ptr<shell::DemoScript> script;
    int scriptStatus = 0;
    if (!steps.isEmpty()) {
        script = std::make_unique<shell::DemoScript>(window, engine, steps);
        // Connected before start, so that an early end is not missed. The status is kept aside
        // because the event loop's own result does not carry it. A failed script also closes the
        // window, so that an unattended run does not stay open.
        QObject::connect(script.get(), &shell::DemoScript::finished, &app, [&](int status) {
            scriptStatus = status;
            if (status != 0) {
                window.closeDiscarding();
            }
        });
        script->start();
    }
    // Asked to end from outside (a logout, `kill`, Ctrl+C): the window closes as if the user
    // closed it, with nobody to answer a question, and every event loop ends with it (a dialog
    // left open would keep the program running). The status says which signal it was.
    shell::TerminationRequests termination;
    QObject::connect(&termination, &shell::TerminationRequests::requested, &window,
                     [&window](int signal) {
                         window.closeDiscarding();
                         // Follows the shells' custom: SIGINT (2) gives 130, SIGTERM (15) gives
                         // 143.
                         QCoreApplication::exit(128 + signal);
                     });
    // A window closed while recording leaves its record file, as Stop would, rather than spools
    // for the next start to recover. Qt says it is about to quit when its loop ends, and on
    // Windows also when the session ends, after which Windows ends the process at once.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&engine] { engine.Submit(session::cmd::Stop{}).wait(); });
    // aboutToQuit is emitted before exec returns, and its handler waits for the engine to finish
    // Stop. The record is therefore dealt with before the locals are destroyed.
    const int status = QApplication::exec();
    // The loop's own status goes first: 143 from a signal wins over a script's 1, while a script's
    // 1 is returned when the loop ended with 0.
    return status != 0 ? status : scriptStatus;
}

// The command line as typed. On Windows argv holds the ANSI code page's rendering of it, which
// loses what that code page cannot spell (Japanese on a Western system); the wide one does not.
QStringList CommandLine(int argc, char** argv) {
    QStringList arguments;
#ifdef _WIN32
    int count = 0;
    // Includes the program name as its first entry, just as argv does, which the parser expects
    // and skips. On failure the result is null and argv below serves instead.
    if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            arguments << QString::fromWCharArray(wide[i]);
        }
        ::LocalFree(wide);
        return arguments;
    }
#endif
    for (int i = 0; i < argc; ++i) {
        // Reads the bytes in the system's local encoding.
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

}  // namespace

// The command line is parsed before any application object exists, because the options decide
// which kind is made: core only for help and version, one without widgets for a graph, the full
// one for the window.
int main(int argc, char** argv) {
    const QStringList arguments = CommandLine(argc, argv);
    Options o;
    QCommandLineParser parser;
    o.addTo(parser);
    // parse only reports errors, whereas process would need an application object and end the
    // program itself.
    if (!parser.parse(arguments)) {
        return UsageError(parser.errorText());
    }
    if (parser.isSet(o.help) || parser.isSet(o.version)) {
        // No display is needed for plain text. showVersion takes the name and version from the
        // application, so they are set first.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QString::fromLatin1(shell::kApplication));
        QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
        if (parser.isSet(o.version)) {
            // Ends the process, as showHelp does below. With both options given, the version is
            // printed and the help is not.
            parser.showVersion();
        }
        parser.showHelp(0);
    }
    // Without this option a second argument is not an output file, and RunWindow turns it down.
    if (parser.isSet(o.renderGraph)) {
        return RenderGraph(argc, argv, parser, o);
    }
    return RunWindow(argc, argv, parser, o);
}
