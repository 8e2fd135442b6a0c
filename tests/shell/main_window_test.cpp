/*
 * Drives a real main window joined to a real engine over a null device, and checks its menus,
 * stored settings, file commands and requests from other program starts. TestWindow replaces the
 * window's dialogs, so a test sets the answers beforehand and reads back what was asked or
 * reported. Results of file work come later through signals, so the tests set up signal spies
 * first, act, and then run the event loop until the signal arrives. The stored settings are shared
 * by all windows, so they are cleared before each fixture test, and a test that needs a stored
 * value writes it before making its window.
 */
#include "shell/main_window.h"
#include "view/graph_widget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "helpers.h"
#include "null_device.h"
#include "session/clock.h"
#include "session/engine.h"
#include "shell/command_ids.h"
#include "shell/sim_news.h"
#include "shell/single_instance.h"
#include "shell/translations.h"
#include "view/engine_bridge.h"
#include "view/status_bar.h"

namespace korvex::shell {
namespace {

using test::SpinUntil;

// Answers the window's dialogs as a test tells it to.
class TestWindow : public MainWindow {
public:
    using MainWindow::MainWindow;

    // The answer, paths and hook are read at the moment the window asks, so they must be set
    // before the action that leads to the question.
    SaveAnswer answer = SaveAnswer::Discard;
    int questions = 0;
    QString openPath;
    QString savePath;
    // Holds only the messages the window wanted to show in a box. A failure that goes to the
    // status bar alone leaves this list empty, which is how the tests tell the two ways apart.
    QStringList errors;
    // Run while the save question is open, as the user's answer is awaited.
    std::function<void()> duringQuestion;
    // The number of questions open at this moment, and the highest it has been. A highest value of
    // 2 means that one question was opened inside another.
    int questionsOpen = 0;
    int mostQuestionsOpen = 0;
    // Lets the window open its real error boxes.
    bool realBoxes = false;

    // Outside a drag, the application does not route drop events; the handler is called as
    // the drag would call it.
    void drop(QDropEvent* event) { dropEvent(event); }

protected:
    // The depth is raised before the hook runs, so a question opened from inside the hook is
    // counted as a second one. The answer is read last, which lets the hook change it.
    SaveAnswer askSaveChanges() override {
        ++questions;
        mostQuestionsOpen = std::max(mostQuestionsOpen, ++questionsOpen);
        if (duringQuestion) {
            duringQuestion();
        }
        --questionsOpen;
        return answer;
    }
    QString chooseOpenPath() override { return openPath; }
    QString chooseSavePath() override { return savePath; }
    // The message is recorded in either case; the base class is called only when a test wants the
    // real box.
    void reportFileError(const QString& message) override {
        errors << message;
        if (realBoxes) {
            MainWindow::reportFileError(message);
        }
    }
};

// Each call makes a new object over the same store. QSettings objects in one process see each
// other's changes at once, so a value the window has written can be read here without a sync.
QSettings Settings() {
    return QSettings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
}

// A window placement as an earlier run leaves it.
void StorePlacement(const QRect& r) {
    // QRect::right() and bottom() name the last pixel inside, while the stored values are the
    // edges just past it, hence the added 1. The rectangle from (100, 50) to (699, 549) is stored
    // as 100, 700, 50, 550, and the width is then simply 700 - 100 = 600.
    auto s = Settings();
    s.beginGroup(QStringLiteral("Settings"));
    s.setValue(QStringLiteral("left"), r.left());
    s.setValue(QStringLiteral("right"), r.right() + 1);
    s.setValue(QStringLiteral("top"), r.top());
    s.setValue(QStringLiteral("bottom"), r.bottom() + 1);
    s.endGroup();
    s.sync();
}

class MainWindowTest : public ::testing::Test {
protected:
    // The settings outlive a test, so a placement, language or recent file left by the one before
    // would change what a new window shows. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        Settings().clear();
        ASSERT_TRUE(m_dir.isValid());
    }

    // The window works on the fixture's bridge. Held by a local variable in the test, it is
    // destroyed before the bridge and the engine, which are members.
    std::unique_ptr<TestWindow> MakeWindow() { return std::make_unique<TestWindow>(m_bridge); }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // Posting alone would return before the engine has dealt with the command. Waiting for it, up
    // to five seconds, makes sure the next action of the test finds the flag set.
    void SetModified(bool modified) {
        ASSERT_TRUE(m_engine.WaitFor(m_engine.Post(session::cmd::SetDocumentModified{modified}),
                                     std::chrono::seconds(5)));
    }

    // Opens a document and waits for the engine's answer.
    bool Open(TestWindow& w, const QString& path) {
        // The spies must exist before the call, or an early signal would be missed. A timeout
        // returns false just as a reported failure does, so tests that expect a failure look at
        // the error messages as well.
        QSignalSpy opened(&w, &MainWindow::documentOpened);
        QSignalSpy failed(&w, &MainWindow::fileErrorReported);
        w.openDocument(path);
        return SpinUntil([&] { return opened.count() + failed.count() > 0; }) &&
               opened.count() == 1;
    }

