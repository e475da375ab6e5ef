// DeckServer: the paired devices. Each has a settings group under
// deck/devices named by its id ("name", "kind", "paired", "last_seen",
// "paired_by"); its token is a credential and lives in the credential store
// only.
#include "deck/deckserver.h"

#include "accounts/dasminsecrets.h"
#include "accounts/targetnames.h"

#include <QDateTime>
#include <QSettings>

namespace deck {

QString deviceTokenTarget(QString const& deviceId)
{
    QString target = QStringLiteral("KORVEL/deck/");
    QString const profile = korvel::secrets::profileName();
    if (!profile.isEmpty())
        target += korvel::secrets::safePart(profile) + QLatin1Char('/');
    return target + QStringLiteral("device/") + korvel::secrets::safePart(deviceId);
}

} // namespace deck

QString DeckServer::storedToken(QString const& deviceId, bool* failed) const
{
    if (failed)
        *failed = false;
    QString const target = deck::deviceTokenTarget(deviceId);
    QString token;
    QString error;
    DasminSecrets::Result const r = DasminSecrets::read(target, &token, &error);
    if (r == DasminSecrets::Ok)
        return token;
    if (r == DasminSecrets::Failed) {
        qWarning("deck: the credential store could not be read for a device's token (%s)", qUtf8Printable(error));
        if (failed)
            *failed = true;
        return QString();
    }
    // An earlier version kept the token in the settings: move it over once.
    QSettings s;
    QString const key = QStringLiteral("deck/devices/%1/token").arg(deviceId);
    QString old = s.value(key).toString();
    if (old.isEmpty())
        return QString();
    if (DasminSecrets::write(target, old, &error) == DasminSecrets::Ok) {
        s.remove(key);
        qInfo("deck: a device's token moved from the settings to the credential store");
    } else {
        // Kept where it is, to be moved on a later read.
        qWarning("deck: a device's token could not be moved to the credential store (%s)", qUtf8Printable(error));
    }
    return old;
}

QVariantList DeckServer::devices() const
{
    QSettings s;
    s.beginGroup(QStringLiteral("deck/devices"));
    QStringList const ids = s.childGroups();
    s.endGroup();
    QVariantList list;
    for (QString const& id : ids) {
        if (s.contains(QStringLiteral("deck/devices/%1/token").arg(id))) {
            QString token = storedToken(id);
            token.fill(QChar(0));
        }
        s.beginGroup(QStringLiteral("deck/devices/") + id);
        QVariantMap entry {{QStringLiteral("id"), id},
                           {QStringLiteral("name"), s.value(QStringLiteral("name")).toString()},
                           {QStringLiteral("kind"), s.value(QStringLiteral("kind")).toString()},
                           {QStringLiteral("paired"), s.value(QStringLiteral("paired")).toString()},
                           {QStringLiteral("lastSeen"), s.value(QStringLiteral("last_seen")).toString()}};
        s.endGroup();
        bool connected = false;
        QString via;
        for (auto const& c : m_clients) {
            if (c->authed && !c->closing && c->deviceId == id) {
                connected = true;
                via = c->conn->viaRelay() ? QStringLiteral("relay") : QStringLiteral("lan");
            }
        }
        entry.insert(QStringLiteral("connected"), connected);
        entry.insert(QStringLiteral("via"), via);
        list << entry;
    }
    return list;
}

void DeckServer::touchDevice(QString const& deviceId)
{
    if (!deck::validDeviceId(deviceId))
        return;
    QString token = storedToken(deviceId);
    bool const known = !token.isEmpty();
    token.fill(QChar(0));
    if (known)
        QSettings().setValue(QStringLiteral("deck/devices/%1/last_seen").arg(deviceId),
                             QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
}

void DeckServer::removeDevice(QString const& deviceId)
{
    if (!deck::validDeviceId(deviceId))
        return;
    QSettings s;
    QString const group = QStringLiteral("deck/devices/") + deviceId;
    QString const name = s.value(group + QStringLiteral("/name")).toString();
    s.remove(group);
    s.sync();
    QString error;
    if (DasminSecrets::remove(deck::deviceTokenTarget(deviceId), &error) != DasminSecrets::Ok)
        qWarning("deck: a removed device's token could not be removed from the credential store (%s)",
                 qUtf8Printable(error));
    qInfo("deck: device removed %s", qUtf8Printable(deck::printable(name)));

    std::vector<quint64> ids;
    for (auto const& c : m_clients) {
        if (c->authed && !c->closing && c->deviceId == deviceId)
            ids.push_back(c->id);
    }
    for (quint64 const id : ids) {
        Client* const c = findClient(id);
        if (!c)
            continue;
        sendError(*c, "unknown_device");
        if (!c->closing)
            dropClient(*c, 1008, QStringLiteral("device removed"));
    }
    emit devicesChanged();
}
