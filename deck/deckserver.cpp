#include "deck/deckserver.h"

#include "app/version.h"
#include "deck/deckaddresses.h"
#include "deck/deckprotocol.h"
#include "deck/deckrelay.h"
#include "deck/deckrtc.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSettings>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace deck {

QString printable(QString const& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar const ch : text) {
        ushort const u = ch.unicode();
        if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    return out;
}

} // namespace deck

namespace {

constexpr int kDefaultPort = 47290;
constexpr int kAuthLimitMs = 10000;
constexpr int kLanRemovalMs = 3000;
constexpr int kPingMs = 5000;
constexpr int kStatePushMs = 50;
constexpr int kChatPushMs = 250;
constexpr int kGalleryPushMs = 500;
constexpr int kAvatarPushMs = 250;
constexpr int kRelayInfoMs = 5000;

QByteArray compact(QJsonObject const& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// One phone on the local network: a WebSocket the server accepted. The
// socket may go with the listening server object, hence the guard.
class LanConnection final : public DeckConnection {
public:
    explicit LanConnection(QWebSocket* socket) : m_socket(socket)
    {
        m_peer = socket->peerAddress().toString();
        m_localHost = unmapped(socket->localAddress());
        m_peerHost = unmapped(socket->peerAddress());
    }
    ~LanConnection() override
    {
        if (!m_socket)
            return;
        QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
        m_socket->deleteLater();
    }
    void send(QString const& text) override
    {
        if (m_socket)
            m_socket->sendTextMessage(text);
    }
    void close(int code, QString const& reason) override
    {
        if (m_socket)
            m_socket->close(QWebSocketProtocol::CloseCode(code), reason);
    }
    void ping() override
    {
        if (m_socket)
            m_socket->ping();
    }
    bool viaRelay() const override { return false; }
    QString peer() const override { return m_peer; }
    QString localHost() const override { return m_localHost; }
    QString peerHost() const override { return m_peerHost; }

private:
    // An IPv4 address in the IPv4 form even when the socket reports it
    // mapped into IPv6.
    static QString unmapped(QHostAddress const& address)
    {
        bool ok = false;
        quint32 const v4 = address.toIPv4Address(&ok);
        return ok ? QHostAddress(v4).toString() : address.toString();
    }

    QPointer<QWebSocket> m_socket;
    QString m_peer;
    QString m_localHost;
    QString m_peerHost;
};

QByteArray peerLog(DeckConnection const& conn) { return deck::printable(conn.peer()).toUtf8(); }

} // namespace

DeckServer::DeckServer(StateProvider stateProvider, CommandHandler commandHandler, ChatProvider chatProvider,
                       QObject* parent)
    : QObject(parent)
    , m_stateProvider(std::move(stateProvider))
    , m_commandHandler(std::move(commandHandler))
    , m_chatProvider(std::move(chatProvider))
{
    QSettings s;
    int const port = s.value(QStringLiteral("deck/port"), kDefaultPort).toInt();
    m_port = (port < 1 || port > 65535) ? kDefaultPort : port;

    m_remote = s.value(QStringLiteral("deck/remote"), true).toBool();
    m_testPairing = qgetenv("KORVEL_TEST_DECK_URI") == "1";

    m_pingTimer.setInterval(kPingMs);
    connect(&m_pingTimer, &QTimer::timeout, this, &DeckServer::keepAlive);
    m_pairingTimer.setInterval(1000);
    connect(&m_pairingTimer, &QTimer::timeout, this, &DeckServer::onPairingTick);
    struct PushTimer {
        QTimer* timer;
        int ms;
        void (DeckServer::*handler)();
    };
    for (PushTimer const& t : {PushTimer {&m_stateTimer, kStatePushMs, &DeckServer::broadcastState},
                               PushTimer {&m_chatTimer, kChatPushMs, &DeckServer::broadcastChat},
                               PushTimer {&m_galleryTimer, kGalleryPushMs, &DeckServer::broadcastGallery},
                               PushTimer {&m_avatarTimer, kAvatarPushMs, &DeckServer::broadcastAvatars}}) {
        // Precise: a coarse timer may fire a twentieth of its time early,
        // and the pushes are announced as "after" their periods.
        t.timer->setSingleShot(true);
        t.timer->setTimerType(Qt::PreciseTimer);
        t.timer->setInterval(t.ms);
        connect(t.timer, &QTimer::timeout, this, t.handler);
    }
    m_relayInfoTimer.setInterval(kRelayInfoMs);
    connect(&m_relayInfoTimer, &QTimer::timeout, this, &DeckServer::sendRelayInfo);
    m_relayInfoTimer.start();

    m_relay = std::make_unique<DeckRelay>();
    connect(m_relay.get(), &DeckRelay::stateChanged, this, [this] {
        if (pairing())
            rebuildPairingUri();
        emit remoteChanged();
    });
    connect(m_relay.get(), &DeckRelay::channelOpened, this, &DeckServer::onRelayChannelOpened);
    connect(m_relay.get(), &DeckRelay::channelMessage, this, &DeckServer::onRelayChannelMessage);
    connect(m_relay.get(), &DeckRelay::channelClosed, this, &DeckServer::onRelayChannelClosed);
    connect(m_relay.get(), &DeckRelay::allChannelsClosed, this, &DeckServer::onRelayAllChannelsClosed);

    if (s.value(QStringLiteral("deck/enabled"), false).toBool()) {
        m_enabled = true;
        startServer();
        updateRelay();
    }
}

DeckServer::~DeckServer()
{
    disconnect(m_relay.get(), nullptr, this, nullptr);
    m_relay->stop();
    stopServer();
    // The records removed above go with the object.
}

void DeckServer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    QSettings().setValue(QStringLiteral("deck/enabled"), on);
    qInfo("deck: %s", on ? "enabled" : "disabled");
    if (on)
        startServer();
    else
        stopServer();
    updateRelay();
    emit enabledChanged();
}