    // The order matters: the engine is built on the device and the clock, the bridge on the
    // engine. Members are built from top to bottom and destroyed from bottom to top, so each
    // outlives what uses it.
    test::NullDevice m_device;
    session::SystemClock m_clock;
    session::Engine m_engine{m_device, m_clock, session::Engine::Options{false}};
    view::EngineBridge m_bridge{m_engine};
    QTemporaryDir m_dir;
};

// Turns a menu into comparable lines: the command number and the text, or "-" for a separator. An
// action without a number reads as 0, as submenus and the view's own commands do; hidden actions
// are left out.
QStringList VisibleItems(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (!a->isVisible()) {
            continue;
        }
        out << (a->isSeparator() ? QStringLiteral("-")
                                 : QStringLiteral("%1 %2").arg(a->data().toInt()).arg(a->text()));
    }
    return out;
}

TEST_F(MainWindowTest, MenusHoldTheCommandsWithTheirNumbersAndTexts) {
    auto w = MakeWindow();
    QStringList titles;
    for (const QAction* a : w->menuBar()->actions()) {
        titles << a->text();
    }
    EXPECT_EQ(titles, (QStringList{"ファイル(&F)", "編集(&E)", "表示(&V)", "ヘルプ(&H)"}));

    const struct {
        const char* menu;
        QStringList items;
    } cases[] = {
        {"fileMenu",
         {"57600 新規作成(&N)", "57601 開く(&O)...", "57603 上書き保存(&S)",
          "57604 名前を付けて保存(&A)...", "-", "57616 最近使ったファイル", "-",
          "57665 アプリケーションの終了(&X)"}},
        {"editMenu",
         {"57643 元に戻す(&U)", "-", "57635 切り取り(&T)", "57634 コピー(&C)", "57637 貼り付け(&P)",
          "32772 ハードウェア設定"}},
        {"viewMenu",
         {"59392 ツール バー(&T)", "59393 ステータス バー(&S)", "0 言語(&L)", "-",
          "32810 トレンド(&R)..."}},
        {"languageMenu", {"32800 日本語", "32801 English"}},
        {"helpMenu", {"57664 バージョン情報 lumivane_tool(&A)..."}},
    };
    // The whole list is compared, so an added, missing, renamed or moved entry fails too. The
    // menus are found by object name, which stays the same in every language.
    for (const auto& c : cases) {
        const auto* menu = w->findChild<QMenu*>(QString::fromLatin1(c.menu));
        ASSERT_NE(menu, nullptr) << c.menu;
        EXPECT_EQ(VisibleItems(menu), c.items) << c.menu;
    }

    QStringList tools;
    for (const QAction* a : w->findChild<QToolBar*>(QStringLiteral("toolBar"))->actions()) {
        tools << (a->isSeparator() ? QStringLiteral("-") : QString::number(a->data().toInt()));
    }
    EXPECT_EQ(tools, (QStringList{"57600", "57601", "57603", "-", "57635", "57634", "57637", "-",
                                  "57607", "57664"}));
}

// The view's own commands (the graph's viewing aids) follow the window's in the View menu, the
// same actions the graph's context menu holds.
TEST_F(MainWindowTest, TheViewsCommandsJoinTheViewMenu) {
    auto w = MakeWindow();
    view::GraphWidget graph;
    w->addViewActions(graph.viewActions());
    const auto* menu = w->findChild<QMenu*>(QStringLiteral("viewMenu"));
    ASSERT_NE(menu, nullptr);
    const QStringList items = VisibleItems(menu);
    // The position below is counted back from the end and would be negative in a shorter menu, so
    // the length is settled first.
    ASSERT_GE(items.size(), 4);
    EXPECT_EQ(items.mid(items.size() - 4),
              (QStringList{"-", "0 全体表示に戻す", "0 縦軸の自動調整", "0 ピーク表示"}));
    const QList<QAction*> actions = menu->actions();
    // This compares pointers: the menu must hold the very same actions, so that a mark set in one
    // menu shows in the other.
    EXPECT_EQ(actions.mid(actions.size() - 3), graph.viewActions());
    QMenu context;
    graph.fillContextMenu(context);
    for (QAction* a : graph.viewActions()) {
        EXPECT_TRUE(context.actions().contains(a)) << a->text().toStdString();
    }
}

