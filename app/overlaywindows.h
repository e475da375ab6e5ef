// The windows the program draws over the game, as the controller keeps them,
// and the small rules of their placement, input regions and the status bar's
// pointer zone.
#pragma once

#include "platform/platform.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QQuickWindow>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QWindow>

#include <functional>
#include <vector>

// The registered overlay windows (weak references: a destroyed window reads
// as absent), the cards' input rectangles and the status bar's band.
struct OverlayWindowSet {
    QPointer<QQuickWindow> overlay;
    QPointer<QQuickWindow> statusBar;
    QPointer<QQuickWindow> crosshair;
    QPointer<QQuickWindow> reactions;
    QPointer<QQuickWindow> cropFrame;
    QPointer<QQuickWindow> output;
    // The owner-only windows (REC/LIVE badge) whose visibility is followed.
    QList<QPointer<QQuickWindow>> ownerOnly;
    // The windows of the cards drawn apart from the overlay window, each
    // stacked directly above it.
    QList<QPointer<QQuickWindow>> cards;
    // The visibility reactions of the registered windows, cut when another
    // window takes the slot.
    QMetaObject::Connection statusBarVisible;
    QMetaObject::Connection crosshairVisible;
    QMetaObject::Connection reactionsVisible;
    QMetaObject::Connection cropFrameVisible;
    QMetaObject::Connection outputVisible;
    // The watch that arranges parking again on each new native window of the
    // Output window.
    QPointer<QObject> outputNative;
    // Input rectangles by id ("card:<id>", "hearts"), in the overlay window's
    // logical pixels, ordered by id.
    QMap<QString, QRectF> inputRects;
    // The status bar's vertical extent in the overlay window's logical
    // pixels; -1 until reported.
    double barTop = -1;
    double barBottom = -1;
};

namespace korvel::overlay {

// Adds `object` to a list of weak references unless it is there already
// (entries of destroyed objects are dropped first); true when it was added.
template <typename T>
bool addOnce(QList<QPointer<T>>& list, T* object)
{
    list.removeAll(QPointer<T>());
    if (list.contains(QPointer<T>(object)))
        return false;
    list.append(QPointer<T>(object));
    return true;
}

// The smallest whole number n = k·ratio (k in 1..8, within 0.01 of a whole
// number), or 0 when there is none: overlay sizes in device pixels that are
// multiples of n are whole in logical pixels.
int sizeStep(double ratio);

// The game's client rectangle cut down so that the overlay's logical size is
// whole at `ratio` (position unchanged).
ScreenRect snapToLogical(ScreenRect rect, double ratio);

// The status bar's pointer zone on the overlay's vertical axis.
struct Zone {
    double lo = 0;
    double hi = 0;
};
Zone barZone(double height, double top, double bottom);

// Whether a pointer at `p` (overlay logical pixels) is near the status bar.
bool nearBar(bool barOn, QPointF const& p, QSizeF const& size, double top, double bottom);

// How the overlay takes the mouse, first rule that applies.
enum class InputMode {
    WholeWindow,      // takes the mouse everywhere (layout or crop editing)
    TransparentWhole, // lets every click through (click-through, no rectangles)
    Rectangles,       // takes the mouse inside the cards' rectangles only
};
InputMode inputMode(bool editing, bool cropEditing, bool clickThrough, bool haveRects);

// Logical rectangles scaled by `ratio` and widened to whole pixels.
std::vector<ScreenRect> scaledRects(QList<QRectF> const& rects, double ratio);

// The status bar's clickable parts: numbers in groups of four (x, y, width,
// height; a trailing shorter group is ignored), scaled by `ratio`, widened to
// whole pixels, empty ones dropped.
std::vector<ScreenRect> statusBarRects(QVariantList const& numbers, double ratio);

// The window system's work on the program's own windows, kept in step with
// the toolkit's own requests for the same windows (overlaywindows_native.cpp).
// On X, Qt rewrites a window's override-redirect flag, event mask and input
// shape on its own connection at every flag change, while the window system
// works on another connection; these calls put the requests in a fixed order,
// so the outcome never depends on which connection the server serves first.

// Draws the window's scene without a depth or a stencil buffer: its items
// are then drawn back to front, which gives the same picture for a scene
// that clips only along its axes (the cards), and the renderer no longer
// clears two more buffers of the window's whole size for every frame, a
// third of the cost of a frame on a software renderer. Takes effect only
// before the window's native window exists; false when it came too late.
bool drawWithoutDepth(QQuickWindow* window);

// prepare_overlay for a window of ours. On X the window then keeps Qt's
// bypass-the-window-manager flag, so that no later flag change hands it back
// to the window manager (which would frame it at its next mapping).
void prepare(WindowSystem& windowSystem, QWindow* window, bool exclude);

// Sets whether the window lets every click through (Qt's
// WindowTransparentForInput). On X the window system learns it too, so its
// input regions keep the window's input shape empty meanwhile.
void setInputTransparent(QWindow* window, bool transparent);

// Calls `created` each time `window` gets a new native window (Qt makes a new
// one when a window that was closed is shown again), on the window's thread.
// The watch is a child of `owner`; deleting it ends the watch.
QObject* watchNativeWindows(QWindow* window, QObject* owner, std::function<void()> created);

// Logs once, when the first overlay window registers, that transparent
// windows cannot blend on this screen (no compositing manager).
void noteCompositing();

} // namespace korvel::overlay
