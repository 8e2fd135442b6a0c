// The main frame: menus, tool bar and status bar around the measurement form, the document's
// File commands, the caption, the recent-file list, dropped files and the remembered window
// placement.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <functional>
#include <map>

#include "shell/recent_files.h"
#include "view/language.h"

class QAction;
class QMenu;
class QMessageBox;
class QTimer;
class QToolBar;

namespace korvex::view {
class AcquisitionNews;
class EngineBridge;
class MeasurementForm;
class StatusBar;
class TrendWindow;
}  // namespace korvex::view

namespace korvex::shell {

inline constexpr char kOrganisation[] = "Korvex Lumivane Tool";
inline constexpr char kApplication[] = "lumivane_tool";
inline constexpr char kNewDocumentTitle[] = "lumivane";
inline constexpr char kFileFilter[] = "lumivane_tool Files (*.lvtdata)";
inline constexpr char kDocumentSuffix[] = "lvtdata";

// The placement a first run uses: 740 by 640 at the top left corner.
inline constexpr int kDefaultLeft = 0;
inline constexpr int kDefaultRight = 740;
inline constexpr int kDefaultTop = 0;
inline constexpr int kDefaultBottom = 640;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    enum class SaveAnswer { Save, Discard, Cancel };

    // Reads the placement and the recent-file list from the settings. `engine` must outlive
    // the window.
    explicit MainWindow(view::EngineBridge& engine, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Puts the form in the window, scrolled when the window is smaller than its template. With
    // no placement saved yet, the window grows to show the whole form (as far as the screen
    // allows).
    void setView(QWidget* view, QSize templateSize);
    // Puts the measurement form in the window (as setView) and answers it: its news goes to the
    // status bar, and the dialogs it asks for are opened here.
    void setForm(view::MeasurementForm* form);
    view::MeasurementForm* form() const { return m_form; }

    // Adds the view's own commands (the graph's viewing aids) to the View menu, after its own.
    void addViewActions(const QList<QAction*>& actions);

    // The action of a command number (ids::...), or nullptr.
    QAction* action(int id) const;

    QString documentTitle() const { return m_title; }
    QString documentPath() const { return m_path; }
    const RecentFiles& recentFiles() const { return m_recent; }

    // File New, and File Open after its dialog: both ask about unsaved changes first.
    void fileNew();
    void openDocument(const QString& path);
    // File Save: to the document's file, or through Save As when it has none.
    void fileSave();
    void fileSaveAs();
    // Closes without the save question (scripts that end a run).
    void closeDiscarding();
    // Save As to `path` without its dialog (scripts); documentSaved tells when it is written.
    void saveDocumentAs(const QString& path) { saveTo(path, {}); }

    // The status bar: notices, errors kept until read, and what is being recorded.
    view::StatusBar* news() const { return m_news; }
    // The trend window, once View > Trend has opened it (it then lives as long as the window
    // and keeps following the ticks while hidden).
    view::TrendWindow* trendWindow() const { return m_trend; }
    // A question, a file dialog or an error box is open over the window.
    bool dialogOpen() const;

public slots:
    // The engine named the document (a head with its own calibration was detected).
    void setEngineTitle(const QString& title);
    void setHardwareSettingsAvailable(bool available);
    // A second start asked for a document (empty: none): the window comes to the front and
    // opens it once nothing else is asked of the user. Requests that come close together
    // replace each other, so only the last of a burst is opened; its failure goes to the
    // status bar's errors, never to a box.
    void handleRequest(const QString& documentPath);

    // The dialogs, each modal over the window without a loop of its own.
    void openHardwareSettings();
    void openLedSettings();
    // Ends the series in memory, then lists the form's record folder; OK hands the folder
    // chosen back to the form.
    void openRecordViewer();
    // Shows the trend window (made on first use) and brings it to the front.
    void showTrend();

signals:
    // The document was replaced (new or opened): the form fills its controls from it.
    void initialUpdateRequested();
    void hardwareSettingsRequested();
    void documentOpened(const QString& path);
    void documentSaved(const QString& path);
    void documentNewed();
    // A document could not be read or written; the message names the file and the cause.
    void fileErrorReported(const QString& message);

protected:
    // The dialogs, behind virtual functions so that tests answer them.
    virtual SaveAnswer askSaveChanges();
    virtual QString chooseOpenPath();
    virtual QString chooseSavePath();
    // A box over the window, opened without a loop of its own; while one is open, further
    // failures wait in the status bar's list instead of stacking boxes.
    virtual void reportFileError(const QString& message);

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct DocumentReply {
        bool ok = false;
        QString path;
        QString reason;
        bool forwarded = false;  // asked for by a second start, not by this window's user
    };

    // Counts a question or file dialog open with a loop of its own, so requests wait for it.
    class DialogScope;

    void createActions();
    void createMenus();
    void createToolBar();
    void createStatusBar();
    QAction* addCommand(int id, const QString& text, const QString& tip);
    void rebuildRecentMenu();
    QMargins placementFrame();
    // Stores the window's language for the next start, and says so when it differs from now.
    void chooseLanguage(view::Language language);
    void restorePlacement();
    void savePlacement();

    // Runs `next` once unsaved changes are saved or given up; not at all when cancelled.
    void afterSaveQuestion(std::function<void()> next);
    void saveTo(const QString& path, std::function<void()> next);
    void open(const QString& path, bool forwarded);
    void loadFrom(const QString& path, bool forwarded);
    void processRequests();
    void scheduleRequests();
    void fileError(const QString& message, bool box);
    void onOpened(const DocumentReply& reply);
    void onSaved(const DocumentReply& reply, const std::function<void()>& next);
    bool documentModified() const;
    void setDocument(const QString& path, const QString& title);
    void updateCaption();
    void about();

    view::EngineBridge& m_engine;
    QSettings m_settings;
    RecentFiles m_recent;
    QString m_path;
    QString m_title;
    bool m_iconGiven = false;  // see showEvent
    bool m_closing = false;
    bool m_loading = false;
    bool m_saving = false;
    bool m_placementSaved = false;
    int m_dialogs = 0;
    QMessageBox* m_box = nullptr;
    view::StatusBar* m_news = nullptr;
    view::AcquisitionNews* m_acquisitionNews = nullptr;
    view::MeasurementForm* m_form = nullptr;
    view::TrendWindow* m_trend = nullptr;

    // The one request waiting (a burst keeps its last) and how long the oldest of it waited.
    bool m_requestWaiting = false;
    QString m_requestPath;
    qint64 m_requestSince = 0;
    QTimer* m_requestTimer = nullptr;

    std::map<int, QAction*> m_actions;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QAction* m_recentAnchor = nullptr;  // separator after the recent entries
    QList<QAction*> m_recentActions;
    QToolBar* m_toolBar = nullptr;
};

}  // namespace korvex::shell