bool DeckServer::running() const { return m_server && m_server->isListening(); }

int DeckServer::connectedCount() const
{
    return int(std::count_if(m_clients.begin(), m_clients.end(),
                             [](auto const& c) { return c->authed && !c->closing; }));
}

QString DeckServer::listenAddress() const
{
    QString const wanted = qEnvironmentVariable("KORVEL_DECK_LISTEN");
    if (wanted.isEmpty())
        return QHostAddress(QHostAddress::AnyIPv4).toString();
    // An unparsable value gives the empty text, which nothing listens on.
    return QHostAddress(wanted).toString();
}

void DeckServer::refreshAddresses()
{
    QHostAddress const wanted(qEnvironmentVariable("KORVEL_DECK_LISTEN"));
    if (!wanted.isNull() && wanted != QHostAddress(QHostAddress::AnyIPv4))
        m_addresses = QStringList {wanted.toString()};
    else
        m_addresses = deck::lanAddresses();
}

QString DeckServer::machineName() const
{
    QString const name = QHostInfo::localHostName();
    return name.isEmpty() ? QStringLiteral("PC") : name;
}

QString DeckServer::serverId()
{
    // Read (or made) once: every hello carries it.
    if (!m_serverId.isEmpty())
        return m_serverId;
    QSettings s;
    QString id = s.value(QStringLiteral("deck/server_id")).toString();
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.setValue(QStringLiteral("deck/server_id"), id);
    }
    m_serverId = id;
    return id;
}

void DeckServer::startServer()
{
    if (m_server)
        return;
    m_error.clear();
    QString const address = listenAddress();
    QHostAddress const host(address);
    if (host.isNull()) {
        // The listen address came from KORVEL_DECK_LISTEN and is none.
        m_error = QStringLiteral("KORVEL_DECK_LISTEN is not an IP address");
    } else {
        m_server = std::make_unique<QWebSocketServer>(QStringLiteral("KORVEL"), QWebSocketServer::NonSecureMode);
        m_server->setMaxPendingConnections(kMaxClients);
        connect(m_server.get(), &QWebSocketServer::newConnection, this, &DeckServer::onNewConnection);
        if (m_server->listen(host, quint16(m_port))) {
            qInfo("deck: listening on %s:%d (korveldeck/%d)", qUtf8Printable(address), m_port, deck::kProtocol);
            m_pingTimer.start();
        } else {
            m_error = m_server->errorString();
            m_server.reset();
        }
    }
    if (!m_server)
        qWarning("deck: can't listen on port %d: %s", m_port, qUtf8Printable(m_error));
    refreshAddresses();
    emit runningChanged();
}

