// ConnectedAccounts: the user's connected YouTube channels. It keeps the
// channel list (persisted without tokens in the settings key
// "accounts/youtube"; each channel's refresh token lives only in the
// credential store, under secretTarget(id)), connects channels through
// the browser or device-code sign-in, reads a channel's playlists, prepares
// a YouTube broadcast for every Go Live destination it sets up (counting
// its viewers and ending it when Go Live stops), hands the live chat its
// channel and token, uploads one clip at a time with its cover and
// playlist steps, answers
// the lookups the other parts of the program use and cleans texts that go
// to YouTube.
//
// Created by the controller after Go Live and the live chat, without a
// parent; everything runs on the GUI thread.
#pragma once

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTcpServer;
class QTcpSocket;
class QTimer;

class DasminGoLive;
class DasminLiveChat;

class ConnectedAccountsInspector;
class CoverCutout;

namespace korvel::accounts {
class UploadSource;
}

class ConnectedAccounts : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList youtube READ youtube NOTIFY youtubeChanged)
    Q_PROPERTY(bool youtubeConnected READ youtubeConnected NOTIFY youtubeChanged)
    // The sign-in: "" (none running), "browser", "device" or "finishing".
    Q_PROPERTY(QString step READ step NOTIFY connectChanged)
    Q_PROPERTY(QString connectError READ connectError NOTIFY connectChanged)
    Q_PROPERTY(QString justConnected READ justConnected NOTIFY connectChanged)
    // The device sign-in: the code to type, where to type it, and a QR
    // picture (an SVG data address) of the address with the code.
    Q_PROPERTY(QString deviceCode READ deviceCode NOTIFY connectChanged)
    Q_PROPERTY(QString deviceUrl READ deviceUrl NOTIFY connectChanged)
    Q_PROPERTY(QString deviceQr READ deviceQr NOTIFY connectChanged)
    Q_PROPERTY(int deviceSecondsLeft READ deviceSecondsLeft NOTIFY deviceTick)
    // The chosen channel's playlists ({id, title}) and whether it may upload
    // long videos ("yes", "no", or "" when unknown).
    Q_PROPERTY(QVariantList playlists READ playlists NOTIFY channelInfoChanged)
    Q_PROPERTY(QString channelVerified READ channelVerified NOTIFY channelInfoChanged)
    // The kind of the last failed live set-up: "", "not-enabled", "quota",
    // "expired" or "other".
    Q_PROPERTY(QString liveProblem READ liveProblem NOTIFY liveProblemChanged)
    // Concurrent viewers of the prepared broadcasts; -1 when not counted.
    Q_PROPERTY(int viewers READ viewers NOTIFY viewersChanged)
    // The channel whose live chat is read when no broadcast's chat is in use.
    Q_PROPERTY(QString chatChannel READ chatChannel WRITE setChatChannel NOTIFY youtubeChanged)
    Q_PROPERTY(bool configured READ configured CONSTANT)
    // The one upload of the program: "" (none), "uploading", "done" or
    // "error", and what goes with it.
    Q_PROPERTY(QString uploadState READ uploadState NOTIFY uploadChanged)
    Q_PROPERTY(double uploadProgress READ uploadProgress NOTIFY uploadChanged)
    Q_PROPERTY(QString uploadFile READ uploadFile NOTIFY uploadChanged)
    Q_PROPERTY(QString uploadUrl READ uploadUrl NOTIFY uploadChanged)
    Q_PROPERTY(QString uploadError READ uploadError NOTIFY uploadChanged)
    Q_PROPERTY(bool uploadLockedPrivate READ uploadLockedPrivate NOTIFY uploadChanged)
    // The thumbnail and playlist steps after the upload.
    Q_PROPERTY(QString coverState READ coverState NOTIFY uploadChanged)
    Q_PROPERTY(QString coverFile READ coverFile NOTIFY uploadChanged)
    Q_PROPERTY(QString playlistState READ playlistState NOTIFY uploadChanged)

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

    // The upload in progress or, after it ended, its outcome.
    struct Upload {
        QString state; // "", "uploading", "done" or "error"
        QString file;  // the file's name without its folder
        QString path;
        QString url;
        QString error;
        QString channel;
        QString privacy; // "public", "unlisted" or "private"
        QString session; // the session's address; empty outside a session
        qint64 size = 0;
        qint64 sent = 0;
        int retries = 0; // since the last accepted chunk
        bool lockedPrivate = false;
        bool madeForKids = false;
        QString videoId;
        QString cover;
        QString playlist;
        QString coverState;
        QString playlistState;
        QPointer<QNetworkReply> reply; // the session, chunk or offset request in flight
        int generation = 0;
    };

    // One Go Live destination prepared on YouTube.
    struct LivePrep {
        QString channelId;
        QString broadcastId; // also the broadcast's video id
        QString streamId;
        QString ingestAddress; // rtmps:// or rtmp://
        QString streamName;    // the stream key: wiped when dropped, never logged
        QString liveChatId;    // may stay empty
    };

    // (name, value) pairs of a form or a query, in their order.
    using Fields = QList<QPair<QString, QString>>;
    // A token or, with an empty token, "no-channel", "expired" or "network".
    using TokenCallback = std::function<void(QString token, QString error)>;
    // The HTTP status (0 without an answer), the body when it is a JSON
    // object, and empty for 200-299, else the error's reason (or the token
    // error word when nothing could be sent).
    using ApiCallback = std::function<void(int status, QJsonObject reply, QString reason)>;
    using FormCallback = std::function<void(int status, QJsonObject reply)>;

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
    Channel const* find(QString const& channelId) const;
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

    // Going live (Go Live's hooks). Creates a broadcast and a stream on
    // YouTube for every enabled destination set up through an account and
    // binds them; false (and `done` never called) when none takes part.
    // Otherwise `done` runs at most once: "" when all are ready, else the
    // first failure's text; never after liveStopped() ended the attempt.
    bool prepareLive(std::function<void(QString const&)> done);
    // The prepared ingest of the destination; false (nothing written) when
    // it has none.
    bool resolveIngest(QString const& destId, QString* url, QString* key) const;
    // Ends the prepared broadcasts and forgets them, stops counting viewers.
    void liveStopped();
    // The user's text for a failed YouTube request; sets liveProblem.
    QString liveErrorText(QString const& reason, int status);

    // The live options of a destination ("use", "channel", "title",
    // "privacy", "gameTitle", "kids", "chat", "vod"), defaults filled in.
    Q_INVOKABLE QVariantMap liveOptions(QString const& destId) const;
    // Stores one of those options (other keys are ignored).
    Q_INVOKABLE void setLiveOption(QString const& destId, QString const& key, QVariant const& value);
    // Whether the destination is a YouTube one set up through a channel.
    Q_INVOKABLE bool usesAccount(QString const& destId) const;
    Q_INVOKABLE void openYoutubeStudio();
    int viewers() const { return m_viewers; }
    QString chatChannel() const;
    void setChatChannel(QString const& id);

    // Every '<' and '>' removed, trimmed, then at most `max` UTF-16 units;
    // a cut that would split a surrogate pair keeps the text before it.
    static QString cleanText(QString const& text, int max);
    // The text made safe as one part of a credential target.
    static QString cleanPart(QString const& text);

    // Google: the OAuth clients (the device one falls back to the desktop
    // one when its id is empty), the endpoints and the API.
    bool configured() const { return !clientId(false).isEmpty(); }
    static QString clientId(bool device);
    static QString clientSecret(bool device);
    QUrl authUrl() const;
    QUrl tokenUrl() const;
    QUrl deviceCodeUrl() const;
    QUrl revokeUrl() const;
    // The YouTube Data API address of `path`, such as "channels".
    QUrl apiUrl(QString const& path) const;
    // The address base of a local stand-in for Google; empty for Google.
    QString googleBase() const { return m_base; }

    // Posts the form (values percent-encoded); the callback runs once.
    void postForm(QUrl const& url, Fields const& fields, FormCallback callback);
    // A YouTube Data API request with the channel's access token; the
    // callback runs exactly once, possibly before this returns.
    void api(QString const& channelId, QByteArray const& method, QString const& path, Fields const& query,
             QJsonObject const& body, ApiCallback callback);
    // The channel's access token, refreshed when less than a minute of it is
    // left; one refresh per channel is in flight at a time. The callback runs
    // exactly once, possibly before this returns.
    void withToken(QString const& channelId, TokenCallback callback);
    // Revokes the channel's refresh token and forgets the channel.
    Q_INVOKABLE void disconnectYoutube(QString const& channelId);

    // The browser sign-in: an authorization code with PKCE, redirected to a
    // short-lived server on 127.0.0.1. Starts anew when one runs.
    Q_INVOKABLE void connectYoutube();
    // The device-code sign-in: a code the user types on another device (or
    // a QR code that carries it); Google is polled until access is given.
    Q_INVOKABLE void connectYoutubeOnDevice();
    // Stops any sign-in; replies and redirects of it are ignored from then on.
    Q_INVOKABLE void cancelConnect();
    // Clears the last sign-in's result and error.
    Q_INVOKABLE void clearJustConnected();

    QString step() const { return m_step; }
    QString connectError() const { return m_connectError; }
    QString justConnected() const { return m_justConnected; }
    QString deviceCode() const { return m_deviceCode; }
    QString deviceUrl() const { return m_deviceUrl; }
    QString deviceQr() const { return m_deviceQr; }
    // Whole seconds until the device code expires; 0 without one.
    int deviceSecondsLeft() const;

    // Asks about the channel's playlists and long-upload status (the first
    // channel's when no channel has that id); replies of an earlier call are
    // dropped.
    Q_INVOKABLE void loadChannelInfo(QString const& channelId);
    QVariantList playlists() const { return m_playlists; }
    QString channelVerified() const { return m_channelVerified; }

    // Opens an https address with a host in the default browser; anything
    // else is refused with a warning in the log.
    Q_INVOKABLE void openUrl(QString const& url);
    // Puts the text on the clipboard (not the selection).
    Q_INVOKABLE void copyText(QString const& text);

    // Uploads the clip to a channel with YouTube's resumable protocol. `meta`
    // may hold "title", "description", "privacy", "channel", "madeForKids",
    // "playlist" and "thumbnail". False when refused (the reason is in
    // uploadError, except while an upload runs).
    Q_INVOKABLE bool upload(QString const& path, QVariantMap const& meta);
    Q_INVOKABLE void cancelUpload();
    // Forgets the last upload; nothing while one runs.
    Q_INVOKABLE void clearUpload();
    // Sets the cover again after the upload is done.
    Q_INVOKABLE void retryCover();
    // YouTube's page where a channel is verified (for custom thumbnails).
    Q_INVOKABLE void openVerify();

    // The cover operations of the upload dialog and the cover maker.
    // The chapter list of a video's description from the clip's marker times
    // (milliseconds, any order) and its duration (0 or less: not known);
    // empty when fewer than three chapters of at least 10 s result.
    Q_INVOKABLE QString chaptersText(QVariantList const& markersMs, double durationMs) const;
    // At most five frame times offered as covers, best first.
    Q_INVOKABLE QVariantList coverFrames(QVariantList const& markersMs, double durationMs) const;
    // Renders the cover beside the clip as "<base> (cover).jpg" or
    // "<base> (cover N).jpg" (N up to 999, never over an existing file); its
    // path, or empty when it could not be written.
    Q_INVOKABLE QString saveCover(QVariantMap const& opts, QString const& clipPath);
    // Cuts the person out of a picture into the covers folder; the answer
    // comes through coverCutoutDone.
    Q_INVOKABLE void coverCutout(QString const& file);
    // The preview address of a cover document for the "cover" provider.
    Q_INVOKABLE QString coverSource(QVariantMap const& opts) const;
    // The boxes of the document's layers, as the renderer lays them out.
    Q_INVOKABLE QVariantList coverLayout(QVariantMap const& doc) const;
    // Writes a camera photo to the covers folder as "camera-<ms>.png" (a
    // taken name gets "-2", "-3" …); its path, or empty for a null image or
    // a failed write.
    Q_INVOKABLE QString saveCoverPhoto(QImage const& img);
    // The folder "covers" under the local data folder.
    static QString coverDir();

    QString uploadState() const { return m_upload.state; }
    double uploadProgress() const;
    QString uploadFile() const { return m_upload.file; }
    QString uploadUrl() const { return m_upload.url; }
    QString uploadError() const { return m_upload.error; }
    bool uploadLockedPrivate() const { return m_upload.lockedPrivate; }
    QString coverState() const { return m_upload.coverState; }
    QString coverFile() const { return m_upload.cover; }
    QString playlistState() const { return m_upload.playlistState; }

