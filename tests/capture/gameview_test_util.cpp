#include "gameview_test_util.h"

#include "log_capture.h"

#include <QTest>

namespace gameviewtest {

namespace {

// The capture of the whole run, once installed.
korvel::test::LogCapture* g_log = nullptr;

} // namespace

void installLog()
{
    if (!g_log)
        g_log = new korvel::test::LogCapture({.passWarnings = true});
}

QStringList viewLog()
{
    QStringList view;
    for (QString const& line : g_log ? g_log->lines() : QStringList()) {
        if (line.startsWith(QLatin1String("game view: ")))
            view << line;
    }
    return view;
}

void clearLog()
{
    if (g_log)
        g_log->clear();
}

QImage gridPicture(int w, int h, QColor const (&cells)[16])
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, cells[(y * 4 / h) * 4 + (x * 4 / w)]);
    return image;
}

QImage solidPicture(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QImage halfFloatPicture(int w, int h, float r, float g, float b)
{
    QImage image(w, h, QImage::Format_RGBA16FPx4);
    image.fill(QColor::fromRgbF(r, g, b, 1.0f));
    return image;
}

ViewWindow::ViewWindow(int w, int h) : view(std::make_unique<GameView>(window.contentItem()))
{
    window.setColor(Qt::black);
    window.resize(w, h);
    view->setSize(QSizeF(w, h));
}

ViewWindow::~ViewWindow() { view.reset(); }

bool ViewWindow::showAndExpose()
{
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

} // namespace gameviewtest
