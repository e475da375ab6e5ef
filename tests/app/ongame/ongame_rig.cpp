#include "ongame_rig.h"

#include "ongame_x11.h"

#include "app/overlaywindows.h"
#include "capture/gameview.h"

#include "capture_test_game.h"
#include "export_test_util.h"

#include "platform/platform.h"

#include "wait.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QQuickImageProvider>
#include <QGuiApplication>
#include <QStyleHints>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace ongame {

bool waitFor(std::function<bool()> const& done, int ms)
{
    return korvel::test::waitFor(done, ms);
}

bool waitForScreenColour(QRect area, QPoint at, QRgb wanted, int tolerance, QImage* screen)
{
    return waitFor([&] {
        *screen = grabScreen(area);
        return colourNear(screen->pixel(at), wanted, tolerance);
    });
}

QRgb gridColour(QPoint at, QSize client)
{
    return QRgb(capture_game::cellAt(at.x(), at.y(), client.width(), client.height())) | 0xff000000u;
}

bool colourNear(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRgb blend(QRgb over, int alpha, QRgb under)
{
    auto mix = [alpha](int o, int u) { return (o * alpha + u * (255 - alpha) + 127) / 255; };
    return qRgb(mix(qRed(over), qRed(under)), mix(qGreen(over), qGreen(under)), mix(qBlue(over), qBlue(under)));
}

void saveShot(QImage const& image, QString const& name)
{
    QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    image.save(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR "/") + name + QStringLiteral(".png"));
}

QQuickItem* childItem(QQuickItem* in, QString const& name)
{
    if (!in)
        return nullptr;
    for (QQuickItem* c : in->childItems()) {
        if (c->objectName() == name)
            return c;
        if (QQuickItem* found = childItem(c, name))
            return found;
    }
    return nullptr;
}

QStringList textsNamed(QQuickItem* in, QString const& name)
{
    QStringList out;
    if (!in)
        return out;
    for (QQuickItem* c : in->childItems()) {
        if (c->objectName() == name)
            out.append(c->property("text").toString());
        out += textsNamed(c, name);
    }
    return out;
}

QQuickItem* itemOf(QQuickWindow* window, QString const& name)
{
    return window ? childItem(window->contentItem(), name) : nullptr;
}

QQuickItem* cardFrame(QObject* set, QString const& id)
{
    if (!set)
        return nullptr;
    for (QVariant const& row : set->property("cardList").toList()) {
        auto* frame = qobject_cast<QQuickItem*>(row.toMap().value(QStringLiteral("card")).value<QObject*>());
        if (frame && frame->property("cardId").toString() == id)
            return frame;
    }
    return nullptr;
}

QQuickItem* cardBody(QObject* set, QString const& id)
{
    QQuickItem* const frame = cardFrame(set, id);
    return frame ? qobject_cast<QQuickItem*>(frame->property("body").value<QObject*>()) : nullptr;
}

int offscreenX()
{
    QRect const desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    return desktop.x() + desktop.width() + 64;
}

// ---------------------------------------------------------------------------

Game::~Game()
{
    process_.kill();
    process_.waitForFinished(5000);
}

void Game::kill()
{
    process_.kill();
    process_.waitForFinished(5000);
}

bool Game::start(QStringList const& args)
{
    process_.setProgram(korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME));
    process_.setArguments(args);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(10000))
        return false;
    if (!waitFor([this] { read(); return window_ != 0; }, 20000))
        return false;
    return true;
}

void Game::read()
{
    out_ += process_.readAllStandardOutput();
    for (;;) {
        qsizetype const end = out_.indexOf('\n');
        if (end < 0)
            return;
        QString const line = QString::fromLatin1(out_.left(end));
        out_.remove(0, end + 1);
        lines_.append(line);
        static QRegularExpression const ready(QStringLiteral("^ready 0x([0-9a-f]+)$"));
        static QRegularExpression const press(QStringLiteral("^press (\\d+) (-?\\d+) (-?\\d+)$"));
        if (auto m = ready.match(line); m.hasMatch()) {
            id_ = m.captured(1);
            window_ = id_.toULong(nullptr, 16);
        } else if (auto p = press.match(line); p.hasMatch()) {
            presses_.append(Press {p.captured(1).toInt(), QPoint(p.captured(2).toInt(), p.captured(3).toInt())});
        }
    }
}

QList<Press> Game::presses()
{
    read();
    return presses_;
}

QStringList Game::lines()
{
    read();
    return lines_;
}

