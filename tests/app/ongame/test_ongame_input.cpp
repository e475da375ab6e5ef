// The keys and aim cards on a real game: keys and mouse input sent through
// the platform's XTest injector into the focused game reaches the input
// monitor as the window system's raw input, and the cards on the overlay draw
// it. Pictures of the overlay go to test-shots/.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "export_test_util.h"
#include "inputs/inputmonitor.h"
#include "platform/platform.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <functional>

using namespace ongame;
using korvel::Key;

namespace {

class OnGameInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
    }
    void TearDown() override
    {
        // Nothing stays held on the test session's server.
        if (input) {
            for (Key k : {Key::W, Key::A, Key::Shift, Key::MouseLeft})
                input->key(k, false);
        }
    }

    bool start(QVariantMap const& values)
    {
        exporttest::Log::clear();
        if (!rig.start(QSize(960, 540), values))
            return false;
        injector = rig.registry->make_input("sendinput");
        input = injector ? injector->keyboard_mouse() : nullptr;
        // The pointer over the middle of the game, where no card lies.
        movePointer(windowArea(rig.game.window()).center());
        return input != nullptr;
    }

    InputMonitor* monitor() const { return rig.app()->inputMonitor(); }

    // The content of a card of the overlay's card set.
    QQuickItem* body(QString const& id) const { return ongame::cardBody(rig.overlay(), id); }
    static QQuickItem* child(QQuickItem* in, QString const& name) { return ongame::childItem(in, name); }
    // The cap of a key in the body of the keys card.
    QQuickItem* cap(QString const& key) const { return child(child(body(QStringLiteral("keys")), "body"), "cap:" + key); }

    // The overlay's pixel at a point of an item.
    QRgb pixelAt(QImage const& shot, QQuickItem* item, QPointF at) const
    {
        QPointF const p = item->mapToScene(at) * rig.overlay()->devicePixelRatio();
        return shot.pixel(p.toPoint());
    }
    // Whether a key's face shows the accent fill (away from its label).
    bool capLit(QImage const& shot, QString const& key) const
    {
        QQuickItem* face = child(cap(key), "face");
        return face && colourNear(pixelAt(shot, face, QPointF(face->width() * 0.12, face->height() * 0.5)), kAccent, 40);
    }
    bool pressedHas(QStringList const& names) const
    {
        QVariantMap const map = monitor()->pressed();
        for (QString const& n : names)
            if (!map.contains(n))
                return false;
        return true;
    }

    // Pixels of the aim card's drawing area near the accent, and near a light
    // grey (the dashed ghost).
    struct PlotCount {
        int accent = 0;
        int brightAccent = 0;
        int grey = 0;
    };
    PlotCount plotCount(QImage const& shot) const
    {
        QQuickItem* plot = child(body(QStringLiteral("aim")), "plot");
        PlotCount n;
        if (!plot)
            return n;
        // The inner area, clear of the accent corner marks.
        for (int y = 22; y < 190; ++y) {
            for (int x = 22; x < 178; ++x) {
                QRgb const c = pixelAt(shot, plot, QPointF(x, y));
                bool const reddish = qRed(c) > qGreen(c) + 40 && qBlue(c) > qGreen(c) + 20;
                n.accent += reddish && qRed(c) > 90;
                n.brightAccent += reddish && qRed(c) > 200;
                n.grey += std::abs(qRed(c) - qGreen(c)) < 12 && std::abs(qGreen(c) - qBlue(c)) < 12 && qRed(c) > 60;
            }
        }
        return n;
    }

    static constexpr QRgb kAccent = 0xffe954b5;

    Rig rig;
    std::unique_ptr<korvel::VirtualInput> injector;
    std::unique_ptr<korvel::KeyboardMouse> input;
};

} // namespace

