// DeckServer: what phones learn without asking. A change only starts a
// short single-shot timer that later changes do not restart; its end builds
// the frame once. State and chat frames go only to the phones whose last
// frame of that kind differs, so a phone that signed in on another state
// than the others is still brought up to date.
#include "deck/deckserver.h"

#include <QJsonDocument>

namespace {

QByteArray compactBytes(QJsonObject const& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

bool DeckServer::anyLive() const
{
    return std::any_of(m_clients.begin(), m_clients.end(), [](auto const& c) { return c->authed && !c->closing; });
}

int DeckServer::sendToLive(QJsonObject const& frame)
{
    QString const text = QString::fromUtf8(compactBytes(frame));
    int phones = 0;
    for (auto const& c : m_clients) {
        if (c->authed && !c->closing) {
            sendText(*c, text);
            ++phones;
        }
    }
    return phones;
}

void DeckServer::stateChanged()
{
    if (anyLive() && !m_stateTimer.isActive())
        m_stateTimer.start();
}

void DeckServer::chatChanged()
{
    if (anyLive() && !m_chatTimer.isActive())
        m_chatTimer.start();
}

void DeckServer::galleryChanged()
{
    if (anyLive() && !m_galleryTimer.isActive())
        m_galleryTimer.start();
}

void DeckServer::broadcastState()
{
    if (!m_stateProvider)
        return;
    QJsonObject state = m_stateProvider();
    state.insert(QStringLiteral("t"), QStringLiteral("state"));
    QByteArray const bytes = compactBytes(state);
    if (bytes != m_lastState) {
        if (bytes.size() > kStateWarnBytes && m_lastStateSize <= kStateWarnBytes)
            qWarning("deck: state is %d bytes (limit %d)", int(bytes.size()), kStateWarnBytes);
        m_lastState = bytes;
        m_lastStateSize = bytes.size();
    }
    // Serialised once for every phone that needs it.
    QString const text = QString::fromUtf8(bytes);
    for (auto const& c : m_clients) {
        if (!c->authed || c->closing || c->lastState == bytes)
            continue;
        c->lastState = bytes;
        sendText(*c, text);
    }
}

void DeckServer::broadcastChat()
{
    if (!m_chatProvider)
        return;
    QJsonObject const frame {{QStringLiteral("t"), QStringLiteral("chat")}, {QStringLiteral("items"), m_chatProvider()}};
    QByteArray const bytes = compactBytes(frame);
    QString const text = QString::fromUtf8(bytes);
    for (auto const& c : m_clients) {
        if (!c->authed || c->closing || c->lastChat == bytes)
            continue;
        c->lastChat = bytes;
        sendText(*c, text);
    }
}

void DeckServer::broadcastGallery()
{
    int const phones =
        sendToLive(QJsonObject {{QStringLiteral("t"), QStringLiteral("gallery")}, {QStringLiteral("changed"), true}});
    if (phones > 0)
        qInfo("deck: gallery changed → %d phone(s)", phones);
}

void DeckServer::galleryPush(QJsonObject const& event)
{
    QJsonObject frame = event;
    frame.insert(QStringLiteral("t"), QStringLiteral("gallery"));
    int const phones = sendToLive(frame);
    QJsonValue const job = event.value(QStringLiteral("job"));
    if (phones > 0 && job.isObject() && job.toObject().value(QStringLiteral("done")).toBool())
        qInfo("deck: gallery job done → %d phone(s)", phones);
}

void DeckServer::sendInitialPushes(Client& c)
{
    QJsonObject state = m_stateProvider ? m_stateProvider() : QJsonObject();
    state.insert(QStringLiteral("t"), QStringLiteral("state"));
    // Counted as sent: the next broadcast compares against it.
    c.lastState = compactBytes(state);
    send(c, state);
    if (m_chatProvider) {
        QJsonArray const items = m_chatProvider();
        if (!items.isEmpty()) {
            QJsonObject const chat {{QStringLiteral("t"), QStringLiteral("chat")}, {QStringLiteral("items"), items}};
            c.lastChat = compactBytes(chat);
            send(c, chat);
        }
    }
    QMap<QString, QString> const avatars = currentAvatars();
    for (auto it = avatars.constBegin(); it != avatars.constEnd(); ++it) {
        send(c, QJsonObject {{QStringLiteral("t"), QStringLiteral("avatar")},
                             {QStringLiteral("peer"), it.key()},
                             {QStringLiteral("img"), it.value()}});
    }
}