// The language menu stores the choice for the next start; StartLanguage reads it back over
// whatever the locale says.
TEST_F(MainWindowTest, LanguageChoiceIsStoredForTheNextStart) {
    // LC_ALL belongs to the whole process and is put back at the end of the test. The checks in
    // between are EXPECTs, which do not leave early, so that last line is reached.
    const QByteArray locale = qgetenv("LC_ALL");
    qputenv("LC_ALL", "ja_JP.UTF-8");
    {
        auto w = MakeWindow();
        // No choice yet: the mark is on the language the window speaks.
        EXPECT_TRUE(w->action(ids::kViewLanguageJapanese)->isChecked());
        EXPECT_FALSE(w->action(ids::kViewLanguageEnglish)->isChecked());
        EXPECT_EQ(StartLanguage(Settings()), view::Language::Japanese);

        // From here the store says English while this window still speaks Japanese. The notice
        // tells the user the change comes at the next start, and StartLanguage prefers the stored
        // value to the Japanese locale.
        w->action(ids::kViewLanguageEnglish)->trigger();
        EXPECT_TRUE(w->action(ids::kViewLanguageEnglish)->isChecked());
        EXPECT_FALSE(w->action(ids::kViewLanguageJapanese)->isChecked());
        EXPECT_EQ(Settings().value(QString::fromLatin1(kLanguageKey)).toString(), "en");
        EXPECT_EQ(w->news()->notice(), QString::fromUtf8("次の起動から英語で表示します"));
        EXPECT_EQ(StartLanguage(Settings()), view::Language::English);
    }
    {
        // A new window shows the stored choice; choosing the language in use says nothing.
        auto w = MakeWindow();
        EXPECT_TRUE(w->action(ids::kViewLanguageEnglish)->isChecked());
        // The mark follows the stored choice, English, but the window itself speaks Japanese.
        // Choosing Japanese therefore stores "ja" and has nothing to announce.
        w->action(ids::kViewLanguageJapanese)->trigger();
        EXPECT_EQ(Settings().value(QString::fromLatin1(kLanguageKey)).toString(), "ja");
        EXPECT_TRUE(w->news()->notice().isEmpty());
    }
    // German is neither of the two languages. The stored "ja" still wins over it; once the key is
    // removed, the locale decides and gives English.
    qputenv("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(StartLanguage(Settings()), view::Language::Japanese);
    Settings().remove(QString::fromLatin1(kLanguageKey));
    EXPECT_EQ(StartLanguage(Settings()), view::Language::English);
    qputenv("LC_ALL", locale);
}

TEST_F(MainWindowTest, AcceleratorsAndDisabledCommands) {
    auto w = MakeWindow();
    const struct {
        int id;
        QList<QKeySequence> keys;
        bool enabled;
    } cases[] = {
        {ids::kFileNew, {QKeySequence("Ctrl+N")}, true},
        {ids::kFileOpen, {QKeySequence("Ctrl+O")}, true},
        {ids::kFileSave, {QKeySequence("Ctrl+S")}, true},
        {ids::kEditUndo, {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}, false},
        {ids::kEditCut, {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")}, false},
        {ids::kEditCopy, {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}, false},
        {ids::kEditPaste, {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}, false},
        {ids::kNextPane, {QKeySequence("F6")}, false},
        {ids::kPrevPane, {QKeySequence("Shift+F6")}, false},
        {ids::kFilePrint, {}, false},
        {ids::kHardwareSettings, {}, false},
    };
    // The order of the shortcuts is compared as well, since the first of several is the one a menu
    // shows beside the text.
    for (const auto& c : cases) {
        QAction* a = w->action(c.id);
        ASSERT_NE(a, nullptr) << c.id;
        EXPECT_EQ(a->shortcuts(), c.keys) << c.id;
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.id;
    }

    // Only a found head makes the hardware settings usable, and it says so by a signal.
    QSignalSpy asked(w.get(), &MainWindow::hardwareSettingsRequested);
    w->setHardwareSettingsAvailable(true);
    ASSERT_TRUE(w->action(ids::kHardwareSettings)->isEnabled());
    w->action(ids::kHardwareSettings)->trigger();
    EXPECT_EQ(asked.count(), 1);
    // Triggering the action once it is disabled must emit nothing more, so the count stays at 1.
    w->setHardwareSettingsAvailable(false);
    w->action(ids::kHardwareSettings)->trigger();
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(MainWindowTest, PlacementDefaultsAndStoredValues) {
    {
        // The settings were cleared in SetUp, so this is the placement of a first start.
        auto w = MakeWindow();
        EXPECT_EQ(w->geometry(), QRect(0, 0, 740, 640));
    }
    // Stored as 100, 700, 50 and 550, this must come back as 600 by 500. Reading the right and
    // bottom edges as last pixels would make the window one pixel too large each way.
    StorePlacement(QRect(QPoint(100, 50), QPoint(699, 549)));
    auto w = MakeWindow();
    EXPECT_EQ(w->geometry(), QRect(100, 50, 600, 500));
}

TEST_F(MainWindowTest, ClosingMaximisedSavesTheNormalRectangle) {
    auto w = MakeWindow();
    // The rectangle is set before maximising, so it is the one the window would return to. It ends
    // at 30 + 500 = 530 and 40 + 400 = 440; saving the maximised geometry instead would store the
    // screen's edges.
    w->setGeometry(30, 40, 500, 400);
    w->show();
    w->showMaximized();
    ASSERT_TRUE(SpinUntil([&] { return w->isMaximized(); }));
    w->closeDiscarding();
    auto s = Settings();
    s.beginGroup(QStringLiteral("Settings"));
    EXPECT_EQ(s.value(QStringLiteral("left")).toInt(), 30);
    EXPECT_EQ(s.value(QStringLiteral("right")).toInt(), 530);
    EXPECT_EQ(s.value(QStringLiteral("top")).toInt(), 40);
    EXPECT_EQ(s.value(QStringLiteral("bottom")).toInt(), 440);
}

// The program's icon is given once the window is shown (its pictures are made then, not on
// the way to the first map), and stays when the window is hidden and shown again.
TEST_F(MainWindowTest, IconArrivesOnceTheWindowIsShown) {
    auto w = MakeWindow();
    // The picture is loaded from the program's resources for comparison. If it were missing, both
    // sides could be null images and compare equal, so it is checked first.
    const QImage own =
        QIcon(QStringLiteral(":/lumivane/lumivane_tool.png")).pixmap(QSize(32, 32)).toImage();
    ASSERT_FALSE(own.isNull());
    const auto shownIcon = [&] { return w->windowIcon().pixmap(QSize(32, 32)).toImage(); };
    EXPECT_NE(shownIcon(), own);
    w->show();
    ASSERT_TRUE(SpinUntil([&] { return shownIcon() == own; }));
    w->hide();
    w->show();
    // Lets work queued by the second show run, so that an icon replaced at that point would be
    // seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownIcon(), own);
}

// With no placement saved, the first window shows the whole form: no scroll bar; a saved
// placement is kept as it was.
TEST_F(MainWindowTest, FirstStartShowsTheWholeViewWithoutScrollBars) {
    // The large size is held 20 by 120 inside the screen, leaving room for the window's own bars.
    // It must still be wider than the default 740, or the window would not have to grow and the
    // case would prove nothing.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Taller and wider than the default placement, as the form is at its font; a small one.
    const QSize large = QSize(760, 560).boundedTo(screen - QSize(20, 120));
    ASSERT_GT(large.width(), 740);
    for (const QSize templateSize : {large, QSize(300, 200)}) {
        auto w = MakeWindow();
        auto* view = new QWidget;
        w->setView(view, templateSize);
        w->show();
        auto* area = w->findChild<QScrollArea*>(QStringLiteral("viewScrollArea"));
        ASSERT_NE(area, nullptr);
        // The sizes settle only while events are processed, so the view is awaited before anything
        // is measured.
        ASSERT_TRUE(SpinUntil([&] { return view->width() >= templateSize.width(); }));
        QApplication::processEvents();
        EXPECT_GE(w->width(), 740);
        EXPECT_GE(w->height(), 640);
        EXPECT_GE(area->viewport()->width(), templateSize.width());
        EXPECT_GE(area->viewport()->height(), templateSize.height());
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << templateSize.width();
        EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << templateSize.width();
        w->closeDiscarding();
    }
    StorePlacement(QRect(QPoint(10, 20), QPoint(609, 519)));
    {
        auto w = MakeWindow();
        // A template of 978 by 621 does not fit into the stored 600 by 500, yet the stored
        // placement wins.
        w->setView(new QWidget, QSize(978, 621));
        EXPECT_EQ(w->geometry(), QRect(10, 20, 600, 500));
    }
    // A form larger than the screen: the window stops at the screen's size and scrolls.
    auto s = Settings();
    // Takes the stored placement away again, so that the next window counts as a first start and
    // sizes itself by its view.
    s.remove(QStringLiteral("Settings"));
    s.sync();
    auto w = MakeWindow();
    // The template is 100 larger than the screen each way, so growing to fit it would put the
    // window's edges out of reach.
    w->setView(new QWidget, screen + QSize(100, 100));
    EXPECT_LE(w->width(), screen.width());
    EXPECT_LE(w->height(), screen.height());
}

// The view takes the room a larger window gives it, and keeps its template's size in a smaller
// one (the area scrolls then).
TEST_F(MainWindowTest, ViewFollowsTheWindowButNotBelowItsTemplate) {
    auto w = MakeWindow();
    auto* view = new QWidget;
    const QSize templateSize(300, 200);
    w->setView(view, templateSize);
    w->setGeometry(0, 0, 700, 800);
    w->show();
    // More than 400 is over twice the template's height, so the view has clearly been stretched.
    // The wait is needed because the layout follows the resize through events.
    ASSERT_TRUE(SpinUntil([&] { return view->height() > 400; }));
    EXPECT_GT(view->width(), templateSize.width());
    // 250 by 180 is below the template in both directions. The view must shrink back to exactly
    // 300 by 200 and no further.
    w->setGeometry(0, 0, 250, 180);
    ASSERT_TRUE(SpinUntil([&] { return view->height() == templateSize.height(); }));
    EXPECT_EQ(view->size(), templateSize);
    w->closeDiscarding();
}

TEST_F(MainWindowTest, RecentListKeepsFourMostRecentFirst) {
    RecentFiles r;
    // After five additions the list is e, d, c, b: "a" has dropped off the end. Adding "c" again
    // moves it to the front, giving c, e, d, b, still four entries.
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        r.add(Path(QString::fromLatin1(name) + ".lvtdata"));
    }
    r.add(Path("c.lvtdata"));  // moves up, not twice
    EXPECT_EQ(r.entries(), (QStringList{Path("c.lvtdata"), Path("e.lvtdata"), Path("d.lvtdata"),
                                        Path("b.lvtdata")}));
    auto s = Settings();
    r.save(s);
    s.beginGroup(QStringLiteral("Recent File List"));
    EXPECT_EQ(s.childKeys(), (QStringList{"File1", "File2", "File3", "File4"}));
    EXPECT_EQ(s.value(QStringLiteral("File1")).toString(), Path("c.lvtdata"));
    // The group has to be closed before the list is saved again, or the new keys would be written
    // inside it.
    s.endGroup();

    // The list is now one shorter than the one saved before. Loading gives three entries, so the
    // old File4 must not survive the second save.
    r.remove(Path("e.lvtdata"));
    r.save(s);
    RecentFiles back;
    back.load(s);
    EXPECT_EQ(back.entries(),
              (QStringList{Path("c.lvtdata"), Path("d.lvtdata"), Path("b.lvtdata")}));
}

TEST_F(MainWindowTest, OpeningSetsCaptionAndRecentMenuAndAFailureChangesNothing) {
    auto w = MakeWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("lumivane - lumivane_tool"));
    test::WriteDocument(QFile::encodeName(Path("first.lvtdata")).toStdString());
    test::WriteDocument(QFile::encodeName(Path("second.run.lvtdata")).toStdString());

    QSignalSpy updates(w.get(), &MainWindow::initialUpdateRequested);
    ASSERT_TRUE(Open(*w, Path("first.lvtdata")));
    ASSERT_TRUE(Open(*w, Path("second.run.lvtdata")));
    EXPECT_EQ(updates.count(), 2);
    // Only the last extension is dropped: "second.run.lvtdata" becomes "second.run". The recent
    // menu keeps the whole file name.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("second.run - lumivane_tool"));
    EXPECT_EQ(w->action(ids::kFileMru1)->text(), QStringLiteral("&1 second.run.lvtdata"));
    EXPECT_EQ(w->action(ids::kFileMru1 + 1)->text(), QStringLiteral("&2 first.lvtdata"));
    EXPECT_FALSE(w->action(ids::kFileMru1 + 2)->isVisible());

    // A file that is not a document: the message names it and why; the open one stays.
    QFile junk(Path("junk.lvtdata"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a document");
    junk.close();
    const QString missing = Path("missing.lvtdata");
    for (const QString& bad : {Path("junk.lvtdata"), missing}) {
        // Both kinds of failure are tried, a file with the wrong content and one that does not
        // exist. The first line of the message names the path and the text after the line break
        // gives the cause.
        EXPECT_FALSE(Open(*w, bad));
        ASSERT_FALSE(w->errors.isEmpty());
        EXPECT_TRUE(w->errors.last().contains(QDir::toNativeSeparators(bad))) << w->errors.last();
        EXPECT_GT(w->errors.last().section(QLatin1Char('\n'), 1).size(), 0) << "no cause given";
        EXPECT_EQ(w->windowTitle(), QStringLiteral("second.run - lumivane_tool"));
        EXPECT_EQ(w->documentPath(), Path("second.run.lvtdata"));
    }
    // The count still stands at the two good openings, so a failed one has not made the views
    // start afresh.
    EXPECT_EQ(updates.count(), 2);

    // The title the engine gives after detecting a calibrated head.
    w->setEngineTitle(QStringLiteral("14J00004_20240101"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("14J00004_20240101 - lumivane_tool"));
}

TEST_F(MainWindowTest, SaveQuestionBeforeNewAndOnClose) {
    auto w = MakeWindow();
    w->show();
    QSignalSpy newed(w.get(), &MainWindow::documentNewed);
    QSignalSpy saved(w.get(), &MainWindow::documentSaved);

    w->fileNew();  // unmodified: no question
    EXPECT_EQ(w->questions, 0);
    EXPECT_EQ(newed.count(), 1);

    // The flag is set in the engine, which is where the window learns that there is something to
    // lose. With Cancel the question is asked once and no new document is made.
    SetModified(true);
    w->answer = MainWindow::SaveAnswer::Cancel;
    w->fileNew();
    EXPECT_EQ(w->questions, 1);
    EXPECT_EQ(newed.count(), 1);

    // Save: a new document goes through Save As, then File New goes on.
    w->answer = MainWindow::SaveAnswer::Save;
    // The document has no file yet, so the save needs a path, and this one stands in for the
    // user's choice. Saving finishes later, so the new document is awaited rather than expected on
    // return from fileNew.
    w->savePath = Path("kept.lvtdata");
    w->fileNew();
    ASSERT_TRUE(SpinUntil([&] { return newed.count() == 2; }));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_TRUE(QFile::exists(Path("kept.lvtdata")));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("lumivane - lumivane_tool"));

    // A cancelled question keeps the window open and writes no placement.
    SetModified(true);
    w->answer = MainWindow::SaveAnswer::Cancel;
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(Settings().contains(QStringLiteral("Settings/left")));

    w->answer = MainWindow::SaveAnswer::Discard;
    // The result of close is not checked here, since the window may go only after the answer has
    // been worked through; its disappearance is awaited instead. The placement is written on this
    // path and not on the cancelled one.
    w->close();
    EXPECT_TRUE(SpinUntil([&] { return !w->isVisible(); }));
    EXPECT_TRUE(Settings().contains(QStringLiteral("Settings/left")));
}

TEST_F(MainWindowTest, SaveAsWritesAndAFailedSaveSaysWhy) {
    auto w = MakeWindow();
    QSignalSpy saved(w.get(), &MainWindow::documentSaved);
    QSignalSpy failed(w.get(), &MainWindow::fileErrorReported);
    w->savePath = Path("out.lvtdata");
    w->action(ids::kFileSave)->trigger();  // no file yet: Save As
    ASSERT_TRUE(SpinUntil([&] { return saved.count() == 1; }));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("out - lumivane_tool"));
    // Load throws on a file it cannot read, so loading without an exception shows that a whole
    // document was written and not just an empty file.
    EXPECT_NO_THROW(
        records::CDocumentData().Load(QFile::encodeName(Path("out.lvtdata")).toStdString()));

    // The folder does not exist, so the file cannot be created. The document must then keep the
    // path of its last good save.
    const QString blocked = Path("no-such-folder/out.lvtdata");
    w->savePath = blocked;
    w->fileSaveAs();
    ASSERT_TRUE(SpinUntil([&] { return failed.count() == 1; }));
    EXPECT_TRUE(w->errors.last().contains(QDir::toNativeSeparators(blocked)));
    EXPECT_EQ(w->documentPath(), Path("out.lvtdata"));
}

TEST_F(MainWindowTest, DroppedFileAndHandedRequestOpen) {
    auto w = MakeWindow();
    test::WriteDocument(QFile::encodeName(Path("dropped.lvtdata")).toStdString());
    test::WriteDocument(QFile::encodeName(Path("handed.lvtdata")).toStdString());
    QSignalSpy opened(w.get(), &MainWindow::documentOpened);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Path("dropped.lvtdata"))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The event is accepted by the time the handler returns, although the document is loaded only
    // later; the source of a drag needs its answer at once.
    w->drop(&drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(SpinUntil([&] { return opened.count() == 1; })) << w->errors.join('|');
    EXPECT_EQ(w->documentPath(), Path("dropped.lvtdata"));

    // The window has not been shown in this test up to here, so its being visible afterwards is
    // the work of the request.
    w->handleRequest(Path("handed.lvtdata"));
    ASSERT_TRUE(SpinUntil([&] { return opened.count() == 2; }));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("handed - lumivane_tool"));
}

}  // namespace
}  // namespace korvex::shell

