// The desktop program of the Windows build, run under Wine on a virtual display from the folder
// `cmake --install` made, with nothing else on the path: it detects, acquires and draws on the
// virtual instruments, keeps its profile in the registry where the Windows program keeps it,
// saves a document byte for byte as the Linux build does, and hands a second start's document
// to the running copy. window_runs.sh prepares the Linux side and starts this under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <map>

#include "screen_checks.h"
#include "shell/single_instance.h"

namespace {

const QString kProfileKey = QStringLiteral("HKCU\\Software\\Korvex Lumivane Tool");

// The folders window_runs.sh names: the installed program, and the work folder with the Linux
// build's files in linux/.
QString Dist() {
    return qEnvironmentVariable("LUMIVANE_WINDOW_DIST");
}
QString Work() {
    return qEnvironmentVariable("LUMIVANE_WINDOW_WORK");
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Windows' own folders and nothing else: the program finds Qt, the run time and the device
// library in its own folder or not at all.
QProcessEnvironment BareEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("C:\\windows\\system32;C:\\windows"));
    for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM", "QT_QPA_PLATFORM_PLUGIN_PATH"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("KORVEX_SIM"), QStringLiteral("demo"));
    return env;
}

void StartTool(QProcess& p, const QStringList& arguments) {
    p.setProcessEnvironment(BareEnvironment());
    p.setWorkingDirectory(Dist());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QDir(Dist()).filePath(QStringLiteral("lumivane_tool.exe")), arguments);
}

struct Finished {
    int exitCode = -1;
    std::string log;
};

Finished Wait(QProcess& p, int timeoutMs = 120000) {
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, "timed out: " + p.readAll().toStdString()};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
}

Finished RunTool(const QStringList& arguments) {
    QProcess p;
    StartTool(p, arguments);
    return Wait(p);
}

// Wine's reg.exe, as a user or an installer would use it.
QString Reg(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("reg"), arguments);
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

void ForgetProfile() {
    Reg({QStringLiteral("delete"), kProfileKey, QStringLiteral("/f")});
}

struct Value {
    QString type;
    QString data;
};

QString SectionKey(const QString& section) {
    return kProfileKey + QStringLiteral("\\lumivane_tool\\") + section;
}

// The values of one key of the profile, as `reg query` lists them (texts only as far as the
// console's code page spells them).
std::map<QString, Value> Section(const QString& section) {
    const QString out = Reg({QStringLiteral("query"), SectionKey(section)});
    static const QRegularExpression line(QStringLiteral("^\\s+(\\S+)\\s+(REG_\\w+)\\s*(.*)$"));
    std::map<QString, Value> values;
    for (const QString& text : out.split(QLatin1Char('\n'))) {
        const auto m = line.match(text.trimmed().prepend(QLatin1Char(' ')));
        if (m.hasMatch()) {
            values[m.captured(1)] = {m.captured(2), m.captured(3).trimmed()};
        }
    }
    return values;
}

// A text value whole, through `reg export`, which writes UTF-16.
QString ExportedText(const QString& section, const QString& name) {
    const QString file = QDir(Work()).filePath(QStringLiteral("export.reg"));
    QFile::remove(file);
    Reg({QStringLiteral("export"), SectionKey(section), QDir::toNativeSeparators(file),
         QStringLiteral("/y")});
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = f.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    const QString prefix = QLatin1Char('"') + name + QStringLiteral("\"=\"");
    for (QString l : text.split(QLatin1Char('\n'))) {
        l = l.trimmed();
        if (l.startsWith(prefix) && l.endsWith(QLatin1Char('"'))) {
            return l.mid(prefix.size(), l.size() - prefix.size() - 1)
                .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        }
    }
    return {};
}

