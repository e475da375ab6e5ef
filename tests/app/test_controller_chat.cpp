// The controller's live chat: made first with the controller's settings
// object, handed to the QML and the accounts, run by its users, stopped and
// deleted after the microphone meter at shutdown; and the test hook that
// adds three messages for the Deck.
#include "app/appcontroller.h"

#include "accounts/accounts.h"
#include "accounts/accounts_inspector.h"
#include "live/dasminchat.h"
#include "recording_window_system.h"
#include "support.h"
#include "wait.h"

#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<AppController> makeController()
{
    auto controller = std::make_unique<AppController>(
        std::make_unique<RecordingWindowSystem>(std::make_shared<WindowSystemState>()));
    controller->initCapture(nullptr);
    return controller;
}

} // namespace

TEST(ControllerChat, TheReaderIsMadeFirstAndGoesAfterTheMicrophoneMeter)
{
    clearSettings();
    auto controller = std::make_unique<AppController>(
        std::make_unique<RecordingWindowSystem>(std::make_shared<WindowSystemState>()));
    DasminLiveChat* const chat = controller->liveChatReader();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(controller->property("liveChat").value<QObject*>(), chat);
    EXPECT_EQ(chat->parent(), nullptr);
    controller->initCapture(nullptr);
    EXPECT_EQ(ConnectedAccountsInspector(*controller->connectedAccounts()).liveChat(), chat);

    // The controller's settings object is there: the sources are read and written.
    chat->setYoutubeSource(QStringLiteral(" @someone "));
    EXPECT_EQ(chat->youtubeSource(), QStringLiteral("@someone"));
    chat->setYoutubeSource(QString());

    // Running at shutdown: stopped before it goes, and it goes after the
    // microphone meter.
    chat->start();
    QStringList order;
    bool runningAtDeletion = true;
    QObject::connect(controller->micMeter(), &QObject::destroyed, [&order] { order << "meter"; });
    QObject::connect(chat, &QObject::destroyed, [&order] { order << "chat"; });
    QObject::connect(chat, &DasminLiveChat::runningChanged, chat,
                     [&runningAtDeletion, chat] { runningAtDeletion = chat->running(); });
    controller.reset();
    EXPECT_EQ(order, QStringList({"meter", "chat"}));
    EXPECT_FALSE(runningAtDeletion);
    clearSettings();
}

TEST(ControllerChat, UsersStartAndStopTheReader)
{
    clearSettings();
    auto controller = makeController();
    DasminLiveChat* const chat = controller->liveChatReader();
    QSignalSpy running(chat, &DasminLiveChat::runningChanged);
    LogCapture lines;
    auto one = std::make_unique<QObject>();
    auto two = std::make_unique<QObject>();
    controller->useChat(one.get(), true);
    EXPECT_TRUE(chat->running());
    controller->useChat(two.get(), true);
    controller->useChat(two.get(), true);
    EXPECT_EQ(running.count(), 1);
    controller->useChat(one.get(), false);
    EXPECT_TRUE(chat->running());
    // The last user destroyed: the reader stops.
    two.reset();
    EXPECT_FALSE(chat->running());
    EXPECT_EQ(running.count(), 2);
    EXPECT_EQ(lines.linesWith(QStringLiteral("chat users:")),
              QStringList({"chat users: 1", "chat users: 2", "chat users: 1"}));
    controller->useChat(nullptr, true);
    EXPECT_FALSE(chat->running());
    controller.reset();
    clearSettings();
}

TEST(ControllerChat, TheDeckChatTestHookAddsThreeMessages)
{
    clearSettings();
    qputenv("KORVEL_TEST_DECK_CHAT", "1");
    LogCapture lines;
    auto controller = makeController();
    qunsetenv("KORVEL_TEST_DECK_CHAT");
    DasminLiveChat* const chat = controller->liveChatReader();
    EXPECT_TRUE(chat->messages().isEmpty());
    ASSERT_TRUE(korvel::test::waitFor(
        [&] { return lines.contains(QStringLiteral("deck test: 3 fake chat messages added")); }, 10000));
    QVariantList const list = chat->messages();
    ASSERT_EQ(list.size(), 3);
    QVariantMap const a = list.at(0).toMap();
    QVariantMap const b = list.at(1).toMap();
    QVariantMap const c = list.at(2).toMap();
    EXPECT_EQ(a.value("platform").toString(), "youtube");
    EXPECT_EQ(a.value("author").toString(), "Deck test viewer");
    EXPECT_EQ(a.value("color").toString(), "#8fb0ff");
    EXPECT_EQ(a.value("text").toString(), "deck chat 1");
    EXPECT_FALSE(a.contains("avatar"));
    EXPECT_EQ(b.value("platform").toString(), "twitch");
    EXPECT_EQ(b.value("author").toString(), "Deck test viewer with a very long display name");
    EXPECT_EQ(b.value("text").toString(), QStringLiteral("deck chat 2 ") + QString(300, QLatin1Char('x')));
    EXPECT_EQ(c.value("platform").toString(), "link");
    EXPECT_EQ(c.value("author").toString(), "Mew");
    EXPECT_EQ(c.value("text").toString(), "deck chat 3");
    EXPECT_EQ(c.value("avatar").toString(), "data:image/png;base64,iVBORw0KGgo=");
    controller.reset();

    // Any other value adds nothing (a controller made alongside one with the
    // hook shows the hook's messages only on its own reader).
    qputenv("KORVEL_TEST_DECK_CHAT", "true");
    lines.clear();
    auto other = makeController();
    qputenv("KORVEL_TEST_DECK_CHAT", "1");
    auto marked = makeController();
    qunsetenv("KORVEL_TEST_DECK_CHAT");
    ASSERT_TRUE(korvel::test::waitFor([&] { return marked->liveChatReader()->messages().size() == 3; }, 10000));
    EXPECT_TRUE(other->liveChatReader()->messages().isEmpty());
    EXPECT_EQ(lines.count(QStringLiteral("deck test: 3 fake chat messages added")), 1);
    clearSettings();
}