bool PressCounter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress)
        presses.append(static_cast<QMouseEvent*>(event)->position());
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

Rig::Rig()
{
    QSettings s;
    s.clear();
    s.setValue(QStringLiteral("capture/folder"), folder.path());
    s.setValue(QStringLiteral("capture/game_audio"), false);
    s.setValue(QStringLiteral("capture/mic_audio"), false);
    s.setValue(QStringLiteral("capture/fps"), 30);
}

Rig::~Rig()
{
    if (controller && controller->attached())
        controller->detach();
    engine.reset();
    GameView::setRegistry(nullptr);
    if (controller && capture())
        capture()->shutdown();
    controller.reset();
    QThreadPool::globalInstance()->waitForDone();
    QSettings().clear();
}

bool Rig::start(QSize size, QVariantMap const& values)
{
    {
        QSettings s;
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(QStringLiteral("overlay/") + it.key(), it.value());
    }
    QString const title = QStringLiteral("KORVEL On-Game Test %1").arg(QCoreApplication::applicationPid());
    gameStartMs = QDateTime::currentMSecsSinceEpoch();
    if (!game.start(QStringList {QStringLiteral("--size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                     QStringLiteral("--fps"), QStringLiteral("30"), QStringLiteral("--freq"), QStringLiteral("0"),
                     QStringLiteral("--title"), title} + gameArgs))
        return false;

    registry = std::make_unique<korvel::BackendRegistry>();
    korvel::platform::register_backends(*registry);
    GameView::setRegistry(registry.get());
    controller = std::make_unique<AppController>(korvel::platform::make_window_system());
    controller->initCapture(registry.get());

    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->rootContext()->setContextProperty(QStringLiteral("app"), controller.get());
    // As the program does: the friends' camera pictures first.
    if (QQuickImageProvider* const linkCam = controller->linkCamProvider())
        engine->addImageProvider(QStringLiteral("linkcam"), linkCam);
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Main.qml")));
    if (engine->rootObjects().isEmpty())
        return false;
    root = engine->rootObjects().first();
    overlayWindow = qobject_cast<QQuickWindow*>(root->property("overlay").value<QObject*>());
    if (!overlayWindow)
        return false;
    overlayWindow->installEventFilter(&overlayPresses);

    // The game has to have run for a while: time passing is the point.
    if (attachAfterMs > 0) {
        qint64 const until = gameStartMs + attachAfterMs;
        waitFor([until] { return QDateTime::currentMSecsSinceEpoch() >= until; }, attachAfterMs + 1000);
    }

    // The game comes up active; attach once the window manager says so.
    activate(game.window());
    controller->refreshWindows();
    if (!controller->attach(game.id()))
        return false;
    return waitFor([this] { return controller->gameForeground(); }) && overlayOnGame();
}

void Rig::setTestCard(bool on)
{
    if (!card) {
        card = std::make_unique<QQmlComponent>(engine.get());
        card->setData("import QtQuick\n"
                      "Rectangle { property bool active: false; implicitWidth: 200; implicitHeight: 100;"
                      " radius: 0; color: \"#b0ff00ff\" }\n",
                      QUrl(QStringLiteral("qrc:/ongame/TestCard.qml")));
    }
    QVariantMap contents;
    if (on)
        contents.insert(QStringLiteral("clock"), QVariant::fromValue<QObject*>(card.get()));
    overlayWindow->setProperty("cardContents", contents);
}

QRectF Rig::cardRect(QString const& id) const
{
    for (QVariant const& row : overlayWindow->property("cardList").toList()) {
        auto* item = qobject_cast<QQuickItem*>(row.toMap().value(QStringLiteral("card")).value<QObject*>());
        if (item && item->property("cardId").toString() == id)
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    return {};
}

Rig::Target Rig::clickAt(QPointF overlayPoint)
{
    QRect const area = windowArea(overlayId());
    QRect const client = windowArea(game.window());
    double const r = overlayWindow->devicePixelRatio();
    QPoint const at(area.x() + int(std::lround(overlayPoint.x() * r)), area.y() + int(std::lround(overlayPoint.y() * r)));
    qsizetype const gameBefore = game.presses().size();
    qsizetype const overlayBefore = overlayPresses.presses.size();
    // A press counts where it was made: the game's at this point of its
    // client area, ours at this point of the overlay.
    auto gameGot = [&] {
        QList<Press> const all = game.presses();
        for (qsizetype i = gameBefore; i < all.size(); ++i)
            if (all[i].at == at - client.topLeft())
                return true;
        return false;
    };
    auto overlayGot = [&] {
        for (qsizetype i = overlayBefore; i < overlayPresses.presses.size(); ++i)
            if ((overlayPresses.presses[i] - overlayPoint).manhattanLength() < 1.5)
                return true;
        return false;
    };
    int const interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100;
    if (sinceOverlayPress.isValid())
        waitFor([&] { return sinceOverlayPress.elapsed() > interval; }, interval + 1000);
    click(at);
    waitFor([&] { return gameGot() || overlayGot(); }, 5000);
    bool const toGame = gameGot();
    bool const toOverlay = overlayGot();
    if (toOverlay)
        sinceOverlayPress.start();
    if (toGame == toOverlay)
        return Target::None;
    return toGame ? Target::Game : Target::Overlay;
}

bool Rig::overlayOnGame()
{
    return waitFor([this] {
        QRect const client = windowArea(game.window());
        korvel::ScreenRect const want = korvel::overlay::snapToLogical(
            korvel::ScreenRect {client.x(), client.y(), client.width(), client.height()},
            overlayWindow->devicePixelRatio());
        // Qt has learnt the place too (its window and scene follow).
        double const r = overlayWindow->devicePixelRatio();
        return overlayWindow->isVisible() && viewable(overlayId())
            && windowArea(overlayId()) == QRect(want.x, want.y, want.w, want.h)
            && std::lround(overlayWindow->width() * r) == want.w && std::lround(overlayWindow->height() * r) == want.h
            && overlayWindow->contentItem()->width() == overlayWindow->width();
    });
}

QString Rig::record(int ms) { return exporttest::recordFor(capture(), ms); }

QImage Rig::screenCapture()
{
    std::unique_ptr<korvel::CaptureSource> const source = registry->make_capture("dxgidup");
    if (!source)
        return {};
    std::mutex m;
    std::condition_variable cv;
    int frames = 0;
    QImage last;
    korvel::CaptureCallbacks callbacks;
    callbacks.frame = [&](korvel::VideoFrame const& f) {
        if (f.storage != korvel::kFrameStorageMemory || f.format != korvel::kFrameFormatBgra8 || !f.data
            || f.x < 0 || f.y < 0 || f.width <= 0 || f.height <= 0 || f.x + f.width > f.data_width
            || f.y + f.height > f.data_height)
            return;
        QImage const picture(f.data + std::size_t(f.y) * f.stride + std::size_t(f.x) * 4, f.width, f.height,
                             f.stride, QImage::Format_RGB32);
        std::lock_guard lock(m);
        last = picture.copy();
        ++frames;
        cv.notify_all();
    };
    callbacks.closed = [](std::string const&) {};
    korvel::CaptureTarget target;
    target.id = game.id().toStdString();
    korvel::CaptureOptions options;
    options.client_only = true;
    if (!source->start(target, callbacks, options))
        return {};
    bool got = false;
    {
        std::unique_lock lock(m);
        got = cv.wait_for(lock, std::chrono::seconds(10), [&] { return frames >= 3; });
    }
    source->stop();
    std::lock_guard lock(m);
    return got ? last : QImage();
}

QQuickWindow* Rig::windowNamed(char const* name) const
{
    return root ? qobject_cast<QQuickWindow*>(root->property(name).value<QObject*>()) : nullptr;
}

namespace {

// The title of every window of a card drawn apart, before the card's id.
QLatin1String const kCardTitle("KORVEL card ");

bool isCardWindow(QWindow const* w) { return w->title().startsWith(kCardTitle); }

} // namespace

QQuickWindow* Rig::cardWindow(QString const& id) const
{
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->title() == kCardTitle + id)
            return qobject_cast<QQuickWindow*>(w);
    }
    return nullptr;
}

std::vector<unsigned long> Rig::stackingWithoutCards() const
{
    std::vector<unsigned long> order = stackingOrder();
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (isCardWindow(w) && w->handle())
            std::erase(order, static_cast<unsigned long>(w->winId()));
    }
    return order;
}

QImage Rig::overlayPicture() const
{
    // In the windows' own pixels throughout.
    QImage picture = overlayWindow->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(1);
    double const r = overlayWindow->devicePixelRatio();
    QPainter painter(&picture);
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        auto* card = qobject_cast<QQuickWindow*>(w);
        if (!card || !card->isVisible() || !isCardWindow(card))
            continue;
        QPointF const at = QPointF(card->position() - overlayWindow->position()) * r;
        QImage shot = card->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(1);
        painter.drawImage(at, shot);
    }
    return picture;
}

} // namespace ongame
