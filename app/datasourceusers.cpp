#include "app/datasourceusers.h"

#include <QMetaObject>
#include <QVariant>

DataSourceUsers::DataSourceUsers(QObject* parent)
    : QObject(parent)
{
}

void DataSourceUsers::use(QObject* target, QObject* who, bool on)
{
    if (!target || !who)
        return;
    if (!m_users.contains(target)) {
        // A source that goes away takes its entry with it, so a later user
        // clean-up never touches a deleted object.
        m_targetWatch.insert(target, connect(target, &QObject::destroyed, this, [this, target] {
                                 m_users.remove(target);
                                 m_targetWatch.remove(target);
                             }));
    }
    QSet<QObject*>& users = m_users[target];
    if (on) {
        if (!users.contains(who)) {
            users.insert(who);
            if (!m_watched.contains(who)) {
                m_watched.insert(who);
                connect(who, &QObject::destroyed, this, [this, who] { userDestroyed(who); });
            }
        }
    } else {
        users.remove(who);
    }
    target->setProperty("enabled", !users.isEmpty());
    qInfo("device users: %s = %d", target->metaObject()->className(), int(users.size()));
}

void DataSourceUsers::userDestroyed(QObject* who)
{
    m_watched.remove(who);
    for (auto it = m_users.begin(); it != m_users.end(); ++it) {
        if (it.value().remove(who))
            it.key()->setProperty("enabled", !it.value().isEmpty());
    }
}

void DataSourceUsers::removeSource(QObject* target)
{
    m_users.remove(target);
    disconnect(m_targetWatch.take(target));
}

int DataSourceUsers::userCount(QObject* target) const
{
    auto it = m_users.constFind(target);
    return it == m_users.constEnd() ? 0 : int(it.value().size());
}

void DataSourceUsers::setChat(std::function<void()> start, std::function<void()> stop)
{
    m_chatStart = std::move(start);
    m_chatStop = std::move(stop);
}

void DataSourceUsers::useChat(QObject* who, bool on)
{
    if (!who || !m_chatStart)
        return;
    int const before = int(m_chatUsers.size());
    if (on) {
        if (!m_chatUsers.contains(who)) {
            m_chatUsers.insert(who);
            // One destroyed connection per object, however often it comes
            // and goes as a user.
            if (!m_chatWatched.contains(who)) {
                m_chatWatched.insert(who);
                connect(who, &QObject::destroyed, this, [this, who] { chatUserDestroyed(who); });
            }
        }
    } else {
        m_chatUsers.remove(who);
    }
    int const after = int(m_chatUsers.size());
    if (before == 0 && after > 0) {
        m_chatStart();
        qInfo("chat users: %d", after);
    } else if (before > 0 && after == 0) {
        if (m_chatStop)
            m_chatStop();
        qInfo("chat users: %d", 0);
    } else if (before != after) {
        qInfo("chat users: %d", after);
    }
}

void DataSourceUsers::chatUserDestroyed(QObject* who)
{
    m_chatWatched.remove(who);
    if (m_chatUsers.remove(who) && m_chatUsers.isEmpty() && m_chatStop)
        m_chatStop();
}
