// The clock card on the real controller with the stand-in game: the play
// time counts from the game's process start (not from the attach), the
// title is the game window's, and detaching clears both.
#include "ongame_rig.h"

#include <QColor>
#include <QDateTime>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <cmath>

using namespace ongame;

namespace {

class OnGameClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
    }

    QQuickItem* card() const { return ongame::cardBody(rig.overlay(), QStringLiteral("clock")); }
    static QQuickItem* child(QQuickItem* in, QString const& name) { return ongame::childItem(in, name); }
    QString text(QString const& name) const
    {
        QQuickItem* item = child(card(), name);
        return item ? item->property("text").toString() : QStringLiteral("(no %1)").arg(name);
    }

    Rig rig;
};

QString playTime(qint64 sec)
{
    return QStringLiteral("%1:%2").arg(sec / 60, 2, 10, QLatin1Char('0')).arg(sec % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TEST_F(OnGameClock, PlayTimeCountsFromTheGamesStart)
{
    // The game runs for a while before it is attached: a clock counting
    // from the attach would read 00:00.
    rig.attachAfterMs = 2600;
    ASSERT_TRUE(rig.start());
    ASSERT_NE(card(), nullptr);
    EXPECT_TRUE(card()->property("active").toBool());

    // The system gives process starts in clock ticks after a boot time in
    // whole seconds.
    double const startMs = rig.app()->attachedStartMs();
    EXPECT_NEAR(startMs, double(rig.gameStartMs), 1100.0);

    // Shown at once, and again after every whole second. The card reads the
    // clock on its first tick after it is shown (a queued call, or the next
    // of the cards' shared steps), which may come after the attach returned:
    // until then it holds the time it was made at, before the game had run.
    auto cardNowMs = [&] { return card()->property("now").toDateTime().toMSecsSinceEpoch(); };
    qint64 const attachedBy = rig.gameStartMs + rig.attachAfterMs;
    ASSERT_TRUE(waitFor([&] { return cardNowMs() >= attachedBy; }, 1000))
        << "the card's time is " << attachedBy - cardNowMs() << " ms before the attach";
    QString const first = text(QStringLiteral("playTime"));
    qint64 const cardNow = cardNowMs();
    qint64 const sec = qint64(std::floor((cardNow - startMs) / 1000.0));
    // 2.6 s after the start, less the start's up to 1.1 s of rounding.
    EXPECT_GE(sec, 1);
    EXPECT_EQ(first, playTime(sec));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("playTime")) != first; }, 2500));
    qint64 const later = cardNowMs();
    EXPECT_EQ(text(QStringLiteral("playTime")), playTime(qint64(std::floor((later - startMs) / 1000.0))));
    EXPECT_EQ(child(card(), QStringLiteral("dot"))->property("color").value<QColor>(), QColor(QStringLiteral("#3ddc84")));

    // The game window's title, as plain text, on the taller card.
    EXPECT_EQ(text(QStringLiteral("title")), rig.app()->attachedTitle());
    EXPECT_TRUE(text(QStringLiteral("title")).startsWith(QLatin1String("KORVEL On-Game Test ")));
    EXPECT_EQ(card()->implicitHeight(), 100);
    saveShot(rig.overlay()->grabWindow(), QStringLiteral("ongame-clock-attached"));

    // Switched off, the card stops ticking; on again, it is current at
    // once, the game's time having gone on meanwhile.
    rig.app()->setOverlayValue(QStringLiteral("clock_on"), false);
    EXPECT_FALSE(card()->property("active").toBool());
    QString const hidden = text(QStringLiteral("playTime"));
    qint64 const hiddenAt = QDateTime::currentMSecsSinceEpoch();
    waitFor([&] { return QDateTime::currentMSecsSinceEpoch() > hiddenAt + 2100; }, 4000);
    EXPECT_EQ(text(QStringLiteral("playTime")), hidden);
    rig.app()->setOverlayValue(QStringLiteral("clock_on"), true);
    EXPECT_TRUE(card()->property("active").toBool());
    ASSERT_TRUE(waitFor([&] {
        qint64 const now = QDateTime::currentMSecsSinceEpoch();
        return text(QStringLiteral("playTime")) == playTime(qint64(std::floor((now - startMs) / 1000.0)));
    }, 500)) << text(QStringLiteral("playTime")).toStdString();
    EXPECT_NE(text(QStringLiteral("playTime")), hidden);

    rig.app()->detach();
    EXPECT_EQ(rig.app()->attachedStartMs(), 0.0);
    EXPECT_EQ(text(QStringLiteral("playTime")), QStringLiteral("--:--"));
    EXPECT_EQ(card()->implicitHeight(), 72);
    EXPECT_EQ(child(card(), QStringLiteral("dot"))->property("color").value<QColor>(), QColor(QStringLiteral("#8b97a5")));
}