int Dword(const std::map<QString, Value>& section, const char* name) {
    const auto it = section.find(QString::fromLatin1(name));
    if (it == section.end() || it->second.type != QLatin1String("REG_DWORD")) {
        ADD_FAILURE() << name << " is not a REG_DWORD";
        return -1;
    }
    bool ok = false;
    const int value = it->second.data.toInt(&ok, 0);
    EXPECT_TRUE(ok) << name << " = " << it->second.data.toStdString();
    return value;
}

TEST(WindowsWindowTest, DemoRunDrawsLiveSpectraAndKeepsItsProfileInTheRegistry) {
    ForgetProfile();
    const QString shot = QDir(Work()).filePath(QStringLiteral("screen.png"));
    const Finished run =
        RunTool({QStringLiteral("--demo-script"),
                 QStringLiteral("detect,start,frame,wait:1500,screenshot:%1,stop,wait:300,quit")
                     .arg(shot)});
    ASSERT_EQ(run.exitCode, 0) << run.log;

    // The placement, as integers of section "Settings" of the application's key: a first run
    // at the screen's corner, at least 740 by 640 and as large as the whole form needs.
    const auto settings = Section(QStringLiteral("Settings"));
    EXPECT_EQ(Dword(settings, "left"), 0);
    EXPECT_EQ(Dword(settings, "top"), 0);
    const int right = Dword(settings, "right");
    const int bottom = Dword(settings, "bottom");
    EXPECT_GE(right, 740);
    EXPECT_GE(bottom, 640);
    // The averaging count, the record numbering and folder in their sections.
    EXPECT_EQ(Dword(Section(QStringLiteral("data")), "average"), 1);
    const auto log = Section(QStringLiteral("log"));
    EXPECT_EQ(Dword(log, "number"), 1);
    for (const char* flag : {"time", "raw", "dark", "white", "normal"}) {
        EXPECT_EQ(Dword(log, flag), 1) << flag;
    }
    ASSERT_TRUE(log.count(QStringLiteral("path"))) << run.log;
    EXPECT_EQ(log.at(QStringLiteral("path")).type, QStringLiteral("REG_SZ"));

    const QImage img(shot);
    ASSERT_FALSE(img.isNull()) << run.log;
    ASSERT_EQ(img.size(), QSize(1024, 768));
    ASSERT_LE(right, 1024);
    ASSERT_LE(bottom, 768);
    // The frame at the screen's corner, where the program put it.
    korvex::test::ExpectLiveGraph(img, QRect(0, 0, right, bottom));
    EXPECT_EQ(img.pixel(right + 20, bottom + 20), qRgb(0, 0, 0)) << "drawn outside the window";
}

TEST(WindowsWindowTest, ProfileOfTheWindowsProgramIsReadAsItStands) {
    ForgetProfile();
    const QString folder = QDir::toNativeSeparators(QDir(Work()).filePath(QStringLiteral("記録")));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString settings = kProfileKey + QStringLiteral("\\lumivane_tool\\Settings");
    const QString log = kProfileKey + QStringLiteral("\\lumivane_tool\\log");
    const auto add = [](const QString& key, const char* name, const char* type,
                        const QString& data) {
        Reg({QStringLiteral("add"), key, QStringLiteral("/v"), QString::fromLatin1(name),
             QStringLiteral("/t"), QString::fromLatin1(type), QStringLiteral("/d"), data,
             QStringLiteral("/f")});
    };
    add(settings, "left", "REG_DWORD", QStringLiteral("30"));
    add(settings, "top", "REG_DWORD", QStringLiteral("20"));
    add(settings, "right", "REG_DWORD", QStringLiteral("930"));
    add(settings, "bottom", "REG_DWORD", QStringLiteral("720"));
    add(log, "number", "REG_DWORD", QStringLiteral("7"));
    add(log, "path", "REG_SZ", folder);

    const Finished run =
        RunTool({QStringLiteral("--demo-script"), QStringLiteral("wait:300,quit")});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    // Written back as they were read: the window stood where the profile put it.
    const auto placement = Section(QStringLiteral("Settings"));
    EXPECT_EQ(Dword(placement, "left"), 30);
    EXPECT_EQ(Dword(placement, "top"), 20);
    EXPECT_EQ(Dword(placement, "right"), 930);
    EXPECT_EQ(Dword(placement, "bottom"), 720);
    const auto logValues = Section(QStringLiteral("log"));
    EXPECT_EQ(Dword(logValues, "number"), 7);
    EXPECT_EQ(ExportedText(QStringLiteral("log"), QStringLiteral("path")), folder) << run.log;
}

