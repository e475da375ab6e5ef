#include "deck/deckrelay.h"

#include "deck/deckserver.h"
#include "link/linkkey.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslError>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kReadyMs = 10000;
constexpr int kSilenceTickMs = 10000;
constexpr int kSilenceLimitMs = 25000;
constexpr int kTurnCheckMs = 60000;
constexpr qint64 kTurnRenewMs = 900000;
constexpr int kMaxIncoming = 65536;
constexpr int kMaxTurnUrls = 8;
constexpr int kMaxTurnText = 256;
constexpr int kMinTurnTtl = 60;
constexpr int kMaxTurnTtl = 86400;
constexpr int kMaxErrorCode = 32;

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString compact(QJsonObject const& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

char const* stateName(DeckRelay::State state)
{
    switch (state) {
    case DeckRelay::Off:
        return "off";
    case DeckRelay::NoKey:
        return "no key";
    case DeckRelay::Connecting:
        return "connecting";
    case DeckRelay::Connected:
        return "connected";
    case DeckRelay::Replaced:
        return "replaced";
    }
    return "off";
}

// The channel number of a service message: a JSON number whose integer
// value is 0 or more; -1 otherwise.
int channelOf(QJsonObject const& msg)
{
    QJsonValue const v = msg.value(QStringLiteral("c"));
    if (!v.isDouble())
        return -1;
    double const d = v.toDouble();
    if (!std::isfinite(d) || d < 0 || d > double(std::numeric_limits<int>::max()))
        return -1;
    return int(d);
}

QString refusalText(QString const& code)
{
    if (code == QLatin1String("unauthorized"))
        return QStringLiteral("the server didn't accept this PC's Link key");
    if (code == QLatin1String("server-full"))
        return QStringLiteral("the server is full");
    if (code == QLatin1String("bad-rid"))
        return QStringLiteral("the server didn't accept this PC's relay id");
    return QStringLiteral("the server refused (%1)").arg(code);
}

} // namespace

namespace deck {

QString relayOrigin(QString const& address)
{
    QString s = address.trimmed();
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    if (s.isEmpty() || s.contains(QLatin1String("://")))
        return s;
    return QStringLiteral("wss://") + s;
}

QJsonObject sanitizeTurn(QJsonValue const& value)
{
    QJsonObject const in = value.toObject();
    QJsonArray urls;
    for (QJsonValue const& u : in.value(QStringLiteral("urls")).toArray()) {
        QString const text = u.toString();
        if (urls.size() >= kMaxTurnUrls || text.size() > kMaxTurnText || text.contains(QLatin1Char(' ')))
            continue;
        if (!text.startsWith(QLatin1String("stun:")) && !text.startsWith(QLatin1String("turn:"))
            && !text.startsWith(QLatin1String("turns:")))
            continue;
        urls.append(text);
    }
    QString const username = in.value(QStringLiteral("username")).toString();
    QString const credential = in.value(QStringLiteral("credential")).toString();
    int const ttl = in.value(QStringLiteral("ttl")).toInt(0);
    auto const fits = [](QString const& s) { return !s.isEmpty() && s.size() <= kMaxTurnText; };
    if (urls.isEmpty() || !fits(username) || !fits(credential) || ttl < kMinTurnTtl)
        return QJsonObject();
    return QJsonObject {{QStringLiteral("urls"), urls},
                        {QStringLiteral("username"), username},
                        {QStringLiteral("credential"), credential},
                        {QStringLiteral("ttl"), std::min(ttl, kMaxTurnTtl)}};
}

int relayBackoffMs(int attempt)
{
    static constexpr int kTable[] = {1000, 2000, 4000, 8000, 15000, 30000};
    return kTable[std::clamp(attempt, 0, 5)];
}

} // namespace deck

DeckRelay::DeckRelay(QObject* parent)
    : QObject(parent)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &DeckRelay::connectNow);
    m_readyTimer.setSingleShot(true);
    connect(&m_readyTimer, &QTimer::timeout, this, &DeckRelay::onReadyTimeout);
    connect(&m_silenceTimer, &QTimer::timeout, this, &DeckRelay::onSilenceTick);
    connect(&m_turnTimer, &QTimer::timeout, this, &DeckRelay::checkTurnExpiry);
}

DeckRelay::~DeckRelay() { stop(); }

QString DeckRelay::findHostKey(QString* source) { return korvelLinkFindHostKey(source); }

int DeckRelay::scaled(int ms) const { return std::max(1, int(std::lround(ms * m_timeScale))); }

