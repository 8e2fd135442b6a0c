/*
 * Drives the main window through a list of text steps, one after another. Parse turns the script
 * into steps or refuses it whole; start queues the first call of next, and each step then calls
 * next, queues it or leaves that to waitUntil. The run ends with the finished signal: 0 when the
 * steps run out or on quit, 2 through fail. Steps share only the index of the next one, which
 * moves on before a step runs.
 */
#include "shell/demo_script.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "session/engine.h"
#include "shell/main_window.h"
#include "view/form_template.h"
#include "view/graph_widget.h"
#include "view/measurement_form.h"

namespace korvex::shell {
namespace {

constexpr int kPollMs = 50;
constexpr int kButtonTimeoutMs = 10000;
constexpr int kFrameTimeoutMs = 10000;

// The form names each control after its template id.
QString ButtonName(const QString& verb) {
    // An empty result tells next that the verb presses no button. "start" and "stop" press the
    // same one, and the script does not check which of the two the press will do.
    if (verb == QLatin1String("detect")) {
        return QStringLiteral("ctl%1").arg(view::ctl::kDetect);
    }
    if (verb == QLatin1String("start") || verb == QLatin1String("stop")) {
        return QStringLiteral("ctl%1").arg(view::ctl::kStartStop);
    }
    return QString();
}

// "A-B" or "A-B:C-D": wavelengths, then counts.
std::optional<std::pair<plot::AxisSpan, std::optional<plot::AxisSpan>>> ParseZoom(
    const QString& text) {
    // Exactly two ends are needed, so "400-700" gives 400 to 700, while a negative number such as
    // "-5-10" splits into three parts and is refused. The comparison is written negated so that a
    // NaN is refused as well.
    const auto span = [](const QString& part) -> std::optional<plot::AxisSpan> {
        const QStringList ends = part.split(QLatin1Char('-'));
        bool a = false;
        bool b = false;
        const double lo = ends.size() == 2 ? ends.at(0).toDouble(&a) : 0.0;
        const double hi = ends.size() == 2 ? ends.at(1).toDouble(&b) : 0.0;
        if (!a || !b || !(hi > lo)) {
            return std::nullopt;
        }
        return plot::AxisSpan{lo, hi};
    };
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 2) {
        return std::nullopt;
    }
    const auto nm = span(parts.at(0));
    const auto counts = parts.size() == 2 ? span(parts.at(1)) : std::nullopt;
    // A second part that is present but malformed refuses the whole text instead of zooming one
    // axis only.
    if (!nm || (parts.size() == 2 && !counts)) {
        return std::nullopt;
    }
    return std::make_pair(*nm, counts);
}

// A widget of that name in any of the program's windows (a dialog of its own included).
template <class T>
T* FindInWindows(const QString& name) {
    // findChild looks at descendants only, so a top-level widget that itself has the name is not
    // found. The first match wins.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* w = top->findChild<T*>(name)) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<QList<DemoScript::Step>> DemoScript::Parse(const QString& script, QString* error) {
    static const QStringList bare = {QStringLiteral("detect"), QStringLiteral("start"),
                                     QStringLiteral("stop"),   QStringLiteral("quit"),
                                     QStringLiteral("frame"),  QStringLiteral("close-dialog"),
                                     QStringLiteral("opened"), QStringLiteral("home"),
                                     QStringLiteral("peak"),   QStringLiteral("autoscale")};
    static const QStringList withArgument = {
        QStringLiteral("click"),      QStringLiteral("wait"),           QStringLiteral("frame"),
        QStringLiteral("screenshot"), QStringLiteral("open"),           QStringLiteral("command"),
        QStringLiteral("compare"),    QStringLiteral("select-compare"), QStringLiteral("resize"),
        QStringLiteral("save"),       QStringLiteral("opened"),         QStringLiteral("type"),
        QStringLiteral("zoom")};
    QList<Step> steps;
    // Commas separate steps, so no argument can hold one. Empty items are skipped; an empty script
    // gives an empty list, which finishes with 0.
    for (const QString& item : script.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Only the first colon splits: "zoom:400-700:0-1000" gives the verb "zoom" and the
        // argument "400-700:0-1000". Without a colon the index is -1, and left(-1) returns the
        // whole item.
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        Step s{item.left(colon).trimmed(), colon < 0 ? QString() : item.mid(colon + 1)};
        // "frame" and "opened" are in both lists, since their argument is optional; a colon with
        // nothing after it is still refused.
        const bool known = colon < 0 ? bare.contains(s.verb)
                                     : withArgument.contains(s.verb) && !s.argument.isEmpty();
        bool numberOk = true;
        if (known && (s.verb == QLatin1String("wait") ||
                      ((s.verb == QLatin1String("frame") || s.verb == QLatin1String("opened")) &&
                       colon >= 0))) {
            // toInt returns 0 for text that is no number, which would pass the comparison, so its
            // flag is tested after it: "wait:abc" fails by the flag, "wait:-5" by the comparison.
            numberOk = s.argument.toInt(&numberOk) >= 0 && numberOk;
        }
        if (!known || !numberOk) {
            if (error != nullptr) {
                *error = QStringLiteral("demo script: step \"%1\" is not understood").arg(item);
            }
            return std::nullopt;
        }
        steps << s;
    }
    return steps;
}

DemoScript::DemoScript(MainWindow& window, session::Engine& engine, QList<Step> steps,
                       QObject* parent)
    : QObject(parent), m_window(window), m_engine(engine), m_steps(std::move(steps)) {}

void DemoScript::start() {
    // Queued, so start returns before the first step runs or finished is emitted, even for an
    // empty list.
    QTimer::singleShot(0, this, &DemoScript::next);
}

QAbstractButton* DemoScript::button(const QString& objectName) const {
    return m_window.findChild<QAbstractButton*>(objectName);
}

// Ends the run by not calling next; a step that fails must return without calling it either.
void DemoScript::fail(const QString& message) {
    std::fprintf(stderr, "lumivane_tool: demo script: %s\n", qPrintable(message));
    emit finished(2);
}

// Goes on to the next step once `test` holds, or fails with `what` after the timeout. The test may
// act as well as look: it is repeated while it answers false and not called again after true, so
// it must act only when it is about to return true.
void DemoScript::waitUntil(std::function<bool()> test, int timeoutMs, const QString& what) {
    if (test()) {
        next();
        return;
    }
    auto* timer = new QTimer(this);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    connect(timer, &QTimer::timeout, this,
            [this, timer, clock, test = std::move(test), timeoutMs, what] {
                // Tested before the clock is read, so a condition met by the last poll still
                // counts even when the time is up.
                const bool done = test();
                if (!done && clock->elapsed() <= timeoutMs) {
                    return;
                }
                // Stopped before the script moves on, so one wait advances it only once. Deletion
                // is deferred because this runs inside the timer's own signal.
                timer->stop();
                timer->deleteLater();
                if (done) {
                    next();
                } else {
                    fail(what);
                }
            });
    timer->start(kPollMs);
}

void DemoScript::next() {
    if (m_index >= m_steps.size()) {
        emit finished(0);
        return;
    }
    const Step step = m_steps.at(m_index++);
    std::fprintf(stderr, "lumivane_tool: demo script: %s%s%s\n", qPrintable(step.verb),
                 step.argument.isEmpty() ? "" : ":", qPrintable(step.argument));

    // For "click" the argument is the button's object name itself; other verbs go through
    // ButtonName.
    const QString name =
        step.verb == QLatin1String("click") ? step.argument : ButtonName(step.verb);
    if (!name.isEmpty()) {
        // Pressed once the form enables it, as a user would wait for it.
        waitUntil(
            [this, name] {
                QAbstractButton* b = button(name);
                if (b == nullptr || !b->isEnabled() || !b->isVisible()) {
                    return false;
                }
                // Queued, so that a button opening a modal dialog does not hold the script
                // inside the dialog's own event loop: the next steps run there.
                QTimer::singleShot(0, b, &QAbstractButton::click);
                // Ends the wait, so the click is queued once. The button is its context: if it is
                // destroyed first, the click is dropped.
                return true;
            },
            kButtonTimeoutMs, QStringLiteral("button %1 never became available").arg(name));
        return;
    }
    if (step.verb == QLatin1String("wait")) {
        QTimer::singleShot(step.argument.toInt(), this, &DemoScript::next);
    } else if (step.verb == QLatin1String("frame")) {
        // The frame must be newer than the latest one at this moment: with sequence 12 now, only
        // 13 or later will do.
        const std::uint64_t after = m_engine.Latest() ? m_engine.Latest()->sequence : 0;
        // The argument is a timeout in milliseconds, not a number of frames: "frame:3000" waits up
        // to three seconds for one frame.
        const int timeout = step.argument.isEmpty() ? kFrameTimeoutMs : step.argument.toInt();
        waitUntil(
            [this, after] {
                const auto s = m_engine.Latest();
                return s && s->running && s->sequence > after && s->step == session::Step::Tick;
            },
            timeout, QStringLiteral("no frame was acquired"));
    } else if (step.verb == QLatin1String("screenshot")) {
        QImage shot;
        if (QScreen* screen = m_window.screen()) {
            // The whole screen, so dialogs and other windows show too; where the platform gives no
            // such picture, the window alone is drawn below.
            shot = screen->grabWindow(0).toImage();
        }
        if (shot.isNull()) {
            shot = m_window.grab().toImage();
        }
        if (shot.isNull() || !shot.save(step.argument, "PNG")) {
            fail(QStringLiteral("screenshot %1 could not be written").arg(step.argument));
            return;
        }
        std::fprintf(stderr, "lumivane_tool: screenshot written to %s\n",
                     qPrintable(QDir::toNativeSeparators(step.argument)));
        next();
    } else if (step.verb == QLatin1String("open")) {
        // The script does not wait for the document to load; an "opened" step after this one does.
        m_window.openDocument(step.argument);
        next();
    } else if (step.verb == QLatin1String("opened")) {
        // Holds as soon as the window has a document path, so a document open before this step
        // counts too.
        waitUntil([this] { return !m_window.documentPath().isEmpty(); },
                  step.argument.isEmpty() ? kFrameTimeoutMs : step.argument.toInt(),
                  QStringLiteral("no document was opened"));
    } else if (step.verb == QLatin1String("save")) {
        // Made absolute because the path reported by documentSaved is compared with it as text.
        const QString path = QFileInfo(step.argument).absoluteFilePath();
        auto saved = std::make_shared<bool>(false);
        // Connected before the save starts, so the signal cannot be missed. The flag is shared
        // because both lambdas can run after this function has returned, and it stays true once
        // set.
        connect(&m_window, &MainWindow::documentSaved, this,
                [saved, path](const QString& written) { *saved = *saved || written == path; });
        m_window.saveDocumentAs(path);
        waitUntil([saved] { return *saved; }, kButtonTimeoutMs,
                  QStringLiteral("the document %1 was not saved").arg(step.argument));
    } else if (step.verb == QLatin1String("compare") ||
               step.verb == QLatin1String("select-compare")) {
        auto* form = m_window.findChild<view::MeasurementForm*>();
        if (form == nullptr) {
            fail(QStringLiteral("the window has no measurement form"));
            return;
        }
        if (step.verb == QLatin1String("compare")) {
            if (!form->addComparison(step.argument)) {
                fail(QStringLiteral("comparison %1 was not added").arg(step.argument));
                return;
            }
        } else {
            // Emitted on the form's behalf, so whatever listens to it reacts as to a selection
            // made there.
            emit form->comparisonSelected(step.argument.toInt());
        }
        next();
    } else if (step.verb == QLatin1String("type")) {
        // Once the form enables the box, the text replaces its own and is taken as when the
        // user leaves the box.
        const qsizetype equals = step.argument.indexOf(QLatin1Char('='));
        // Split at the first equals sign, so the text may hold more of them: "box=a=b" puts "a=b"
        // into "box".
        const QString boxName = step.argument.left(equals);
        const QString text = step.argument.mid(equals + 1);
        waitUntil(
            [this, boxName, text] {
                if (auto* list = m_window.findChild<QComboBox*>(boxName)) {
                    // A list takes the entry at that index, as a click on it would.
                    const int index = text.toInt();
                    // An index beyond the end keeps waiting instead of failing, which gives the
                    // list time to fill: index 5 needs six entries before the timeout.
                    if (!list->isEnabled() || index < 0 || index >= list->count()) {
                        return false;
                    }
                    list->setCurrentIndex(index);
                    // Qt emits activated for a user's choice only, not for setCurrentIndex, so it
                    // is emitted here.
                    emit list->activated(index);
                    return true;
                }
                // Spin boxes are looked up in all top-level windows, so those in dialogs are
                // reached. setValue keeps the number within the box's range.
                if (auto* number = FindInWindows<QSpinBox>(boxName)) {
                    if (!number->isEnabled()) {
                        return false;
                    }
                    number->setValue(text.toInt());
                    return true;
                }
                auto* box = m_window.findChild<QLineEdit*>(boxName);
                if (box == nullptr || !box->isEnabled()) {
                    return false;
                }
                box->setText(text);
                // setText does not emit editingFinished, which tells listeners that the entry is
                // complete.
                emit box->editingFinished();
                return true;
            },
            kButtonTimeoutMs, QStringLiteral("text box %1 never became available").arg(boxName));
    } else if (step.verb == QLatin1String("resize")) {
        const QStringList wh = step.argument.split(QLatin1Char('x'));
        // "1024x768" sets width, then height; an argument without exactly two parts leaves the
        // size alone and the script goes on.
        if (wh.size() == 2) {
            m_window.resize(wh.at(0).toInt(), wh.at(1).toInt());
        }
        QTimer::singleShot(0, this, &DemoScript::next);
    } else if (step.verb == QLatin1String("command")) {
        // A menu command by its number, triggered from the event loop as a menu click would be,
        // so one that opens a modal dialog leaves the script running inside it.
        QAction* a = m_window.action(step.argument.toInt());
        // Unlike a button, a command is not waited for: if it is disabled now, the run ends.
        if (a == nullptr || !a->isEnabled()) {
            fail(QStringLiteral("command %1 is not available").arg(step.argument));
            return;
        }
        // Queued ahead of the next step, so the command starts first.
        QTimer::singleShot(0, a, &QAction::trigger);
        QTimer::singleShot(0, this, &DemoScript::next);
    } else if (step.verb == QLatin1String("close-dialog")) {
        // No open modal dialog is not an error; the step then does nothing.
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialog->close();
        }
        QTimer::singleShot(0, this, &DemoScript::next);
    } else if (step.verb == QLatin1String("zoom") || step.verb == QLatin1String("home") ||
               step.verb == QLatin1String("peak") || step.verb == QLatin1String("autoscale")) {
        auto* form = m_window.findChild<view::MeasurementForm*>();
        if (form == nullptr) {
            fail(QStringLiteral("the window has no measurement form"));
            return;
        }
        view::GraphWidget* graph = form->graph();
        if (step.verb == QLatin1String("home")) {
            graph->resetZoomAction()->trigger();
        } else if (step.verb == QLatin1String("peak")) {
            graph->peakAction()->trigger();
        } else if (step.verb == QLatin1String("autoscale")) {
            graph->autoscaleAction()->trigger();
        } else {
            // Parse does not check the zoom text, so a malformed one ends the run only when its
            // step is reached. Without a second span, the counts are passed as absent.
            const auto spans = ParseZoom(step.argument);
            if (!spans) {
                fail(QStringLiteral("zoom %1 is not FROM-TO[:FROM-TO]").arg(step.argument));
                return;
            }
            graph->zoomTo(spans->first, spans->second);
        }
        QTimer::singleShot(0, this, &DemoScript::next);
    } else if (step.verb == QLatin1String("quit")) {
        // Closes without the save question. next is not called, so steps after "quit" do not run.
        m_window.closeDiscarding();
        emit finished(0);
    }
}

}  // namespace korvex::shell