namespace korvex::shell {
namespace {

TEST_F(MainWindowTest, BurstOfRequestsOpensOnlyTheLast) {
    auto w = MakeWindow();
    QStringList paths;
    for (const char* name : {"one", "two", "three"}) {
        paths << Path(QString::fromLatin1(name) + ".lvtdata");
        test::WriteDocument(QFile::encodeName(paths.last()).toStdString());
    }
    QSignalSpy opened(w.get(), &MainWindow::documentOpened);
    // The three requests arrive without the event loop running in between, so the window can still
    // drop the first two in favour of the last.
    for (const QString& p : paths) {
        w->handleRequest(p);
    }
    ASSERT_TRUE(SpinUntil([&] { return opened.count() > 0; }));
    // The condition is never true, so this simply runs the event loop for the full 400 ms. A late
    // opening of one of the earlier files would show up in the count below.
    SpinUntil([] { return false; }, 400);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), paths.last());
    EXPECT_TRUE(w->isVisible());
}

// Thousands of second starts naming a file that is not a document: no box at all, one line in
// the status bar's errors for the last, and only a handful of loads for the whole flood.
TEST_F(MainWindowTest, FloodOfFailingRequestsLeavesNoBoxAndOneError) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    SingleInstance channel({run.path(), false});
    ASSERT_EQ(channel.claim(QString()), SingleInstance::Outcome::Primary);
    auto w = MakeWindow();
    w->show();
    // Joins the channel to the window as in the running program: each path handed over by a second
    // start becomes a request.
    QObject::connect(&channel, &SingleInstance::requested, w.get(), &MainWindow::handleRequest);
    QSignalSpy failed(w.get(), &MainWindow::fileErrorReported);

    constexpr int kRequests = 6000;
    // Both are written by the thread of the second starts and read by this one, hence the atomics.
    std::atomic<int> handed{0};
    std::atomic<bool> done{false};
    const QString folder = run.path();
    const QString dir = m_dir.path();
    // The second starts need a thread of their own: each claim waits for an answer from the
    // primary, whose channel is served by the event loop of this thread. Called from here, they
    // would wait for a loop that is not running.
    std::thread starts([&] {
        for (int i = 0; i < kRequests; ++i) {
            SingleInstance second({folder, false});
            const QString bad = QDir(dir).filePath(QStringLiteral("bad%1.lvtdata").arg(i));
            handed += second.claim(bad, 5000) == SingleInstance::Outcome::HandedOff ? 1 : 0;
        }
        done = true;
    });
    // Runs the event loop that answers the claims, for at most 120 seconds.
    ASSERT_TRUE(test::RunUntil([&] { return done.load(); }, 120000));
    starts.join();
    const QString last =
        QDir::toNativeSeparators(Path(QStringLiteral("bad%1.lvtdata").arg(kRequests - 1)));
    // The last request is the one that must not be lost. Its message may come after the final
    // claim has returned, so it is awaited as the newest entry in the list.
    ASSERT_TRUE(SpinUntil([&] {
        const auto& e = w->news()->errors();
        return !e.isEmpty() && e.constLast().text.contains(last);
    }));
    EXPECT_EQ(handed.load(), kRequests);
    // The text after the check is evaluated only on failure, when the list has a first entry to
    // show.
    EXPECT_TRUE(w->errors.isEmpty()) << "a box was opened: " << w->errors.first();
    EXPECT_FALSE(w->dialogOpen());
    // Of 6000 requests fewer than 100 may reach a load; the rest must be replaced by newer ones
    // while they wait. The list of errors is bounded as well, so a flood cannot make it grow
    // without end.
    EXPECT_LT(failed.count(), 100) << "each request was loaded";
    EXPECT_LE(w->news()->errors().size(), view::StatusBar::kKeptErrors);
    EXPECT_TRUE(channel.listening());
}