void DeckRelay::start(QString const& url, QString const& secret, QString const& rid)
{
    stop();
    m_url = url;
    m_secret = secret;
    m_rid = rid;
    QString source;
    m_key = findHostKey(&source);
    m_wanted = true;
    m_attempt = 0;
    m_lastError.clear();
    if (m_key.isEmpty()) {
        setState(NoKey, QStringLiteral("no Link key on this PC"));
        return;
    }
    // The login carries the host key and the relay secret: never in clear
    // text to another machine.
    if (!linkkey::keyMayTravelTo(m_url)) {
        qWarning("deck relay: address refused (%s): it must start with wss://",
                 qUtf8Printable(deck::printable(m_url)));
        m_lastError = QStringLiteral("the relay address must start with wss://");
        setState(Connecting, m_lastError);
        return;
    }
    qInfo("deck relay: start %s · rid %s… · key from %s", qUtf8Printable(host()), qUtf8Printable(m_rid.left(4)),
          qUtf8Printable(source));
    connectNow();
}

void DeckRelay::stop()
{
    m_wanted = false;
    m_retryTimer.stop();
    endConnection();
    m_key.clear();
    if (m_socket) {
        QWebSocket* const socket = m_socket;
        m_socket = nullptr;
        detach(socket);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("deck remote off"));
        socket->deleteLater();
        if (m_ready) {
            m_ready = false;
            emit allChannelsClosed();
        }
    }
    m_ready = false;
    setState(Off, QString());
}

void DeckRelay::detach(QWebSocket* socket)
{
    // Its error report stays: the socket layer may give it after the
    // disconnect, and it only logs for a socket that is no longer current.
    disconnect(socket, &QWebSocket::connected, this, nullptr);
    disconnect(socket, &QWebSocket::textMessageReceived, this, nullptr);
    disconnect(socket, &QWebSocket::disconnected, this, nullptr);
    disconnect(socket, &QWebSocket::pong, this, nullptr);
}

void DeckRelay::connectNow()
{
    if (!m_wanted || m_socket)
        return;
    m_ready = false;
    setState(Connecting, m_lastError);

    auto* const socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    m_socket = socket;
    socket->setMaxAllowedIncomingMessageSize(kMaxIncoming);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncoming);
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == m_socket)
            onConnected();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](QString const& text) {
        if (socket == m_socket)
            onText(text);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            onDisconnected();
    });
    connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (socket == m_socket)
            m_lastSeen = nowMs();
    });
    connect(socket, &QWebSocket::sslErrors, this, [](QList<QSslError> const& errors) {
        for (QSslError const& e : errors)
            qWarning("deck relay: TLS error: %s", qUtf8Printable(e.errorString()));
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) {
                qInfo("deck relay: socket error: %s", qUtf8Printable(socket->errorString()));
                QPointer<QWebSocket> const guard(socket);
                QTimer::singleShot(0, this, [this, guard] {
                    if (guard && guard == m_socket && guard->state() == QAbstractSocket::UnconnectedState)
                        onDisconnected();
                });
            });
    m_readyTimer.start(scaled(kReadyMs));
    socket->open(QUrl(m_url + QStringLiteral("/ws/deck-host")));
}

void DeckRelay::onConnected()
{
    m_lastSeen = nowMs();
    m_socket->sendTextMessage(compact(QJsonObject {{QStringLiteral("type"), QStringLiteral("deck-hello")},
                                                   {QStringLiteral("key"), m_key},
                                                   {QStringLiteral("rs"), m_secret}}));
    m_readyTimer.start(scaled(kReadyMs));
    m_silenceTimer.start(scaled(kSilenceTickMs));
}

void DeckRelay::onText(QString const& text)
{
    m_lastSeen = nowMs();
    QJsonObject const msg = QJsonDocument::fromJson(text.toUtf8()).object();
    QString const type = msg.value(QStringLiteral("type")).toString();

    if (type == QLatin1String("deck-ready")) {
        m_readyTimer.stop();
        emit allChannelsClosed();
        m_channels.clear();
        m_ready = true;
        m_attempt = 0;
        m_lastError.clear();
        m_turnInfo = deck::sanitizeTurn(msg.value(QStringLiteral("turn")));
        if (m_turnInfo.isEmpty()) {
            m_turnExpiry = 0;
            qInfo("deck relay: no TURN credential from the server (preview = host candidates only)");
        } else {
            int const ttl = m_turnInfo.value(QStringLiteral("ttl")).toInt();
            m_turnExpiry = nowMs() + qint64(ttl) * 1000;
            qInfo("deck relay: TURN credential received (%d url(s), ttl %d min)",
                  int(m_turnInfo.value(QStringLiteral("urls")).toArray().size()), ttl / 60);
            m_turnTimer.start(scaled(kTurnCheckMs));
        }
        setState(Connected, QString());
        return;
    }
    if (type == QLatin1String("deck-replaced")) {
        qWarning("deck relay: replaced by another KORVEL with the same relay id — remote stopped");
        m_wanted = false;
        m_retryTimer.stop();
        // The state first: the close may report the disconnect at once.
        QWebSocket* const socket = m_socket;
        setState(Replaced, QStringLiteral("replaced by another KORVEL"));
        if (socket)
            socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("replaced"));
        return;
    }
    if (type == QLatin1String("error")) {
        QString const code = msg.value(QStringLiteral("error")).toVariant().toString().left(kMaxErrorCode);
        m_lastError = refusalText(code);
        qWarning("deck relay: refused by server: %s", qUtf8Printable(deck::printable(code)));
        return;
    }
    if (!m_ready)
        return;
    int const c = channelOf(msg);
    if (c < 0)
        return;
    if (type == QLatin1String("open")) {
        m_channels.insert(c);
        emit channelOpened(c);
    } else if (type == QLatin1String("msg")) {
        QJsonValue const d = msg.value(QStringLiteral("d"));
        if (d.isString())
            emit channelMessage(c, d.toString());
    } else if (type == QLatin1String("close")) {
        m_channels.remove(c);
        emit channelClosed(c);
        QTimer::singleShot(0, this, &DeckRelay::checkTurnExpiry);
    }
}

