/*
 * Builds the main window around a measurement view and runs its document steps: new, open, save,
 * close, and requests forwarded from outside. Commands are created first and registered by id;
 * menus, tool bar and status bar then look them up, so the constructor's order matters. A step
 * that would lose changes goes through one save question, which takes the rest of the step as a
 * continuation. Loads and saves are posted to the engine, and their replies update path, title,
 * recent list and caption. Forwarded requests wait on a timer while a dialog, a load or a save is
 * under way, and whatever ends one of the window's own waits restarts that timer.
 */
#include "shell/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <new>
#include <utility>

#include "dialogs/led_dialog.h"
#include "records/errors.h"
#include "sensor_editor/setting_dialog.h"
#include "session/engine.h"
#include "shell/about_dialog.h"
#include "shell/command_ids.h"
#include "shell/deferred_icon.h"
#include "shell/translations.h"
#include "view/acquisition_news.h"
#include "view/engine_bridge.h"
#include "view/measurement_form.h"
#include "view/qt_path.h"
#include "view/status_bar.h"
#include "view/trend_window.h"
#include "viewer/record_viewer_dialog.h"

namespace korvex::shell {
namespace {

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The profile's word for a language ("ja", "en").
QString ProfileText(view::Language language) {
    // The view need not end in a zero byte, so its length is passed along with its data.
    const std::string_view v = view::ProfileValue(language);
    return QString::fromLatin1(v.data(), static_cast<qsizetype>(v.size()));
}

// Requests closer together than this are one burst, of which only the last is opened; a stream
// that never pauses is still served at least this often.
constexpr int kRequestQuietMs = 150;
constexpr int kRequestLongestWaitMs = 1000;

// Whether the trend window was open when the program last closed.
constexpr char kTrendOpenKey[] = "trend/open";

// Milliseconds counted from the first call, when the static timer is started. Only the difference
// between two readings has a meaning.
qint64 NowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// What a failed document step says, built from the session's own reason text.
QString ReasonOf(const std::vector<session::Error>& errors) {
    QStringList parts;
    for (const auto& e : errors) {
        if (!e.reason.empty()) {
            parts << QString::fromStdString(e.reason);
        }
    }
    return parts.join(QStringLiteral("; "));
}

// With no icon theme chosen, the platform names the base theme, which holds programs' own icons
// and none of the command icons asked for here; yet without a valid cache every lookup probes
// each of its hundreds of folders for the name and its shorter forms (tens of milliseconds of
// start-up, the style's own icons included). Its folders are then left out of the search, so
// every icon comes straight from its fallback, as it would after the search.
void SkipBareBaseIconTheme() {
    // Has to run before createActions, which makes the first themed icons. A chosen theme with
    // another name keeps its normal search paths.
    if (QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeSearchPaths({QStringLiteral(":/icons")});
    }
}

}  // namespace

// Marks a nested dialog loop for as long as it lives. It is a count rather than a flag, so scopes
// may nest. Every place in this window that calls exec on a dialog holds one, which keeps
// processRequests from starting a document step underneath it.
class MainWindow::DialogScope {
public:
    explicit DialogScope(MainWindow& w) : m_w(w) { ++m_w.m_dialogs; }
    ~DialogScope() {
        // The count drops before the waiting request is scheduled. Scheduling only arms a zero
        // timer, so the code that opened the dialog still acts on its answer first: a file just
        // chosen has its load or its save question under way before the request is looked at.
        --m_w.m_dialogs;
        m_w.scheduleRequests();
    }
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;

private:
    MainWindow& m_w;
};

MainWindow::MainWindow(view::EngineBridge& engine, QWidget* parent)
    : QMainWindow(parent),
      m_engine(engine),
      m_settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)),
      m_title(QString::fromLatin1(kNewDocumentTitle)) {
    // Order matters from here on. createActions fills the id map that the menus and bars look up
    // without a null check, and it makes the recent-file slots that rebuildRecentMenu writes into.
    // restorePlacement sets m_placementSaved, which setView reads later.
    SkipBareBaseIconTheme();
    setAcceptDrops(true);
    m_requestTimer = new QTimer(this);
    m_requestTimer->setSingleShot(true);
    // Single shot: each firing handles at most one request, and processRequests restarts the timer
    // itself where it has to look again.
    connect(m_requestTimer, &QTimer::timeout, this, &MainWindow::processRequests);
    createActions();
    createMenus();
    createToolBar();
    createStatusBar();
    m_recent.load(m_settings);
    rebuildRecentMenu();
    restorePlacement();
    updateCaption();
}

MainWindow::~MainWindow() = default;

