// The overlay window on a real game under the test session's X server with
// its window manager and compositing manager: where it lies, how it is
// stacked, where clicks land, what the layout mode draws on the screen and
// what recordings of the screen show of it.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "capture/capturecrop.h"
#include "export_test_util.h"

#include <QGuiApplication>
#include <QQuickGraphicsConfiguration>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

using namespace ongame;

namespace {

char const* name(Rig::Target t)
{
    switch (t) {
    case Rig::Target::Game: return "game";
    case Rig::Target::Overlay: return "overlay";
    default: return "nowhere (or both)";
    }
}

std::string shapeText(std::vector<QRect> const& rects)
{
    std::string out;
    for (QRect const& r : rects)
        out += std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
             + std::to_string(r.height()) + " ";
    return out.empty() ? "empty" : out;
}

long indexOf(std::vector<unsigned long> const& order, unsigned long window)
{
    auto const it = std::find(order.begin(), order.end(), window);
    return it == order.end() ? -1 : long(it - order.begin());
}

// The card in the middle of the game, at design size times the base scale.
QVariantMap const kCardInTheMiddle {
    {QStringLiteral("clock_x"), 0.5}, {QStringLiteral("clock_y"), 0.5}, {QStringLiteral("clock_scale"), 1}};

class OnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
    }
    Rig rig;
};

// What a window was handed while it was watched, in order: its events by
// type (QEvent::Type, a run of one type as "type x count") and "frame" for
// each picture it drew, so that a picture nobody asked for shows its cause.
class WindowEvents : public QObject {
public:
    explicit WindowEvents(QQuickWindow* window)
        : m_window(window)
    {
        window->installEventFilter(this);
        m_frames = QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [this] { note(QStringLiteral("frame")); },
            Qt::DirectConnection);
    }
    ~WindowEvents() override
    {
        QObject::disconnect(m_frames);
        m_window->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window)
            note(QString::number(int(event->type())));
        return false;
    }
    std::string text() const
    {
        std::lock_guard guard(m_lock);
        QStringList runs;
        for (qsizetype i = 0; i < m_seen.size();) {
            qsizetype j = i;
            while (j < m_seen.size() && m_seen[j] == m_seen[i])
                ++j;
            runs << (j - i > 1 ? QStringLiteral("%1x%2").arg(m_seen[i]).arg(j - i) : m_seen[i]);
            i = j;
        }
        return runs.join(' ').toStdString();
    }

private:
    void note(QString const& what)
    {
        std::lock_guard guard(m_lock);
        m_seen << what;
    }
    QQuickWindow* m_window;
    QMetaObject::Connection m_frames;
    mutable std::mutex m_lock;
    QStringList m_seen;
};

} // namespace

TEST_F(OnGame, CoversTheClientAreaAndStaysUnframed)
{
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.overlay()->title(), QStringLiteral("KORVEL overlay"));
    unsigned long const overlay = rig.overlayId();
    EXPECT_EQ(windowArea(overlay), windowArea(rig.game.window()));
    EXPECT_EQ(windowArea(overlay).size(), QSize(960, 540));
    EXPECT_EQ(parentOf(overlay), rootWindow());
    EXPECT_TRUE(overrideRedirect(overlay));

    for (int round = 0; round < 20; ++round) {
        iconify(rig.game.window());
        ASSERT_TRUE(waitFor([&] { return !rig.overlay()->isVisible() && !viewable(overlay); })) << "round " << round;
        restore(rig.game.window());
        activate(rig.game.window());
        ASSERT_TRUE(rig.overlayOnGame()) << "round " << round;
        // A flag change through the input state, and back.
        rig.app()->setClickThrough(round % 2 == 0);
        ASSERT_EQ(parentOf(overlay), rootWindow()) << "round " << round;
        ASSERT_TRUE(overrideRedirect(overlay)) << "round " << round;
    }
    rig.app()->setClickThrough(false);
    EXPECT_TRUE(rig.overlayOnGame());
    EXPECT_EQ(parentOf(overlay), rootWindow());
}

