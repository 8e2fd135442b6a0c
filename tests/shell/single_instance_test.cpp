#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <optional>
#include <thread>

#include "helpers.h"

namespace korvex::shell {
namespace {

// A second start runs on its own thread: its hand-over blocks until the first one, whose
// event loop runs here, has taken the request.
std::optional<SingleInstance::Outcome> SecondStart(const QString& server, const QString& path) {
    std::atomic<bool> done{false};
    std::optional<SingleInstance::Outcome> outcome;
    std::thread second([&] {
        SingleInstance client(server);
        outcome = client.claim(path, 5000);
        done = true;
    });
    test::SpinUntil([&] { return done.load(); }, 10000);
    second.join();
    return outcome;
}

TEST(SingleInstanceTest, SecondStartHandsItsDocumentOverAndExits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString server = dir.filePath(QStringLiteral("socket"));
    SingleInstance first(server);
    ASSERT_EQ(first.claim(QString()), SingleInstance::Outcome::Primary);
    QSignalSpy requests(&first, &SingleInstance::requested);

    // A document path (with a line break and non-ASCII, which must arrive whole), then none.
    const QString document = QStringLiteral("/data/測定\nrun.lvtdata");
    EXPECT_EQ(SecondStart(server, document), SingleInstance::Outcome::HandedOff);
    EXPECT_EQ(SecondStart(server, QString()), SingleInstance::Outcome::HandedOff);
    ASSERT_TRUE(test::SpinUntil([&] { return requests.count() == 2; }));
    EXPECT_EQ(requests.at(0).at(0).toString(), document);
    EXPECT_EQ(requests.at(1).at(0).toString(), QString());
}

TEST(SingleInstanceTest, SocketLeftByAnEndedProgramIsTakenOver) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString server = dir.filePath(QStringLiteral("socket"));
    QFile stale(server);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(server);
    EXPECT_EQ(first.claim(QString(), 1000), SingleInstance::Outcome::Primary);
}

TEST(SingleInstanceTest, DefaultPathIsPerUserInTheRuntimeFolder) {
    const QString path = SingleInstance::DefaultServerPath();
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/lumivaneTool-%1").arg(::getuid())))
        << path.toStdString();
}

}  // namespace
}  // namespace korvex::shell
