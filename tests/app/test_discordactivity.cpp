// The Discord presence's activity from the controller's facts.
#include "app/discordactivity.h"

#include "app/website.h"
#include "qt_print.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

DiscordFacts attached(QString const& title)
{
    DiscordFacts f;
    f.attached = true;
    f.title = title;
    f.startSeconds = 1767225600;
    return f;
}

} // namespace

TEST(DiscordActivity, DetachedIsEmpty)
{
    DiscordFacts f = attached(QStringLiteral("Racing Game"));
    f.attached = false;
    EXPECT_TRUE(discordActivity(f).isEmpty());
}

TEST(DiscordActivity, TheDefaults)
{
    QJsonObject const a = discordActivity(attached(QStringLiteral("Racing Game")));
    EXPECT_EQ(a.keys(), QStringList({"assets", "buttons", "details", "state", "timestamps"}));
    EXPECT_EQ(a.value("details").toString(), "Racing Game");
    EXPECT_EQ(a.value("state").toString(), "KORVEL overlay");
    EXPECT_EQ(a.value("timestamps").toObject(), QJsonObject({{"start", 1767225600}}));
    EXPECT_EQ(a.value("assets").toObject(), QJsonObject({{"large_image", "korvel"}, {"large_text", "KORVEL 1.4.0"}}));
    QJsonArray const buttons = a.value("buttons").toArray();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.at(0).toObject(), QJsonObject({{"label", "korvel.gg"}, {"url", "https://korvel.gg"}}));
    EXPECT_EQ(buttons.at(0).toObject().value("label").toString(), QString::fromLatin1(korvel::kWebDomain));
    EXPECT_EQ(buttons.at(0).toObject().value("url").toString(), QString::fromLatin1(korvel::kWebSite));
}

TEST(DiscordActivity, Details)
{
    QString const long150(150, QLatin1Char('a'));
    QString const emoji = QString(119, QLatin1Char('b')) + QStringLiteral("\U0001F3CE\uFE0F");
    struct Case {
        QString title;
        bool showGame;
        QString details;
    } const cases[] = {
        {"Racing Game", false, "Playing on PC"},
        {"", true, "Playing on PC"},
        {" x ", true, "Playing on PC"},
        {"  ab  ", true, "ab"},
        {long150, true, long150.left(120)},
        // 119 letters and a character of two units: the pair is not split.
        {emoji, true, emoji.left(119)},
        {QString(118, QLatin1Char('c')) + QStringLiteral("\U0001F3CE"), true,
         QString(118, QLatin1Char('c')) + QStringLiteral("\U0001F3CE")},
    };
    for (Case const& c : cases) {
        DiscordFacts f = attached(c.title);
        f.showGame = c.showGame;
        EXPECT_EQ(discordActivity(f).value("details").toString(), c.details) << c.title.toStdString();
    }
}

TEST(DiscordActivity, State)
{
    struct Case {
        bool recording;
        bool live;
        bool link;
        int friends;
        QString state;
    } const cases[] = {
        {true, false, false, 0, QStringLiteral("KORVEL overlay \u00b7 Recording")},
        {true, true, false, 0, QStringLiteral("KORVEL overlay \u00b7 \U0001F534 Live")},
        {true, false, true, 3, QStringLiteral("KORVEL overlay \u00b7 Recording \u00b7 3 friend(s) watching")},
        {true, false, true, 0, QStringLiteral("KORVEL overlay \u00b7 Recording")},
        {false, false, false, 3, QStringLiteral("KORVEL overlay")},
        {false, true, true, 1, QStringLiteral("KORVEL overlay \u00b7 \U0001F534 Live \u00b7 1 friend(s) watching")},
    };
    for (Case const& c : cases) {
        DiscordFacts f = attached(QStringLiteral("Racing Game"));
        f.recording = c.recording;
        f.live = c.live;
        f.linkActive = c.link;
        f.friendCount = c.friends;
        EXPECT_EQ(discordActivity(f).value("state").toString(), c.state);
    }
}
