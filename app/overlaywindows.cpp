#include "app/overlaywindows.h"

#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QQuickGraphicsConfiguration>
#include <QSurfaceFormat>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace korvel::overlay {

namespace {

ScreenRect toScreenRect(QRect const& r) { return ScreenRect{r.x(), r.y(), r.width(), r.height()}; }

class NativeWindowWatch : public QObject {
public:
    NativeWindowWatch(QWindow* window, QObject* owner, std::function<void()> created)
        : QObject(owner), window_(window), created_(std::move(created))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::PlatformSurface
            && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
                   == QPlatformSurfaceEvent::SurfaceCreated
            && created_)
            created_();
        return false;
    }

private:
    QPointer<QWindow> window_;
    std::function<void()> created_;
};

} // namespace

QObject* watchNativeWindows(QWindow* window, QObject* owner, std::function<void()> created)
{
    if (!window)
        return nullptr;
    return new NativeWindowWatch(window, owner, std::move(created));
}

bool drawWithoutDepth(QQuickWindow* window)
{
    if (!window || window->handle())
        return false;
    QSurfaceFormat format = window->requestedFormat();
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    window->setFormat(format);
    // A configuration of its own, not a changed copy of the window's: Qt 6.4
    // copies the shared data with its reference count when a copy is changed,
    // so that data is never freed.
    QQuickGraphicsConfiguration config;
    config.setDepthBufferFor2D(false);
    window->setGraphicsConfiguration(config);
    return true;
}

int sizeStep(double ratio)
{
    if (!(ratio > 0) || !std::isfinite(ratio))
        return 0;
    for (int k = 1; k <= 8; ++k) {
        double const v = k * ratio;
        double const whole = std::round(v);
        if (std::abs(v - whole) <= 0.01 && whole >= 1)
            return int(whole);
    }
    return 0;
}

ScreenRect snapToLogical(ScreenRect rect, double ratio)
{
    int const n = sizeStep(ratio);
    if (n > 1) {
        rect.w -= rect.w % n;
        rect.h -= rect.h % n;
    }
    return rect;
}

Zone barZone(double height, double top, double bottom)
{
    Zone z;
    if (top >= 0 && top < bottom) {
        double const m = std::max(0.05 * height, 28.0);
        z.lo = top - m;
        if (z.lo <= 24)
            z.lo = 0;
        z.hi = bottom + m;
        if (z.hi >= height - 24)
            z.hi = height;
    } else {
        z.lo = height - std::max(0.1 * height, 56.0);
        z.hi = height;
    }
    return z;
}

bool nearBar(bool barOn, QPointF const& p, QSizeF const& size, double top, double bottom)
{
    if (!barOn)
        return false;
    Zone const z = barZone(size.height(), top, bottom);
    return p.x() >= 0 && p.x() <= size.width() && p.y() >= z.lo && p.y() <= z.hi;
}

InputMode inputMode(bool editing, bool cropEditing, bool clickThrough, bool haveRects)
{
    if (editing || cropEditing)
        return InputMode::WholeWindow;
    if (clickThrough || !haveRects)
        return InputMode::TransparentWhole;
    return InputMode::Rectangles;
}

std::vector<ScreenRect> scaledRects(QList<QRectF> const& rects, double ratio)
{
    std::vector<ScreenRect> out;
    out.reserve(size_t(rects.size()));
    for (QRectF const& r : rects) {
        QRectF const scaled(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio);
        out.push_back(toScreenRect(scaled.toAlignedRect()));
    }
    return out;
}

std::vector<ScreenRect> statusBarRects(QVariantList const& numbers, double ratio)
{
    std::vector<ScreenRect> out;
    for (qsizetype i = 0; i + 3 < numbers.size(); i += 4) {
        QRectF const scaled(numbers[i].toReal() * ratio, numbers[i + 1].toReal() * ratio,
                            numbers[i + 2].toReal() * ratio, numbers[i + 3].toReal() * ratio);
        if (!(scaled.width() > 0) || !(scaled.height() > 0))
            continue; // an empty group stays empty, whatever its position
        QRect const r = scaled.toAlignedRect();
        if (r.width() > 0 && r.height() > 0)
            out.push_back(toScreenRect(r));
    }
    return out;
}

} // namespace korvel::overlay
