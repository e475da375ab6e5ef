// The program on a game, for the tests of the windows drawn over it: the real
// controller with the Linux window system and capture sources, a QML engine
// with the root document, and the colour-grid stand-in game of the capture
// tests attached. Recordings are read back with ffmpeg.
#pragma once

#include "app/appcontroller.h"
#include "capture/exportcapture.h"
#include "platform/backend_registry.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace ongame {

// A mouse press as the stand-in game printed it.
struct Press {
    int button = 0;
    QPoint at; // client-area pixels
};

// The colour-grid stand-in game, running while it lives.
class Game {
public:
    ~Game();
    // Starts it and waits until its window is drawn; false when it does not come up.
    bool start(QStringList const& args);
    unsigned long window() const { return window_; }
    QString id() const { return id_; }
    // The presses it reported so far.
    QList<Press> presses();
    // Every line it printed so far (with --log-input its keys, buttons and
    // motion too).
    QStringList lines();
    // Ends it at once, as a crash or the player's Alt+F4 would.
    void kill();

private:
    QProcess process_;
    QByteArray out_;
    QList<Press> presses_;
    QStringList lines_;
    unsigned long window_ = 0;
    QString id_;
    void read();
};

// Notes the mouse presses that reach a window of ours (window-local logical
// positions).
class PressCounter : public QObject {
public:
    QList<QPointF> presses;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct Rig {
    Rig();
    ~Rig();
    Rig(Rig const&) = delete;
    Rig& operator=(Rig const&) = delete;

    // Starts the game (a client area of `size`), loads the root document
    // and attaches; `values` are overlay values stored before the start.
    bool start(QSize size = QSize(960, 540), QVariantMap const& values = {});

    AppController* app() const { return controller.get(); }
    ExportCapture* capture() const { return controller->exportCapture(); }
    QQuickWindow* overlay() const { return overlayWindow; }
    unsigned long overlayId() const { return overlayWindow ? overlayWindow->winId() : 0; }

    // A test card as the clock card's content (a translucent magenta
    // rectangle of 200 x 100 design pixels), or no card at all.
    void setTestCard(bool on);
    // A card's rectangle in the overlay's logical pixels (the clock card's
    // unless told otherwise); empty while it has no size.
    QRectF cardRect(QString const& id = QStringLiteral("clock")) const;

    // Where a click at a point of the overlay (logical pixels) landed. Two
    // presses on the overlay within the double-click interval are a
    // double-click (which opens the layout mode on a card): a click waits
    // until that interval has passed since the overlay's last press.
    enum class Target { None, Game, Overlay };
    Target clickAt(QPointF overlayPoint);

    // Waits until the overlay covers the game's client area and is shown.
    bool overlayOnGame();
    // Records for `ms` and returns the file (empty on failure).
    QString record(int ms);
    // The game's client area as the screen-area capture ("dxgidup") takes
    // it, the windows kept out of capture left out: the third picture after
    // the start, so that it shows the windows as they are at the call.
    // Null when no picture comes.
    QImage screenCapture();
    // A window the root document made, by its property name ("recBadge").
    QQuickWindow* windowNamed(char const* name) const;
    // The window a card is drawn in apart from the overlay window (a card
    // whose content redraws on steps of its own), or null.
    QQuickWindow* cardWindow(QString const& id) const;
    // The cards as they are seen on the game: the overlay window's picture
    // with the shown windows of the cards drawn apart laid over it where
    // they stand.
    QImage overlayPicture() const;
    // The screen's stacking order (bottom first) without the windows of the
    // cards drawn apart, which lie directly above the overlay window.
    std::vector<unsigned long> stackingWithoutCards() const;

    // More arguments of the stand-in game (after the rig's own, which they
    // override: "--freq 440" gives it its tone).
    QStringList gameArgs;
    // How long the game runs before start() attaches it (play time counts
    // from the game's start, not from the attach), and the wall clock in
    // milliseconds since the epoch just before the game was started.
    int attachAfterMs = 0;
    qint64 gameStartMs = 0;

    QTemporaryDir folder;
    std::unique_ptr<korvel::BackendRegistry> registry;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QObject* root = nullptr;
    QPointer<QQuickWindow> overlayWindow;
    Game game;
    PressCounter overlayPresses;
    QElapsedTimer sinceOverlayPress;
    std::unique_ptr<QQmlComponent> card;
};

// The colour of the stand-in game's grid cell under a client-area point.
QRgb gridColour(QPoint at, QSize client);
// Whether two colours are within `tolerance` on every channel.
bool colourNear(QRgb a, QRgb b, int tolerance);
// `over` at alpha `alpha` (0 to 255) blended over `under`.
QRgb blend(QRgb over, int alpha, QRgb under);
// Runs the event loop until `done` or the time is up.
bool waitFor(std::function<bool()> const& done, int ms = 15000);
// Grabs `area` of the screen (root coordinates) until its pixel at `at` (in
// the area) is within `tolerance` of `wanted`, or the time is up; `screen`
// keeps the last grab.
bool waitForScreenColour(QRect area, QPoint at, QRgb wanted, int tolerance, QImage* screen);
// Saves a picture in the build folder's test-shots/ to be looked at.
void saveShot(QImage const& image, QString const& name);
// The first item named `name` under `in`, through the visual children (the
// items a repeater made have no object parent); null when none is.
QQuickItem* childItem(QQuickItem* in, QString const& name);
// The "text" of every item named `name` under `in`, through the visual
// children, in their order.
QStringList textsNamed(QQuickItem* in, QString const& name);
// The first item named `name` in a window's scene.
QQuickItem* itemOf(QQuickWindow* window, QString const& name);
// The frame of the card `id` of a card set (the overlay window, or a card
// set item of another window), and its content.
QQuickItem* cardFrame(QObject* set, QString const& id);
QQuickItem* cardBody(QObject* set, QString const& id);
// Where a capture window goes: just beyond the right edge of the virtual
// desktop.
int offscreenX();

} // namespace ongame