TEST_F(OnGame, TopmostWhileTheGameIsInFrontElseRightAboveIt)
{
    ASSERT_TRUE(rig.start());
    unsigned long const overlay = rig.overlayId();
    unsigned long const gameFrame = topLevelOf(rig.game.window());
    ASSERT_NE(gameFrame, 0u);

    // Another program's window over the game, then the game in front again.
    QRect const client = windowArea(rig.game.window());
    OtherWindow other(QRect(client.x() + 100, client.y() + 100, 300, 200));
    ASSERT_TRUE(waitFor([&] { return viewable(other.id()); }));
    activate(other.id());
    ASSERT_TRUE(waitFor([&] { return !rig.app()->gameForeground(); }));
    unsigned long const otherFrame = topLevelOf(other.id());
    ASSERT_TRUE(waitFor([&] {
        auto const order = stackingOrder();
        return indexOf(order, overlay) == indexOf(order, gameFrame) + 1
            && indexOf(order, otherFrame) > indexOf(order, overlay);
    })) << "not directly above the game and under the other window";
    EXPECT_TRUE(rig.overlay()->isVisible());

    activate(rig.game.window());
    ASSERT_TRUE(waitFor([&] { return rig.app()->gameForeground(); }));
    ASSERT_TRUE(waitFor([&] {
        auto const order = stackingOrder();
        return indexOf(order, overlay) > indexOf(order, otherFrame)
            && indexOf(order, overlay) > indexOf(order, gameFrame);
    })) << "not topmost with the game in front";
}

TEST_F(OnGame, ClicksOnTheCardAndBesideIt)
{
    // Each click on the overlay waits out the double-click interval first
    // (Rig::clickAt); what is tested here is where single clicks go, so the
    // interval is shorter than a user's, the fifty-two clicks sooner done.
    QStyleHints* const hints = QGuiApplication::styleHints();
    int const userInterval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(150);
    auto const restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(userInterval); });
    ASSERT_TRUE(rig.start(QSize(960, 540), kCardInTheMiddle));
    rig.setTestCard(true);
    ASSERT_TRUE(waitFor([&] { return rig.cardRect().width() > 0; }));
    QRectF const card = rig.cardRect();
    QPointF const onCard = card.center();
    QPointF const beside(40, 40);
    ASSERT_FALSE(card.contains(beside));

    enum State { NoCard, Card, ClickThrough, Layout, CropEditor };
    auto enter = [&](State s) {
        rig.app()->setEditingOverlay(false);
        rig.app()->captureCrop()->setEditing(false);
        rig.setTestCard(s != NoCard);
        rig.app()->setClickThrough(s == ClickThrough);
        if (s == Layout)
            rig.app()->setEditingOverlay(true);
        if (s == CropEditor)
            rig.app()->captureCrop()->setEditing(true);
    };
    struct Want {
        Rig::Target card, beside;
    };
    auto want = [](State s) {
        switch (s) {
        case NoCard: return Want {Rig::Target::Game, Rig::Target::Game};
        case Card: return Want {Rig::Target::Overlay, Rig::Target::Game};
        case ClickThrough: return Want {Rig::Target::Game, Rig::Target::Game};
        default: return Want {Rig::Target::Overlay, Rig::Target::Overlay};
        }
    };
    char const* names[] = {"no card", "card", "click-through", "layout mode", "crop editor"};
    // Every transition between the states, both ways.
    State const path[] = {NoCard, Card,   NoCard,       Card,   ClickThrough, Card, Layout,
                          Card,   CropEditor, Card,     ClickThrough, Layout, ClickThrough,
                          CropEditor, ClickThrough, NoCard, Layout, NoCard, CropEditor,
                          NoCard, ClickThrough, NoCard, Layout, CropEditor, Layout, Card};
    for (std::size_t step = 0; step < std::size(path); ++step) {
        State const s = path[step];
        SCOPED_TRACE(testing::Message() << "step " << step << " (" << names[s] << ")");
        enter(s);
        Want const w = want(s);
        Rig::Target const a = rig.clickAt(onCard);
        Rig::Target const b = rig.clickAt(beside);
        EXPECT_EQ(a, w.card) << names[s] << ": the click on the card reached " << name(a);
        EXPECT_EQ(b, w.beside) << names[s] << ": the click beside it reached " << name(b) << "; input shape "
                               << shapeText(inputShape(rig.overlayId())) << (rig.app()->editingOverlay() ? " (layout mode on)" : "");
    }
    // The game got the clicks where they were made.
    QList<Press> const presses = rig.game.presses();
    ASSERT_FALSE(presses.isEmpty());
    for (Press const& p : presses) {
        EXPECT_EQ(p.button, 1);
        EXPECT_TRUE(p.at == beside.toPoint() || p.at == onCard.toPoint()) << p.at.x() << "," << p.at.y();
    }
}

