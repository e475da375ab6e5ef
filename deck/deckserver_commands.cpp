// DeckServer: the commands a signed-in phone sends. Each is checked against
// the fixed list of actions, goes to the gallery or to the controller's
// command handler, is answered by exactly one "ack" and is followed by a
// state push.
#include "deck/deckserver.h"

#include "deck/deckgallery.h"

#include <QSet>

namespace deck {

bool isAllowedAction(QString const& action)
{
    static QSet<QString> const allowed = [] {
        char const* const names[] = {
            "record.toggle", "screenshot",    "mic.mute",      "overlay.set",      "bar.set",
            "crosshair.set", "card.set",      "link.set",      "replay.save",      "marker.add",
            "vertical.record", "vertical.crop", "golive.set",  "golive.dest",      "link.give",
            "link.take",     "link.kick",     "link.mute",     "link.star",        "link.answer",
            "link.reset_invite", "link.invite", "link.config", "game.resize",      "gallery.list",
            "gallery.thumb", "gallery.open",  "gallery.image", "gallery.delete",   "gallery.waves",
            "gallery.trim",  "gallery.frame", "game.list",     "game.attach",      "game.detach",
            "game.recent",   "game.launch",   "game.close",    "game.kill",        "game.icon",
        };
        QSet<QString> set;
        for (char const* n : names)
            set.insert(QString::fromLatin1(n));
        return set;
    }();
    return allowed.contains(action);
}

} // namespace deck

namespace {

constexpr int kLoggedChars = 32;

} // namespace

void DeckServer::handleCmd(Client& c, QJsonObject const& msg)
{
    QJsonValue const id = msg.value(QStringLiteral("id"));
    QString const action = msg.value(QStringLiteral("a")).toString();
    QJsonObject reply;
    QString error;
    bool const allowed = deck::isAllowedAction(action);
    if (!allowed) {
        error = QStringLiteral("unknown_action");
    } else if (action.startsWith(QLatin1String("gallery."))) {
        if (!m_gallery)
            error = QStringLiteral("unavailable");
        else
            error = m_gallery->command(action, msg, !c.conn->viaRelay(), c.conn->localHost(), c.conn->peerHost(),
                                       &reply);
    } else if (m_commandHandler) {
        error = m_commandHandler(action, msg, &reply);
    } else {
        // Nothing here could carry the action out: saying "ok" would tell
        // the phone it ran.
        error = QStringLiteral("unavailable");
    }

    // A name off the list is the phone's own text: quoted, cut and made
    // printable so that it cannot shape the log.
    QString const shown =
        allowed ? action : QStringLiteral("(not allowed) ") + deck::printable(action.left(kLoggedChars));
    qInfo("deck: cmd %s from %s → %s", qUtf8Printable(shown),
          qUtf8Printable(deck::printable(c.deviceName.left(kLoggedChars))),
          error.isEmpty() ? "ok" : qUtf8Printable(error));

    QJsonObject ack {{QStringLiteral("t"), QStringLiteral("ack")}};
    if (!id.isUndefined())
        ack.insert(QStringLiteral("id"), id);
    ack.insert(QStringLiteral("ok"), error.isEmpty());
    if (!error.isEmpty()) {
        ack.insert(QStringLiteral("err"), error);
    } else {
        for (auto it = reply.constBegin(); it != reply.constEnd(); ++it) {
            if (it.key() != QLatin1String("t") && it.key() != QLatin1String("id") && it.key() != QLatin1String("ok"))
                ack.insert(it.key(), it.value());
        }
    }
    send(c, ack);
    stateChanged();
}
