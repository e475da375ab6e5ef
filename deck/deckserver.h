// DeckServer: the PC end of the Deck, the phone and tablet remote. It
// listens for phones on a local WebSocket port, takes the phones away from
// home that the relay service carries as channels (DeckRelay, which it owns
// and runs while the Deck is on and `remote` is set), keeps one client record
// per connection, greets each with hello, lets an unauthenticated phone do no
// more than ping, pair or sign in, and from then on takes sealed frames
// only. It knows the rest of the program through three callbacks (state,
// commands, chat) and the gallery interface, all of which may be empty.
//
// Everything runs on the GUI thread; timers and socket signals name a client
// by its id and look it up again, and a record is never freed inside the
// call that removes it.
#pragma once

#include "deck/sealedsession.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class DeckCamRtc;
class DeckFileRtc;
class DeckGallery;
class DeckRelay;
class DeckRtc;
class QWebSocketServer;

// The transport of one Deck client.
class DeckConnection {
public:
    virtual ~DeckConnection() = default;
    virtual void send(QString const& text) = 0;
    virtual void close(int code, QString const& reason) = 0;
    // Keep-alive; nothing by default.
    virtual void ping() {}
    virtual bool viaRelay() const = 0;
    // A printable name of the other end, for log lines only.
    virtual QString peer() const = 0;
    // The local address the phone reached; empty by default.
    virtual QString localHost() const { return QString(); }
    // The phone's address on a direct connection (IPv4-mapped addresses
    // unmapped); empty by default and through the relay.
    virtual QString peerHost() const { return QString(); }

protected:
    DeckConnection() = default;
    DeckConnection(DeckConnection const&) = delete;
    DeckConnection& operator=(DeckConnection const&) = delete;
};

namespace deck {
// "relay" or "lan", for log lines.
inline char const* viaName(DeckConnection const& conn) { return conn.viaRelay() ? "relay" : "lan"; }
// `text` with its control characters (and DEL) written as "\xNN", for log
// lines that quote what a peer sent or is.
QString printable(QString const& text);
// Percent-encoding of the UTF-8 bytes: ASCII letters, digits, '-', '.', '_'
// and '~' stay, every other byte becomes '%' and two upper-case hex digits.
QString uriEncode(QString const& text);
// The pairing URI of the protocol's version 2 (without the relay members).
QString pairUri(QStringList const& hosts, int port, QString const& code, QString const& name,
                QString const& serverId, QString const& key);
// The device kind a phone reported, when it is one of the four known ones
// (exact letter case); else empty.
QString cleanDeviceKind(QJsonValue const& value);
// The app version a phone reported, when it has the form "1.2.3+45" (up to
// four numbers of up to four digits, an optional build of up to six); else
// empty.
QString cleanAppVersion(QJsonValue const& value);
// A device id as phones choose them: 1 to 64 ASCII letters, digits, '-' or
// '_'.
bool validDeviceId(QString const& id);
// The credential-store targets of a paired device's token (under the
// settings profile's part) and of the typed-code key.
QString deviceTokenTarget(QString const& deviceId);
inline constexpr char kTypedCodeKeyTarget[] = "KORVEL/deck/typed-code-key";
// The credential-store target of the relay secret (under the settings
// profile's part).
QString relaySecretTarget();
// The relay id of a relay secret's text form: the first 16 bytes of the
// SHA-256 of the label and the secret's 32 bytes, as base64url; empty for a
// text that is no secret.
QString relayIdOf(QString const& secret);
// Whether `action` is one of the 40 commands a phone may send (exact
// letter case).
bool isAllowedAction(QString const& action);
// The base64 payload of a friend's picture when it is a PNG data URI of at
// most 12288 payload characters; else empty, with `*tooBig` set when the
// size alone refused it.
QString avatarImage(QString const& avatar, bool* tooBig);
} // namespace deck

class DeckServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int port READ port NOTIFY enabledChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString error READ error NOTIFY runningChanged)
    Q_PROPERTY(QStringList addresses READ addresses NOTIFY pairingChanged)
    Q_PROPERTY(bool pairing READ pairing NOTIFY pairingChanged)
    Q_PROPERTY(bool pairingLocked READ pairingLocked NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingUri READ pairingUri NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingQr READ pairingQr NOTIFY pairingChanged)
    Q_PROPERTY(bool pairingRemote READ pairingRemote NOTIFY pairingChanged)
    Q_PROPERTY(int pairingSecondsLeft READ pairingSecondsLeft NOTIFY pairingTick)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(int connectedCount READ connectedCount NOTIFY devicesChanged)
    Q_PROPERTY(QString testPairingUri READ testPairingUri NOTIFY pairingChanged)
    Q_PROPERTY(bool remote READ remote WRITE setRemote NOTIFY remoteChanged)
    Q_PROPERTY(QString remoteState READ remoteState NOTIFY remoteChanged)
    Q_PROPERTY(QString remoteHost READ remoteHost NOTIFY remoteChanged)
    Q_PROPERTY(QString remoteReason READ remoteReason NOTIFY remoteChanged)

public:
    using StateProvider = std::function<QJsonObject()>;
    using CommandHandler = std::function<QString(QString const& action, QJsonObject const& args, QJsonObject* reply)>;
    using ChatProvider = std::function<QJsonArray()>;
    // (friend id, picture as a data URI) pairs, in the Link's order.
    using AvatarProvider = std::function<QList<QPair<QString, QString>>()>;

    // One phone connection. Live (counted, pushed to, reachable through
    // sendTo) while authed and not closing.
    struct Client {
        quint64 id = 0;
        std::unique_ptr<DeckConnection> conn;
        int channel = -1; // the relay channel; -1 for a LAN client
        QByteArray nonce; // sent in hello; used up by authentication
        bool closing = false;
        bool authed = false;
        QString deviceId;
        QString deviceName;
        QString appVersion;
        deck::SealedSession session;
        // The last state and chat frames this phone was sent (compact JSON).
        QByteArray lastState;
        QByteArray lastChat;
        // The sign-in limit from connecting, and the removal after a drop;
        // they go with the record.
        QTimer authTimer;
        QTimer removalTimer;
    };

    // The most clients at once, the most unauthenticated ones among them and
    // the most unauthenticated ones from one address.
    static constexpr int kMaxClients = 16;
    static constexpr int kMaxUnauthed = 8;
    static constexpr int kMaxUnauthedPerPeer = 4;
    // The largest message or frame a LAN phone may send, in bytes.
    static constexpr int kMaxMessage = 16384;
    // The state size above which a warning is logged, and the largest
    // picture payload pushed, in bytes or characters.
    static constexpr int kStateWarnBytes = 12288;
    static constexpr int kMaxAvatarChars = 12288;

    DeckServer(StateProvider stateProvider, CommandHandler commandHandler, ChatProvider chatProvider,
               QObject* parent = nullptr);
    ~DeckServer() override;

    // Given once by the controller, right after construction.
    void setFeatures(QStringList const& features) { m_features = features; }
    QStringList features() const { return m_features; }
    void setGallery(DeckGallery* gallery) { m_gallery = gallery; }
    DeckGallery* gallery() const { return m_gallery; }
    // The phone's WebRTC sessions; a null one makes its kind unavailable.
    void setRtc(DeckRtc* rtc) { m_rtc = rtc; }
    void setFileRtc(DeckFileRtc* fileRtc) { m_fileRtc = fileRtc; }
    void setCamRtc(DeckCamRtc* camRtc) { m_camRtc = camRtc; }
    void setScreenRtc(DeckCamRtc* screenRtc) { m_screenRtc = screenRtc; }
    void setVoiceRtc(DeckCamRtc* voiceRtc) { m_voiceRtc = voiceRtc; }
    void setAvatarProvider(AvatarProvider provider) { m_avatarProvider = std::move(provider); }

    // Announcements of a change, each starting its push timer (state 50 ms,
    // chat 250 ms, gallery 500 ms, avatars 250 ms) unless it runs; with no
    // live phone nothing happens, except for the avatars.
    void stateChanged();
    void chatChanged();
    void galleryChanged();
    void avatarsChanged();
    // One gallery event (a job's progress or end, waveforms) to every live
    // phone at once.
    void galleryPush(QJsonObject const& event);
    // Friend id → base64 PNG of every acceptable picture now.
    QMap<QString, QString> currentAvatars();

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    int port() const { return m_port; }
    bool running() const;
    QString error() const { return m_error; }
    // The local addresses offered to phones, best first (deckaddresses.h);
    // only KORVEL_DECK_LISTEN's when it names one address. Made again at
    // every start.
    QStringList addresses() const { return m_addresses; }
    void refreshAddresses();
    int connectedCount() const;

    // The pairing window: a six-digit code and a one-time key offered in the
    // pairing URI and its QR picture for two minutes. Opens only while the
    // server listens; a new start gives a new code and key.
    Q_INVOKABLE void startPairing();
    Q_INVOKABLE void stopPairing();
    bool pairing() const;
    bool pairingLocked() const { return m_pairingLocked; }
    QString pairingCode() const { return pairing() ? m_pairingCode : QString(); }
    QString pairingUri() const { return pairing() ? m_pairingUri : QString(); }
    QString pairingQr() const { return pairing() ? m_pairingQr : QString(); }
    bool pairingRemote() const { return pairing() && m_pairingRemote; }
    int pairingSecondsLeft() const;
    // The pairing URI, only when KORVEL_TEST_DECK_URI was "1" at construction.
    QString testPairingUri() const { return m_testPairing ? pairingUri() : QString(); }
    void rebuildPairingUri();

    // The paired devices from deck/devices, each with "id", "name", "kind",
    // "paired", "lastSeen", "connected" and "via".
    QVariantList devices() const;
    // The device's last_seen set to now, when it has a token.
    void touchDevice(QString const& deviceId);
    // Forgets the device (record and token) and closes its live phones.
    Q_INVOKABLE void removeDevice(QString const& deviceId);

    // The relay: phones away from home reach the server through it while
    // the Deck is on and `remote` is set (deck/remote, default on).
    bool remote() const { return m_remote; }
    void setRemote(bool on);
    // "off", "no_key", "connecting", "connected" or "replaced".
    QString remoteState() const;
    // The relay's host (with ":port" when it names one).
    QString remoteHost() const;
    // While connecting, why the service refused or why nothing is tried.
    QString remoteReason() const;
    // Starts the relay again with a fresh host-key lookup (the way out of
    // "no_key" and "replaced"); only while the Deck is on and remote is set.
    Q_INVOKABLE void retryRemote();
    // The configured relay address: KORVEL_DECK_RELAY, else deck/relay,
    // else the built-in host.
    QString relaySetting() const;
    // The relay secret's text form, made and stored on first use.
    QString relaySecret();
    // The public relay id derived from the secret.
    QString relayId();
    // Starts or stops the relay to match `enabled` and `remote`.
    void updateRelay();

    // The address to listen on: KORVEL_DECK_LISTEN in canonical form (empty
    // when it is no IP address), else "0.0.0.0".
    QString listenAddress() const;
    // The host name, "PC" when the system gives none.
    QString machineName() const;
    // The server's lasting identity (deck/server_id), made on first use.
    QString serverId();

    Client* findClient(quint64 id) const;
    // The send path: sealed once the client has a session key; nothing for a
    // closing client. sendTo reaches live clients only.
    void send(Client& c, QJsonObject const& o);
    void sendError(Client& c, char const* code);
    void sendTo(quint64 id, QJsonObject const& o);
    // Closes a client and removes it 3000 ms later (a LAN client's
    // disconnect usually comes first); nothing for a closing client.
    void dropClient(Client& c, int code, QString const& reason);
    // Takes the client out of the list now and frees it on the next turn
    // of the event loop.
    void removeClient(quint64 id);

