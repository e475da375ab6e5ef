// The live chat's model without a network: the list and its cap, the author
// colours, avatars, the status line, start with nothing configured, clear,
// the own-broadcast id, and the sources without a settings object.
#include "live/dasminchat.h"
#include "live/dasminchat_inspector.h"
#include "live/livesettings.h"

#include "qt_print.h"

#include <QColor>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ChatModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().remove(QStringLiteral("chat"));
        chat = std::make_unique<DasminLiveChat>(nullptr, [this] { return &settings; });
    }
    void TearDown() override
    {
        chat.reset();
        QSettings().remove(QStringLiteral("chat"));
    }
    DasminLiveChatInspector inspect() { return DasminLiveChatInspector(*chat); }
    QVariantMap newest() const { return chat->messages().last().toMap(); }

    Settings settings;
    std::unique_ptr<DasminLiveChat> chat;
};

} // namespace

TEST_F(ChatModel, KeepsTheLastSixtyAndDropsBlankTexts)
{
    QSignalSpy changed(chat.get(), &DasminLiveChat::messagesChanged);
    for (int i = 0; i < 61; ++i)
        inspect().addMessage("youtube", "a", "#ffffff", QString::number(i), "", "");
    EXPECT_EQ(changed.count(), 61);
    QVariantList const list = chat->messages();
    ASSERT_EQ(list.size(), 60);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(list.at(i).toMap().value("text").toString(), QString::number(i + 1));

    changed.clear();
    inspect().addMessage("youtube", "a", "#ffffff", "   ", "", "");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(chat->messages().size(), 60);
    // The text is kept as it came, white space and all.
    inspect().addMessage("youtube", "a", "#ffffff", " hi ", "mod", "");
    EXPECT_EQ(newest().value("text").toString(), " hi ");
    EXPECT_EQ(newest().value("badge").toString(), "mod");
    EXPECT_EQ(newest().value("platform").toString(), "youtube");
}

TEST_F(ChatModel, AuthorColours)
{
    struct Case {
        char const* in;
        char const* out; // null: checked as a lightened colour
    } const cases[] = {
        {"#000000", nullptr}, {"#2ba640", nullptr}, {"#ffd43b", "#ffd43b"},
        {"#FFD43B", "#ffd43b"}, {"", ""},          {"notacolour", "notacolour"},
    };
    for (Case const& c : cases) {
        inspect().addMessage("youtube", "a", c.in, "text", "", "");
        QString const got = newest().value("color").toString();
        if (c.out) {
            EXPECT_EQ(got, QString::fromLatin1(c.out)) << c.in;
            continue;
        }
        QColor const in(QString::fromLatin1(c.in));
        QColor const out(got);
        ASSERT_TRUE(out.isValid()) << c.in << " -> " << got.toStdString();
        EXPECT_EQ(got, got.toLower());
        EXPECT_EQ(got.size(), 7);
        EXPECT_NEAR(out.lightnessF(), 0.66, 0.01) << c.in;
        EXPECT_NEAR(out.hslSaturationF(), in.hslSaturationF(), 0.02) << c.in;
        if (in.hslHueF() >= 0)
            EXPECT_NEAR(out.hslHueF(), in.hslHueF(), 0.01) << c.in;
        else
            EXPECT_EQ(out.red(), out.green()) << "a grey stays grey";
    }
}

TEST_F(ChatModel, Avatars)
{
    QSignalSpy changed(chat.get(), &DasminLiveChat::messagesChanged);
    inspect().addMessage("youtube", "a", "#fff", "plain", "", "http://127.0.0.1/a.png");
    EXPECT_FALSE(newest().contains("avatar"));
    inspect().addMessage("youtube", "a", "#fff", "secure", "", "https://yt3.ggpht.com/a.png");
    EXPECT_EQ(newest().value("avatar").toString(), "https://yt3.ggpht.com/a.png");
    inspect().addMessage("youtube", "a", "#fff", "data", "", "data:image/png;base64,AAAA");
    EXPECT_FALSE(newest().contains("avatar"));

    changed.clear();
    chat->addExternal("link", "Mew", "#5b8cff", "hello", "data:image/png;base64,iVBORw0KGgo=");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(newest().value("avatar").toString(), "data:image/png;base64,iVBORw0KGgo=");
    EXPECT_EQ(newest().value("badge").toString(), "");
    EXPECT_EQ(newest().value("platform").toString(), "link");

    // A blank text adds nothing, and the newest entry keeps its own picture.
    changed.clear();
    chat->addExternal("link", "Mew", "#5b8cff", "  ", "data:image/png;base64,OTHER");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(newest().value("avatar").toString(), "data:image/png;base64,iVBORw0KGgo=");
    EXPECT_EQ(newest().value("text").toString(), "hello");
}