// A document the Linux lvtool wrote, opened and saved again by the Linux program (linux/), then
// by this one under a folder and a name in Japanese.
TEST(WindowsWindowTest, SavedDocumentHasTheLinuxBuildsBytes) {
    const QString in = QDir(Work()).filePath(QStringLiteral("linux/in.lvtdata"));
    const QByteArray linux = Bytes(QDir(Work()).filePath(QStringLiteral("linux/out.lvtdata")));
    ASSERT_FALSE(linux.isEmpty());
    const QString folder = QDir(Work()).filePath(QStringLiteral("文書"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString japaneseIn = QDir(folder).filePath(QStringLiteral("測定 元.lvtdata"));
    const QString out = QDir(folder).filePath(QStringLiteral("測定 保存.lvtdata"));
    QFile::remove(japaneseIn);
    QFile::remove(out);
    ASSERT_TRUE(QFile::copy(in, japaneseIn));

    // Opened from the command line, as Explorer opens a document.
    const Finished run = RunTool({japaneseIn, QStringLiteral("--demo-script"),
                                  QStringLiteral("opened,save:%1,quit").arg(out)});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(Bytes(out), linux) << run.log;
}

TEST(WindowsWindowTest, SecondStartHandsItsDocumentToTheRunningCopy) {
    const QString folder = QDir(Work()).filePath(QStringLiteral("二重起動"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString document = QDir(folder).filePath(QStringLiteral("渡す.lvtdata"));
    const QString out = QDir(folder).filePath(QStringLiteral("受けた.lvtdata"));
    QFile::remove(document);
    QFile::remove(out);
    ASSERT_TRUE(QFile::copy(QDir(Work()).filePath(QStringLiteral("linux/in.lvtdata")), document));

    // The first copy waits for a document, saves what it got and ends.
    QProcess first;
    StartTool(first, {QStringLiteral("--demo-script"),
                      QStringLiteral("opened:60000,save:%1,quit").arg(out)});
    ASSERT_TRUE(first.waitForStarted());
    // It listens once its pipe stands.
    const std::wstring pipe = korvex::shell::SingleInstance::DefaultPlace().folder.toStdWString();
    const QDeadlineTimer deadline(60000);
    while (!::WaitNamedPipeW(pipe.c_str(), 100) && !deadline.hasExpired() &&
           first.state() == QProcess::Running) {
        QThread::msleep(100);
    }
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAll().toStdString();

    const Finished second = RunTool({document});
    EXPECT_EQ(second.exitCode, 0) << second.log;
    const Finished done = Wait(first);
    ASSERT_EQ(done.exitCode, 0) << done.log;
    EXPECT_EQ(Bytes(out), Bytes(QDir(Work()).filePath(QStringLiteral("linux/out.lvtdata"))))
        << done.log;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (Dist().isEmpty() || Work().isEmpty()) {
        std::fprintf(stderr, "LUMIVANE_WINDOW_DIST and LUMIVANE_WINDOW_WORK name the folders\n");
        return 2;
    }
    // Xvfb has no window manager: Wine draws frames and captions itself, as Windows does, so the
    // window has the frame its placement counts.
    Reg({QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Wine\\X11 Driver"),
         QStringLiteral("/v"), QStringLiteral("Decorated"), QStringLiteral("/d"),
         QStringLiteral("N"), QStringLiteral("/f")});
    return RUN_ALL_TESTS();
}
