// The real program in a real window on a virtual X display, driven by its demo script on the
// virtual instruments: detect, start, a frame, stop, quit. The screenshot is checked by
// geometry: the graph's plot frame where the window puts it and the live curve inside it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <utility>

#include "screen_checks.h"

namespace {

// Runs `command` on a virtual display of 1024 x 768, the program's settings and records under
// `home`. Returns its exit status and what it said.
std::pair<int, QByteArray> RunOnDisplay(const QTemporaryDir& home, const QStringList& command) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVEX_SIM"), QStringLiteral("demo"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':')) +
                   QStringLiteral("suppressions=" LUMIVANE_LSAN_SUPPRESSIONS));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStandardPaths::findExecutable(QStringLiteral("xvfb-run")),
            QStringList{QStringLiteral("-a"), QStringLiteral("-s"),
                        QStringLiteral("-screen 0 1024x768x24")} +
                command);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {-1, p.readAll() + "\n(timed out)"};
    }
    return {p.exitCode(), p.readAll()};
}

// The program driven by the demo script `script`.
std::pair<int, QByteArray> RunDemo(const QTemporaryDir& home, const QString& script) {
    return RunOnDisplay(
        home, {QStringLiteral(LUMIVANE_TOOL_PATH), QStringLiteral("--demo-script"), script});
}

// The longest run of pixels of `colour` in one row of `area`.
int LongestRun(const QImage& img, const QRect& area, QRgb colour) {
    int longest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            run = img.pixel(x, y) == colour ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

TEST(EndToEndTest, DemoRunDrawsLiveSpectraAndSavesPlacement) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString shot = home.filePath(QStringLiteral("screen.png"));
    const auto [status, log] = RunDemo(
        home,
        QStringLiteral("detect,start,frame,wait:500,screenshot:%1,stop,wait:300,quit").arg(shot));
    ASSERT_EQ(status, 0) << log.toStdString();

    const QImage img(shot);
    ASSERT_FALSE(img.isNull()) << log.toStdString();
    ASSERT_EQ(img.size(), QSize(1024, 768));

    // The window's placement is saved at exit: at its first start, at least 740 by 640 and
    // as large as the whole form needs.
    const QString conf =
        home.filePath(QStringLiteral("config/Korvex Lumivane Tool/lumivane_tool.conf"));
    ASSERT_TRUE(QFile::exists(conf)) << log.toStdString();
    QSettings s(conf, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("Settings/left")).toInt(), 0);
    EXPECT_EQ(s.value(QStringLiteral("Settings/top")).toInt(), 0);
    const int right = s.value(QStringLiteral("Settings/right")).toInt();
    const int bottom = s.value(QStringLiteral("Settings/bottom")).toInt();
    EXPECT_GE(right, 740);
    EXPECT_GE(bottom, 640);
    ASSERT_LE(right, 1024);
    ASSERT_LE(bottom, 768);

    // No window manager: the window's client area starts at the screen's corner.
    const QRect window(0, 0, right, bottom);
    korvex::test::ExpectLiveGraph(img, window);
    // Nothing of the program outside its window.
    EXPECT_EQ(img.pixel(right + 20, bottom + 20), qRgb(0, 0, 0));
}

// A head flooded with light: the status bar's saturation pane turns red at its right end while
// the frames reach full scale, and not once the exposure is short enough.
TEST(EndToEndTest, SaturatedHeadTurnsTheStatusBarsPaneRed) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString flooded = home.filePath(QStringLiteral("flooded.png"));
    const QString fine = home.filePath(QStringLiteral("fine.png"));
    const auto [status, log] = RunDemo(
        home,
        QStringLiteral("detect,type:ctl1005=1000000,start,frame,frame,wait:500,"
                       "screenshot:%1,stop,wait:500,type:ctl1005=100000,start,frame,frame,wait:500,"
                       "screenshot:%2,stop,wait:300,quit")
            .arg(flooded, fine));
    ASSERT_EQ(status, 0) << log.toStdString();
    const QSettings s(
        home.filePath(QStringLiteral("config/Korvex Lumivane Tool/lumivane_tool.conf")),
        QSettings::IniFormat);
    const int right = s.value(QStringLiteral("Settings/right")).toInt();
    const int bottom = s.value(QStringLiteral("Settings/bottom")).toInt();
    ASSERT_GT(right, 400);
    ASSERT_GT(bottom, 400);
    // The status bar: the window's last 30 rows, right half.
    const QRect bar(right / 2, bottom - 30, right / 2, 30);
    const QRgb red = qRgb(200, 0, 0);
    const QImage a(flooded);
    ASSERT_FALSE(a.isNull());
    EXPECT_GE(LongestRun(a, bar, red), 30) << "no red pane in the status bar";
    const QImage b(fine);
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(LongestRun(b, bar, red), 0);
}

// However a recording run ends, its rows are in a record file when the program has gone: none
// are left in spools for the next start to recover.
TEST(EndToEndTest, ARecordingEndedWithTheProgramIsInItsFile) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    const QString record = QStringLiteral("detect,click:ctl1051,start");
    // Signalled once the first rows are spooled.
    const QString signalled = QStringLiteral(
        "\"$0\" --demo-script \"$1\" & p=$!; i=0;"
        " until [ -e \"$2/.log00001.lvlog.spool\" ] || [ $i -ge 600 ]; do sleep 0.1; i=$((i+1)); "
        "done;"
        " sleep 0.5; kill -%1 $p; wait $p");
    const struct {
        const char* how;
        QString script;  // empty: the shell ends it with the signal
        QString signal;
        int status;  // 128 + the signal's number, as a shell reports a signalled program
    } cases[] = {
        {"the window closed", record + QStringLiteral(",frame,frame,wait:300,quit"), {}, 0},
        {"SIGTERM", {}, QStringLiteral("TERM"), 128 + SIGTERM},
        {"SIGINT", {}, QStringLiteral("INT"), 128 + SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QDir records(home.filePath(QStringLiteral("data/lumivane/records")));
        const auto [status, log] =
            c.script.isEmpty()
                ? RunOnDisplay(home, {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                      signalled.arg(c.signal), QStringLiteral(LUMIVANE_TOOL_PATH),
                                      record, records.path()})
                : RunDemo(home, c.script);
        EXPECT_EQ(status, c.status) << log.toStdString();
        EXPECT_TRUE(records.exists(QStringLiteral("log00001.lvlog"))) << log.toStdString();
        EXPECT_TRUE(
            records.entryList({QStringLiteral("*.spool*")}, QDir::Files | QDir::Hidden).isEmpty())
            << records.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
