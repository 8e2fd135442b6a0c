// The yardstick of the desktop program's start-up: a Qt main window with a menu and nothing
// else, as little as a Qt program with a window can be.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Quit"), &app, &QApplication::quit);
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