TEST_F(ChatModel, StatusLine)
{
    QSignalSpy changed(chat.get(), &DasminLiveChat::statusChanged);
    inspect().setYtStatus("YouTube: a");
    inspect().setTwStatus("Twitch: b");
    EXPECT_EQ(chat->status(), QStringLiteral("YouTube: a \u00b7 Twitch: b"));
    EXPECT_EQ(changed.count(), 2);
    inspect().setTwStatus("Twitch: b");
    EXPECT_EQ(changed.count(), 2);
    inspect().setYtStatus("");
    EXPECT_EQ(chat->status(), "Twitch: b");
}

TEST_F(ChatModel, StartWithNothingConfigured)
{
    QSignalSpy running(chat.get(), &DasminLiveChat::runningChanged);
    chat->start();
    EXPECT_TRUE(chat->running());
    EXPECT_EQ(running.count(), 1);
    EXPECT_EQ(chat->status(), QStringLiteral("Add a YouTube channel or Twitch channel in Settings \u203a Live chat."));
    chat->stop();
    EXPECT_FALSE(chat->running());
    EXPECT_EQ(running.count(), 2);
    // The line stays after a stop.
    EXPECT_EQ(chat->status(), QStringLiteral("Add a YouTube channel or Twitch channel in Settings \u203a Live chat."));
    chat->stop();
    EXPECT_EQ(running.count(), 2);
}

TEST_F(ChatModel, ClearAndTheOwnBroadcast)
{
    QSignalSpy changed(chat.get(), &DasminLiveChat::messagesChanged);
    chat->clear();
    EXPECT_EQ(changed.count(), 1);

    // Stopped: only stored. A restart is a stop and a start: two generations.
    QSignalSpy running(chat.get(), &DasminLiveChat::runningChanged);
    chat->useYoutubeLiveChat("chatA");
    EXPECT_EQ(running.count(), 0);
    chat->start();
    qint32 const g = inspect().generation();
    chat->useYoutubeLiveChat("chatA");
    EXPECT_EQ(inspect().generation(), g);
    chat->useYoutubeLiveChat("chatB");
    EXPECT_EQ(inspect().generation(), g + 2);
    EXPECT_TRUE(chat->running());
    EXPECT_EQ(running.count(), 3);
    chat->stop();
}

TEST_F(ChatModel, Sources)
{
    QSignalSpy changed(chat.get(), &DasminLiveChat::sourcesChanged);
    chat->setYoutubeSource("  @handle ");
    EXPECT_EQ(chat->youtubeSource(), "@handle");
    EXPECT_EQ(QSettings().value("chat/youtube").toString(), "@handle");
    chat->setYoutubeSource("@handle");
    EXPECT_EQ(changed.count(), 1);
    for (char const* in : {"https://www.Twitch.tv/SomeOne/videos", "#SomeOne", "someone", "twitch.tv/someone"}) {
        chat->setTwitchChannel(QString::fromLatin1(in));
        EXPECT_EQ(chat->twitchChannel(), "someone") << in;
    }
    EXPECT_EQ(changed.count(), 2);
}

TEST(ChatModelNoSettings, SourcesReadEmptyAndStoreNothing)
{
    QSettings().setValue("chat/youtube", "@stored");
    QSettings().setValue("chat/twitch", "stored");
    for (bool const withProvider : {false, true}) {
        DasminLiveChat chat(nullptr, withProvider ? DasminLiveChat::SettingsProvider([] { return nullptr; })
                                                  : DasminLiveChat::SettingsProvider());
        QSignalSpy changed(&chat, &DasminLiveChat::sourcesChanged);
        EXPECT_EQ(chat.youtubeSource(), "");
        EXPECT_EQ(chat.twitchChannel(), "");
        chat.setYoutubeSource("@other");
        chat.setTwitchChannel("other");
        EXPECT_EQ(changed.count(), 0);
        // Without settings the key's target has no profile part.
        QCoreApplication::setApplicationName("KORVEL-Test");
        EXPECT_EQ(DasminLiveChatInspector(chat).targetName(), "KORVEL/live/chat-youtube-api");
        QCoreApplication::setApplicationName("KORVEL");
    }
    EXPECT_EQ(QSettings().value("chat/youtube").toString(), "@stored");
    EXPECT_EQ(QSettings().value("chat/twitch").toString(), "stored");
    QSettings().remove("chat");

    Settings settings;
    DasminLiveChat chat(nullptr, [&settings] { return &settings; });
    EXPECT_EQ(DasminLiveChatInspector(chat).targetName(), "KORVEL/live/chat-youtube-api");
    QCoreApplication::setApplicationName("KORVEL-Test");
    EXPECT_EQ(DasminLiveChatInspector(chat).targetName(), "KORVEL/live/Test/chat-youtube-api");
    QCoreApplication::setApplicationName("KORVEL");
}
