// DasminLink: the "control" channel. Identity, chat, reactions, profile
// pictures, microphone and camera state, controller requests, quality
// requests and latency figures from the friends, handled on the GUI thread
// (for Stage viewers the same messages come and go inside "relay"), and the
// one way of sending a message to a friend.
#include "link/dasminlink.h"

#include "link/dasminlink_p.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace {

constexpr int kChatLimit = 5;
constexpr qint64 kChatWindowMs = 10000;
constexpr int kChatLength = 200;
constexpr double kReactTokens = 20.0;
constexpr double kReactRefillPerMs = 0.008;
constexpr int kReactPerMessage = 50;
constexpr int kAvatarText = 90000;
constexpr int kAvatarBytes = 65536;
constexpr int kAvatarSide = 64;

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

namespace dasminlink {

QString cleanChat(QString const& text)
{
    QList<uint> const points = text.toUcs4();
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (uint const c : points) {
        bool const white = c == '\n' || c == '\t' || QChar::isSpace(c);
        QChar::Category const category = QChar::category(c);
        if (c != '\n' && c != '\t' && (category == QChar::Other_Control || category == QChar::Other_Format))
            continue;
        if (white) {
            space = true;
            continue;
        }
        if (space && !out.isEmpty())
            out += QLatin1Char(' ');
        space = false;
        if (QChar::requiresSurrogates(c)) {
            if (out.size() + 2 > kChatLength)
                break;
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
        if (out.size() >= kChatLength)
            break;
    }
    return out.left(kChatLength);
}

QString sanitizeAvatar(QString const& avatar)
{
    if (avatar.size() > kAvatarText)
        return QString();
    static QRegularExpression const pattern(QStringLiteral("^data:image/(png|jpeg|gif);base64,([A-Za-z0-9+/=]+)$"));
    QRegularExpressionMatch const match = pattern.match(avatar);
    if (!match.hasMatch())
        return QString();
    QByteArray const bytes = QByteArray::fromBase64(match.captured(2).toLatin1());
    if (bytes.isEmpty() || bytes.size() > kAvatarBytes)
        return QString();
    QString const kind = match.captured(1);
    AVCodecID const codec = kind == QLatin1String("png")   ? AV_CODEC_ID_PNG
        : kind == QLatin1String("gif")                      ? AV_CODEC_ID_GIF
                                                            : AV_CODEC_ID_MJPEG;
    QImage const picture = ffDecodeImage(codec, bytes.constData(), size_t(bytes.size()), 0, 0);
    if (picture.isNull() || picture.width() < 8 || picture.height() < 8)
        return QString();
    int const side = std::min(picture.width(), picture.height());
    QImage const square = picture.copy((picture.width() - side) / 2, (picture.height() - side) / 2, side, side)
                              .scaled(kAvatarSide, kAvatarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!square.save(&buffer, "PNG"))
        return QString();
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QString identityKey(QString const& id)
{
    return QString::fromLatin1(QCryptographicHash::hash(id.toLatin1(), QCryptographicHash::Sha256).toHex().left(32));
}

int qualityTier(int h, bool hi)
{
    if (h >= 1 && h <= 599)
        return 480;
    if (h >= 600 && h <= 999)
        return 720;
    return hi ? 1081 : 1080;
}

} // namespace dasminlink

void DasminLink::sendControl(std::shared_ptr<Peer> const& peer, QJsonObject const& message)
{
    if (!peer)
        return;
    if (peer->control && peer->control->isOpen()) {
        std::string error;
        if (!peer->control->send(dasminlink::compact(message).toStdString(), &error))
            qCWarning(dasminLink()).noquote() << "friend" << peer->id << "control:" << QString::fromStdString(error);
        return;
    }
    if (peer->stage)
        sendSignal(QJsonObject {{QStringLiteral("type"), QStringLiteral("relay")},
                                {QStringLiteral("peer"), peer->id},
                                {QStringLiteral("data"), message}});
}

void DasminLink::onPeerMessage(QString const& id, QJsonObject const& message)
{
    QString const type = message.value(QLatin1String("type")).toString();

    if (type == QLatin1String("ident")) {
        static QRegularExpression const pattern(QStringLiteral("^[A-Za-z0-9_-]{16,64}$"));
        QString const ident = message.value(QLatin1String("id")).toString();
        if (!pattern.match(ident).hasMatch())
            return;
        QString const key = dasminlink::identityKey(ident);
        std::shared_ptr<Peer> peer;
        {
            std::lock_guard lock(d->peersMutex);
            auto const it = d->peers.find(id);
            if (it == d->peers.end() || it->second->staff)
                return;
            peer = it->second;
            peer->identKey = key;
            peer->starred = d->starred.contains(key);
        }
        if (peer->starred) {
            qCInfo(dasminLink()).noquote() << "friend" << id << "is starred";
            sendControl(peer, QJsonObject {{QStringLiteral("type"), QStringLiteral("star")}, {QStringLiteral("on"), true}});
            d->starred.insert(key, peer->name);
            QSettings().setValue(QStringLiteral("dasmin/link_starred"), d->starred);
        }
        emit changed();
        return;
    }

    if (type == QLatin1String("cam")) {
        bool const on = message.value(QLatin1String("on")).toBool(false);
        qCInfo(dasminLink()).noquote() << "friend" << id << "camera" << onOff(on);
        if (!on)
            d->camStore->forget(id);
        return;
    }

    if (type == QLatin1String("page")) {
        qCInfo(dasminLink()).noquote() << "friend" << id << "page"
                                       << dasminlink::logText(message.value(QLatin1String("v")).toString().left(16));
        return;
    }

    if (type == QLatin1String("give-back")) {
        // Heard only from a friend holding or sharing the controller.
        QString name;
        {
            std::lock_guard lock(d->peersMutex);
            auto const it = d->peers.find(id);
            if (it == d->peers.end() || !holdsController(id))
                return;
            name = it->second->name;
        }
        d->rejoinIdent.clear();
        qCInfo(dasminLink()).noquote() << "friend" << id << "gave the controller back";
        takeControllerFrom(id);
        emit toast(QStringLiteral("info"), tr("%1 gave the controller back").arg(dasminlink::shownName(name)),
                   tr("Your controller works again."));
        return;
    }

    std::shared_ptr<Peer> peer;
    QString name;
    {
        std::lock_guard lock(d->peersMutex);
        auto const it = d->peers.find(id);
        if (it == d->peers.end())
            return;
        peer = it->second;
        name = dasminlink::shownName(peer->name);
    }

    if (type == QLatin1String("want-controller")) {
        bool const on = message.value(QLatin1String("on")).toBool(false);
        enum class Then { Ask, Give, Join } then = Then::Ask;
        {
            std::lock_guard lock(d->peersMutex);
            bool const want = on && id != d->controllerPeer && !peer->staff;
            if (want == peer->wantsController)
                return;
            peer->wantsController = want;
            if (peer->starred && !peer->staff) {
                if (d->controllerPeer.isEmpty())
                    then = Then::Give;
                else if (!holdsController(id))
                    then = Then::Join;
            }
        }
        if (on) {
            if (then == Then::Give) {
                qCInfo(dasminLink()).noquote() << "friend" << id << "is starred, controller handed over without asking";
                giveController(id);
                emit toast(QStringLiteral("info"), tr("⭐ %1 has the controller").arg(name),
                           tr("Starred friends get it right away. Take back: Ctrl+Shift+U."));
            } else if (then == Then::Join) {
                qCInfo(dasminLink()).noquote() << "friend" << id << "is starred, joins the controller";
                addCoHolder(id);
            } else {
                emit toast(QStringLiteral("info"), tr("%1 wants the controller").arg(name),
                           tr("Open the stream menu › Link to hand it over."));
            }
        }
        emit changed();
    } else if (type == QLatin1String("stats")) {
        {
            std::lock_guard lock(d->peersMutex);
            peer->latency = message.value(QLatin1String("lat")).toInt(-1);
        }
        emit changed();
    } else if (type == QLatin1String("quality")) {
        setPeerHeight(id, dasminlink::qualityTier(message.value(QLatin1String("h")).toInt(0),
                                                  message.value(QLatin1String("hi")).toBool(false)));
    } else if (type == QLatin1String("profile")) {
        {
            std::lock_guard lock(d->peersMutex);
            QString const given = message.value(QLatin1String("avatar")).toString();
            peer->avatar = dasminlink::sanitizeAvatar(given);
            if (peer->avatar.isEmpty() && !given.isEmpty())
                qCInfo(dasminLink()).noquote() << "friend" << id << "avatar rejected:"
                                               << dasminlink::logText(given.left(24)) << given.size() << "chars";
        }
        shareAvatars(id);
        emit changed();
    } else if (type == QLatin1String("mic")) {
        bool const on = message.value(QLatin1String("on")).toBool(false);
        {
            std::lock_guard lock(d->peersMutex);
            if (on == peer->mic)
                return;
            peer->mic = on;
            qCInfo(dasminLink()).noquote() << "friend" << id << "mic" << onOff(on);
        }
        emit changed();
    } else if (type == QLatin1String("react")) {
        static QStringList const kinds {QStringLiteral("heart"), QStringLiteral("flower"), QStringLiteral("rock"),
                                        QStringLiteral("wai")};
        QString const kind = message.value(QLatin1String("kind")).toString();
        if (!kinds.contains(kind))
            return;
        std::lock_guard lock(d->peersMutex);
        qint64 const now = d->clock.steadyMs();
        if (peer->reactAtMs != 0)
            peer->reactTokens = std::min(kReactTokens, peer->reactTokens + double(now - peer->reactAtMs) * kReactRefillPerMs);
        peer->reactAtMs = now;
        int const n = std::min({std::max(message.value(QLatin1String("n")).toInt(0), 0), int(peer->reactTokens),
                                kReactPerMessage});
        if (n == 0)
            return;
        peer->reactTokens -= n;
        qCInfo(dasminLink()).noquote() << "reaction from" << id << kind << "x" << n;
        QString const color = peer->color;
        QMetaObject::invokeMethod(
            this, [this, name, color, kind, n] { emit reaction(name, color, kind, n); }, Qt::QueuedConnection);
    } else if (type == QLatin1String("chat")) {
        {
            std::lock_guard lock(d->peersMutex);
            qint64 const now = d->clock.steadyMs();
            while (!peer->chatTimes.empty() && now - peer->chatTimes.front() > kChatWindowMs)
                peer->chatTimes.pop_front();
            if (int(peer->chatTimes.size()) >= kChatLimit)
                return;
            peer->chatTimes.push_back(now);
        }
        QString const text = dasminlink::cleanChat(message.value(QLatin1String("text")).toString());
        if (text.isEmpty())
            return;
        QString color;
        QString avatar;
        std::vector<std::shared_ptr<Peer>> others;
        {
            std::lock_guard lock(d->peersMutex);
            if (!d->peers.count(id))
                return;
            color = peer->color;
            avatar = peer->avatar;
            for (auto const& [otherId, other] : d->peers) {
                if (otherId != id)
                    others.push_back(other);
            }
        }
        emit chatMessage(name, color, text, avatar);
        qCInfo(dasminLink()).noquote() << "chat from" << id << text.size() << "chars";
        QJsonObject const line {{QStringLiteral("type"), QStringLiteral("chat")},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("color"), color},
                                {QStringLiteral("text"), text}};
        for (std::shared_ptr<Peer> const& other : others)
            sendControl(other, line);
    }
}
