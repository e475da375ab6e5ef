// Stream keys: saved, cleared and shown through the credential store, under
// each destination's own target. A key never reaches the settings, the log,
// lastError or the list model; every copy made here is zeroed when done.
#include "live/dasminlive.h"

#include "accounts/dasminsecrets.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

void wipeText(QString& text)
{
    if (text.isEmpty())
        return;
    QChar* d = text.data();
    std::fill(d, d + text.size(), QChar());
    text.clear();
}

} // namespace

bool DasminGoLive::secureStoreAvailable() const { return DasminSecrets::isAvailable(); }

bool DasminGoLive::setStreamKey(const QString& destId, const QString& key)
{
    if (m_live || m_destinations.indexOf(destId) < 0)
        return false;
    QString trimmed = key.trimmed();
    bool const removal = trimmed.isEmpty();
    QString error;
    DasminSecrets::Result const result = DasminSecrets::write(target(destId), trimmed, &error);
    wipeText(trimmed);
    if (result != DasminSecrets::Ok) {
        setLastError(tr("Couldn't save the stream key: %1").arg(error));
        return false;
    }
    setLastError(QString());
    m_destinations.update(destId, [&](DasminLiveDestinations::Row& r) {
        r.keySaved = !removal;
        if (r.status == 4) {
            r.status = 0;
            r.statusText.clear();
        }
    });
    return true;
}

void DasminGoLive::clearStreamKey(const QString& destId)
{
    if (m_live || m_destinations.indexOf(destId) < 0)
        return;
    QString error;
    if (DasminSecrets::remove(target(destId), &error) != DasminSecrets::Ok) {
        setLastError(tr("Couldn't remove the stream key: %1").arg(error));
        return;
    }
    m_destinations.update(destId, [](DasminLiveDestinations::Row& r) { r.keySaved = false; });
}

QString DasminGoLive::revealStreamKey(const QString& destId)
{
    if (m_live || m_destinations.indexOf(destId) < 0)
        return QString();
    QString key;
    if (DasminSecrets::read(target(destId), &key) != DasminSecrets::Ok) {
        wipeText(key);
        return QString();
    }
    return key;
}