void DeckServer::stopServer()
{
    m_pingTimer.stop();
    stopPairing();
    std::vector<quint64> ids;
    for (auto const& c : m_clients)
        ids.push_back(c->id);
    for (quint64 const id : ids) {
        Client* const c = findClient(id);
        if (!c)
            continue;
        if (!c->closing)
            c->conn->close(1001, QStringLiteral("deck disabled"));
        removeClient(id);
    }
    if (m_server) {
        m_server->close();
        m_server.reset();
        qInfo("deck: stopped");
    }
    emit runningChanged();
    emit devicesChanged();
}

void DeckServer::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QWebSocket* const socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        // Phones that never sign in may not take every place: they hold at
        // most kMaxUnauthed of them, kMaxUnauthedPerPeer from one address.
        QString const peer = socket->peerAddress().toString();
        int unauthed = 0;
        int fromPeer = 0;
        for (auto const& c : m_clients) {
            if (c->authed)
                continue;
            ++unauthed;
            if (!c->conn->viaRelay() && c->conn->peer() == peer)
                ++fromPeer;
        }
        if (int(m_clients.size()) >= kMaxClients || unauthed >= kMaxUnauthed || fromPeer >= kMaxUnauthedPerPeer) {
            socket->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("too many connections"));
            socket->deleteLater();
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(kMaxMessage);
        socket->setMaxAllowedIncomingFrameSize(kMaxMessage);
        Client* const c = addClient(std::make_unique<LanConnection>(socket));
        quint64 const id = c->id;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](QString const& text) { onText(id, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, id](QByteArray const&) {
            Client* const c = findClient(id);
            if (c && !c->closing)
                dropClient(*c, 1003, QStringLiteral("text frames only"));
        });
        connect(socket, &QWebSocket::disconnected, this, [this, id, socket] {
            // The socket layer closes a phone whose message or frame is too
            // big without a word to us: say so.
            Client* const c = findClient(id);
            if (c && !c->closing && socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
                qWarning("deck: message too big from %s — closed", peerLog(*c->conn).constData());
            removeClient(id);
        });
    }
}

DeckServer::Client* DeckServer::addClient(std::unique_ptr<DeckConnection> conn)
{
    auto client = std::make_unique<Client>();
    client->id = m_nextId++;
    client->conn = std::move(conn);
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(nonce.data()),
                                         reinterpret_cast<quint32*>(nonce.data() + nonce.size()));
    client->nonce = nonce;
    client->session.sendMark = deck::kPcMark;
    client->session.recvMark = deck::kPhoneMark;
    Client* const c = client.get();
    m_clients.push_back(std::move(client));

    qInfo("deck: client connected %s", peerLog(*c->conn).constData());

    quint64 const id = c->id;
    c->authTimer.setSingleShot(true);
    c->authTimer.setTimerType(Qt::CoarseTimer);
    c->authTimer.setInterval(kAuthLimitMs);
    connect(&c->authTimer, &QTimer::timeout, this, [this, id] {
        Client* const c = findClient(id);
        if (!c || c->authed || c->closing)
            return;
        qInfo("deck: auth timeout %s", peerLog(*c->conn).constData());
        dropClient(*c, 1008, QStringLiteral("auth timeout"));
    });
    c->authTimer.start();

    QJsonArray features;
    for (QString const& f : m_features)
        features.append(f);
    send(*c, QJsonObject {{QStringLiteral("t"), QStringLiteral("hello")},
                          {QStringLiteral("proto"), deck::kProtocol},
                          {QStringLiteral("app"), QStringLiteral("KORVEL")},
                          {QStringLiteral("version"), QString::fromLatin1(korvel::kVersion)},
                          {QStringLiteral("server"), serverId()},
                          {QStringLiteral("name"), machineName()},
                          {QStringLiteral("nonce"), deck::b64url(c->nonce)},
                          {QStringLiteral("via"), c->conn->viaRelay() ? QStringLiteral("relay") : QStringLiteral("lan")},
                          {QStringLiteral("features"), features}});
    return c;
}

