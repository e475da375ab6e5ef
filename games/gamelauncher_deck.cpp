// GameLauncher: the phone's game commands and the launcher's part of the
// Deck state.
#include "games/gamelauncher.h"

#include <QJsonValue>

namespace {

// The "key" argument of a game command: a string of 1 to 64 UTF-16 units;
// missing or null only where it is optional (then empty). False: bad_args.
bool keyArgument(QJsonObject const& args, bool optional, QString* key)
{
    QJsonValue const v = args.value(QLatin1String("key"));
    if (v.isUndefined() || v.isNull()) {
        key->clear();
        return optional;
    }
    if (!v.isString())
        return false;
    QString const s = v.toString();
    if (s.isEmpty() || s.size() > 64)
        return false;
    *key = s;
    return true;
}

} // namespace

QString GameLauncher::deckCommand(QString const& action, QJsonObject const& args, QJsonObject* reply)
{
    QString key;
    if (action == QLatin1String("game.recent")) {
        refresh();
        QJsonObject const ack = launch::recentAck(m_entries, m_runningKeys);
        if (reply) {
            for (auto it = ack.begin(); it != ack.end(); ++it)
                reply->insert(it.key(), it.value());
        }
        return {};
    }
    if (action == QLatin1String("game.launch")) {
        if (!keyArgument(args, false, &key))
            return QStringLiteral("bad_args");
        QString const result = launch(key);
        if (!result.isEmpty() && result != QLatin1String("attached"))
            return result;
        if (reply)
            reply->insert(QLatin1String("attached"), result == QLatin1String("attached"));
        return {};
    }
    if (action == QLatin1String("game.close")) {
        if (!keyArgument(args, true, &key))
            return QStringLiteral("bad_args");
        return closeGame(key);
    }
    if (action == QLatin1String("game.kill")) {
        if (!keyArgument(args, false, &key))
            return QStringLiteral("bad_args");
        return killGame(key);
    }
    return QStringLiteral("unknown_action");
}

void GameLauncher::addDeckState(QJsonObject& state) const
{
    if (m_launching) {
        QJsonObject o;
        o.insert(QLatin1String("key"), m_launching->key);
        o.insert(QLatin1String("title"), launch::cutUnits(m_launching->title, 64));
        o.insert(QLatin1String("since"), QJsonValue(m_launching->since));
        state.insert(QLatin1String("launching"), o);
    }
    if (m_closingState) {
        QJsonObject o;
        o.insert(QLatin1String("key"), m_closingState->key);
        o.insert(QLatin1String("since"), QJsonValue(m_closingState->since));
        state.insert(QLatin1String("closing"), o);
    }
    if (!m_launchError.isEmpty()) {
        QJsonObject o;
        o.insert(QLatin1String("key"), m_launchErrorKey);
        o.insert(QLatin1String("err"), m_launchError);
        state.insert(QLatin1String("launchError"), o);
    }
}
