#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "helpers.h"
#include "shell/channel_message.h"
#include "shell/local_channel.h"

namespace korvex::shell {
namespace {

using test::RunUntil;

// Someone who is not the user running the tests.
constexpr channel::UserId kOtherUser = 65534;

std::string Encoded(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A second start runs on its own thread: its hand-over blocks until the first one, whose
// event loop runs here, has taken the request.
template <typename Work>
void OnAnotherThread(Work work, int timeoutMs = 20000) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    RunUntil([&] { return done.load(); }, timeoutMs);
    t.join();
}

SingleInstance::Outcome SecondStart(const QString& folder, const QString& path,
                                    int timeoutMs = 5000) {
    SingleInstance::Outcome outcome = SingleInstance::Outcome::Failed;
    OnAnotherThread([&] {
        SingleInstance client({folder, false});
        outcome = client.claim(path, timeoutMs);
    });
    return outcome;
}

// A raw client of the socket, for what no well-behaved second start does.
channel::Handle Dial(const QString& socketPath) {
    channel::ConnectResult result;
    int error = 0;
    return channel::Connect(Encoded(socketPath), &result, &error);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("run"));
        ASSERT_EQ(::mkdir(Encoded(m_folder).c_str(), 0700), 0);
    }

    // The running copy, listening.
    std::unique_ptr<SingleInstance> First() {
        auto first = std::make_unique<SingleInstance>(SingleInstance::Place{m_folder, false});
        EXPECT_EQ(first->claim(QString()), SingleInstance::Outcome::Primary);
        EXPECT_FALSE(first->problem()) << SingleInstance::Describe(first->problem());
        EXPECT_TRUE(first->listening());
        return first;
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsDocumentOverAndExits) {
    auto first = First();
    QSignalSpy requests(first.get(), &SingleInstance::requested);

    // A document path (with a line break and non-ASCII, which must arrive whole), then none.
    const QString document = QStringLiteral("/data/測定\nrun.lvtdata");
    EXPECT_EQ(SecondStart(m_folder, document), SingleInstance::Outcome::HandedOff);
    EXPECT_EQ(SecondStart(m_folder, QString()), SingleInstance::Outcome::HandedOff);
    ASSERT_TRUE(RunUntil([&] { return requests.count() == 2; }));
    EXPECT_EQ(requests.at(0).at(0).toString(), document);
    EXPECT_EQ(requests.at(1).at(0).toString(), QString());
    EXPECT_EQ(first->openConnections(), 0);
}

TEST_F(SingleInstanceTest, SocketLeftByAnEndedProgramIsTakenOver) {
    // A socket file nobody listens on, as a crashed copy leaves it.
    {
        int error = 0;
        channel::Handle dead =
            channel::Listen(Encoded(QDir(m_folder).filePath("lumivaneTool")), &error);
        ASSERT_TRUE(dead.valid()) << error;
    }
    ASSERT_TRUE(QFileInfo::exists(QDir(m_folder).filePath("lumivaneTool")));
    auto first = First();
    EXPECT_EQ(SecondStart(m_folder, QString()), SingleInstance::Outcome::HandedOff);
}

TEST_F(SingleInstanceTest, DefaultPlaceIsAPrivateFolderOfTheUser) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmp = qgetenv("TMPDIR");
    const QString open = m_dir.filePath(QStringLiteral("open"));
    ASSERT_EQ(::mkdir(Encoded(open).c_str(), 0777), 0);
    ASSERT_EQ(::chmod(Encoded(open).c_str(), 0777), 0);
    qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    const QString fallback = m_dir.filePath(QStringLiteral("lumivaneTool-%1").arg(::getuid()));