TEST_F(OnGameInput, KeysCardShowsTheKeysTypedIntoTheGame)
{
    ASSERT_TRUE(start({{QStringLiteral("keys_on"), true}}));
    ASSERT_TRUE(waitFor([&] { return exporttest::Log::count(QStringLiteral("keys: listening")) == 1; }))
        << exporttest::Log::all().join('\n').toStdString();
    EXPECT_TRUE(monitor()->enabled());
    EXPECT_TRUE(monitor()->available());
    EXPECT_TRUE(monitor()->gameFront());
    // Every copy of the card registers (on the game, in the Output window
    // and in the capture window); the monitor started listening once.
    EXPECT_FALSE(exporttest::Log::find(QStringLiteral("device users: InputMonitor = 1")).isEmpty());
    ASSERT_NE(cap(QStringLiteral("W")), nullptr);

    ASSERT_TRUE(input->key(Key::W, true));
    ASSERT_TRUE(input->key(Key::A, true));
    ASSERT_TRUE(input->key(Key::Shift, true));
    ASSERT_TRUE(waitFor([&] { return pressedHas({"W", "A", "Shift"}); }))
        << QStringList(monitor()->pressed().keys()).join(',').toStdString();
    QImage shot;
    ASSERT_TRUE(waitFor([&] {
        shot = rig.overlay()->grabWindow();
        return capLit(shot, "W") && capLit(shot, "A") && capLit(shot, "Shift");
    })) << (saveShot(shot, QStringLiteral("ongame-keys-missing")), "the held caps are not lit");
    saveShot(shot, QStringLiteral("ongame-keys-held"));
    EXPECT_FALSE(capLit(shot, "S"));
    EXPECT_FALSE(capLit(shot, "Ctrl"));
    EXPECT_EQ(monitor()->total(), 3);

    for (Key k : {Key::W, Key::A, Key::Shift})
        input->key(k, false);
    ASSERT_TRUE(waitFor([&] { return monitor()->pressed().isEmpty(); }));

    // The game's chat: Enter dims the body and shows CHAT; what is typed
    // lights nothing.
    QQuickItem* keys = body(QStringLiteral("keys"));
    QQuickItem* cardBody = child(keys, "body");
    QQuickItem* chat = child(keys, "chat");
    ASSERT_TRUE(cardBody && chat);
    input->key(Key::Enter, true);
    input->key(Key::Enter, false);
    ASSERT_TRUE(waitFor([&] { return monitor()->typing(); }));
    ASSERT_TRUE(waitFor([&] { return qFuzzyCompare(cardBody->opacity(), 0.3); }));
    EXPECT_TRUE(chat->isVisible());
    input->key(Key::W, true);
    input->key(Key::D, true);
    // The keys reach the monitor (the server reports them) but are not shown.
    korvel::test::spin(200);
    EXPECT_TRUE(monitor()->pressed().isEmpty());
    shot = rig.overlay()->grabWindow();
    saveShot(shot, QStringLiteral("ongame-keys-chat"));
    EXPECT_FALSE(capLit(shot, "W"));
    EXPECT_FALSE(capLit(shot, "D"));
    input->key(Key::W, false);
    input->key(Key::D, false);
    input->key(Key::Enter, true);
    input->key(Key::Enter, false);
    ASSERT_TRUE(waitFor([&] { return !monitor()->typing(); }));
    ASSERT_TRUE(waitFor([&] { return qFuzzyCompare(cardBody->opacity(), 1.0); }));
    EXPECT_FALSE(chat->isVisible());
    EXPECT_EQ(monitor()->total(), 3);

    // Another window in front: nothing stays held, the running spray ends.
    input->key(Key::W, true);
    input->key(Key::MouseLeft, true);
    ASSERT_TRUE(waitFor([&] { return pressedHas({"W", "LMB"}) && monitor()->firing(); }));
    QRect const client = windowArea(rig.game.window());
    OtherWindow other(QRect(client.x() + 40, client.y() + 40, 200, 150));
    ASSERT_TRUE(waitFor([&] { return viewable(other.id()); }));
    activate(other.id());
    ASSERT_TRUE(waitFor([&] { return !rig.app()->gameForeground(); }));
    EXPECT_TRUE(monitor()->pressed().isEmpty());
    EXPECT_FALSE(monitor()->firing());
    EXPECT_FALSE(exporttest::Log::find(QStringLiteral("aim: spray ")).isEmpty());
    input->key(Key::MouseLeft, false);
    input->key(Key::W, false);

    // The last card hidden stops the monitor.
    rig.app()->setOverlayValue(QStringLiteral("keys_on"), false);
    ASSERT_TRUE(waitFor([&] { return exporttest::Log::count(QStringLiteral("keys: stopped")) == 1; }));
    EXPECT_FALSE(monitor()->enabled());
}