// A failure of the user's own File Open shows a box; while it is open, further failures wait in
// the status bar's list instead of stacking boxes, and requests wait for it to close.
TEST_F(MainWindowTest, OneErrorBoxAtATime) {
    auto w = MakeWindow();
    w->realBoxes = true;
    w->show();
    test::WriteDocument(QFile::encodeName(Path("good.lvtdata")).toStdString());
    // Counts only boxes that are visible, since a closed one may remain a child of the window for
    // a while.
    const auto boxes = [&] {
        int n = 0;
        for (const QMessageBox* b : w->findChildren<QMessageBox*>()) {
            n += b->isVisible() ? 1 : 0;
        }
        return n;
    };
    // Both calls come back while the first box is still open, so the box does not block. The
    // second failure adds an entry to the list, which then holds two, but no second box.
    EXPECT_FALSE(Open(*w, Path("missing1.lvtdata")));
    EXPECT_FALSE(Open(*w, Path("missing2.lvtdata")));
    EXPECT_EQ(boxes(), 1);
    EXPECT_TRUE(w->dialogOpen());
    ASSERT_EQ(w->news()->errors().size(), 2);
    EXPECT_TRUE(w->news()->errors().at(1).text.contains(QStringLiteral("missing2")));

    QSignalSpy opened(w.get(), &MainWindow::documentOpened);
    w->handleRequest(Path("good.lvtdata"));
    // Gives the held request 400 ms in which it would open if it did not wait for the box.
    SpinUntil([] { return false; }, 400);
    EXPECT_EQ(opened.count(), 0) << "opened under the box";
    // Closing the box is all that is done here; the waiting request must go ahead by itself,
    // without being sent again.
    for (QMessageBox* b : w->findChildren<QMessageBox*>()) {
        b->accept();
    }
    ASSERT_TRUE(SpinUntil([&] { return opened.count() == 1; }));
    EXPECT_FALSE(w->dialogOpen());
}

