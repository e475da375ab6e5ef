// DasminLink: the connection to the rendezvous service and the messages the
// service sends. Everything here runs on the GUI thread.
//
// A Stage viewer's control messages come inside "relay" and are handled like
// a direct friend's.
#include "link/dasminlink.h"

#include "link/dasminlink_p.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslError>
#include <QUrl>
#include <QWebSocket>

namespace {

QString text(QJsonObject const& object, char const* key)
{
    return object.value(QLatin1String(key)).toString();
}

} // namespace

void DasminLink::connectSignal()
{
    if (!d->active)
        return;
    if (!d->ws) {
        d->ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        connect(d->ws, &QWebSocket::connected, this, &DasminLink::onSignalConnected);
        connect(d->ws, &QWebSocket::textMessageReceived, this, &DasminLink::onSignalMessage);
        connect(d->ws, &QWebSocket::disconnected, this, &DasminLink::onSignalDisconnected);
        connect(d->ws, &QWebSocket::sslErrors, this, [](QList<QSslError> const& errors) {
            for (QSslError const& e : errors)
                qCWarning(dasminLink()).noquote() << "signaling TLS error:" << e.errorString();
        });
        connect(d->ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
            qCWarning(dasminLink()).noquote() << "signaling error:" << d->ws->errorString();
        });
    }
    d->ws->open(QUrl(d->signalUrl, QUrl::TolerantMode));
}

void DasminLink::onSignalConnected()
{
    // Written straight to the socket, and never logged: it holds the key.
    QJsonObject const hello {{QStringLiteral("type"), QStringLiteral("host-hello")},
                             {QStringLiteral("key"), d->hostKey},
                             {QStringLiteral("mode"), d->mode}};
    d->ws->sendTextMessage(QString::fromUtf8(dasminlink::compact(hello)));
}

void DasminLink::sendSignal(QJsonObject const& object)
{
    if (d->sentObserver)
        d->sentObserver(object);
    QString const message = QString::fromUtf8(dasminlink::compact(object));
    // A text queued for one connection never goes out on the next one.
    std::uint64_t const connection = d->connection.load();
    QMetaObject::invokeMethod(
        this,
        [this, message, connection] {
            if (d->ws && d->ws->state() == QAbstractSocket::ConnectedState && d->connection.load() == connection)
                d->ws->sendTextMessage(message);
        },
        Qt::QueuedConnection);
}

void DasminLink::onSignalDisconnected()
{
    d->connection.fetch_add(1);
    // A close left over from before a stop() and a new start() is not a
    // drop of the connection being opened now.
    if (!d->active || d->ws->state() != QAbstractSocket::UnconnectedState)
        return;
    qCWarning(dasminLink()).noquote() << "signaling disconnected — retry in 3 s";
    releaseController(false);
    stopStage();
    dropPeers();
    dropUnusedTaps();
    setInvite(QString(), QString());
    d->copyInviteOnRoom = true;
    setState(QStringLiteral("connecting"));
    d->reconnectTimer.start();
}

void DasminLink::onSignalMessage(QString const& message)
{
    if (!d->active)
        return;
    QJsonObject const object = QJsonDocument::fromJson(message.toUtf8()).object();
    QString const type = text(object, "type");
    if (type == QLatin1String("room"))
        onRoom(object);
    else if (type == QLatin1String("join"))
        onJoin(object);
    else if (type == QLatin1String("view-request"))
        onViewRequest(object);
    else if (type == QLatin1String("signal"))
        onPeerSignal(object);
    else if (type == QLatin1String("relay"))
        onRelay(object);
    else if (type == QLatin1String("leave"))
        removePeer(text(object, "peer"), false, true);
    else if (type == QLatin1String("error"))
        onServiceError(object);
}

void DasminLink::onRoom(QJsonObject const& message)
{
    d->iceServers.clear();
    QJsonObject const turn = message.value(QLatin1String("turn")).toObject();
    std::string const username = text(turn, "username").toStdString();
    std::string const credential = text(turn, "credential").toStdString();
    for (QJsonValue const& value : turn.value(QLatin1String("urls")).toArray()) {
        std::string error;
        std::optional<rtc::IceServer> server =
            rtc::IceServer::parse(value.toString().toStdString(), username, credential, &error);
        if (server)
            d->iceServers.push_back(std::move(*server));
        else
            qCWarning(dasminLink()).noquote()
                << "room: ICE server left out:" << dasminlink::logText(QString::fromStdString(error));
    }

    QString const room = text(message, "room");
    setInvite(room, text(message, "invite"));
    qCInfo(dasminLink()).noquote() << "room" << dasminlink::logText(room) << "ready"
                                   << dasminlink::logText(text(message, "mode"));
    setState(QStringLiteral("ready"));

    // The Stage's endpoints: a running broadcast stays on the endpoints it
    // was made for until its next restart.
    QJsonObject const stage = message.value(QLatin1String("stage")).toObject();
    if (stage.isEmpty()) {
        d->stageWhip.clear();
        d->stageKey.clear();
        stopStage();
    } else {
        d->stageWhip = text(stage, "whip");
        d->stageVoiceWhip = text(stage, "voice");
        d->stageKey = text(stage, "key");
        d->stageMax = stage.value(QLatin1String("max")).toInt(0);
        if (!d->stageMain)
            startStage();
    }

    if (d->copyInviteOnRoom) {
        d->copyInviteOnRoom = false;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setText(d->inviteUrl);
        QString const detail = d->mode == QLatin1String("direct")
            ? tr("Send it to up to %1 friends. They watch first; you hand over the controller.").arg(4)
            : tr("Stage Broadcast: send it to your viewers. They watch through the DASMIN server; you hand over "
                 "the controller.");
        emit toast(QStringLiteral("success"), tr("Link is on — invite link copied"), detail);
    }
}

void DasminLink::onRelay(QJsonObject const& message)
{
    QString const peer = text(message, "peer");
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(peer);
        if (it == d->peers.end() || !it->second->stage)
            return;
    }
    onPeerMessage(peer, message.value(QLatin1String("data")).toObject());
}

void DasminLink::onPeerSignal(QJsonObject const& message)
{
    QJsonObject const data = message.value(QLatin1String("data")).toObject();
    std::shared_ptr<rtc::PeerConnection> pc;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(text(message, "peer"));
        if (it == d->peers.end())
            return;
        pc = it->second->pc;
    }
    if (!pc || text(data, "type") != QLatin1String("answer"))
        return;
    std::string const error = pc->setRemoteDescription(text(data, "sdp").toStdString());
    if (!error.empty())
        qCWarning(dasminLink()).noquote() << "bad answer:" << dasminlink::logText(QString::fromStdString(error));
}

void DasminLink::onServiceError(QJsonObject const& message)
{
    QString const code = text(message, "error");
    qCWarning(dasminLink()).noquote() << "signaling server:" << dasminlink::logText(code);
    QString title;
    QString detail;
    if (code == QLatin1String("unauthorized")) {
        title = d->betaKey ? tr("Link beta is closed") : tr("Link was refused");
        detail = d->betaKey ? tr("This version's Link beta has ended. Check for an update in About.")
                            : tr("The Link server didn't accept this PC's host key.");
    } else if (code == QLatin1String("server-full")) {
        title = d->betaKey ? tr("Link beta is full") : tr("Link server is busy");
        detail = d->betaKey ? tr("Try again in a few minutes. Each internet connection can open up to 2 rooms.")
                            : tr("Try again in a few minutes.");
    } else {
        return;
    }
    emit toast(QStringLiteral("error"), title, detail);
    stop();
}