signals:
    void enabledChanged();
    void runningChanged();
    // The pairing window and what it offers changed.
    void pairingChanged();
    // Once a second while the window is open (pairingSecondsLeft).
    void pairingTick();
    void devicesChanged();
    void remoteChanged();

private:
    friend class DeckServerInspector;

    void startServer();
    void stopServer();
    void onNewConnection();
    Client* addClient(std::unique_ptr<DeckConnection> conn);
    void onText(quint64 id, QString const& text);
    void handleInner(Client& c, QJsonObject const& inner);
    void handleCmd(Client& c, QJsonObject const& msg);
    void handleRtc(Client& c, QString const& type, QJsonObject const& msg);
    void handleFileRtc(Client& c, QString const& type, QJsonObject const& msg);
    void handleCamRtc(Client& c, QString const& type, QJsonObject const& msg, DeckCamRtc* session,
                      QString const& kind);
    // The relay's TURN description; empty without one.
    QJsonObject turn() const;
    // Ends the client's sessions on every session object.
    void stopSessions(quint64 id, char const* reason);
    void broadcastState();
    void broadcastChat();
    void broadcastGallery();
    void broadcastAvatars();
    // The authenticated phone's first state, chat and avatar frames.
    void sendInitialPushes(Client& c);
    // `text`, compact JSON already, on the send path.
    void sendText(Client& c, QString const& text);
    bool anyLive() const;
    // Sends `frame` to every live phone; how many got it.
    int sendToLive(QJsonObject const& frame);
    void keepAlive();
    void handlePair(Client& c, QJsonObject const& msg);
    void handleAuth(Client& c, QJsonObject const& msg);
    void becomeAuthed(Client& c, QString const& deviceId, QString const& deviceName, QByteArray const& token,
                      QByteArray const& cnonce);
    void onPairingTick();
    // The device's token as stored (base64url), moving one that an earlier
    // version kept in the settings into the credential store; empty when
    // there is none. `failed` is set when the store could not be read.
    QString storedToken(QString const& deviceId, bool* failed = nullptr) const;
    // The relay's channels as clients.
    void onRelayChannelOpened(int channel);
    void onRelayChannelMessage(int channel, QString const& text);
    void onRelayChannelClosed(int channel);
    void onRelayAllChannelsClosed();
    Client* findChannel(int channel) const;
    // The status report to the relay service, every 5 s while it is ready.
    void sendRelayInfo();

    StateProvider m_stateProvider;
    CommandHandler m_commandHandler;
    ChatProvider m_chatProvider;
    QStringList m_features;
    bool m_enabled = false;
    int m_port = 47290;
    QString m_error;
    QString m_serverId;
    QStringList m_addresses;
    bool m_testPairing = false;
    QString m_pairingCode;
    qint64 m_pairingExpiry = 0;
    int m_wrongTries = 0;
    bool m_pairingLocked = false;
    QByteArray m_pairingKey;
    QString m_pairingUri;
    QString m_pairingQr;
    bool m_pairingRemote = false;
    QTimer m_pairingTimer;
    std::unique_ptr<QWebSocketServer> m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
    // Removed records, freed on the next turn of the event loop.
    std::vector<std::unique_ptr<Client>> m_removed;
    quint64 m_nextId = 1;
    QTimer m_pingTimer;
    DeckGallery* m_gallery = nullptr;
    DeckRtc* m_rtc = nullptr;
    DeckFileRtc* m_fileRtc = nullptr;
    DeckCamRtc* m_camRtc = nullptr;
    DeckCamRtc* m_screenRtc = nullptr;
    DeckCamRtc* m_voiceRtc = nullptr;
    AvatarProvider m_avatarProvider;
    QTimer m_stateTimer;
    QTimer m_chatTimer;
    QTimer m_galleryTimer;
    QTimer m_avatarTimer;
    // The size of the last state document broadcast, for the size warning.
    qsizetype m_lastStateSize = 0;
    QByteArray m_lastState;
    QMap<QString, QString> m_sentAvatars;
    QSet<QString> m_avatarWarned;
    bool m_remote = true;
    QTimer m_relayInfoTimer;
    // A relay secret the credential store would not take: kept for this
    // run only, so the relay id stays the same until the program ends.
    QString m_runRelaySecret;
    bool m_relaySecretWarned = false;
    std::unique_ptr<DeckRelay> m_relay;
};
