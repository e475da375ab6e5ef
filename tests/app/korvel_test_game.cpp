// A stand-in game for the controller's tests: one ordinary top-level window
// with a title (the first argument, "KORVEL Test Game" by default) and a
// client area of 640x360, painted plainly. It prints "press <button> <x> <y>"
// for every mouse press it gets (X's button numbers, client-area pixels) and
// runs until it is closed or killed.
#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QMouseEvent>
#include <QRasterWindow>

#include <cstdio>

namespace {

class GameWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(QPoint(0, 0), size()), QColor(0x20, 0x60, 0x30));
        p.setPen(Qt::white);
        p.drawText(QRect(QPoint(0, 0), size()), Qt::AlignCenter, title());
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        int const button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::MiddleButton ? 2
                           : event->button() == Qt::RightButton ? 3 : 0;
        QPoint const at = (event->position() * devicePixelRatio()).toPoint();
        std::printf("press %d %d %d\n", button, at.x(), at.y());
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    GameWindow window;
    window.setTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("KORVEL Test Game"));
    window.resize(640, 360);
    window.show();
    return app.exec();
}
