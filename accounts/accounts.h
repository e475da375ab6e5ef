// ConnectedAccounts: the user's connected YouTube channels. It keeps the
// channel list (persisted without tokens in the settings key
// "accounts/youtube"; each channel's refresh token lives only in the
// credential store, under secretTarget(id)), answers the lookups the other
// parts of the program use and cleans texts that go to YouTube.
//
// Created by the controller after Go Live and the live chat, without a
// parent; everything runs on the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

class DasminGoLive;
class DasminLiveChat;

class ConnectedAccountsInspector;

class ConnectedAccounts : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList youtube READ youtube NOTIFY youtubeChanged)
    Q_PROPERTY(bool youtubeConnected READ youtubeConnected NOTIFY youtubeChanged)
    Q_PROPERTY(QString liveProblem READ liveProblem NOTIFY liveProblemChanged)

public:
    // One connected YouTube channel.
    struct Channel {
        QString id; // the key; compared case-sensitively
        QString title;
        QString handle;
        QString avatar;
        bool expired = false; // no usable refresh token: the user must connect it again
        bool device = false;  // connected through the device-code sign-in
        QString accessToken;  // memory only
        qint64 accessExpiresMs = 0;
    };

    // Either pointer may be null. `titleProvider` returns the attached game
    // window's title (empty when none is attached).
    ConnectedAccounts(DasminGoLive* goLive, DasminLiveChat* liveChat, std::function<QString()> titleProvider,
                      QObject* parent = nullptr);
    // The access tokens are overwritten with zeros.
    ~ConnectedAccounts() override;

    // Fills the list from the settings; emits nothing, writes nothing. A
    // channel whose refresh token is gone from the store loads as expired.
    void load();
    // Writes the list to "accounts/youtube" as compact JSON; emits nothing.
    void store();

    // The channel with exactly this id (changes to it change the list), or null.
    Channel* find(QString const& channelId);
    // The first channel's id; empty when none is connected.
    QString primaryId() const;
    // The title of the channel with that id, else of the first channel;
    // empty when none is connected.
    QString channelTitle(QString const& channelId) const;
    // The credential target of the channel's refresh token:
    // "KORVEL/youtube/" [profile "/"] id, each part made safe.
    QString secretTarget(QString const& channelId) const;

    // One map per channel: "id", "title", "handle", "avatar", "expired".
    QVariantList youtube() const;
    bool youtubeConnected() const { return !m_channels.isEmpty(); }

    QString liveProblem() const { return m_liveProblem; }
    void setLiveProblem(QString const& problem);

    // Every '<' and '>' removed, trimmed, then at most `max` UTF-16 units;
    // a cut that would split a surrogate pair keeps the text before it.
    static QString cleanText(QString const& text, int max);
    // The text made safe as one part of a credential target.
    static QString cleanPart(QString const& text);

signals:
    // The channel list, a channel's visible fields or the chat channel changed.
    void youtubeChanged();
    void liveProblemChanged();
    // A message for the user (shown as a tray balloon).
    void notify(QString title, QString detail);

private:
    friend class ConnectedAccountsInspector;

    DasminGoLive* m_goLive = nullptr;
    DasminLiveChat* m_liveChat = nullptr;
    std::function<QString()> m_titleProvider;
    QList<Channel> m_channels;
    QString m_liveProblem;
};
