// The real program started twice: the second start hands its document to the running one and
// exits; with the channel's place planted by someone else, a start runs alone and says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "helpers.h"

namespace korvex::shell {
namespace {

class ProgramChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(QDir(m_home.path()).mkpath(QStringLiteral("run")));
        ASSERT_EQ(::chmod(QFile::encodeName(m_home.filePath("run")).constData(), 0700), 0);
        ASSERT_TRUE(QDir(m_home.path()).mkpath(QStringLiteral("tmp")));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        m_env.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        m_env.remove(QStringLiteral("KORVEX_SIM"));
    }

    void Start(QProcess& p, const QStringList& args) {
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral(LUMIVANE_TOOL_PATH), args);
        ASSERT_TRUE(p.waitForStarted());
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
};

TEST_F(ProgramChannelTest, SecondStartHandsItsDocumentToTheRunningOne) {
    const QString document = m_home.filePath(QStringLiteral("handed.lvtdata"));
    test::WriteDocument(QFile::encodeName(document).toStdString());
    QProcess first;
    Start(first, {QStringLiteral("--demo-script"), QStringLiteral("wait:4000,quit")});
    const QString socket = m_home.filePath(QStringLiteral("run/lumivaneTool"));
    ASSERT_TRUE(test::SpinUntil([&] { return QFileInfo::exists(socket); }, 20000));

    QProcess second;
    Start(second, {document});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    // The running copy opened it: it heads the recent-file list.
    const QSettings profile(
        m_home.filePath(QStringLiteral("config/Korvex Lumivane Tool/lumivane_tool.conf")),
        QSettings::IniFormat);
    EXPECT_EQ(profile.value(QStringLiteral("Recent File List/File1")).toString(), document);
    EXPECT_FALSE(QFileInfo::exists(socket)) << "left behind at exit";
}

// No runtime folder, and a link planted where the program's own folder in the temporary folder
// goes: the start neither follows it nor gives up; it runs alone and says what to do.
TEST_F(ProgramChannelTest, PlantedFolderIsReportedAndTheProgramRunsAlone) {
    m_env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString planted = m_home.filePath(QStringLiteral("tmp/lumivaneTool-%1").arg(::getuid()));
    ASSERT_TRUE(QFile::link(m_home.filePath(QStringLiteral("run")), planted));
    QProcess p;
    Start(p, {QStringLiteral("--demo-script"), QStringLiteral("wait:200,quit")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err;
    EXPECT_TRUE(err.contains(planted)) << err;
    EXPECT_TRUE(err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << err;
    EXPECT_TRUE(QDir(m_home.filePath(QStringLiteral("run"))).isEmpty()) << "went through the link";
}

}  // namespace
}  // namespace korvex::shell