TEST_F(OnGame, LayoutModeOnTheScreen)
{
    ASSERT_TRUE(rig.start());
    QRect const client = windowArea(rig.game.window());
    QSize const size = client.size();
    rig.app()->setEditingOverlay(true);
    ASSERT_TRUE(rig.overlayOnGame());
    QColor const accent(rig.app()->accent());
    QImage shot;
    // The dimming over a grid cell, the 3-px accent border, the toolbar.
    QPoint const inCell(size.width() / 8, size.height() * 5 / 8);
    QRgb const dimmed = blend(qRgb(0, 0, 0), 0x59, gridColour(inCell, size));
    ASSERT_TRUE(waitForScreenColour(client, inCell, dimmed, 6, &shot))
        << std::hex << shot.pixel(inCell) << " wanted " << dimmed;
    saveShot(shot, QStringLiteral("ongame-layout-mode"));
    for (int edge = 0; edge < 3; ++edge) {
        EXPECT_TRUE(colourNear(shot.pixel(edge, size.height() / 2), accent.rgb(), 6)) << "left edge " << edge;
        EXPECT_TRUE(colourNear(shot.pixel(size.width() / 2, size.height() - 1 - edge), accent.rgb(), 6))
            << "bottom edge " << edge;
    }
    EXPECT_TRUE(colourNear(shot.pixel(3, size.height() / 2), blend(qRgb(0, 0, 0), 0x59, gridColour(QPoint(3, size.height() / 2), size)), 6));

    // The toolbar: centred, its top 16 px below the game's top, drawn over
    // the dimmed game at "#e60b0f14".
    auto* toolbar = rig.overlay()->findChild<QQuickItem*>(QStringLiteral("layoutToolbar"));
    ASSERT_NE(toolbar, nullptr);
    QRectF const bar = toolbar->mapRectToScene(QRectF(0, 0, toolbar->width(), toolbar->height()));
    EXPECT_DOUBLE_EQ(bar.top(), 16);
    EXPECT_NEAR(bar.center().x(), size.width() / 2.0, 0.5);
    QPoint const inBar(int(bar.left()) + 4, int(bar.center().y()));
    QRgb const under = blend(qRgb(0, 0, 0), 0x59, gridColour(inBar, size));
    EXPECT_TRUE(colourNear(shot.pixel(inBar), blend(qRgb(0x0b, 0x0f, 0x14), 0xe6, under), 6))
        << std::hex << shot.pixel(inBar);
    EXPECT_TRUE(colourNear(shot.pixel(int(bar.center().x()), 15), blend(qRgb(0, 0, 0), 0x59, gridColour(QPoint(int(bar.center().x()), 15), size)), 6));

    // "Done" ends it: the game shows again as it is.
    rig.app()->setEditingOverlay(false);
    ASSERT_TRUE(waitForScreenColour(client, inCell, gridColour(inCell, size), 4, &shot));
}

