// DeckRelay: the PC's one outgoing connection to the relay service, through
// which phones away from home reach the Deck. The service carries each
// phone's connection as a numbered channel of text messages; the relay logs
// in with the Link host key and the relay secret, reports channels opening,
// carrying text and closing, keeps the line alive, reconnects with back-off
// and keeps the TURN credential the service hands out. It knows nothing of
// the Deck protocol itself.
//
// Everything runs on the GUI thread; its signals are direct calls into the
// server that owns it.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class QWebSocket;

namespace deck {
// The configured relay address as an origin: trimmed, trailing "/" removed,
// "wss://" put in front of a text without "://"; empty stays empty.
QString relayOrigin(QString const& address);
// The TURN credential the service handed out when it passes the checks
// (URLs, user, credential, ttl); else an empty object.
QJsonObject sanitizeTurn(QJsonValue const& value);
// The wait before retry number `attempt` (0 based), in milliseconds.
int relayBackoffMs(int attempt);
} // namespace deck

class DeckRelay : public QObject {
    Q_OBJECT

public:
    enum State { Off = 0, NoKey = 1, Connecting = 2, Connected = 3, Replaced = 4 };

    explicit DeckRelay(QObject* parent = nullptr);
    ~DeckRelay() override;

    // (Re)starts the relay at `url` (an origin) with the relay secret and
    // the relay id (the id for log lines only).
    void start(QString const& url, QString const& secret, QString const& rid);
    // Ends the connection and every channel.
    void stop();
    // Channel traffic; each does nothing until the service said deck-ready.
    void send(int c, QString const& text);
    void closeChannel(int c);
    void sendInfo(QJsonObject const& info);

    State state() const { return m_state; }
    QString stateText() const { return m_stateText; }
    bool ready() const { return m_ready; }
    // The TURN credential while connected and not run out; else empty.
    QJsonObject turn() const;
    // The relay's host, with ":port" when the address names one; empty
    // before the first start.
    QString host() const;

    // The host key the relay logs in with, and in *source where it came
    // from (the same key the Link uses).
    static QString findHostKey(QString* source);

signals:
    void stateChanged();
    void channelOpened(int c);
    void channelMessage(int c, QString const& text);
    void channelClosed(int c);
    void allChannelsClosed();

private:
    friend class DeckRelayInspector;

    void connectNow();
    void onConnected();
    void onText(QString const& text);
    void onDisconnected();
    void scheduleRetry();
    void setState(State state, QString const& text);
    void checkTurnExpiry();
    void onReadyTimeout();
    void onSilenceTick();
    // Aborts the current socket and, once it is unconnected, handles the
    // loss at once.
    void abortSocket();
    // What one connection had: its watchdogs, its TURN credential, its
    // channels.
    void endConnection();
    // Cuts the socket's signals to the relay but its error reports.
    void detach(QWebSocket* socket);
    // A timer interval of the relay, shortened by the test seam.
    int scaled(int ms) const;

    State m_state = Off;
    QString m_stateText;
    QString m_lastError;
    QString m_url;
    QString m_secret;
    QString m_rid;
    QString m_key;
    QWebSocket* m_socket = nullptr;
    bool m_ready = false;
    bool m_wanted = false;
    int m_attempt = 0;
    QTimer m_retryTimer;
    QTimer m_readyTimer;
    QTimer m_silenceTimer;
    qint64 m_lastSeen = 0;
    QJsonObject m_turnInfo;
    qint64 m_turnExpiry = 0;
    QSet<int> m_channels;
    QTimer m_turnTimer;
    // 1 in the program; the tests' seam shortens every interval with it
    // (the logged values stay the real ones).
    double m_timeScale = 1.0;
};
