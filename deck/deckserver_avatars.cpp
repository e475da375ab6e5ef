// DeckServer: the friends' pictures. Changes are gathered for 250 ms, then
// only the pictures that changed, and an empty one for each friend that
// left or whose picture is no longer acceptable, go to every live phone.
#include "deck/deckserver.h"

namespace deck {

QString avatarImage(QString const& avatar, bool* tooBig)
{
    static QLatin1String const prefix("data:image/png;base64,");
    *tooBig = false;
    if (!avatar.startsWith(prefix))
        return QString();
    QString const payload = avatar.mid(prefix.size());
    if (payload.size() > DeckServer::kMaxAvatarChars) {
        *tooBig = true;
        return QString();
    }
    auto const decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::Base64Encoding
                                                                              | QByteArray::AbortOnBase64DecodingErrors);
    static QByteArray const signature("\x89PNG\r\n\x1a\n", 8);
    // Characters beyond Latin-1 became '?', which fails the decoding.
    if (!decoded || !decoded.decoded.startsWith(signature))
        return QString();
    return payload;
}

} // namespace deck

void DeckServer::avatarsChanged()
{
    if (!m_avatarTimer.isActive())
        m_avatarTimer.start();
}

QMap<QString, QString> DeckServer::currentAvatars()
{
    QMap<QString, QString> result;
    if (!m_avatarProvider)
        return result;
    for (auto const& [peer, avatar] : m_avatarProvider()) {
        if (peer.isEmpty() || peer.size() > 64 || avatar.isEmpty())
            continue;
        bool tooBig = false;
        QString const image = deck::avatarImage(avatar, &tooBig);
        if (tooBig && !m_avatarWarned.contains(peer)) {
            m_avatarWarned.insert(peer);
            qInfo("deck: avatar of friend %s skipped (%d chars > %d)", qUtf8Printable(deck::printable(peer.left(16))),
                  int(avatar.size()), kMaxAvatarChars);
        }
        if (!image.isEmpty())
            result.insert(peer, image);
    }
    return result;
}

void DeckServer::broadcastAvatars()
{
    QMap<QString, QString> const current = currentAvatars();
    QList<QJsonObject> frames;
    auto frame = [](QString const& peer, QString const& img) {
        return QJsonObject {{QStringLiteral("t"), QStringLiteral("avatar")},
                            {QStringLiteral("peer"), peer},
                            {QStringLiteral("img"), img}};
    };
    for (auto it = current.constBegin(); it != current.constEnd(); ++it) {
        if (m_sentAvatars.value(it.key()) != it.value())
            frames << frame(it.key(), it.value());
    }
    for (auto it = m_sentAvatars.constBegin(); it != m_sentAvatars.constEnd(); ++it) {
        if (!current.contains(it.key()))
            frames << frame(it.key(), QString());
    }
    m_sentAvatars = current;
    if (frames.isEmpty())
        return;
    int phones = 0;
    for (auto const& c : m_clients) {
        if (!c->authed || c->closing)
            continue;
        for (QJsonObject const& f : std::as_const(frames))
            send(*c, f);
        ++phones;
    }
    if (phones > 0)
        qInfo("deck: %d avatar frame(s) to %d phone(s)", int(frames.size()), phones);
}