TEST_F(OnGame, RecordingsShowTheCardOnlyWhileCapturable)
{
    ASSERT_TRUE(rig.start(QSize(960, 540), kCardInTheMiddle));
    rig.setTestCard(true);
    ASSERT_TRUE(waitFor([&] { return rig.cardRect().width() > 0; }));
    QRectF const card = rig.cardRect();
    QSize const size(960, 540);
    QPoint const inCard = card.center().toPoint();
    QRgb const grid = gridColour(inCard, size);
    QRgb const withCard = blend(qRgb(0xff, 0x00, 0xff), 0xb0, grid);
    // The card on the screen, blended over the game.
    QRect const client = windowArea(rig.game.window());
    QImage screen;
    ASSERT_TRUE(waitForScreenColour(client, inCard, withCard, 8, &screen))
        << std::hex << screen.pixel(inCard) << " wanted " << withCard
        << (saveShot(screen, QStringLiteral("ongame-card-missing")), "");

    struct Case {
        char const* what;
        bool hide;
        bool layout;
        QRgb want;
    };
    Case const cases[] = {
        {"capturable", false, false, withCard},
        {"hidden from capture", true, false, grid},
        {"layout mode, capturable by the setting", false, true, grid},
        {"capturable again", false, false, withCard},
    };
    for (Case const& c : cases) {
        rig.app()->setHideOverlayFromCapture(c.hide);
        rig.app()->setEditingOverlay(c.layout);
        QString const path = rig.record(1500);
        ASSERT_FALSE(path.isEmpty()) << c.what;
        QImage const frame = exporttest::decodeFrame(path, 0.7);
        ASSERT_FALSE(frame.isNull()) << c.what;
        ASSERT_EQ(frame.size(), size) << c.what;
        saveShot(frame, QStringLiteral("ongame-recording-%1").arg(&c - cases));
        EXPECT_TRUE(colourNear(frame.pixel(inCard), c.want, 24))
            << c.what << ": " << std::hex << frame.pixel(inCard) << " wanted " << c.want;
        // Beside the card the game is recorded as it is.
        EXPECT_TRUE(colourNear(frame.pixel(40, 40), gridColour(QPoint(40, 40), size), 24)) << c.what;
    }

    // While the crop is edited on the game (the crop is switched on with it),
    // the cropped recording shows the game under the card as it is.
    rig.app()->setHideOverlayFromCapture(false);
    CaptureCrop* const crop = rig.app()->captureCrop();
    crop->setEditing(true);
    ASSERT_TRUE(crop->editing());
    QRectF const used = rig.capture()->crop();
    // The cards follow into the crop; the one on the screen shows there.
    QPoint const inCropCard = rig.cardRect().center().toPoint();
    QRect const cropArea(int(used.x() * size.width()), int(used.y() * size.height()), int(used.width() * size.width()),
                         int(used.height() * size.height()));
    ASSERT_TRUE(cropArea.contains(inCropCard)) << "the card lies outside the crop";
    QRgb const cropGrid = gridColour(inCropCard, size);
    ASSERT_TRUE(waitForScreenColour(client, inCropCard, blend(qRgb(0xff, 0x00, 0xff), 0xb0, cropGrid), 8, &screen))
        << "the card is not on the screen while the crop is edited";
    QString const path = rig.record(1500);
    crop->setEditing(false);
    crop->setEnabled(false);
    ASSERT_FALSE(path.isEmpty());
    QImage const frame = exporttest::decodeFrame(path, 0.7);
    ASSERT_FALSE(frame.isNull());
    saveShot(frame, QStringLiteral("ongame-recording-crop-editor"));
    double const scale = frame.width() / (used.width() * size.width());
    QPoint const mapped(int((inCropCard.x() - cropArea.x()) * scale), int((inCropCard.y() - cropArea.y()) * scale));
    EXPECT_TRUE(colourNear(frame.pixel(mapped), cropGrid, 24))
        << "crop editor: " << std::hex << frame.pixel(mapped) << " wanted " << cropGrid;
}

