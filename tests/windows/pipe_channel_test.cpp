// The single-instance channel of the Windows build, a named pipe, under Wine: a second start's
// path arrives whole, nobody of another user gives or gets a request, and idle, huge or broken
// clients cost the running copy a bounded number of connections for a bounded time.
#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QUuid>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qt_wait.h"
#include "shell/channel_message.h"
#include "shell/local_channel.h"
#include "shell/single_instance.h"

namespace korvex::shell {
namespace {

using test::RunUntil;

// A well-formed SID of nobody on this machine.
const channel::UserId kOtherUser = "S-1-5-21-1111111111-2222222222-3333333333-1001";

// A pipe of the test's own, so that no other run meets it.
SingleInstance::Place TestPlace() {
    return {QStringLiteral("\\\\.\\pipe\\lumivaneTool-test-") +
                QUuid::createUuid().toString(QUuid::WithoutBraces),
            false};
}

// A second start on its own thread: its hand-over blocks until the running copy, whose event
// loop runs here, has taken the request.
SingleInstance::Outcome SecondStart(const SingleInstance::Place& place, const QString& path,
                                    const channel::UserId* as = nullptr) {
    SingleInstance::Outcome outcome = SingleInstance::Outcome::Failed;
    std::atomic<bool> done{false};
    std::thread t([&] {
        SingleInstance client(place);
        if (as != nullptr) {
            client.setOwnUser(*as);
        }
        outcome = client.claim(path, 5000);
        done = true;
    });
    RunUntil([&] { return done.load(); }, 20000);
    t.join();
    return outcome;
}

// A raw client of the pipe, for what no well-behaved second start does.
channel::Handle Dial(const QString& name) {
    channel::ConnectResult result;
    unsigned long error = 0;
    return channel::OpenPipe(name.toStdWString(), &result, &error);
}

bool Send(const channel::Handle& pipe, const std::string& bytes) {
    OVERLAPPED overlapped{};
    const channel::Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    overlapped.hEvent = event.get();
    DWORD n = 0;
    if (!::WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                     &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    if (::WaitForSingleObject(event.get(), 3000) != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe.get(), &overlapped);
        ::GetOverlappedResult(pipe.get(), &overlapped, &n, TRUE);
        return false;
    }
    return ::GetOverlappedResult(pipe.get(), &overlapped, &n, FALSE) && n == bytes.size();
}

// Reads the answer while the running copy's loop runs: the byte, or -1 when the pipe was closed
// without one.
int Answer(const channel::Handle& pipe) {
    OVERLAPPED overlapped{};
    const channel::Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    overlapped.hEvent = event.get();
    char answer = 0;
    DWORD n = 0;
    if (!::ReadFile(pipe.get(), &answer, 1, nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        return -1;
    }
    const bool ended =
        RunUntil([&] { return ::WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0; }, 5000);
    if (!ended) {
        ::CancelIoEx(pipe.get(), &overlapped);
    }
    return ::GetOverlappedResult(pipe.get(), &overlapped, &n, TRUE) && n == 1 ? answer : -1;
}

class PipeChannelTest : public ::testing::Test {
protected:
    std::unique_ptr<SingleInstance> First(SingleInstance::Limits limits = {}) {
        auto first = std::make_unique<SingleInstance>(m_place);
        first->setLimits(limits);
        EXPECT_EQ(first->claim(QString()), SingleInstance::Outcome::Primary);
        EXPECT_FALSE(first->problem()) << SingleInstance::Describe(first->problem()).toStdString();
        EXPECT_TRUE(first->listening());
        QObject::connect(first.get(), &SingleInstance::requested,
                         [this](const QString& path) { m_requests << path; });
        return first;
    }

    SingleInstance::Place m_place = TestPlace();
    QStringList m_requests;
};

TEST_F(PipeChannelTest, DefaultPipeNameHoldsTheUsersSid) {
    const QString name = SingleInstance::DefaultPlace().folder;
    const QString sid = QString::fromStdString(channel::CurrentUser());
    ASSERT_TRUE(sid.startsWith(QStringLiteral("S-1-"))) << sid.toStdString();
    EXPECT_EQ(name, QStringLiteral("\\\\.\\pipe\\lumivaneTool-") + sid);
}

TEST_F(PipeChannelTest, SecondStartHandsItsDocumentOverAndExits) {
    auto first = First();
    // A path in Japanese with a line break, which must arrive whole, then none.
    const QString document = QStringLiteral("C:\\データ\\測定\nrun.lvtdata");
    EXPECT_EQ(SecondStart(m_place, document), SingleInstance::Outcome::HandedOff);
    EXPECT_EQ(SecondStart(m_place, QString()), SingleInstance::Outcome::HandedOff);
    ASSERT_TRUE(RunUntil([&] { return m_requests.size() == 2; }));
    EXPECT_EQ(m_requests.at(0), document);
    EXPECT_EQ(m_requests.at(1), QString());
    EXPECT_TRUE(RunUntil([&] { return first->openConnections() == 0; }, 3000));
}

TEST_F(PipeChannelTest, NameOfAnEndedProgramIsTakenOver) {
    { auto gone = First(); }
    // Its instances closed with it: the next start runs.
    auto next = First();
    EXPECT_EQ(SecondStart(m_place, QStringLiteral("C:\\a.lvtdata")),
              SingleInstance::Outcome::HandedOff);
}

TEST_F(PipeChannelTest, RequestsOfAnotherUserAreRefused) {
    // The running copy stands in for another user: this user's requests find no taker.
    auto first = std::make_unique<SingleInstance>(m_place);
    first->setOwnUser(kOtherUser);
    ASSERT_EQ(first->claim(QString()), SingleInstance::Outcome::Primary);
    QObject::connect(first.get(), &SingleInstance::requested,
                     [this](const QString& path) { m_requests << path; });
    EXPECT_NE(SecondStart(m_place, QStringLiteral("C:\\a.lvtdata")),
              SingleInstance::Outcome::HandedOff);
    RunUntil([] { return false; }, 200);
    EXPECT_TRUE(m_requests.isEmpty());
}

TEST_F(PipeChannelTest, ListenerOfAnotherUserGetsNoPath) {
    auto first = First();
    // The second start stands in for another user: the running copy is not its own.
    const SingleInstance::Outcome outcome =
        SecondStart(m_place, QStringLiteral("C:\\secret.lvtdata"), &kOtherUser);
    EXPECT_EQ(outcome, SingleInstance::Outcome::Primary);
    RunUntil([] { return false; }, 200);
    EXPECT_TRUE(m_requests.isEmpty());
    SingleInstance probe(m_place);
    probe.setOwnUser(kOtherUser);
    EXPECT_EQ(probe.claim(QString()), SingleInstance::Outcome::Primary);
    EXPECT_EQ(probe.problem().kind, SingleInstance::Problem::Kind::SocketOfOtherUser);
    EXPECT_FALSE(SingleInstance::Describe(probe.problem()).isEmpty());
}

TEST_F(PipeChannelTest, IdleConnectionsNeitherPileUpNorShutTheChannel) {
    auto first = First({16, 300});
    std::vector<channel::Handle> idle;
    int mostOpen = 0;
    for (int i = 0; i < 40; ++i) {
        channel::Handle h = Dial(m_place.folder);
        if (!h.valid()) {
            channel::WaitForPipe(m_place.folder.toStdWString(), 200);
            continue;
        }
        idle.push_back(std::move(h));
        RunUntil([] { return false; }, 10);
        mostOpen = std::max(mostOpen, first->openConnections());
    }
    EXPECT_GE(idle.size(), 17u);
    EXPECT_LE(mostOpen, 16);
    EXPECT_GT(mostOpen, 0);
    // With all of them still connected, a real start gets its path through.
    EXPECT_EQ(SecondStart(m_place, QStringLiteral("C:\\b.lvtdata")),
              SingleInstance::Outcome::HandedOff);
    EXPECT_TRUE(RunUntil([&] { return m_requests.size() == 1; }, 3000));
    // The silent ones are let go when their time is up.
    EXPECT_TRUE(RunUntil([&] { return first->openConnections() == 0; }, 3000));
    EXPECT_TRUE(first->listening());
}

// Requests the running copy does not take: too long, not a path it can use, or cut short.
TEST_F(PipeChannelTest, MalformedRequestsAreDroppedWithoutAnAnswer) {
    auto first = First();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"length prefix of 4 GiB", std::string("\xFE\xFF\xFF\xFF", 4)},
        {"one byte too long",
         channel::EncodeRequest("C:\\" + std::string(channel::kMaxMessage, 'a'))},
        {"relative path", channel::EncodeRequest("data\\a.lvtdata")},
        {"not UTF-8", channel::EncodeRequest("C:\\\xFF\xFE.lvtdata")},
        {"NUL inside", channel::EncodeRequest(std::string("C:\\a\0b", 6))},
        {"cut short", channel::EncodeRequest("C:\\data\\a.lvtdata").substr(0, 8)},
    };
    for (const auto& c : cases) {
        const channel::Handle h = Dial(m_place.folder);
        ASSERT_TRUE(h.valid()) << c.what;
        // A huge one is cut off at its length; what the pipe holds may or may not all go out.
        Send(h, c.bytes);
        EXPECT_EQ(Answer(h), -1) << c.what;
    }
    EXPECT_TRUE(m_requests.isEmpty());
    EXPECT_TRUE(RunUntil([&] { return first->openConnections() == 0; }, 3000));
    // And the channel still works.
    EXPECT_EQ(SecondStart(m_place, QStringLiteral("C:\\c.lvtdata")),
              SingleInstance::Outcome::HandedOff);
}

}  // namespace
}  // namespace korvex::shell

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
