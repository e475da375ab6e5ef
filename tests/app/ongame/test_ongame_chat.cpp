// The Chat card on the game with the real controller and live chat reader,
// which reads a video's chat from the local fake of Google with an API key
// in the test desktop's keyring: the fake's messages are shown as plain
// text, the owner with a star, dark names lightened; switching the card off
// stops the polls, and on again they go on.
#include "ongame_rig.h"

#include "fake_google.h"
#include "live/dasminchat.h"
#include "live/dasminchat_inspector.h"
#include "live/livesettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSettings>

#include <gtest/gtest.h>

using namespace ongame;
using korvel::test::FakeGoogle;
using korvel::test::FakeReply;

namespace {

QString const kKey = QStringLiteral("ongame-chat-key-5c2e");

QJsonObject item(QString const& id, QString const& author, QString const& text, QJsonObject details = {})
{
    details.insert(QStringLiteral("displayName"), author);
    return {{QStringLiteral("id"), id},
            {QStringLiteral("snippet"), QJsonObject {{QStringLiteral("displayMessage"), text}}},
            {QStringLiteral("authorDetails"), details}};
}


// The API key as the reader stores it.
bool saveKey(QString const& key)
{
    Settings settings;
    DasminLiveChat chat(nullptr, [&settings] { return &settings; });
    return chat.setYoutubeApiKey(key);
}

class OnGameChat : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager)";
        ASSERT_TRUE(fake.listen());
        qputenv("KORVEL_GOOGLE_BASE", fake.base().toUtf8());
    }
    void TearDown() override
    {
        saveKey(QString());
        qunsetenv("KORVEL_GOOGLE_BASE");
    }
    int polls() const { return int(fake.requests("GET", QStringLiteral("/youtube/v3/liveChat/messages")).size()); }

    FakeGoogle fake;
    Rig rig;
};

} // namespace

TEST_F(OnGameChat, TheFakesMessagesOnTheGame)
{
    ASSERT_TRUE(saveKey(kKey));
    QSettings().setValue(QStringLiteral("chat/youtube"), QStringLiteral("abcdefghijk"));
    QJsonArray const items {
        item("e1", "<i>y</i>", "<b>x</b>"),
        item("e2", "Streamer", "welcome in", {{"isChatOwner", true}}),
        item("e3", "Member", "thanks for the stream", {{"isChatSponsor", true}}),
        item("e4", "Dark", "a dark name", {}),
    };
    fake.queue("GET", "/youtube/v3/liveChat/messages",
               FakeReply {200,
                          QJsonDocument(QJsonObject {{"items", items}, {"nextPageToken", "n1"},
                                                     {"pollingIntervalMillis", 0}})
                              .toJson(QJsonDocument::Compact),
                          {}, 0, false, false});
    ASSERT_TRUE(rig.start(QSize(960, 540), {{QStringLiteral("chat_on"), true}}));
    DasminLiveChat* const chat = rig.app()->liveChatReader();
    ASSERT_TRUE(waitFor([&] { return chat->running(); }));
    QQuickItem* const card = cardBody(rig.overlay(), QStringLiteral("chat"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(waitFor([&] { return chat->messages().size() == 4; })) << chat->status().toStdString();
    EXPECT_EQ(chat->status(), QStringLiteral("YouTube: Fake Channel"));
    QQuickItem* const list = childItem(card, QStringLiteral("messageList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return list->property("count").toInt() == 4; }));

    // The rows as the card writes them: outside text escaped, the owner's
    // star, the member's green lightened.
    QString const all = textsNamed(list, QStringLiteral("message")).join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("&lt;i&gt;y&lt;/i&gt;"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("\u2605 Streamer"))) << all.toStdString();
    QVariantMap const member = chat->messages().at(2).toMap();
    EXPECT_NE(member.value("color").toString(), QStringLiteral("#2ba640"));
    EXPECT_TRUE(all.contains(member.value("color").toString())) << all.toStdString();
    QImage const shot = rig.overlay()->grabWindow();
    saveShot(shot.copy(card->mapRectToScene(card->boundingRect()).toAlignedRect().adjusted(-4, -4, 4, 4)),
             QStringLiteral("ongame-chat-card"));

    // Polls go on while the card shows; switched off, the reader stops and
    // nothing is left that could send another.
    DasminLiveChatInspector inspect(*chat);
    inspect.setDelays(10000, 60000, 50, 15000);
    ASSERT_TRUE(waitFor([&] { return inspect.timerActive(); }));
    chat->stop();
    chat->start();
    int const running = polls();
    ASSERT_TRUE(waitFor([&] { return polls() >= running + 2; })) << polls();
    rig.app()->setOverlayValue(QStringLiteral("chat_on"), false);
    ASSERT_TRUE(waitFor([&] { return !chat->running(); }));
    EXPECT_FALSE(inspect.timerActive());
    ASSERT_TRUE(waitFor([&] { return inspect.pendingReplies() == 0; }));
    int const stopped = polls();
    EXPECT_FALSE(inspect.timerActive());
    // The messages stay with the card.
    EXPECT_EQ(chat->messages().size(), 4);

    rig.app()->setOverlayValue(QStringLiteral("chat_on"), true);
    ASSERT_TRUE(waitFor([&] { return chat->running(); }));
    ASSERT_TRUE(waitFor([&] { return polls() > stopped; }));
}