TEST_F(OnGame, CrosshairLetsClicksThroughAndFollowsTheCaptureSetting)
{
    QVariantMap values {{QStringLiteral("crosshair_on"), true}, {QStringLiteral("crosshair_size"), 60},
                        {QStringLiteral("crosshair_thickness"), 8}, {QStringLiteral("crosshair_opacity"), 1}};
    ASSERT_TRUE(rig.start(QSize(960, 540), values));
    auto* crosshair = qobject_cast<QQuickWindow*>(rig.root->property("crosshair").value<QObject*>());
    ASSERT_NE(crosshair, nullptr);
    ASSERT_TRUE(waitFor([&] { return crosshair->isVisible() && viewable(crosshair->winId()); }));
    QRect const client = windowArea(rig.game.window());
    QRect const area = windowArea(crosshair->winId());
    EXPECT_EQ(area.size(), QSize(66, 66));
    EXPECT_EQ(area.center(), client.center());
    EXPECT_EQ(parentOf(crosshair->winId()), rootWindow());
    // Directly above the reactions, which lie directly above the overlay
    // (and the windows of the cards drawn apart from it).
    auto* reactions = qobject_cast<QQuickWindow*>(rig.root->property("reactions").value<QObject*>());
    ASSERT_NE(reactions, nullptr);
    ASSERT_TRUE(waitFor([&] {
        auto const order = rig.stackingWithoutCards();
        return indexOf(order, crosshair->winId()) == indexOf(order, reactions->winId()) + 1
            && indexOf(order, reactions->winId()) == indexOf(order, rig.overlayId()) + 1;
    }));

    // A click at the centre reaches the game through the crosshair.
    QPointF const centre(480, 270);
    EXPECT_EQ(rig.clickAt(centre), Rig::Target::Game);

    // On the screen, and in recordings only while capturable. The centre
    // lies on the cross's arms.
    QPoint const onArm(480 + 12, 270);
    QRgb const green = qRgb(0x39, 0xff, 0x7a);
    QImage screen;
    ASSERT_TRUE(waitForScreenColour(client, onArm, green, 24, &screen)) << std::hex << screen.pixel(onArm);
    for (bool hide : {false, true}) {
        rig.app()->setHideOverlayFromCapture(hide);
        QString const path = rig.record(1500);
        ASSERT_FALSE(path.isEmpty());
        QImage const frame = exporttest::decodeFrame(path, 0.7);
        ASSERT_FALSE(frame.isNull());
        saveShot(frame, QStringLiteral("ongame-crosshair-%1").arg(hide ? "hidden" : "capturable"));
        QRgb const want = hide ? gridColour(onArm, QSize(960, 540)) : green;
        EXPECT_TRUE(colourNear(frame.pixel(onArm), want, 32))
            << (hide ? "hidden: " : "capturable: ") << std::hex << frame.pixel(onArm) << " wanted " << want;
    }
}

