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

#include "screen_checks.h"

namespace {

TEST(EndToEndTest, DemoRunDrawsLiveSpectraAndSavesPlacement) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString shot = home.filePath(QStringLiteral("screen.png"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVEX_SIM"), QStringLiteral("demo"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':')) +
                   QStringLiteral("suppressions=" LUMIVANE_LSAN_SUPPRESSIONS));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(
        xvfb,
        {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
         QStringLiteral(LUMIVANE_TOOL_PATH), QStringLiteral("--demo-script"),
         QStringLiteral("detect,start,frame,wait:500,screenshot:%1,stop,wait:300,quit").arg(shot)});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QByteArray log = p.readAll();
    ASSERT_EQ(p.exitCode(), 0) << log.toStdString();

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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