void DeckRelay::onDisconnected()
{
    if (!m_socket)
        return;
    QWebSocket* const socket = m_socket;
    int const code = int(socket->closeCode());
    m_socket = nullptr;
    detach(socket);
    socket->deleteLater();
    bool const wasReady = m_ready;
    m_ready = false;
    endConnection();
    if (wasReady)
        emit allChannelsClosed();
    if (m_state != Replaced && m_wanted) {
        qInfo("deck relay: disconnected (code %d)", code);
        scheduleRetry();
    }
}

void DeckRelay::scheduleRetry()
{
    int const delay = deck::relayBackoffMs(m_attempt);
    ++m_attempt;
    qInfo("deck relay: retry in %d s", delay / 1000);
    setState(Connecting, m_lastError);
    m_retryTimer.start(scaled(delay));
}

void DeckRelay::endConnection()
{
    m_readyTimer.stop();
    m_silenceTimer.stop();
    m_turnTimer.stop();
    m_turnInfo = QJsonObject();
    m_turnExpiry = 0;
    m_channels.clear();
}

void DeckRelay::setState(State state, QString const& text)
{
    if (state == m_state && text == m_stateText)
        return;
    m_state = state;
    m_stateText = text;
    if (text.isEmpty())
        qInfo("deck relay: %s", stateName(state));
    else
        qInfo("deck relay: %s (%s)", stateName(state), qUtf8Printable(text));
    emit stateChanged();
}

void DeckRelay::abortSocket()
{
    if (!m_socket)
        return;
    m_socket->abort();
    // The abort may have reported the disconnect already.
    if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
        onDisconnected();
}

void DeckRelay::onReadyTimeout()
{
    if (!m_socket || m_ready)
        return;
    qWarning("deck relay: no deck-ready in %d s — reconnecting", kReadyMs / 1000);
    abortSocket();
}

void DeckRelay::onSilenceTick()
{
    if (!m_socket)
        return;
    qint64 const silent = nowMs() - m_lastSeen;
    if (silent > kSilenceLimitMs * m_timeScale) {
        qWarning("deck relay: silent for %lld s — reconnecting", static_cast<long long>(silent / 1000));
        abortSocket();
        return;
    }
    m_socket->ping(QByteArray());
}

void DeckRelay::checkTurnExpiry()
{
    if (!m_socket || !m_ready || m_turnInfo.isEmpty() || !m_channels.isEmpty())
        return;
    if (m_turnExpiry - nowMs() > kTurnRenewMs)
        return;
    qInfo("deck relay: TURN credential expiring — reconnecting for a new one");
    abortSocket();
}

void DeckRelay::send(int c, QString const& text)
{
    if (!m_ready || !m_socket)
        return;
    m_socket->sendTextMessage(compact(QJsonObject {
        {QStringLiteral("type"), QStringLiteral("msg")}, {QStringLiteral("c"), c}, {QStringLiteral("d"), text}}));
}

void DeckRelay::closeChannel(int c)
{
    if (!m_ready || !m_socket)
        return;
    m_socket->sendTextMessage(
        compact(QJsonObject {{QStringLiteral("type"), QStringLiteral("close")}, {QStringLiteral("c"), c}}));
}

void DeckRelay::sendInfo(QJsonObject const& info)
{
    if (!m_ready || !m_socket)
        return;
    QJsonObject message = info;
    message.insert(QStringLiteral("type"), QStringLiteral("info"));
    m_socket->sendTextMessage(compact(message));
}

QJsonObject DeckRelay::turn() const
{
    if (m_ready && !m_turnInfo.isEmpty() && m_turnExpiry > nowMs())
        return m_turnInfo;
    return QJsonObject();
}

QString DeckRelay::host() const
{
    if (m_url.isEmpty())
        return QString();
    QUrl const url(m_url, QUrl::TolerantMode);
    QString const h = url.host();
    int const port = url.port();
    return port >= 1 ? QStringLiteral("%1:%2").arg(h).arg(port) : h;
}