// The product's own cards on the game: the logo, the clock and the
// microphone are on by default, each drawn where its card lies, and nothing
// between them.
TEST_F(OnGame, TheDefaultCardsAreDrawnOnTheGame)
{
    ASSERT_TRUE(rig.start());
    QString const ids[] = {QStringLiteral("logo"), QStringLiteral("clock"), QStringLiteral("mic")};
    for (QString const& id : ids)
        ASSERT_TRUE(waitFor([&] { return rig.cardRect(id).width() > 0; })) << id.toStdString() << " card not laid out";
    QImage shot;
    // The clock's text is there once the scene has drawn it.
    auto opaqueShare = [&](QRectF const& logical) {
        double const r = rig.overlay()->devicePixelRatio();
        QRect const area = QRectF(logical.topLeft() * r, logical.size() * r).toAlignedRect() & shot.rect();
        qsizetype n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += qAlpha(shot.pixel(x, y)) > 0;
        return area.isEmpty() ? 0.0 : double(n) / double(area.width() * area.height());
    };
    ASSERT_TRUE(waitFor([&] {
        shot = rig.overlayPicture();
        return opaqueShare(rig.cardRect(QStringLiteral("clock"))) > 0.5;
    })) << "the clock card drew " << opaqueShare(rig.cardRect(QStringLiteral("clock"))) << " of its area";
    saveShot(shot, QStringLiteral("ongame-default-cards"));
    for (QString const& id : ids)
        EXPECT_GT(opaqueShare(rig.cardRect(id)), 0.5) << id.toStdString();
    QPointF const middle(rig.overlay()->width() / 2.0, rig.overlay()->height() / 2.0);
    EXPECT_EQ(opaqueShare(QRectF(middle - QPointF(50, 50), QSizeF(100, 100))), 0.0);
    // Drawn back to front, without a depth or a stencil buffer to clear.
    EXPECT_EQ(rig.overlay()->format().depthBufferSize(), 0);
    EXPECT_EQ(rig.overlay()->format().stencilBufferSize(), 0);
    EXPECT_FALSE(rig.overlay()->graphicsConfiguration().isDepthBufferEnabledFor2D());
}

