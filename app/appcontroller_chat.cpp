// The controller's live chat: made first in the constructor with the
// controller's own settings object, started by the first chat user and
// stopped by the last; the test hook that fills it for the Deck; and the
// YouTube emoji picture table.
#include "app/appcontroller.h"

#include "live/dasminchat.h"

// Made by the build from res/youtube-emoji.json, with the chat card's table.
#include "youtube_emoji_table.h"

#include <QTimer>

QObject* AppController::liveChat() const { return m_liveChat.get(); }

void AppController::initChat()
{
    m_liveChat = std::make_unique<DasminLiveChat>(nullptr, [this] { return &m_settings; });
    DasminLiveChat* const chat = m_liveChat.get();
    m_users.setChat([chat] { chat->start(); }, [chat] { chat->stop(); });
}

void AppController::startDeckChatTest()
{
    if (qEnvironmentVariable("KORVEL_TEST_DECK_CHAT") != QLatin1String("1"))
        return;
    QTimer::singleShot(1500, this, [this] {
        if (!m_liveChat)
            return;
        m_liveChat->addExternal(QStringLiteral("youtube"), QStringLiteral("Deck test viewer"),
                                QStringLiteral("#8fb0ff"), QStringLiteral("deck chat 1"), QString());
        m_liveChat->addExternal(QStringLiteral("twitch"), QStringLiteral("Deck test viewer with a very long display name"),
                                QStringLiteral("#ff7ab8"), QStringLiteral("deck chat 2 ") + QString(300, QLatin1Char('x')),
                                QString());
        m_liveChat->addExternal(QStringLiteral("link"), QStringLiteral("Mew"), QStringLiteral("#5b8cff"),
                                QStringLiteral("deck chat 3"), QStringLiteral("data:image/png;base64,iVBORw0KGgo="));
        qInfo("deck test: 3 fake chat messages added");
    });
}

QHash<QString, QString> const& youtube_emoji::images()
{
    static QHash<QString, QString> const table = youtubeEmojiPictures();
    return table;
}