void DeckServer::onText(quint64 id, QString const& text)
{
    Client* const c = findClient(id);
    if (!c || c->closing)
        return;
    QJsonParseError error {};
    QJsonDocument const doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    bool const isObject = error.error == QJsonParseError::NoError && doc.isObject();
    if (!c->authed) {
        if (!isObject) {
            sendError(*c, "bad_request");
            return;
        }
        QString const type = doc.object().value(QStringLiteral("t")).toString();
        if (type == QLatin1String("ping"))
            send(*c, QJsonObject {{QStringLiteral("t"), QStringLiteral("pong")}});
        else if (type == QLatin1String("pair"))
            handlePair(*c, doc.object());
        else if (type == QLatin1String("auth"))
            handleAuth(*c, doc.object());
        else
            sendError(*c, "auth_required");
        return;
    }
    QString inner;
    if (!isObject || !c->session.open(doc.object(), &inner)) {
        qWarning("deck: bad sealed frame from %s (%s) — closed", peerLog(*c->conn).constData(),
                 qUtf8Printable(deck::printable(c->deviceName)));
        dropClient(*c, 1008, QStringLiteral("bad frame"));
        return;
    }
    QJsonParseError innerError {};
    QJsonDocument const innerDoc = QJsonDocument::fromJson(inner.toUtf8(), &innerError);
    if (innerError.error != QJsonParseError::NoError || !innerDoc.isObject()) {
        sendError(*c, "bad_request");
        return;
    }
    handleInner(*c, innerDoc.object());
}

void DeckServer::handleInner(Client& c, QJsonObject const& inner)
{
    QString const type = inner.value(QStringLiteral("t")).toString();
    if (type == QLatin1String("ping")) {
        send(c, QJsonObject {{QStringLiteral("t"), QStringLiteral("pong")}});
    } else if (type == QLatin1String("cmd")) {
        handleCmd(c, inner);
    } else if (type.startsWith(QLatin1String("rtc-"))) {
        handleRtc(c, type, inner);
    } else if (type == QLatin1String("cam-state")) {
        deck::CamState state;
        if (m_camRtc && deck::parseCamState(inner, &state))
            m_camRtc->state(c.id, state);
    } else if (type == QLatin1String("pair") || type == QLatin1String("auth")) {
        sendError(c, "already_authed");
    } else {
        sendError(c, "bad_request");
    }
}

void DeckServer::send(Client& c, QJsonObject const& o)
{
    sendText(c, QString::fromUtf8(compact(o)));
}

void DeckServer::sendText(Client& c, QString const& text)
{
    if (c.closing)
        return;
    c.conn->send(c.session.key.isEmpty() ? text : c.session.seal(text));
}

void DeckServer::sendError(Client& c, char const* code)
{
    send(c, QJsonObject {{QStringLiteral("t"), QStringLiteral("error")}, {QStringLiteral("code"), QLatin1String(code)}});
}

void DeckServer::sendTo(quint64 id, QJsonObject const& o)
{
    Client* const c = findClient(id);
    if (c && c->authed && !c->closing)
        send(*c, o);
}

DeckServer::Client* DeckServer::findClient(quint64 id) const
{
    for (auto const& c : m_clients) {
        if (c->id == id)
            return c.get();
    }
    return nullptr;
}

void DeckServer::dropClient(Client& c, int code, QString const& reason)
{
    if (c.closing)
        return;
    c.closing = true;
    stopSessions(c.id, "session closed");
    c.conn->close(code, reason);
    quint64 const id = c.id;
    c.removalTimer.setSingleShot(true);
    c.removalTimer.setTimerType(Qt::CoarseTimer);
    c.removalTimer.setInterval(c.conn->viaRelay() ? 0 : kLanRemovalMs);
    connect(&c.removalTimer, &QTimer::timeout, this, [this, id] { removeClient(id); });
    c.removalTimer.start();
    if (c.authed)
        emit devicesChanged();
}

void DeckServer::removeClient(quint64 id)
{
    auto const it =
        std::find_if(m_clients.begin(), m_clients.end(), [id](auto const& c) { return c->id == id; });
    if (it == m_clients.end())
        return;
    Client* const record = it->get();
    record->authTimer.stop();
    record->removalTimer.stop();
    m_removed.push_back(std::move(*it));
    m_clients.erase(it);
    stopSessions(id, "phone disconnected");
    if (record->authed)
        qInfo("deck: client disconnected %s (%s)", peerLog(*record->conn).constData(),
              qUtf8Printable(deck::printable(record->deviceName)));
    else
        qInfo("deck: client disconnected %s", peerLog(*record->conn).constData());
    bool const authed = record->authed;
    if (authed)
        touchDevice(record->deviceId);
    // Freed on the next turn, never inside this call: the caller may be one
    // of the record's own socket signals.
    QTimer::singleShot(0, this, [this] { m_removed.clear(); });
    if (authed)
        emit devicesChanged();
}

void DeckServer::keepAlive()
{
    for (auto const& c : m_clients) {
        if (!c->closing)
            c->conn->ping();
    }
}
