// A hidden test-automation option: a comma-separated list of steps run one after the other on
// the event loop, pressing the form's buttons through their ordinary handlers, so that a script
// (or a test on a virtual display) drives the real program without any input tool.
//
//   detect | start | stop        press that button of the form (once it is enabled)
//   click:NAME                   press the button with object name NAME
//   command:ID                   trigger the menu command with that number
//   wait:MS                      let MS milliseconds pass
//   frame[:MS]                   wait (at most MS, default 10000) until a frame was drawn
//   screenshot:PATH              save the screen (or the window, when the screen cannot be
//                                grabbed) as PNG
//   open:PATH                    open a document as File Open does
//   opened[:MS]                  wait (at most MS, default 10000) until a document file is open
//   save:PATH                    save the document as Save As does after its dialog, and wait
//                                until it is written
//   compare:PATH                 add a comparison overlay as 比較追加 does after its dialog
//   select-compare:ROW           select a row of the comparison list
//   resize:WxH                   resize the window
//   type:NAME=TEXT               put TEXT in the text box with object name NAME and leave it;
//                                for a list, choose the entry at index TEXT; for a number box
//                                (in any window), set the number
//   zoom:NM1-NM2[:C1-C2]         zoom the graph into wavelengths NM1..NM2 (and counts C1..C2)
//   home | peak | autoscale      the graph's full view, peak marker or autoscale command
//   quit                         close the window without the save question
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QAbstractButton;

namespace korvex::session {
class Engine;
}

namespace korvex::shell {

class MainWindow;

class DemoScript : public QObject {
    Q_OBJECT

public:
    struct Step {
        QString verb;
        QString argument;
    };

    // Nullopt and a message in `error` when a step is not understood.
    static std::optional<QList<Step>> Parse(const QString& script, QString* error);

    DemoScript(MainWindow& window, session::Engine& engine, QList<Step> steps,
               QObject* parent = nullptr);

    void start();

signals:
    // The script ended: 0 when every step did what it should, otherwise 2.
    void finished(int status);

private:
    void next();
    void fail(const QString& message);
    // Retries `test` every 50 ms until it holds or `timeoutMs` pass, then goes on (or fails).
    void waitUntil(std::function<bool()> test, int timeoutMs, const QString& what);
    QAbstractButton* button(const QString& objectName) const;

    MainWindow& m_window;
    session::Engine& m_engine;
    QList<Step> m_steps;
    int m_index = 0;
};

}  // namespace korvex::shell