// The microphone's spectrum and the clock's seconds redraw on steps of their
// own: each card stands in a window of its own exactly over its frame, above
// the overlay window, letting clicks through to it, so that those steps
// leave the game-sized overlay window undrawn. The layout mode draws every
// card in the overlay window again; hidden cards hide their windows.
TEST_F(OnGame, TheCardsThatRedrawOnTheirOwnStandInWindowsOfTheirOwn)
{
    ASSERT_TRUE(rig.start());
    QQuickWindow* const overlay = rig.overlay();
    QObject* const set = overlay->findChild<QObject*>(QStringLiteral("overlayCards"));
    ASSERT_NE(set, nullptr);
    auto* reactions = qobject_cast<QQuickWindow*>(rig.root->property("reactions").value<QObject*>());
    ASSERT_NE(reactions, nullptr);
    QString const apart[] = {QStringLiteral("mic"), QStringLiteral("clock")};
    auto standsApart = [&](QString const& id) {
        QQuickWindow* const w = rig.cardWindow(id);
        QQuickItem* const body = cardBody(set, id);
        return w && w->isVisible() && body && body->window() == w && rig.cardRect(id).width() > 0;
    };
    for (QString const& id : apart) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(waitFor([&] { return standsApart(id); }));
        QQuickWindow* const w = rig.cardWindow(id);
        EXPECT_EQ(QRectF(QPointF(w->position() - overlay->position()), QSizeF(w->size())), rig.cardRect(id));
        EXPECT_TRUE(w->flags().testFlag(Qt::WindowTransparentForInput));
        EXPECT_EQ(w->format().depthBufferSize(), 0);
        // Between the overlay and the friends' reactions, which float above
        // every card.
        ASSERT_TRUE(waitFor([&] {
            auto const order = stackingOrder();
            return indexOf(order, rig.overlayId()) >= 0 && indexOf(order, w->winId()) > indexOf(order, rig.overlayId())
                && indexOf(order, w->winId()) < indexOf(order, reactions->winId());
        })) << "not between the overlay window and the reactions";
    }
    ASSERT_NE(cardBody(set, QStringLiteral("logo")), nullptr);
    EXPECT_EQ(cardBody(set, QStringLiteral("logo"))->window(), overlay);
    EXPECT_EQ(rig.cardWindow(QStringLiteral("logo")), nullptr);

    // While the microphone's idle wave steps, the overlay window draws
    // nothing (once the pictures of the start, the cards' moving out among
    // them, are drawn).
    int overlayFrames = 0;
    int micFrames = 0;
    QMetaObject::Connection const a =
        QObject::connect(overlay, &QQuickWindow::frameSwapped, [&] { ++overlayFrames; });
    QMetaObject::Connection const b =
        QObject::connect(rig.cardWindow(QStringLiteral("mic")), &QQuickWindow::frameSwapped, [&] { ++micFrames; });
    ASSERT_TRUE(waitFor([&] { return micFrames >= 10; }, 10000)) << micFrames << " pictures of the microphone card";
    // Watched while the overlay window should draw nothing (and let go
    // before the layout mode below draws it again), over stretches of 20 of
    // the card's pictures. On a busy machine something of the start (a late
    // change in the overlay window's scene) can still draw that window once
    // in the first stretch: up to three stretches, of which one must have
    // no picture of the overlay window. Were the card's steps drawn there,
    // every stretch would hold about as many of its pictures as the card's.
    std::string watched;
    int stretch = 0;
    while (++stretch <= 3) {
        auto const overlayEvents = std::make_unique<WindowEvents>(overlay);
        overlayFrames = 0;
        micFrames = 0;
        ASSERT_TRUE(waitFor([&] { return micFrames >= 20; }, 10000))
            << micFrames << " pictures of the microphone card";
        watched += "\n  stretch " + std::to_string(stretch) + ": " + std::to_string(overlayFrames)
                   + " while the microphone card drew " + std::to_string(micFrames)
                   + "; the overlay window's events (by type): " + overlayEvents->text();
        if (overlayFrames == 0)
            break;
    }
    QObject::disconnect(a);
    QObject::disconnect(b);
    EXPECT_EQ(overlayFrames, 0) << "pictures of the overlay window:" << watched;
    if (overlayFrames == 0 && stretch > 1)
        std::printf("pictures of the overlay window:%s\n", watched.c_str());

    // A click on the card is the overlay's, which keeps the card's mouse.
    EXPECT_EQ(rig.clickAt(rig.cardRect(QStringLiteral("mic")).center()), Rig::Target::Overlay);

    // The layout mode: every card in the overlay window, the windows hidden.
    rig.app()->setEditingOverlay(true);
    for (QString const& id : apart) {
        ASSERT_TRUE(waitFor([&] {
            return cardBody(set, id)->window() == overlay && !rig.cardWindow(id)->isVisible();
        })) << id.toStdString();
    }
    rig.app()->setEditingOverlay(false);
    for (QString const& id : apart)
        ASSERT_TRUE(waitFor([&] { return standsApart(id); })) << id.toStdString();

    // The cards hidden (Ctrl+Shift+H), then shown again.
    rig.app()->setOverlayEnabled(false);
    for (QString const& id : apart)
        ASSERT_TRUE(waitFor([&] { return !rig.cardWindow(id)->isVisible(); })) << id.toStdString();
    rig.app()->setOverlayEnabled(true);
    for (QString const& id : apart)
        ASSERT_TRUE(waitFor([&] { return standsApart(id); })) << id.toStdString();

    // A card switched off hides its window alone.
    rig.app()->setOverlayValue(QStringLiteral("clock_on"), false);
    ASSERT_TRUE(waitFor([&] { return !rig.cardWindow(QStringLiteral("clock"))->isVisible(); }));
    EXPECT_TRUE(standsApart(QStringLiteral("mic")));

    // The game quits: the overlay window goes, and the card's window leaves
    // the screen with it (the toolkit holds back the hiding of a window
    // whose transient parent is hidden already).
    unsigned long const mic = rig.cardWindow(QStringLiteral("mic"))->winId();
    ASSERT_TRUE(viewable(mic));
    rig.game.kill();
    ASSERT_TRUE(waitFor([&] { return !rig.app()->attached() && !viewable(rig.overlayId()); }));
    EXPECT_TRUE(waitFor([&] { return !viewable(mic); })) << "the microphone card's window stays on the desktop";
    EXPECT_FALSE(rig.cardWindow(QStringLiteral("mic"))->isVisible());
}

