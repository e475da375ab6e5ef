// DasminLiveChat: the program's one live chat reader. It reads the chat of a
// YouTube live stream (dasminchat_youtube.cpp) and of one Twitch channel and
// merges them, with the messages other components hand in (the friends
// Link's chat), into one list of at most 60 messages, newest last, that the
// overlay's chat card, the settings pages and the phone remote show.
//
// A message is a map of texts: "platform", "author", "color" (#rrggbb, dark
// colours lightened, or the caller's text when it is no colour), "text",
// "badge" ("owner", "mod", "member", "super" or empty) and, when there is
// one, "avatar".
//
// Settings: "chat/youtube" (the manual YouTube source), "chat/twitch" (the
// Twitch channel) and "chat/twitch_pass" (the password of Twitch's anonymous
// login, never logged) in the default settings store, read only while the
// settings provider hands out an object. The YouTube API key lives in the
// credential store under targetName().
//
// Everything runs on the GUI thread. Every start and stop opens a new
// generation; replies and access tokens of an older one are dropped.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QSslSocket>
#include <QString>
#include <QTimer>
#include <QUrlQuery>
#include <QVariantList>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class Settings;

Q_DECLARE_LOGGING_CATEGORY(dasminChat)

class DasminLiveChatInspector;

class DasminLiveChat : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString youtubeSource READ youtubeSource WRITE setYoutubeSource NOTIFY sourcesChanged)
    Q_PROPERTY(QString twitchChannel READ twitchChannel WRITE setTwitchChannel NOTIFY sourcesChanged)
    Q_PROPERTY(bool youtubeKeySaved READ youtubeKeySaved NOTIFY sourcesChanged)

public:
    using SettingsProvider = std::function<Settings*()>;

    // Installed by the connected accounts: whether the YouTube channel the
    // chat would read with the account is connected and signed in; a fresh
    // access token of that channel (empty on failure), handed to the callback
    // at once or later; and, after YouTube refused a token, a request to
    // refresh it at the next ask instead of handing out the cached one.
    std::function<bool()> accountReady;
    std::function<void(std::function<void(QString)>)> tokenProvider;
    std::function<void()> tokenRejected;

    DasminLiveChat(QObject* parent, SettingsProvider settings);
    // Stops the reader; pending replies go with the network manager.
    ~DasminLiveChat() override;

    QVariantList messages() const { return m_messages; }
    QString status() const { return m_status; }
    bool running() const { return m_running; }
    QString youtubeSource() const;
    void setYoutubeSource(QString const& source);
    QString twitchChannel() const;
    void setTwitchChannel(QString const& channel);
    bool youtubeKeySaved() const;

    // Stores the trimmed key in the credential store (an empty key removes
    // it); true when the store reported success. Used from the next start.
    Q_INVOKABLE bool setYoutubeApiKey(QString const& key);
    // (Re)starts reading from the configured sources.
    Q_INVOKABLE void start();
    // Stops the timers, pending requests and the Twitch connection; the
    // list and the status line stay.
    Q_INVOKABLE void stop();
    // Empties the list (signalled also when it was empty).
    Q_INVOKABLE void clear();

    // A message from another source (no badge); a non-empty avatar becomes
    // the new message's picture, whatever its scheme.
    void addExternal(QString const& platform, QString const& author, QString const& color, QString const& text,
                     QString const& avatar);
    // The live chat of the user's own broadcast (empty: none); a change
    // restarts a running reader.
    void useYoutubeLiveChat(QString const& liveChatId);

signals:
    void messagesChanged();
    void statusChanged();
    void runningChanged();
    void sourcesChanged();

private:
    friend class DasminLiveChatInspector;
    using Answer = std::function<void(QJsonObject const&)>;

    void addMessage(QString const& platform, QString const& author, QString const& color, QString const& text,
                    QString const& badge, QString const& avatar);
    void updateStatus();
    void setYtStatus(QString const& text);
    void setTwStatus(QString const& text);
    bool settingsAvailable() const { return m_settings && m_settings(); }

    // Twitch (dasminchat_twitch.cpp).
    static bool isTwitchChannelName(QString const& name);
    static QString fallbackColor(QString const& author);
    void twConnect();
    void twLine(QByteArray const& line);
    void twEncrypted();
    void twReadyRead();
    void twDisconnected();
    void twError();
    void twRetry(QString const& status);

    // YouTube (dasminchat_youtube.cpp).
    QString targetName() const;
    void ytBegin();
    void ytGet(QString const& path, QUrlQuery const& query, Answer answer);
    void ytSend(QUrl const& url, QByteArray const& token, QString const& path, Answer answer);
    void ytHandle(QNetworkReply* reply, QString const& path, Answer answer);
    void ytFail(QString const& text, bool retry, int delayMs);
    void ytRetry(int delayMs);
    void ytRetryStep();
    void ytResolveHandle(QString const& handle);
    void ytFindLive();
    void ytFindMine();
    void ytFetchChatId();
    void ytPoll();
    void ytArm(int delayMs, void (DasminLiveChat::*step)());

    SettingsProvider m_settings;
    QVariantList m_messages;
    QString m_status;
    bool m_running = false;
    qint32 generation = 0;
    std::unique_ptr<QNetworkAccessManager> m_net;
    QTimer ytTimer;
    QString ytApiKey;
    QString ytChannelId;
    QString ytVideoId;
    QString ytChatId;
    QString ytPageToken;
    bool ytFirstPage = true;
    qint32 ytFindTries = 0;
    QString ownChatId;
    QSet<QString> ytSeenIds;
    bool ytUseAccount = false;
    bool ytMine = false;
    QString ytStatus;
    QString twStatus;
    QSslSocket twSocket;
    QTimer twReconnectTimer;
    QByteArray twBuffer;
    QString twChannel;
    // The current connection got through the TLS handshake.
    bool twEncryptedOnce = false;
    // Twitch's chat server; tests point the reader at their own.
    QString m_twHost = QStringLiteral("irc.chat.twitch.tv");
    quint16 m_twPort = 6697;

    // Where the YouTube Data API is (read once, at construction), and the
    // delays of the YouTube part; tests scale them down.
    QString m_ytBase;
    int m_networkRetryMs = 10000;
    int m_waitRetryMs = 60000;
    int m_pollFloorMs = 5000;
    int m_transferTimeoutMs = 15000;
};
