// Who uses which data source. Overlay cards exist several times at once (on
// the game, in the Output window, in the capture scene, in the 9:16 scene,
// as a settings preview), so a card never switches a source itself: it
// registers as a user, and a source runs exactly while it has users.
//
// Sources with a boolean "enabled" property go through use(); the live chat,
// which is started and stopped instead, goes through useChat().
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>

class DataSourceUsers : public QObject {
    Q_OBJECT
public:
    explicit DataSourceUsers(QObject* parent = nullptr);

    // `who` starts (on) or stops using `target`; then target's "enabled" is
    // set to whether it has users (on every call). Null arguments do nothing.
    void use(QObject* target, QObject* who, bool on);

    // The live chat's start and stop; without them useChat does nothing.
    void setChat(std::function<void()> start, std::function<void()> stop);
    bool hasChat() const { return bool(m_chatStart); }
    void useChat(QObject* who, bool on);

    // Forgets a source (its users stay registered for the other sources).
    void removeSource(QObject* target);

    int userCount(QObject* target) const;
    int chatUserCount() const { return int(m_chatUsers.size()); }

private:
    void userDestroyed(QObject* who);
    void chatUserDestroyed(QObject* who);

    QHash<QObject*, QSet<QObject*>> m_users;
    QHash<QObject*, QMetaObject::Connection> m_targetWatch;
    QSet<QObject*> m_watched;
    QSet<QObject*> m_chatUsers;
    QSet<QObject*> m_chatWatched;
    std::function<void()> m_chatStart;
    std::function<void()> m_chatStop;
};