    const struct {
        const char* what;
        std::optional<QString> runtime;
        QString expected;
    } cases[] = {
        {"private runtime folder", m_folder, m_folder},
        {"no runtime folder", std::nullopt, fallback},
        {"runtime folder open to all", open, fallback},
        {"runtime folder missing", m_dir.filePath(QStringLiteral("gone")), fallback},
    };
    for (const auto& c : cases) {
        if (c.runtime) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.runtime));
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        const SingleInstance::Place place = SingleInstance::DefaultPlace();
        EXPECT_EQ(place.folder, c.expected) << c.what;
        EXPECT_EQ(place.createFolder, c.expected == fallback) << c.what;
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", tmp);

    // The fallback is made for the user alone.
    SingleInstance first({fallback, true});
    EXPECT_EQ(first.claim(QString()), SingleInstance::Outcome::Primary);
    EXPECT_TRUE(first.listening());
    struct stat st {};
    ASSERT_EQ(::lstat(Encoded(fallback).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

// What another user can plant where the channel's folder goes. The program starts anyway, as
// the only copy, says what it found, and neither listens nor writes there.
TEST_F(SingleInstanceTest, PlantedFolderIsReportedAndTheProgramStartsAlone) {
    const QString theirs = m_dir.filePath(QStringLiteral("theirs"));
    ASSERT_EQ(::mkdir(Encoded(theirs).c_str(), 0700), 0);
    // Running as root the folder is really given away; otherwise the test plays a user it is
    // not, so that its own folder counts as someone else's.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(Encoded(theirs).c_str(), kOtherUser, kOtherUser), 0);
    }
    const QString link = m_dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(m_folder, link));
    const QString file = m_dir.filePath(QStringLiteral("file"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString shared = m_dir.filePath(QStringLiteral("shared"));
    ASSERT_EQ(::mkdir(Encoded(shared).c_str(), 0700), 0);
    ASSERT_EQ(::chmod(Encoded(shared).c_str(), 01777), 0);

    const struct {
        QString path;
        bool create;
        bool playOther;
        channel::FolderFault fault;
    } cases[] = {
        {theirs, true, !root, channel::FolderFault::OtherOwner},
        {link, true, false, channel::FolderFault::Link},
        {file, true, false, channel::FolderFault::NotAFolder},
        {shared, false, false, channel::FolderFault::OpenToOthers},
    };
    for (const auto& c : cases) {
        SingleInstance start({c.path, c.create});
        if (c.playOther) {
            start.setOwnUser(::getuid() + 1);
        }
        EXPECT_EQ(start.claim(QStringLiteral("/data/secret.lvtdata"), 500),
                  SingleInstance::Outcome::Primary)
            << c.path;
        EXPECT_EQ(start.problem().kind, SingleInstance::Problem::Kind::FolderNotPrivate) << c.path;
        EXPECT_EQ(start.problem().folder.fault, c.fault) << c.path;
        EXPECT_FALSE(start.listening());
        const QString words = SingleInstance::Describe(start.problem());
        EXPECT_TRUE(words.contains(QDir::toNativeSeparators(c.path))) << words;
        EXPECT_GT(words.section(QLatin1Char('\n'), 1).size(), 0) << "no advice: " << words;
    }
    // Nothing was put in the folders it refused, nor through the link.
    EXPECT_TRUE(QDir(theirs).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
    EXPECT_TRUE(QDir(m_folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));

    // A folder of the user's own that others may write in is narrowed when the program made
    // its place there.
    const QString loose = m_dir.filePath(QStringLiteral("loose"));
    ASSERT_EQ(::mkdir(Encoded(loose).c_str(), 0700), 0);
    ASSERT_EQ(::chmod(Encoded(loose).c_str(), 0777), 0);
    SingleInstance own({loose, true});
    EXPECT_EQ(own.claim(QString()), SingleInstance::Outcome::Primary);
    EXPECT_TRUE(own.listening());
    struct stat st {};
    ASSERT_EQ(::stat(Encoded(loose).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The running copy takes requests of its own user only.
TEST_F(SingleInstanceTest, RequestsOfAnotherUserAreRefused) {
    auto first = First();
    QSignalSpy requests(first.get(), &SingleInstance::requested);
    first->setOwnUser(::getuid() + 1);  // now every client is someone else
    EXPECT_EQ(SecondStart(m_folder, QStringLiteral("/data/a.lvtdata"), 300),
              SingleInstance::Outcome::Failed);
    RunUntil([] { return false; }, 50);
    EXPECT_EQ(requests.count(), 0);
    EXPECT_EQ(first->openConnections(), 0);
    first->setOwnUser(::getuid());
    EXPECT_EQ(SecondStart(m_folder, QStringLiteral("/data/a.lvtdata")),
              SingleInstance::Outcome::HandedOff);
}

// A listener of another user in the channel's place, holding its lock: the start hands nothing
// to it and runs alone. Only root can stand in for another user's process.
TEST_F(SingleInstanceTest, ListenerOfAnotherUserGetsNoPath) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a listener as another user";
    }
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const std::string socketPath = Encoded(QDir(m_folder).filePath("lumivaneTool"));
    const std::string lockPath = Encoded(QDir(m_folder).filePath("lumivaneTool.lock"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Bound while root (the folder is root's), then listening as the other user, which is
        // what the kernel reports to whoever connects.
        bool held = false;
        int error = 0;
        channel::Handle lock = channel::TryLock(lockPath, &held, &error);
        channel::Handle s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
        if (!lock.valid() ||
            ::bind(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) ||
            ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0 || ::listen(s.fd(), 4) != 0) {
            ::_exit(3);
        }
        ::write(report[1], "L", 1);
        // Whatever arrives within a second is counted and reported.
        long got = 0;
        channel::Handle c(::accept(s.fd(), nullptr, nullptr));
        if (c.valid() && channel::WaitReadable(c.fd(), 1000)) {
            char buffer[256];
            bool wouldBlock = false;
            got = std::max(0L, channel::ReadSome(c.fd(), buffer, sizeof buffer, &wouldBlock));
        }
        const char answer = got > 0 ? 'Y' : 'N';
        ::write(report[1], &answer, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char ready = 0;
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'L');

    SingleInstance start({m_folder, false});
    EXPECT_EQ(start.claim(QStringLiteral("/data/secret.lvtdata"), 2000),
              SingleInstance::Outcome::Primary);
    EXPECT_EQ(start.problem().kind, SingleInstance::Problem::Kind::SocketOfOtherUser);
    char received = 0;
    EXPECT_EQ(::read(report[0], &received, 1), 1);
    EXPECT_EQ(received, 'N') << "the path reached the other user's listener";
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Clients that connect and say nothing, by the thousand: the running copy holds a few of them
// for a short while, never runs out of descriptors, and a real start still gets through.
TEST_F(SingleInstanceTest, IdleConnectionsNeitherPileUpNorShutTheChannel) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    auto first = First();
    first->setLimits({16, 300});
    QSignalSpy requests(first.get(), &SingleInstance::requested);
    std::vector<channel::Handle> idle;
    int mostOpen = 0;
    for (int i = 0; i < 1100; ++i) {
        channel::Handle h = Dial(first->serverPath());
        if (h.valid()) {
            idle.push_back(std::move(h));
        }
        if (i % 50 == 0) {
            QCoreApplication::processEvents();
            mostOpen = std::max(mostOpen, first->openConnections());
        }
    }
    RunUntil([] { return false; }, 100);
    mostOpen = std::max(mostOpen, first->openConnections());
    EXPECT_GT(idle.size(), 1000u);
    EXPECT_LE(mostOpen, 16);
    EXPECT_GT(mostOpen, 0);

    // With all of them still connected, a real start gets its path through.
    EXPECT_EQ(SecondStart(m_folder, QStringLiteral("/data/b.lvtdata")),
              SingleInstance::Outcome::HandedOff);
    EXPECT_EQ(requests.count(), 1);
    // The silent ones are let go when their time is up.
    EXPECT_TRUE(RunUntil([&] { return first->openConnections() == 0; }, 3000));
    EXPECT_TRUE(first->listening());
    idle.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

// Requests the running copy does not take: too long, not a path it can use, or cut short.
TEST_F(SingleInstanceTest, MalformedRequestsAreDroppedWithTheirBytes) {
    auto first = First();
    QSignalSpy requests(first.get(), &SingleInstance::requested);
    const std::string huge = std::string("\xFE\xFF\xFF\xFF", 4);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"length prefix of 4 GiB", huge},
        {"one byte too long", channel::EncodeRequest("/" + std::string(channel::kMaxMessage, 'a'))},
        {"relative path", channel::EncodeRequest("data/a.lvtdata")},
        {"not UTF-8", channel::EncodeRequest("/data/\xFF\xFE.lvtdata")},
        {"NUL inside", channel::EncodeRequest(std::string("/data/a\0b", 9))},
        {"cut short", channel::EncodeRequest("/data/a.lvtdata").substr(0, 8)},
    };
    for (const auto& c : cases) {
        channel::Handle h = Dial(first->serverPath());
        ASSERT_TRUE(h.valid()) << c.what;
        bool wouldBlock = false;
        ASSERT_EQ(channel::WriteSome(h.fd(), c.bytes.data(), c.bytes.size(), &wouldBlock),
                  static_cast<long>(c.bytes.size()))
            << c.what;
        // The running copy closes the connection without an answer.
        char answer = 0;
        long n = -1;
        RunUntil(
            [&] {
                n = channel::ReadSome(h.fd(), &answer, 1, &wouldBlock);
                return n >= 0 || !wouldBlock;
            },
            3000);
        EXPECT_EQ(n, 0) << c.what;
    }
    EXPECT_EQ(requests.count(), 0);
    EXPECT_TRUE(RunUntil([&] { return first->openConnections() == 0; }, 3000));
}

// 64 MB behind a length prefix of nearly 4 GiB: refused after four bytes, so the sender finds
// the connection closed long before it is done, and nothing of it is kept.
TEST_F(SingleInstanceTest, HugeMessageIsRefusedAtItsLength) {
    auto first = First();
    QSignalSpy requests(first.get(), &SingleInstance::requested);
    std::atomic<long long> sent{0};
    std::atomic<bool> refused{false};
    const QString path = first->serverPath();
    OnAnotherThread([&] {
        channel::Handle h = Dial(path);
        if (!h.valid()) {
            return;
        }
        std::string chunk(1 << 16, 'x');
        chunk.replace(0, 4, std::string("\xFE\xFF\xFF\xFF", 4));
        const long long total = 64LL << 20;
        while (sent < total) {
            if (!channel::WaitWritable(h.fd(), 5000)) {
                return;
            }
            bool wouldBlock = false;
            const long n = channel::WriteSome(h.fd(), chunk.data(), chunk.size(), &wouldBlock);
            if (n < 0 && !wouldBlock) {
                refused = true;
                return;
            }
            sent += std::max(0L, n);
            chunk.replace(0, 4, "xxxx");
        }
    });
    EXPECT_TRUE(refused.load());
    EXPECT_LT(sent.load(), 16LL << 20) << "the running copy kept reading";
    EXPECT_EQ(requests.count(), 0);
    EXPECT_EQ(first->openConnections(), 0);
    EXPECT_EQ(SecondStart(m_folder, QStringLiteral("/data/c.lvtdata")),
              SingleInstance::Outcome::HandedOff);
}

}  // namespace
}  // namespace korvex::shell
