// The program leaves shared memory with the X server to its presenters and sends the toolkit's
// own repaints through the socket. Run twice: as a user starts it, and with the user's switch
// (QT_XCB_NO_MITSHM) set, which turns sharing off for everything. Each run makes its application
// object itself, after the program's call, as the program does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "view/direct_present.h"

namespace korvex::view {
namespace {

bool g_userSwitch = false;        // set in the environment the run began with
bool g_switchDuringMake = false;  // what the toolkit read as the application was made

TEST(ToolkitSharing, TheSwitchIsGoneOnceTheApplicationIsMadeUnlessTheUserSetIt) {
    // Turned on for the toolkit, not for a file manager the program starts afterwards.
    EXPECT_TRUE(g_switchDuringMake);
    EXPECT_EQ(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"), g_userSwitch);
}

TEST(ToolkitSharing, PresentersShareUnlessTheUserTurnedSharingOff) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget window;
    auto* target = new QWidget(&window);
    target->setAttribute(Qt::WA_NativeWindow);
    target->setGeometry(10, 10, 200, 100);
    window.resize(220, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return target->windowHandle()->isExposed(); }));
    const auto presenter = DirectPresenter::Create(*target);
    ASSERT_NE(presenter, nullptr);
    const QImage own = presenter->Image(target->size());
    EXPECT_TRUE(presenter->Suits(own));
    // A presenter that shares wants its own image: any other would go through the socket.
    EXPECT_EQ(presenter->Suits(QImage(target->size(), QImage::Format_RGB32)), g_userSwitch);
}

}  // namespace
}  // namespace korvex::view

int main(int argc, char** argv) {
    using korvex::view::g_switchDuringMake;
    using korvex::view::g_userSwitch;
    g_userSwitch = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    ::testing::InitGoogleTest(&argc, argv);
    korvex::view::DirectPresenter::LeaveSharedMemoryToPresenters();
    g_switchDuringMake = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
