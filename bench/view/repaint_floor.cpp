// The yardstick of the window's cost while acquiring: a Qt window of the program's size that
// does nothing but repaint a patch of itself at every 100 ms tick, as the graph must. What it
// costs is what a Qt window pays on this display for showing a tick through the toolkit, before
// drawing anything: the event loop's wake-ups, the backing store's paint and its flush to the
// display server. (On X11 the graph sends its ticks to its own window instead.)
// `repaint_floor SIDE`: the patch is SIDE pixels square (0: the timer alone, nothing repainted).
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

class Patch : public QWidget {
public:
    explicit Patch(int side) : m_side(side), m_image(565, 500, QImage::Format_RGB32) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_image.fill(Qt::white);
    }

    void tick() {
        m_image.fill(++m_ticks % 2 != 0 ? Qt::white : Qt::lightGray);
        if (m_side > 0) {
            update(QRect(50, 50, m_side, m_side));
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        for (const QRect& r : event->region()) {
            painter.drawImage(r.topLeft(), m_image, r);
        }
    }

private:
    int m_side;
    int m_ticks = 0;
    QImage m_image;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Patch window(argc > 1 ? std::atoi(argv[1]) : 16);
    window.resize(740, 649);
    window.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&window] { window.tick(); });
    timer.start(100);
    return QApplication::exec();
}