// A request that comes while the save question is open waits for the answer: no second
// question opens inside the first.
TEST_F(MainWindowTest, RequestsWaitForTheQuestionOpen) {
    auto w = MakeWindow();
    test::WriteDocument(QFile::encodeName(Path("a.lvtdata")).toStdString());
    test::WriteDocument(QFile::encodeName(Path("b.lvtdata")).toStdString());
    SetModified(true);
    QSignalSpy opened(w.get(), &MainWindow::documentOpened);
    w->duringQuestion = [&] {
        w->duringQuestion = nullptr;
        w->handleRequest(Path("b.lvtdata"));
        // Keeps the question open with events running, so a request that did not wait would ask
        // its own question now and bring the highest count to 2.
        SpinUntil([] { return false; }, 400);
    };
    w->answer = MainWindow::SaveAnswer::Discard;
    w->openDocument(Path("a.lvtdata"));
    // The answer lets the first file open, and only then does the held request take its turn. The
    // order of the two signals shows this: a first, then b as the document that stays.
    ASSERT_TRUE(SpinUntil([&] { return opened.count() == 2; }));
    EXPECT_EQ(w->mostQuestionsOpen, 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), Path("a.lvtdata"));
    EXPECT_EQ(w->documentPath(), Path("b.lvtdata"));
}

