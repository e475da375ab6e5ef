// Discord presence on the real controller with the stand-in game and a
// stand-in for the Discord client's pipe in the test session's runtime
// folder: the activity follows the attach, a recording and a detach, and
// the presence settings change it at once.
#include "ongame_rig.h"

#include "fake_discord.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

using namespace ongame;
using korvel::test::DiscordFrame;
using korvel::test::FakeDiscord;

namespace {

class OnGameDiscord : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            FAIL() << "needs the test session (X server, window manager, its own runtime folder)";
        ASSERT_TRUE(fake.listen(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath("discord-ipc-0")));
    }

    // The activity of the newest command, and whether it has one.
    QJsonObject activity() const
    {
        QList<DiscordFrame> const commands = fake.frames(1);
        return commands.isEmpty() ? QJsonObject()
                                  : commands.last().json().value("args").toObject().value("activity").toObject();
    }
    bool clearedLast() const
    {
        QList<DiscordFrame> const commands = fake.frames(1);
        return !commands.isEmpty() && commands.last().json().value("args").toObject().keys() == QStringList({"pid"});
    }
    qint64 start() const { return activity().value("timestamps").toObject().value("start").toInteger(); }
    QString state() const { return activity().value("state").toString(); }

    FakeDiscord fake;
    Rig rig;
};

} // namespace

TEST_F(OnGameDiscord, TheActivityFollowsTheGame)
{
    QSettings().setValue(QStringLiteral("discord/app_id"), QStringLiteral(" 111 "));
    ASSERT_TRUE(rig.start());
    AppController* const app = rig.app();
    QString const title = app->attachedTitle();
    ASSERT_TRUE(waitFor([&] { return activity().value("details").toString() == title; }));
    EXPECT_EQ(fake.frames(0).value(0).json().value("client_id").toString(), "111");
    EXPECT_EQ(state(), "KORVEL overlay");
    qint64 const first = start();
    EXPECT_NEAR(double(first), double(QDateTime::currentSecsSinceEpoch()), 30.0);

    // A recording: the state says so, the start stays.
    ASSERT_FALSE(rig.record(1200).isEmpty());
    bool sawRecording = false;
    for (DiscordFrame const& f : fake.frames(1)) {
        QJsonObject const a = f.json().value("args").toObject().value("activity").toObject();
        if (a.value("state").toString() == QStringLiteral("KORVEL overlay \u00b7 Recording")) {
            sawRecording = true;
            EXPECT_EQ(a.value("timestamps").toObject().value("start").toInteger(), first);
        }
    }
    EXPECT_TRUE(sawRecording);
    ASSERT_TRUE(waitFor([&] { return state() == "KORVEL overlay"; }));
    EXPECT_EQ(start(), first);

    // Detached: cleared. Attached again in a later second: a new start.
    QString const id = app->attachedId();
    app->detach();
    ASSERT_TRUE(waitFor([&] { return clearedLast(); }));
    ASSERT_TRUE(waitFor([&] { return QDateTime::currentSecsSinceEpoch() > first; }, 3000));
    ASSERT_TRUE(app->attach(id));
    ASSERT_TRUE(waitFor([&] { return !clearedLast() && start() > first; }));

    // Without the game's name: at once.
    int const before = int(fake.frames(1).size());
    app->setDiscordShowGame(false);
    ASSERT_TRUE(waitFor([&] { return fake.frames(1).size() > before; }));
    EXPECT_EQ(activity().value("details").toString(), "Playing on PC");

    // A new app id: the old connection closed, a handshake with the new id.
    app->setDiscordAppId(QStringLiteral("222"));
    ASSERT_TRUE(waitFor([&] { return fake.count() == 2 && fake.connections().at(0)->closed; }));
    ASSERT_TRUE(waitFor([&] { return fake.frames(0).size() == 2; }));
    EXPECT_EQ(fake.frames(0).at(1).json().value("client_id").toString(), "222");
    ASSERT_TRUE(waitFor([&] { return fake.last().frames.size() >= 2; }));
    EXPECT_EQ(activity().value("details").toString(), "Playing on PC");

    // Presence off: one clearing frame, then the pipe closes.
    app->setDiscordEnabled(false);
    ASSERT_TRUE(waitFor([&] { return fake.last().closed; }));
    QList<DiscordFrame> const last = fake.last().frames;
    ASSERT_EQ(last.size(), 3);
    EXPECT_EQ(last.at(2).json().value("args").toObject().keys(), QStringList({"pid"}));
    EXPECT_EQ(fake.count(), 2);
}
