// The zoom card on a real game: the real controller attached to the
// colour-grid stand-in game, the card on the overlay showing the middle of
// the game through its own capture of the game window, which runs only
// while the card is shown. Pictures of the overlay go to test-shots/.
#include "ongame_rig.h"

#include "export_test_util.h"
#include "gameview_test_util.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <cmath>

using namespace ongame;

namespace {

class OnGameZoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
    }

    bool start(QVariantMap const& values)
    {
        exporttest::Log::clear();
        return rig.start(QSize(960, 540), values);
    }

    QQuickItem* frame() const
    {
        for (QVariant const& row : rig.overlay()->property("cardList").toList()) {
            auto* f = qobject_cast<QQuickItem*>(row.toMap().value(QStringLiteral("card")).value<QObject*>());
            if (f && f->property("cardId").toString() == QLatin1String("zoom"))
                return f;
        }
        return nullptr;
    }
    QQuickItem* card() const
    {
        QQuickItem* f = frame();
        return f ? qobject_cast<QQuickItem*>(f->property("body").value<QObject*>()) : nullptr;
    }
    static QQuickItem* child(QQuickItem* in, QString const& name) { return ongame::childItem(in, name); }
    GameView* view() const { return qobject_cast<GameView*>(child(card(), QStringLiteral("zoomView"))); }
    QString status() const
    {
        QQuickItem* label = child(card(), QStringLiteral("zoomStatus"));
        return label && label->isVisible() ? label->property("text").toString() : QString();
    }

    // Whether the lens shows the grid cell under each sampled lens point
    // (design units; the lens's middle is the game's): the game is drawn
    // `zoom` times larger than the overlay draws it, one overlay unit per
    // game pixel. Counts the points looked at in *checked.
    bool lensShowsGrid(QImage const& shot, double zoom, int* checked, QString* why) const
    {
        QQuickItem* lens = child(card(), QStringLiteral("lens"));
        double const s = frame()->property("s").toDouble();
        QSize const client(960, 540);
        *checked = 0;
        for (int ly = 10; ly < 200; ly += 9) {
            for (int lx = 10; lx < 222; lx += 9) {
                double const dx = lx + 0.5 - 116;
                double const dy = ly + 0.5 - 116;
                if (std::hypot(dx, dy) > 100)
                    continue;
                QPointF const game(client.width() / 2.0 + dx * s / zoom, client.height() / 2.0 + dy * s / zoom);
                // Clear of the cell edges, which the filtering blends.
                if (std::abs(game.x() - client.width() / 2.0) < 2 || std::abs(game.y() - client.height() / 2.0) < 2)
                    continue;
                QPointF const at = lens->mapToScene(QPointF(lx + 0.5, ly + 0.5)) * rig.overlay()->devicePixelRatio();
                QRgb const got = shot.pixel(at.toPoint());
                QRgb const want = gridColour(game.toPoint(), client);
                if (!colourNear(got, want, 10)) {
                    *why = QStringLiteral("lens %1,%2: %3 for %4").arg(lx).arg(ly).arg(got, 8, 16).arg(want, 8, 16);
                    return false;
                }
                ++*checked;
            }
        }
        return true;
    }

    Rig rig;
};

} // namespace

TEST_F(OnGameZoom, LensMagnifiesTheMiddleOfTheGame)
{
    ASSERT_TRUE(start({{QStringLiteral("zoom_on"), true}, {QStringLiteral("zoom_reticle"), false},
                       {QStringLiteral("zoom_level"), QStringLiteral("2")}}));
    ASSERT_NE(card(), nullptr);
    ASSERT_NE(view(), nullptr);
    EXPECT_TRUE(card()->property("active").toBool());
    EXPECT_EQ(view()->targetId(), rig.app()->attachedId());
    EXPECT_FALSE(view()->captureCursor());
    EXPECT_TRUE(exporttest::Log::count(QStringLiteral("zoom card: on 2x round")) >= 1)
        << exporttest::Log::all().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return view()->status().isEmpty() && view()->sourceSize() == QSize(960, 540); }))
        << view()->status().toStdString();
    EXPECT_EQ(status(), QString());

    for (double zoom : {2.0, 4.0}) {
        rig.app()->setOverlayValue(QStringLiteral("zoom_level"), QString::number(zoom));
        EXPECT_DOUBLE_EQ(card()->property("zoom").toDouble(), zoom);
        double const s = frame()->property("s").toDouble();
        EXPECT_NEAR(card()->property("cropW").toDouble(), 232 * s / (960 * zoom), 1e-9);
        EXPECT_NEAR(card()->property("cropH").toDouble(), 232 * s / (540 * zoom), 1e-9);
        QImage shot;
        int checked = 0;
        QString why;
        bool const shown = waitFor([&] {
            shot = rig.overlay()->grabWindow();
            return lensShowsGrid(shot, zoom, &checked, &why);
        });
        saveShot(shot, QStringLiteral("ongame-zoom-x%1").arg(zoom));
        EXPECT_TRUE(shown) << why.toStdString();
        EXPECT_GT(checked, 150);
    }
    EXPECT_TRUE(exporttest::Log::count(QStringLiteral("zoom card: 4x")) >= 1);
}

TEST_F(OnGameZoom, HiddenCardStopsItsCaptureAndShownAgainRestartsIt)
{
    ASSERT_TRUE(start({{QStringLiteral("zoom_on"), true}}));
    ASSERT_NE(view(), nullptr);
    GameView& v = *view();
    ASSERT_TRUE(waitFor([&] { return v.status().isEmpty() && GameViewInspector::pictures(v) > 2; }));
    EXPECT_TRUE(GameViewInspector::capturing(v));

    rig.app()->setOverlayValue(QStringLiteral("zoom_on"), false);
    EXPECT_FALSE(card()->property("active").toBool());
    EXPECT_FALSE(v.active());
    EXPECT_FALSE(GameViewInspector::capturing(v));
    EXPECT_EQ(v.fps(), 0);
    std::uint64_t const taken = GameViewInspector::pictures(v);
    // The game draws 30 frames a second; none reaches the hidden card.
    waitFor([] { return false; }, 700);
    EXPECT_EQ(GameViewInspector::pictures(v), taken);
    EXPECT_TRUE(exporttest::Log::count(QStringLiteral("zoom card: off")) >= 1);

    rig.app()->setOverlayValue(QStringLiteral("zoom_on"), true);
    EXPECT_TRUE(v.active());
    EXPECT_TRUE(GameViewInspector::capturing(v));
    ASSERT_TRUE(waitFor([&] { return GameViewInspector::pictures(v) > taken + 2; }));
    ASSERT_TRUE(waitFor([&] { return v.status().isEmpty() && v.fps() > 0; }));
    EXPECT_EQ(status(), QString());
}

// Once the game is gone the controller lets it go: the lens asks for a game
// and nothing captures.
TEST_F(OnGameZoom, ClosedGameLeavesTheLensAskingForAGame)
{
    ASSERT_TRUE(start({{QStringLiteral("zoom_on"), true}}));
    ASSERT_NE(view(), nullptr);
    GameView& v = *view();
    ASSERT_TRUE(waitFor([&] { return v.status().isEmpty() && v.sourceSize().width() > 0; }));
    rig.game.kill();
    ASSERT_TRUE(waitFor([&] { return !rig.app()->attached(); }));
    EXPECT_EQ(status(), QStringLiteral("Attach a game to zoom"));
    EXPECT_FALSE(v.active());
    EXPECT_FALSE(GameViewInspector::capturing(v));
}