// Another modal dialog over the window (the form's or the editor's) holds requests back too.
TEST_F(MainWindowTest, RequestsWaitForAnyModalDialog) {
    auto w = MakeWindow();
    w->show();
    test::WriteDocument(QFile::encodeName(Path("c.lvtdata")).toStdString());
    QSignalSpy opened(w.get(), &MainWindow::documentOpened);
    // Shown with show() and not exec(), so the test goes on while the dialog is up. It deletes
    // itself when closed and must not be used after that.
    auto* dialog = new QDialog(w.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->show();
    // The request may be sent only once the dialog really is the active modal one, or it could
    // slip through before.
    ASSERT_TRUE(SpinUntil([&] { return QApplication::activeModalWidget() == dialog; }));
    w->handleRequest(Path("c.lvtdata"));
    SpinUntil([] { return false; }, 500);
    EXPECT_EQ(opened.count(), 0) << "opened under the dialog";
    dialog->close();
    EXPECT_TRUE(SpinUntil([&] { return opened.count() == 1; }));
}

// A forwarded file that fails is reported in the status bar only; the user's own File Open
// failure is reported there too, and in a box.
TEST_F(MainWindowTest, ForwardedFailureGoesToTheStatusBar) {
    auto w = MakeWindow();
    QSignalSpy failed(w.get(), &MainWindow::fileErrorReported);
    w->handleRequest(Path("absent.lvtdata"));
    ASSERT_TRUE(SpinUntil([&] { return failed.count() == 1; }));
    // The signal has come but reportFileError was not called, so no box was asked for. The list in
    // the status bar is the only place where this failure shows.
    EXPECT_TRUE(w->errors.isEmpty());
    ASSERT_EQ(w->news()->errors().size(), 1);
    const auto& e = w->news()->errors().constFirst();
    EXPECT_TRUE(e.text.contains(QDir::toNativeSeparators(Path("absent.lvtdata")))) << e.text;
    // The cause is kept apart from the short text, where a box would put both into one message.
    EXPECT_FALSE(e.detail.isEmpty());
}

}  // namespace
}  // namespace korvex::shell