TEST_F(OnGameInput, AimCardDrawsTheSprayAndTheGhost)
{
    ASSERT_TRUE(start({{QStringLiteral("aim_on"), true}}));
    ASSERT_TRUE(waitFor([&] { return monitor()->enabled() && monitor()->gameFront(); }));
    ASSERT_NE(child(body(QStringLiteral("aim")), "plot"), nullptr);

    QImage shot;
    shot = rig.overlay()->grabWindow();
    PlotCount const rest = plotCount(shot);
    EXPECT_EQ(rest.accent, 0);

    // A spray pulled down.
    ASSERT_TRUE(input->key(Key::MouseLeft, true));
    ASSERT_TRUE(waitFor([&] { return monitor()->firing(); }, 3000))
        << QStringList(monitor()->pressed().keys()).join(',').toStdString() << " front " << monitor()->gameFront()
        << " " << exporttest::Log::all().join('\n').toStdString();
    for (int i = 1; i <= 40; ++i) {
        ASSERT_TRUE(input->mouse_move(0, 20));
        ASSERT_TRUE(waitFor([&] { return monitor()->pull() >= i * 20; }, 5000)) << "move " << i;
    }
    ASSERT_TRUE(waitFor([&] { return monitor()->sprayMs() >= 200 && monitor()->spray().size() > 5; }));
    ASSERT_TRUE(waitFor([&] {
        shot = rig.overlay()->grabWindow();
        return plotCount(shot).brightAccent > 60;
    })) << (saveShot(shot, QStringLiteral("ongame-aim-missing")), "no trail drawn");
    saveShot(shot, QStringLiteral("ongame-aim-firing"));
    PlotCount const firing = plotCount(shot);

    // Released: the trail stays, dimmed.
    ASSERT_TRUE(input->key(Key::MouseLeft, false));
    ASSERT_TRUE(waitFor([&] { return !monitor()->firing(); }));
    EXPECT_GE(monitor()->sprayMs(), 200);
    EXPECT_EQ(monitor()->pull(), 800);
    ASSERT_TRUE(waitFor([&] {
        shot = rig.overlay()->grabWindow();
        PlotCount const n = plotCount(shot);
        return n.brightAccent < firing.brightAccent / 4 && n.accent > 30;
    })) << (saveShot(shot, QStringLiteral("ongame-aim-undimmed")), "not dimmed");
    saveShot(shot, QStringLiteral("ongame-aim-after"));

    // The next spray: the finished one is the dashed ghost.
    int const greyBefore = plotCount(shot).grey;
    // The pull took the pointer off the game: back over it, so that the
    // press stays the game's.
    movePointer(windowArea(rig.game.window()).center());
    ASSERT_TRUE(rig.app()->gameForeground());
    ASSERT_TRUE(input->key(Key::MouseLeft, true));
    ASSERT_TRUE(waitFor([&] { return monitor()->firing(); }, 3000))
        << "front " << monitor()->gameFront() << " " << rig.app()->gameForeground();
    EXPECT_GT(monitor()->ghost().size(), 5);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(input->mouse_move(12, 4));
        ASSERT_TRUE(waitFor([&] { return monitor()->drift() >= i * 12; }, 5000)) << "move " << i;
    }
    ASSERT_TRUE(waitFor([&] {
        shot = rig.overlay()->grabWindow();
        return plotCount(shot).grey > greyBefore + 40;
    })) << (saveShot(shot, QStringLiteral("ongame-aim-noghost")), "no ghost drawn");
    saveShot(shot, QStringLiteral("ongame-aim-ghost"));
    // Dashed: along the ghost's line, drawn and open stretches alternate.
    QQuickItem* plot = child(body(QStringLiteral("aim")), "plot");
    int drawn = 0, open = 0;
    bool last = false;
    int changes = 0;
    for (int y = 40; y < 140; ++y) {
        QRgb const c = pixelAt(shot, plot, QPointF(100, y));
        bool const on = qRed(c) > 60 && std::abs(qRed(c) - qGreen(c)) < 16;
        (on ? drawn : open) += 1;
        changes += y > 40 && on != last;
        last = on;
    }
    EXPECT_GT(drawn, 20);
    EXPECT_GT(open, 20);
    EXPECT_GT(changes, 10);
    ASSERT_TRUE(input->key(Key::MouseLeft, false));
}