// Puts the view in a scroll area as the central widget. The area takes ownership of the view and
// the window that of the area. The window is resized to suit the template only when no placement
// was saved, so a size the user left is kept.
void MainWindow::setView(QWidget* view, QSize templateSize) {
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("viewScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    // The view follows the window (its graph takes the height the window gains) but never gets
    // smaller than its template: below that the area scrolls, as a form view does.
    area->setWidgetResizable(true);
    if (templateSize.isValid()) {
        view->setMinimumSize(templateSize);
    }
    area->setWidget(view);
    setCentralWidget(area);
    if (!m_placementSaved && templateSize.isValid()) {
        // The window around a view of the template's size, with whatever the bars and the main
        // window's own spacing take on this platform and style.
        area->setMinimumSize(templateSize);
        // The template size is set as the area's minimum just long enough for the window's layout
        // to add the bars to it. It is taken back at once, since otherwise the user could not
        // shrink the window below the template and the scrolling would not come into play.
        const QSize needed = minimumSizeHint();
        area->setMinimumSize(0, 0);
        // Grows to the need, then is cut to the screen. A window of 640x480 that needs 800x600
        // becomes 800x600; with 1280x560 available on the screen it ends at 800x560, and the area
        // scrolls for the rest.
        QSize fit = size().expandedTo(needed);
        if (const QScreen* s = screen()) {
            fit = fit.boundedTo(s->availableGeometry().size());
        }
        resize(fit);
    }
}

// Each non-empty call adds its own separated group at the end of the view menu. An empty list adds
// nothing, so no separator is left without actions below it. Needs createMenus to have set
// m_viewMenu.
void MainWindow::addViewActions(const QList<QAction*>& actions) {
    if (actions.isEmpty()) {
        return;
    }
    m_viewMenu->addSeparator();
    m_viewMenu->addActions(actions);
}

// Makes the form the window's view and wires it both ways: its messages and progress go to the
// status bar, its requests open dialogs here, and initialUpdateRequested tells it that another
// document is in place. The form's graph actions join the view menu.
void MainWindow::setForm(view::MeasurementForm* form) {
    m_form = form;
    setView(form, form->templateSize());
    view::StatusBar* news = m_news;
    // The status bar is the connection's context object as well as the captured pointer, so the
    // connection ends with it and the lambda cannot run on a destroyed bar.
    connect(form, &view::MeasurementForm::errorReported, news,
            [news](const QString& message) { news->showError(message); });
    connect(form, &view::MeasurementForm::noticeReported, news,
            [news](const QString& message) { news->showNotice(message); });
    connect(form, &view::MeasurementForm::recordFolderChanged, news,
            &view::StatusBar::setRecordFolder);
    connect(form, &view::MeasurementForm::recordingProgressChanged, news,
            &view::StatusBar::setRecordingProgress);
    connect(form, &view::MeasurementForm::peakTextChanged, news, &view::StatusBar::setPeak);
    addViewActions(form->graphActions());
    connect(form, &view::MeasurementForm::documentTitleChanged, this, &MainWindow::setEngineTitle);
    connect(form, &view::MeasurementForm::hardwareSettingsAvailable, this,
            &MainWindow::setHardwareSettingsAvailable);
    connect(form, &view::MeasurementForm::ledSettingsRequested, this, &MainWindow::openLedSettings);
    connect(form, &view::MeasurementForm::recordViewerRequested, this,
            &MainWindow::openRecordViewer);
    connect(this, &MainWindow::initialUpdateRequested, form, &view::MeasurementForm::initialUpdate);
    // The command starts out disabled because showTrend takes its cursor from the form and does
    // nothing without one.
    action(ids::kViewTrend)->setEnabled(true);
    if (m_settings.value(QString::fromLatin1(kTrendOpenKey), false).toBool()) {
        // Once the window itself is up, so the trend opens beside it rather than before it.
        QTimer::singleShot(0, this, &MainWindow::showTrend);
    }
}

// ---- Dialogs ---------------------------------------------------------------------------------

void MainWindow::openHardwareSettings() {
    // open() returns at once and the dialog deletes itself when closed, so no DialogScope is held.
    // While it is up, dialogOpen finds it through the application's active modal widget, and
    // processRequests keeps looking again until it has gone.
    auto* dialog = new sensor_editor::SettingDialog(m_engine, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainWindow::openLedSettings() {
    auto* dialog = new dialogs::led::LedDialog(m_engine, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainWindow::openRecordViewer() {
    if (m_form == nullptr) {
        return;
    }
    // Posted before the viewer is made, so the log series is asked to end before the user browses
    // the record folder.
    m_engine.post(session::cmd::EndLogSeries{});
    auto* dialog = new dialogs::viewer::RecordViewerDialog(m_form->recordFolder(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The chosen folder goes back to the form only when the dialog is accepted. Deletion on close
    // is deferred to the event loop, so the dialog still exists when this slot reads its folder.
    connect(dialog, &QDialog::accepted, m_form,
            [form = m_form, dialog] { form->setRecordFolder(dialog->folder()); });
    dialog->open();
}

void MainWindow::showTrend() {
    if (m_form == nullptr) {
        return;
    }
    // The window is built and connected on the first call and reused while m_trend is set; later
    // calls only show it and bring it to the front. Building it twice would connect a second
    // window to the snapshots.
    if (m_trend == nullptr) {
        view::MeasurementForm* form = m_form;
        m_trend = new view::TrendWindow(
            [form] {
                return view::TrendWindow::Cursors{form->cursorOn(), form->cursorPosition()};
            },
            this);
        connect(m_trend, &view::TrendWindow::errorReported, m_news,
                [news = m_news](const QString& message) { news->showError(message); });
        // The snapshots the window receives anyway, on the window's thread: the engine's tick
        // does nothing more for the trend.
        connect(&m_engine, &view::EngineBridge::snapshotReady, m_trend, [this] {
            if (const auto latest = m_engine.latest()) {
                m_trend->takeSnapshot(*latest);
            }
        });
        // It follows every tick, shown or not: ticks drawn on the engine's thread must still
        // reach it one by one.
        m_engine.wantEveryTick(true);
        // Captures the bridge and not this window: the trend is a child, so it may be destroyed
        // while the window itself is being torn down, when its members are no longer usable.
        connect(m_trend, &QObject::destroyed, &m_engine,
                [bridge = &m_engine] { bridge->wantEveryTick(false); });
    }
    m_trend->show();
    m_trend->raise();
    m_trend->activateWindow();
}

// Gives null for an id that was not registered. The callers in this window use the result
// directly, so an id named in a menu or bar must have been added in createActions.
QAction* MainWindow::action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// Creates a command owned by the window and enters it in the id map. The id is also kept as the
// action's data and in its object name, so id 7 would be found as "command7". Adding an id a
// second time replaces the map entry, while the first action stays on the window.
QAction* MainWindow::addCommand(int id, const QString& text, const QString& tip) {
    auto* a = new QAction(text, this);
    a->setData(id);
    a->setObjectName(QStringLiteral("command%1").arg(id));
    a->setStatusTip(tip);
    // Shortcuts act from anywhere in the window, not only while the menu bar has focus.
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    m_actions[id] = a;
    return a;
}

void MainWindow::createActions() {
    QStyle* st = style();
    QAction* a =
        addCommand(ids::kFileNew, tr("新規作成(&N)"), tr("新しい測定ドキュメントを作成します"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    a->setIcon(QIcon::fromTheme(QStringLiteral("document-new"),
                                DeferredStandardIcon(st, QStyle::SP_FileIcon)));
    connect(a, &QAction::triggered, this, &MainWindow::fileNew);

    a = addCommand(ids::kFileOpen, tr("開く(&O)..."), tr("保存した測定ドキュメントを開きます"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    a->setIcon(QIcon::fromTheme(QStringLiteral("document-open"),
                                DeferredStandardIcon(st, QStyle::SP_DialogOpenButton)));
    // An empty path means the user cancelled. The scope ends before the document step starts,
    // because that step opens scopes of its own for the questions it asks.
    connect(a, &QAction::triggered, this, [this] {
        QString path;
        {
            const DialogScope scope(*this);
            path = chooseOpenPath();
        }
        if (!path.isEmpty()) {
            openDocument(path);
        }
    });

    a = addCommand(ids::kFileSave, tr("上書き保存(&S)"),
                   tr("測定ドキュメントを同じ名前で保存します"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    a->setIcon(QIcon::fromTheme(QStringLiteral("document-save"),
                                DeferredStandardIcon(st, QStyle::SP_DialogSaveButton)));
    connect(a, &QAction::triggered, this, &MainWindow::fileSave);

    a = addCommand(ids::kFileSaveAs, tr("名前を付けて保存(&A)..."),
                   tr("測定ドキュメントに名前を付けて保存します"));
    connect(a, &QAction::triggered, this, &MainWindow::fileSaveAs);

    a = addCommand(ids::kAppExit, tr("アプリケーションの終了(&X)"),
                   tr("アプリケーションを終了します"));
    connect(a, &QAction::triggered, this, &QWidget::close);

    // The edit commands and printing have nothing to act on in this program.
    struct Disabled {
        int id;
        const char* text;
        const char* icon;
        std::initializer_list<QKeySequence> keys;
    };
    // QT_TR_NOOP only marks these texts for the translation tools; the actual translation is the
    // tr call in the loop below. An empty icon name means that no icon is set, and an empty key
    // list leaves the command without a shortcut.
    const Disabled disabled[] = {
        {ids::kEditUndo,
         QT_TR_NOOP("元に戻す(&U)"),
         "edit-undo",
         {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
        {ids::kEditCut,
         QT_TR_NOOP("切り取り(&T)"),
         "edit-cut",
         {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
        {ids::kEditCopy,
         QT_TR_NOOP("コピー(&C)"),
         "edit-copy",
         {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
        {ids::kEditPaste,
         QT_TR_NOOP("貼り付け(&P)"),
         "edit-paste",
         {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
        {ids::kFilePrint, QT_TR_NOOP("印刷(&P)..."), "document-print", {}},
        {ids::kNextPane, QT_TR_NOOP("次のウィンドウ枠"), "", {QKeySequence(Qt::Key_F6)}},
        {ids::kPrevPane,
         QT_TR_NOOP("前のウィンドウ枠"),
         "",
         {QKeySequence(Qt::SHIFT | Qt::Key_F6)}},
    };
    for (const auto& d : disabled) {
        a = addCommand(d.id, tr(d.text), QString());
        a->setShortcuts(QList<QKeySequence>(d.keys));
        if (*d.icon != '\0') {
            a->setIcon(QIcon::fromTheme(QString::fromLatin1(d.icon)));
        }
        a->setEnabled(false);
    }

    a = addCommand(ids::kHardwareSettings, tr("ハードウェア設定"),
                   tr("センサ ヘッドの情報を編集します"));
    // Stays disabled until setHardwareSettingsAvailable turns it on at the form's signal.
    a->setEnabled(false);
    // Goes through the window's own signal instead of straight to the slot, so other objects can
    // also learn that the settings were asked for.
    connect(a, &QAction::triggered, this, &MainWindow::hardwareSettingsRequested);
    connect(this, &MainWindow::hardwareSettingsRequested, this, &MainWindow::openHardwareSettings);

    a = addCommand(ids::kViewToolBar, tr("ツール バー(&T)"),
                   tr("ツール バーの表示/非表示を切り替えます"));
    a->setCheckable(true);
    // Matches a bar that is shown from the start. The toggled signals are connected later, in
    // createToolBar and createStatusBar, so this call does not reach the bars.
    a->setChecked(true);
    a = addCommand(ids::kViewStatusBar, tr("ステータス バー(&S)"),
                   tr("ステータス バーの表示/非表示を切り替えます"));
    a->setCheckable(true);
    a->setChecked(true);

    a = addCommand(ids::kViewTrend, tr("トレンド(&R)..."),
                   tr("カーソル位置の値の時間変化を別のウィンドウに表示します"));
    a->setEnabled(false);
    connect(a, &QAction::triggered, this, &MainWindow::showTrend);

    // The language is taken once, when the windows are made: a choice is stored for the next
    // start rather than half-applied to windows already open.
    auto* languages = new QActionGroup(this);
    languages->setExclusive(true);
    const QString chosen = m_settings.value(QString::fromLatin1(kLanguageKey)).toString();
    struct LanguageCommand {
        int id;
        view::Language language;
        const char* name;  // in its own language, whatever the window speaks
        const char* tip;
    };
    const LanguageCommand languageCommands[] = {
        {ids::kViewLanguageJapanese, view::Language::Japanese, "日本語",
         QT_TR_NOOP("次の起動から日本語で表示します")},
        {ids::kViewLanguageEnglish, view::Language::English, "English",
         QT_TR_NOOP("次の起動から英語で表示します")},
    };
    for (const auto& l : languageCommands) {
        a = addCommand(l.id, QString::fromUtf8(l.name), tr(l.tip));
        a->setCheckable(true);
        const bool stored = chosen == ProfileText(l.language);
        // With nothing stored, the language the window speaks now is ticked. With a stored choice
        // that one is ticked, even if the running window still speaks the other. A stored word
        // that fits neither entry leaves both unticked.
        a->setChecked(chosen.isEmpty() ? l.language == WindowLanguage() : stored);
        languages->addAction(a);
        // Connected to triggered and not to toggled, so the setChecked above stores nothing; only
        // a choice by the user does. The table entry is captured by value because the table is
        // gone when this function returns.
        connect(a, &QAction::triggered, this, [this, l] { chooseLanguage(l.language); });
    }

    a = addCommand(ids::kAppAbout, tr("バージョン情報 lumivane_tool(&A)..."),
                   tr("プログラムのバージョンを表示します"));
    a->setIcon(QIcon::fromTheme(QStringLiteral("help-about"),
                                DeferredStandardIcon(st, QStyle::SP_MessageBoxInformation)));
    connect(a, &QAction::triggered, this, &MainWindow::about);

    // A fixed set of slots is made once, and rebuildRecentMenu later changes their text and
    // visibility. Each slot looks up its entry at the moment it is clicked, so it follows the list
    // as that changes; the bounds check covers a list shorter than the slots.
    for (int i = 0; i < RecentFiles::kCapacity; ++i) {
        auto* r = new QAction(this);
        r->setData(ids::kFileMru1 + i);
        r->setObjectName(QStringLiteral("command%1").arg(ids::kFileMru1 + i));
        connect(r, &QAction::triggered, this, [this, i] {
            if (i < m_recent.entries().size()) {
                openDocument(m_recent.entries().at(i));
            }
        });
        m_recentActions << r;
        m_actions[ids::kFileMru1 + i] = r;
    }
}

void MainWindow::createMenus() {
    m_fileMenu = menuBar()->addMenu(tr("ファイル(&F)"));
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    m_fileMenu->addAction(action(ids::kFileNew));
    m_fileMenu->addAction(action(ids::kFileOpen));
    m_fileMenu->addAction(action(ids::kFileSave));
    m_fileMenu->addAction(action(ids::kFileSaveAs));
    m_fileMenu->addSeparator();
    // All slots go in now, between two separators, so later changes to the recent list need not
    // insert or remove menu items.
    for (QAction* r : m_recentActions) {
        m_fileMenu->addAction(r);
    }
    m_recentAnchor = m_fileMenu->addSeparator();
    m_fileMenu->addAction(action(ids::kAppExit));

    QMenu* edit = menuBar()->addMenu(tr("編集(&E)"));
    edit->setObjectName(QStringLiteral("editMenu"));
    edit->addAction(action(ids::kEditUndo));
    edit->addSeparator();
    edit->addAction(action(ids::kEditCut));
    edit->addAction(action(ids::kEditCopy));
    edit->addAction(action(ids::kEditPaste));
    edit->addAction(action(ids::kHardwareSettings));

    QMenu* view = menuBar()->addMenu(tr("表示(&V)"));
    view->setObjectName(QStringLiteral("viewMenu"));
    view->addAction(action(ids::kViewToolBar));
    view->addAction(action(ids::kViewStatusBar));
    QMenu* language = view->addMenu(tr("言語(&L)"));
    language->setObjectName(QStringLiteral("languageMenu"));
    language->addAction(action(ids::kViewLanguageJapanese));
    language->addAction(action(ids::kViewLanguageEnglish));
    view->addSeparator();
    view->addAction(action(ids::kViewTrend));
    // Kept so that addViewActions can append to this menu once a view brings its own actions.
    m_viewMenu = view;

    QMenu* help = menuBar()->addMenu(tr("ヘルプ(&H)"));
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addAction(action(ids::kAppAbout));
}

void MainWindow::createToolBar() {
    m_toolBar = addToolBar(tr("ツール バー"));
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->addAction(action(ids::kFileNew));
    m_toolBar->addAction(action(ids::kFileOpen));
    m_toolBar->addAction(action(ids::kFileSave));
    m_toolBar->addSeparator();
    m_toolBar->addAction(action(ids::kEditCut));
    m_toolBar->addAction(action(ids::kEditCopy));
    m_toolBar->addAction(action(ids::kEditPaste));
    m_toolBar->addSeparator();
    m_toolBar->addAction(action(ids::kFilePrint));
    m_toolBar->addAction(action(ids::kAppAbout));

    QAction* show = action(ids::kViewToolBar);
    // The command and the bar follow each other, as the bar can also be hidden by other means,
    // such as the main window's context menu. This does not loop: setting a check mark to the
    // state it already has emits no signal.
    connect(show, &QAction::toggled, m_toolBar, &QWidget::setVisible);
    connect(m_toolBar, &QToolBar::visibilityChanged, show, [this, show](bool visible) {
        // A hidden window reports its tool bar hidden too; only the user's choice counts.
        if (isVisible()) {
            show->setChecked(visible);
        }
    });
}

void MainWindow::createStatusBar() {
    m_news = new view::StatusBar(this);
    m_news->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(m_news);
    QAction* show = action(ids::kViewStatusBar);
    connect(show, &QAction::toggled, m_news, &QWidget::setVisible);
    // Made after the status bar, which it takes by reference.
    m_acquisitionNews = new view::AcquisitionNews(m_engine, *m_news, this);
}

// Brings the slots into line with the recent list; called after every change to it. Slot 0 doubles
// as the placeholder for an empty list, so it must be enabled again when an entry arrives.
void MainWindow::rebuildRecentMenu() {
    const QStringList& entries = m_recent.entries();
    for (int i = 0; i < m_recentActions.size(); ++i) {
        QAction* r = m_recentActions.at(i);
        if (i < entries.size()) {
            QString shown = QFileInfo(entries.at(i)).fileName();
            // A single ampersand would be read as a mnemonic mark. The name goes in last, after
            // the number, so that a "%1" within a file name is not filled in. "R&D.txt" as first
            // entry becomes "&1 R&&D.txt", shown as "1 R&D.txt" with 1 as its key.
            shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
            r->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
            r->setStatusTip(Native(entries.at(i)));
            r->setEnabled(true);
            r->setVisible(true);
        } else if (i == 0 && entries.isEmpty()) {
            // An empty list shows its place, disabled.
            r->setText(tr("最近使ったファイル"));
            r->setStatusTip(QString());
            r->setEnabled(false);
            r->setVisible(true);
        } else {
            r->setVisible(false);
        }
    }
}

void MainWindow::chooseLanguage(view::Language language) {
    m_settings.setValue(QString::fromLatin1(kLanguageKey), ProfileText(language));
    // Written out now rather than at exit, so the choice does not depend on how the program ends.
    // The notice appears only if the choice differs from the language in use, since otherwise
    // nothing changes at the next start.
    m_settings.sync();
    if (language != WindowLanguage()) {
        m_news->showNotice(language == view::Language::English
                               ? tr("次の起動から英語で表示します")
                               : tr("次の起動から日本語で表示します"));
    }
}

void MainWindow::restorePlacement() {
    m_settings.beginGroup(QStringLiteral("Settings"));
    // Asked before the defaults are filled in, because afterwards a stored value and a default
    // look alike. "left" stands for all four edges, which savePlacement writes together.
    m_placementSaved = m_settings.contains(QStringLiteral("left"));
    const int left = m_settings.value(QStringLiteral("left"), kDefaultLeft).toInt();
    const int right = m_settings.value(QStringLiteral("right"), kDefaultRight).toInt();
    const int top = m_settings.value(QStringLiteral("top"), kDefaultTop).toInt();
    const int bottom = m_settings.value(QStringLiteral("bottom"), kDefaultBottom).toInt();
    m_settings.endGroup();
    // The right and bottom edges are stored one past the last pixel, so a plain difference gives
    // the size. Edges 100, 100, 900 and 700 with frame margins of 8 left, 31 top, 8 right and 8
    // bottom give a client area at 108, 131 of 784x561.
    setGeometry(QRect(left, top, right - left, bottom - top).marginsRemoved(placementFrame()));
}

// Windows programs keep a window's outer rectangle, caption and borders included, and Windows
// knows the frame from the window's style before it shows. Elsewhere the frame is the window
// manager's, unknown until the window is mapped, so the client area is what is kept.
QMargins MainWindow::placementFrame() {
#ifdef Q_OS_WIN
    // Called for its side effect: it creates the native window, without which windowHandle() would
    // be null before the first show and the frame would count as zero.
    winId();
    if (const QWindow* w = windowHandle()) {
        return w->frameMargins();
    }
#endif
    return {};
}

// Runs while the close is still being handled, before the windows are hidden, so the trend's
// visibility is what the user left. The frame is added here and removed in restorePlacement; both
// must use the same margins, or the window would shift at each start.
void MainWindow::savePlacement() {
    m_settings.setValue(QString::fromLatin1(kTrendOpenKey),
                        m_trend != nullptr && m_trend->isVisible());
    // The normal rectangle, so that a window closed maximised reopens where it last stood.
    const QRect r =
        (isMaximized() || isMinimized() || isFullScreen() ? normalGeometry() : geometry())
            .marginsAdded(placementFrame());
    m_settings.beginGroup(QStringLiteral("Settings"));
    m_settings.setValue(QStringLiteral("left"), r.x());
    // Written as x plus width because QRect::right() is one less for historical reasons, and the
    // window would lose a pixel in each direction at every restart.
    m_settings.setValue(QStringLiteral("right"), r.x() + r.width());
    m_settings.setValue(QStringLiteral("top"), r.y());
    m_settings.setValue(QStringLiteral("bottom"), r.y() + r.height());
    m_settings.endGroup();
    m_settings.sync();
}

void MainWindow::setEngineTitle(const QString& title) {
    // An empty title is ignored and the current one stays, since it also appears in the save
    // question and as the suggested file name.
    if (!title.isEmpty()) {
        m_title = title;
        updateCaption();
    }
}

void MainWindow::setHardwareSettingsAvailable(bool available) {
    action(ids::kHardwareSettings)->setEnabled(available);
}

bool MainWindow::dialogOpen() const {
    // Besides its own, any modal dialog (the form's, the editor's) counts: a question opened
    // over it would run its loop inside that dialog's.
    return m_dialogs > 0 || m_box != nullptr || QApplication::activeModalWidget() != nullptr;
}

void MainWindow::handleRequest(const QString& documentPath) {
    // Only kept here: a flood of requests costs a string each, and the window stays free.
    if (!m_requestWaiting) {
        m_requestWaiting = true;
        m_requestSince = NowMs();
    }
    // A later path replaces an earlier one, so the last request of a burst wins. An empty path is
    // a valid request that only brings the window forward, which is why waiting is kept in a flag
    // of its own.
    m_requestPath = documentPath;
    // Each request pushes the timer back until the burst is a second old; after that a running
    // timer is left to fire. With requests every 100 ms from 0, the one at 900 is the last to
    // restart it, the one at 1000 is not, and the timer fires at 1050 with the path from 1000.
    if (NowMs() - m_requestSince < kRequestLongestWaitMs || !m_requestTimer->isActive()) {
        m_requestTimer->start(kRequestQuietMs);
    }
}

// Called whenever a dialog or document step ends. It does nothing without a waiting request, and a
// timer already running is left alone so that a burst still gets its quiet time.
void MainWindow::scheduleRequests() {
    if (m_requestWaiting && !m_requestTimer->isActive()) {
        m_requestTimer->start(0);
    }
}

void MainWindow::processRequests() {
    if (!m_requestWaiting) {
        return;
    }
    // A dialog or a document step under way: the request waits until it ends. The window's own
    // dialogs and steps call again when they end; for another modal dialog it looks again.
    if (dialogOpen() || m_loading || m_saving) {
        if (QApplication::activeModalWidget() != nullptr) {
            m_requestTimer->start(kRequestQuietMs);
        }
        return;
    }
    // The request is taken out before it is acted on, because open may run a dialog's event loop.
    // A request arriving during that loop then starts a new wait instead of being wiped out
    // afterwards.
    m_requestWaiting = false;
    const QString path = std::exchange(m_requestPath, QString());
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
    if (!path.isEmpty()) {
        // Marked as forwarded, so a failure to load is shown in the status bar without a message
        // box.
        open(path, true);
    }
}

// ---- Document --------------------------------------------------------------------------------

bool MainWindow::documentModified() const {
    const auto snapshot = m_engine.latest();
    // Before the first snapshot there is nothing to ask about, so the document counts as
    // unmodified. The answer is as fresh as the latest snapshot.
    return snapshot && snapshot->documentModified;
}

MainWindow::SaveAnswer MainWindow::askSaveChanges() {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kApplication),
                    tr("%1 への変更を保存しますか?").arg(m_title),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.button(QMessageBox::Save)->setText(tr("保存する(&S)"));
    box.button(QMessageBox::Discard)->setText(tr("保存しない(&N)"));
    box.button(QMessageBox::Cancel)->setText(tr("キャンセル"));
    box.setDefaultButton(QMessageBox::Save);
    // Closing the box or pressing Escape counts as its Cancel button and lands in the default
    // case, so dismissing the question abandons the step.
    switch (box.exec()) {
        case QMessageBox::Save:
            return SaveAnswer::Save;
        case QMessageBox::Discard:
            return SaveAnswer::Discard;
        default:
            return SaveAnswer::Cancel;
    }
}

QString MainWindow::chooseOpenPath() {
    return QFileDialog::getOpenFileName(this, tr("開く"), QFileInfo(m_path).path(),
                                        QString::fromLatin1(kFileFilter));
}

QString MainWindow::chooseSavePath() {
    QFileDialog dialog(this, tr("名前を付けて保存"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QString::fromLatin1(kFileFilter));
    dialog.setDefaultSuffix(QString::fromLatin1(kDocumentSuffix));
    // An unnamed document is offered under its title with the document suffix; a named one under
    // its present path. The default suffix is added when the user types a name without one.
    // Cancelling gives an empty string.
    if (m_path.isEmpty()) {
        dialog.selectFile(m_title + QLatin1Char('.') + QString::fromLatin1(kDocumentSuffix));
    } else {
        dialog.selectFile(m_path);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

void MainWindow::reportFileError(const QString& message) {
    // One box at a time: it is opened without blocking, so a second failure can arrive while the
    // first is still shown.
    if (m_box != nullptr) {
        return;  // the status bar's list holds it
    }
    m_box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kApplication), message,
                            QMessageBox::Ok, this);
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_box, &QDialog::finished, this, [this] {
        // The box deletes itself on closing, so the pointer is cleared here. Left set, it would
        // dangle, and dialogOpen would go on holding back every request.
        m_box = nullptr;
        scheduleRequests();
    });
    m_box->open();
}

void MainWindow::fileError(const QString& message, bool box) {
    // The first line of the message is the headline and the rest its detail. The load and save
    // messages are built to suit, with a line break between what failed and the reason.
    m_news->showError(message.section(QLatin1Char('\n'), 0, 0),
                      message.section(QLatin1Char('\n'), 1));
    emit fileErrorReported(message);
    if (box) {
        reportFileError(message);
    }
}

// Runs next once the current document may be replaced: at once if it is unmodified or discarded,
// otherwise from onSaved after a successful save. Cancelling either dialog or a failed save drops
// it. As it can run long after this call has returned, it must capture what it needs by value.
void MainWindow::afterSaveQuestion(std::function<void()> next) {
    if (!documentModified()) {
        next();
        return;
    }
    SaveAnswer answer;
    {
        const DialogScope scope(*this);
        answer = askSaveChanges();
    }
    switch (answer) {
        case SaveAnswer::Cancel:
            return;
        case SaveAnswer::Discard:
            next();
            return;
        case SaveAnswer::Save:
            break;
    }
    QString target = m_path;
    // A document without a path needs a name first. This dialog has its own scope, since the one
    // around the question has already ended.
    if (target.isEmpty()) {
        const DialogScope scope(*this);
        target = chooseSavePath();
    }
    if (!target.isEmpty()) {
        saveTo(target, std::move(next));
    }
}

void MainWindow::fileNew() {
    afterSaveQuestion([this] {
        m_engine.post(session::cmd::NewDocument{});
        // The window switches over without waiting for a reply, unlike a load. The empty path
        // keeps the new document out of the recent list and makes the next save ask for a name.
        setDocument(QString(), QString::fromLatin1(kNewDocumentTitle));
        emit initialUpdateRequested();
        emit documentNewed();
    });
}

void MainWindow::openDocument(const QString& path) {
    open(path, false);
}

void MainWindow::open(const QString& path, bool forwarded) {
    // Resolved before any question is asked, so the load, the messages and the recent list all use
    // the same full path and a relative one is not kept.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    afterSaveQuestion([this, absolute, forwarded] { loadFrom(absolute, forwarded); });
}

void MainWindow::fileSave() {
    if (m_path.isEmpty()) {
        fileSaveAs();
        return;
    }
    saveTo(m_path, [] {});
}

void MainWindow::fileSaveAs() {
    QString target;
    {
        const DialogScope scope(*this);
        target = chooseSavePath();
    }
    if (!target.isEmpty()) {
        saveTo(QFileInfo(target).absoluteFilePath(), [] {});
    }
}

// Document steps run on the engine's thread like every other change of the session; the outcome
// of this very step, with its reason, comes back to the window.
void MainWindow::loadFrom(const QString& path, bool forwarded) {
    // Set before posting, so that a forwarded request waits from this moment on; onOpened clears
    // it when the reply arrives.
    m_loading = true;
    m_engine.post(session::cmd::OpenDocument{view::ToPath(path)}, this,
                  [this, path, forwarded](const session::Outcome& o) {
                      onOpened({o.done, path, o.done ? QString() : ReasonOf(o.errors), forwarded});
                  });
}

void MainWindow::saveTo(const QString& path, std::function<void()> next) {
    m_saving = true;
    // The continuation travels inside the reply callback, so it runs after the engine has reported
    // the outcome and not when the save is posted.
    m_engine.post(session::cmd::SaveDocument{view::ToPath(path)}, this,
                  [this, path, next = std::move(next)](const session::Outcome& o) {
                      onSaved({o.done, path, o.done ? QString() : ReasonOf(o.errors)}, next);
                  });
}

void MainWindow::onOpened(const DocumentReply& reply) {
    m_loading = false;
    // Only arms a timer, so the reply is dealt with completely, below, before a waiting request
    // starts the next step.
    scheduleRequests();
    if (!reply.ok) {
        const QString message =
            tr("%1 を開けませんでした。\n%2").arg(Native(reply.path), reply.reason);
        // A path that failed to open leaves the recent list. The window's own path and title stay
        // as they were. A box is shown only for a document the user opened here, not for a
        // forwarded one.
        m_recent.remove(reply.path);
        m_recent.save(m_settings);
        rebuildRecentMenu();
        fileError(message, !reply.forwarded);
        return;
    }
    // completeBaseName drops the last suffix alone, so "run.2.txt" gets the title "run.2".
    setDocument(reply.path, QFileInfo(reply.path).completeBaseName());
    m_news->showNotice(tr("%1 を開きました。").arg(Native(reply.path)));
    emit initialUpdateRequested();
    emit documentOpened(reply.path);
}

void MainWindow::onSaved(const DocumentReply& reply, const std::function<void()>& next) {
    m_saving = false;
    scheduleRequests();
    if (!reply.ok) {
        const QString message =
            tr("%1 を保存できませんでした。\n%2").arg(Native(reply.path), reply.reason);
        fileError(message, true);
        m_closing = false;
        return;
    }
    setDocument(reply.path, QFileInfo(reply.path).completeBaseName());
    m_news->showNotice(tr("%1 に保存しました。").arg(Native(reply.path)));
    emit documentSaved(reply.path);
    // Runs last, when path, title and recent list already describe the saved file. If it starts a
    // load, m_loading is set before the timer armed above can fire, so a waiting request stays
    // behind it.
    if (next) {
        next();
    }
}

// The one place where path and title change together. A non-empty path is also added to the recent
// list, which is stored immediately.
void MainWindow::setDocument(const QString& path, const QString& title) {
    m_path = path;
    m_title = title;
    if (!path.isEmpty()) {
        m_recent.add(path);
        m_recent.save(m_settings);
        rebuildRecentMenu();
    }
    updateCaption();
}

void MainWindow::updateCaption() {
    setWindowTitle(m_title + QStringLiteral(" - ") + QString::fromLatin1(kApplication));
}

void MainWindow::closeDiscarding() {
    // The flag makes closeEvent accept at once. Without it, close() would lead back to the save
    // question and the window would not go away.
    m_closing = true;
    close();
}

void MainWindow::about() {
    // Declared before the dialog, so it is destroyed after it, and requests are released only once
    // the dialog is gone.
    const DialogScope scope(*this);
    AboutDialog dialog(this);
    dialog.exec();
}

// ---- Window events ---------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The icon is made into the window's icon property when it is given to a shown window; given
    // once the window is on the screen, its pictures are made while the user already sees it.
    if (!std::exchange(m_iconGiven, true)) {
        QMetaObject::invokeMethod(
            this, [this] { setWindowIcon(QIcon(QStringLiteral(":/lumivane/lumivane_tool.png"))); },
            Qt::QueuedConnection);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The second pass, reached through closeDiscarding: the question has been settled, so the
    // placement is stored and the close goes through.
    if (m_closing) {
        savePlacement();
        event->accept();
        return;
    }
    // The first pass refuses the close, because the answer may depend on a save that finishes
    // later. The continuation then asks for a new close; if the user cancels or the save fails,
    // the window simply stays open.
    event->ignore();
    // The continuation may wait for a reply from the engine, so it holds a guarded pointer that
    // turns null if the window is destroyed meanwhile.
    QPointer<MainWindow> self(this);
    afterSaveQuestion([self] {
        // Closed from the event loop: a close requested while this one is handled is ignored.
        if (MainWindow* w = self.data()) {
            QMetaObject::invokeMethod(
                w, [w] { w->closeDiscarding(); }, Qt::QueuedConnection);
        }
    });
}

// Accepts the drag if at least one URL is a local file, the same test dropEvent uses to choose its
// document. Without an accepted drag, Qt would not deliver the drop.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        for (const QUrl& url : event->mimeData()->urls()) {
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
        }
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    // One document at a time: the first local file dropped is opened.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            activateWindow();
            // Takes the same way as the open command, so unsaved changes are asked about first and
            // a failed load shows a message box.
            openDocument(url.toLocalFile());
            return;
        }
    }
}

}  // namespace korvex::shell