namespace korvex::shell {
namespace {

// Qt's own dialogs and buttons speak the window's language, whichever it is.
TEST(QtTranslationsTest, StandardButtonsFollowTheLanguage) {
    // The translators must be in place before the box is made, because a standard button takes its
    // text when it is created.
    const InstalledTranslations japanese = InstallTranslations(view::Language::Japanese);
    ASSERT_TRUE(japanese.qt) << QtTranslationsFolder().toStdString();
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8("はい(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("キャンセル"));
    const InstalledTranslations english = InstallTranslations(view::Language::English);
    EXPECT_TRUE(english.qt);
    EXPECT_TRUE(english.program);
    // A second box is needed to see the change of language, and its text shows that the Japanese
    // translation is no longer in force.
    QMessageBox other(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"),
                      QMessageBox::Cancel);
    EXPECT_EQ(other.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
    // Translators belong to the application and not to this test, so Japanese is put back for the
    // tests that run after it.
    InstallTranslations(view::Language::Japanese);
}

}  // namespace
}  // namespace korvex::shell

namespace korvex::shell {
namespace {

// Eleven devices of which ten are used are not "no virtual instruments"; a malformed entry is.
TEST(SimNewsTest, SaysWhatWasRefusedAndWhatIsUsed) {
    // Ten devices remain in use, so this is a notice and not a refusal: the summary gives the
    // limit of ten and the numbers 0 to 9.
    const SimNews leftOut = DescribeSimProblems(
        10, "KORVEX_SIM: 1 device(s) after the tenth left out: only device indices 0 to 9 exist\n");
    EXPECT_FALSE(leftOut.refused);
    EXPECT_EQ(leftOut.summary,
              QString::fromUtf8(
                  "KORVEX_SIM の装置は 10 台までです。11 台目以降は使いません（装置番号 0〜9）"));
    // With no device in use and a malformed entry, the summary says there are no virtual
    // instruments. The faulty entry is named in the detail, so the user can find it.
    const SimNews refused = DescribeSimProblems(
        0, "KORVEX_SIM: entry 2 \"x\": kind code \"x\" is not a number\nKORVEX_SIM refused\n");
    EXPECT_TRUE(refused.refused);
    EXPECT_TRUE(refused.summary.contains(QString::fromUtf8("仮想装置はありません")));
    EXPECT_TRUE(refused.detail.contains(QStringLiteral("entry 2")));
}

}  // namespace
}  // namespace korvex::shell