namespace {

// One card alone on the game, of those drawn apart.
class OnGameApart : public ::testing::TestWithParam<char const*> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
    }
    Rig rig;
};

// The share of the pixels of two pictures that differ by more than a few
// steps on a channel, over the width they share. A card whose width follows
// its figures (the statistics card's memory reads "9.9 / 24 GB", then
// "10.0 / 24 GB") may come back a figure's width wider or narrower: its
// labels stay where they were, its right-aligned figures move with its edge.
// Pictures of other heights, or widths further apart, differ wholly.
double differingShare(QImage const& a, QImage const& b)
{
    if (a.height() != b.height() || std::abs(a.width() - b.width()) > 24 || a.isNull() || b.isNull())
        return 1;
    int const width = std::min(a.width(), b.width());
    qsizetype n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            QRgb const p = a.pixel(x, y);
            QRgb const q = b.pixel(x, y);
            n += colourNear(p, q, 8) && std::abs(qAlpha(p) - qAlpha(q)) <= 8 ? 0 : 1;
        }
    }
    return double(n) / double(width * a.height());
}

} // namespace

// Each card drawn apart draws its content in its window, and draws it there
// again after the layout mode had it in the overlay window.
TEST_P(OnGameApart, DrawsInItsWindowBeforeAndAfterTheLayoutMode)
{
    QString const id = QString::fromLatin1(GetParam());
    QVariantMap values {{QStringLiteral("logo_on"), false}, {QStringLiteral("clock_on"), false},
                        {QStringLiteral("mic_on"), false}};
    values.insert(id + QStringLiteral("_on"), true);
    ASSERT_TRUE(rig.start(QSize(960, 540), values));
    QObject* const set = rig.overlay()->findChild<QObject*>(QStringLiteral("overlayCards"));
    ASSERT_NE(set, nullptr);
    auto apart = [&] {
        QQuickWindow* const w = rig.cardWindow(id);
        QQuickItem* const body = cardBody(set, id);
        return w && w->isVisible() && body && body->window() == w && rig.cardRect(id).width() > 0;
    };
    auto drawn = [&](QImage const& shot) {
        qsizetype n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += qAlpha(shot.pixel(x, y)) > 0;
        return shot.isNull() ? 0.0 : double(n) / double(shot.width() * shot.height());
    };
    ASSERT_TRUE(waitFor(apart));
    QImage before;
    ASSERT_TRUE(waitFor([&] {
        before = rig.cardWindow(id)->grabWindow();
        return drawn(before) > 0.5;
    })) << "the card's window drew " << drawn(before) << " of its area";
    saveShot(before, QStringLiteral("ongame-apart-%1").arg(id));

    rig.app()->setEditingOverlay(true);
    ASSERT_TRUE(waitFor([&] { return cardBody(set, id)->window() == rig.overlay(); }));
    // The overlay window has drawn it there.
    int frames = 0;
    QMetaObject::Connection const c = QObject::connect(rig.overlay(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    ASSERT_TRUE(waitFor([&] { return frames >= 2; }));
    QObject::disconnect(c);
    rig.app()->setEditingOverlay(false);
    ASSERT_TRUE(waitFor(apart));
    QImage after;
    // What it draws again is what it drew before (the clock's seconds, the
    // microphone's idle wave move a little meanwhile).
    bool const same = waitFor([&] {
        after = rig.cardWindow(id)->grabWindow();
        return differingShare(before, after) < 0.2;
    }, 5000);
    saveShot(after, QStringLiteral("ongame-apart-%1-again").arg(id));
    EXPECT_TRUE(same) << differingShare(before, after) << " of the card's pixels differ (" << before.width() << "x"
                      << before.height() << " before, " << after.width() << "x" << after.height() << " after)";
}

INSTANTIATE_TEST_SUITE_P(Cards, OnGameApart, ::testing::Values("mic", "clock", "stats", "sound"),
                         [](auto const& info) { return std::string(info.param); });