signals:
    // The channel list, a channel's visible fields or the chat channel changed.
    void youtubeChanged();
    // The sign-in's step, error or result changed.
    void connectChanged();
    // Once when a device code arrives, then every second while it shows.
    void deviceTick();
    void channelInfoChanged();
    void liveProblemChanged();
    void viewersChanged();
    void uploadChanged();
    // A message for the user (shown as a tray balloon).
    void notify(QString title, QString detail);
    // The answer of a cut-out: the picture asked for, the written PNG or
    // empty, and the reason of a failure.
    void coverCutoutDone(QString src, QString out, QString error);

private:
    friend class ConnectedAccountsInspector;

    // Ends any sign-in and clears the last result for a new one; false (with
    // the message) when this build has no desktop client.
    bool beginSignIn(bool device);
    // The sign-in ends with this message for the user.
    void failConnect(QString const& text);
    void setStep(QString const& step);
    void onLoopback();
    void onLoopbackData(QTcpSocket* connection);
    void exchangeCode(QString code);
    void deviceCodeReply(int status, QJsonObject const& reply);
    void pollDevice();
    void devicePollReply(int status, QJsonObject const& reply);
    void startDevicePoll(int ms);
    // Google's YouTube scope, the only one either sign-in asks for.
    static QString scope();
    // Turns Google's token reply into a connected channel.
    void finishConnect(QJsonObject const& tokens);
    // Hands the address to the desktop's default browser.
    static bool openInBrowser(QUrl const& url);

    // The upload.
    QString uploadUrlBase() const;
    void uploadStartSession();
    void sessionReply(QNetworkReply* reply);
    void uploadSendChunk();
    void chunkReply(QNetworkReply* reply, qint64 start);
    void uploadQueryOffset();
    void offsetReply(QNetworkReply* reply);
    // Makes the reply the upload's request in flight; `handler` gets it when
    // it finished, unless the upload moved on to another generation.
    void followUpload(QNetworkReply* reply, int gen, std::function<void(QNetworkReply*)> handler);
    // Runs `step` after the back-off of the current retry count, unless the
    // upload has moved on by then.
    void uploadRetryLater(void (ConnectedAccounts::*step)());
    void uploadFail(QString const& text);
    // Ends what the upload held open: the session and the clip.
    void uploadEnd();
    void uploadDone(QByteArray const& body, int status);
    void uploadCover();
    void addToPlaylist();
    // A request of the upload with its token (only when there is one).
    QNetworkRequest uploadRequest(QUrl const& url, QString token, int timeoutMs) const;

    // Going live.
    struct LiveShared;
    void prepareDestination(QString const& destId, QString const& channel, QString const& title,
                            QVariantMap const& options, std::shared_ptr<LiveShared> const& shared, int gen);
    void liveStreamReply(QString const& destId, QString const& channel, std::shared_ptr<LiveShared> const& shared,
                         int gen, int status, QJsonObject const& reply, QString const& reason);
    void liveBindReply(QString const& destId, std::shared_ptr<LiveShared> const& shared, int gen, int status,
                       QString const& reason);
    void failLive(std::shared_ptr<LiveShared> const& shared, int gen, QString const& text);
    // Asks YouTube to end the broadcast; the answer is only logged.
    void endBroadcast(QString const& channelId, QString const& broadcastId);
    // Empties the table, the stream names overwritten first.
    void dropLivePrep();
    void startViewerPolling();
    void pollViewers();
    // The channel whose token the live chat reads with.
    QString chatTokenChannel() const;
    // The viewer timers, and the hooks in Go Live and the live chat (each
    // only when given); emptied again at destruction.
    void installLiveHooks();
    void removeLiveHooks();

    QNetworkRequest request(QUrl const& url) const;
    void refreshFinished(QString const& channelId, int status, QJsonObject const& reply);
    qint64 nowMs() const { return m_clock ? m_clock() : currentMs(); }
    static qint64 currentMs();

    DasminGoLive* m_goLive = nullptr;
    DasminLiveChat* m_liveChat = nullptr;
    std::function<QString()> m_titleProvider;
    QList<Channel> m_channels;
    QString m_liveProblem;

    // Going live: the prepared destinations by destination id, the live
    // generation (raised by every preparation and stop), the channel whose
    // broadcast chat is read, and the viewer count with its timers.
    QHash<QString, LivePrep> m_livePrep;
    int m_liveGen = 0;
    QString m_liveChatChannel;
    int m_viewers = -1;
    QTimer* m_viewersTimer = nullptr;     // every 30 s while live
    QTimer* m_viewersFirstPoll = nullptr; // once, 8 s after going live
    int m_viewerPolls = 0;                // polls started
    int m_viewerPollCompleted = 0;        // the newest poll that completed

    QNetworkAccessManager* m_net = nullptr; // every Google request goes through it
    QHash<QString, QList<TokenCallback>> m_pendingRefresh;
    QString m_base; // read once, when the object is made
    int m_transferTimeoutMs = 20000;
    std::function<qint64()> m_clock; // milliseconds since the epoch; tests set it

    // The sign-in (both ways).
    int m_connectGen = 0; // raised by every cancelConnect
    QString m_step;
    QString m_connectError;
    QString m_justConnected;
    bool m_deviceSignIn = false;
    // The browser sign-in.
    QString m_pkceVerifier; // wiped by cancelConnect
    QString m_oauthState;   // cleared by cancelConnect, and by the redirect that uses it
    QString m_redirectUri;
    QTcpServer* m_loopbackServer = nullptr;
    QTimer* m_connectTimer = nullptr; // the sign-in's deadline
    // The device-code sign-in.
    QString m_devicePollCode; // a credential: wiped by cancelConnect, never logged
    QString m_deviceCode;
    QString m_deviceUrl;
    QString m_deviceQr;
    int m_devicePollMs = 5000;
    qint64 m_deviceExpiresMs = 0;
    QTimer* m_devicePollTimer = nullptr;
    QTimer* m_deviceTickTimer = nullptr;
    int m_deviceTimeDivisor = 1; // tests run the device timers faster

    // Channel information.
    int m_channelInfoGen = 0;
    QVariantList m_playlists;
    QString m_channelVerified;

    // The upload, and the clip it reads (open from the start to the end).
    Upload m_upload;
    std::unique_ptr<korvel::accounts::UploadSource> m_uploadSource;
    int m_uploadTimeDivisor = 1;          // tests shorten the back-off
    int m_uploadChunkTimeoutMs = 120000; // a chunk without progress that long is abandoned

    // The person cut-out, made on the first request (a child).
    CoverCutout* m_cutout = nullptr;
};
