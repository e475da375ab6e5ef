// DasminGoLive's destination list: loading and storing the setting
// "live/destinations", adding, removing and changing destinations within
// their platform's limits, and the summaries the settings page shows.
#include "live/dasminlive.h"

#include "live/dasminlive_recorders.h"
#include "live/dasminlive_session.h"

#include "accounts/dasminsecrets.h"
#include "accounts/targetnames.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

const QString kDestinationsKey = QStringLiteral("live/destinations");

int fpsCap(int value) { return value == 30 || value == 60 ? value : 0; }

// One stored object as a row; false when it is to be dropped.
bool rowFromJson(const QJsonObject& o, DasminLiveDestinations::Row* row)
{
    QJsonValue const id = o.value(QStringLiteral("id"));
    QJsonValue const platform = o.value(QStringLiteral("platform"));
    row->id = id.isString() ? id.toString() : QString();
    row->platform = platform.isString() ? platform.toString() : QString();
    const PlatformDef* def = platformDef(row->platform);
    if (row->id.isEmpty() || !def)
        return false;
    auto boolOr = [&](const char* key, bool fallback) {
        QJsonValue const v = o.value(QLatin1String(key));
        return v.isBool() ? v.toBool() : fallback;
    };
    auto intOr = [&](const char* key, int fallback) {
        QJsonValue const v = o.value(QLatin1String(key));
        return v.isDouble() ? v.toInt() : fallback;
    };
    QJsonValue const server = o.value(QStringLiteral("server"));
    row->enabled = boolOr("enabled", true);
    row->server = server.isString() ? server.toString() : QString();
    row->videoKbps = std::min(std::max(intOr("videoKbps", def->defaultVideoKbps), 1000), def->maxVideoKbps);
    row->audioKbps = std::clamp(intOr("audioKbps", 160), 64, 320);
    row->codec = QStringLiteral("h264");
    row->vertical = boolOr("vertical", def->vertical);
    row->maxHeight = std::min(std::max(intOr("maxHeight", 0), 0), def->maxHeight);
    row->maxFps = fpsCap(intOr("maxFps", 0));
    return true;
}

} // namespace

DasminGoLive::DasminGoLive(QObject* parent, DasminRecorder* recorder, std::function<Settings*()> settings,
                           std::function<bool(DasminRecConfig*, QString*)> recorderConfig)
    : QObject(parent), m_recorder(recorder), m_recorders(std::make_unique<DasminRecorderAdapters>(recorder)),
      m_settingsProvider(std::move(settings)), m_recorderConfig(std::move(recorderConfig)),
      m_pollTimer(new QTimer(this))
{
    m_pollTimer->setInterval(500);
    m_pollTimer->setSingleShot(false);
    connect(m_pollTimer, &QTimer::timeout, this, &DasminGoLive::poll);
    load();
}

// A stream still running ends without its stop sequence: nothing is
// reported, logged or handed to the accounts; every thread is joined.
DasminGoLive::~DasminGoLive()
{
    if (m_active)
        m_active->stopThreads();
}

Settings* DasminGoLive::currentSettings() const { return m_settingsProvider ? m_settingsProvider() : nullptr; }

void DasminGoLive::load()
{
    std::vector<DasminLiveDestinations::Row> rows;
    m_loadedSettings = currentSettings();
    if (m_loadedSettings) {
        QByteArray const text = QSettings().value(kDestinationsKey).toString().toUtf8();
        QJsonArray const array = QJsonDocument::fromJson(text).array();
        for (const QJsonValue& element : array) {
            DasminLiveDestinations::Row row;
            if (!rowFromJson(element.toObject(), &row))
                continue;
            row.keySaved = DasminSecrets::exists(target(row.id));
            rows.push_back(std::move(row));
        }
    }
    m_destinations.reset(std::move(rows));
    emit destinationsChanged();
}

void DasminGoLive::store()
{
    if (!currentSettings())
        return;
    QJsonArray array;
    for (const DasminLiveDestinations::Row& r : m_destinations.rows())
        array.append(QJsonObject{
            {QStringLiteral("id"), r.id},
            {QStringLiteral("platform"), r.platform},
            {QStringLiteral("enabled"), r.enabled},
            {QStringLiteral("server"), r.server},
            {QStringLiteral("videoKbps"), r.videoKbps},
            {QStringLiteral("audioKbps"), r.audioKbps},
            {QStringLiteral("codec"), r.codec},
            {QStringLiteral("vertical"), r.vertical},
            {QStringLiteral("maxHeight"), r.maxHeight},
            {QStringLiteral("maxFps"), r.maxFps},
        });
    QSettings().setValue(kDestinationsKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

void DasminGoLive::reloadIfSettingsChanged()
{
    if (m_live || !m_settingsProvider)
        return;
    if (currentSettings() != m_loadedSettings)
        load();
}

QString DasminGoLive::addDestination(const QString& platformId)
{
    const PlatformDef* def = platformDef(platformId);
    if (!def || m_live)
        return QString();
    QString id;
    do {
        quint32 const value = QRandomGenerator::global()->generate() >> 16;
        id = QStringLiteral("%1-%2").arg(platformId).arg(value, 4, 16, QLatin1Char('0'));
    } while (m_destinations.indexOf(id) >= 0);

    DasminLiveDestinations::Row row;
    row.id = id;
    row.platform = platformId;
    row.enabled = true;
    row.server = def->servers.empty() ? QString() : QString::fromLatin1(def->servers.front().url);
    row.videoKbps = def->defaultVideoKbps;
    row.vertical = def->vertical;
    // A key left behind under this target by some earlier destination must
    // not become the new one's.
    DasminSecrets::remove(target(id));
    m_destinations.append(row);
    store();
    emit destinationsChanged();
    return id;
}

void DasminGoLive::removeDestination(const QString& destId)
{
    if (m_live || m_destinations.indexOf(destId) < 0)
        return;
    QString error;
    if (DasminSecrets::remove(target(destId), &error) != DasminSecrets::Ok)
        setLastError(tr("Couldn't remove the stream key: %1").arg(error));
    m_destinations.remove(destId);
    store();
    emit destinationsChanged();
}

void DasminGoLive::setDestinationValue(const QString& destId, const QString& key, const QVariant& value)
{
    DasminLiveDestinations::Row* found = m_destinations.find(destId);
    if (!found || m_live)
        return;
    const PlatformDef* def = platformDef(found->platform);
    int const videoLimit = def ? def->maxVideoKbps : 6000;
    int const heightLimit = def ? def->maxHeight : 1080;
    m_destinations.update(destId, [&](DasminLiveDestinations::Row& r) {
        if (key == QLatin1String("enabled"))
            r.enabled = value.toBool();
        else if (key == QLatin1String("server"))
            r.server = value.toString().trimmed();
        else if (key == QLatin1String("videoBitrate"))
            r.videoKbps = std::min(std::max(value.toInt() / 100 * 100, 1000), videoLimit);
        else if (key == QLatin1String("audioBitrate"))
            r.audioKbps = std::clamp(value.toInt(), 64, 320);
        else if (key == QLatin1String("codec"))
            r.codec = QStringLiteral("h264");
        else if (key == QLatin1String("vertical"))
            r.vertical = value.toBool();
        else if (key == QLatin1String("maxHeight"))
            r.maxHeight = std::min(std::max(value.toInt(), 0), heightLimit);
        else if (key == QLatin1String("maxFps"))
            r.maxFps = fpsCap(value.toInt());
        // Any edit clears a shown error.
        if (r.status == 4) {
            r.status = 0;
            r.statusText.clear();
        }
    });
    store();
    emit destinationsChanged();
}

QString DasminGoLive::profileName() const
{
    return currentSettings() ? korvel::secrets::profileName() : QString();
}

QString DasminGoLive::target(const QString& destId) const
{
    return DasminSecrets::liveTarget(destId, profileName());
}

int DasminGoLive::enabledCount() const
{
    const auto& rows = m_destinations.rows();
    return int(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.enabled; }));
}

int DasminGoLive::totalKbps() const
{
    int total = 0;
    for (const auto& r : m_destinations.rows())
        if (r.enabled)
            total += r.videoKbps + r.audioKbps;
    return total;
}

bool DasminGoLive::twitchParityWarning() const
{
    int twitch = -1;
    for (const auto& r : m_destinations.rows())
        if (r.enabled && r.platform == QLatin1String("twitch"))
            twitch = std::max(twitch, r.videoKbps);
    if (twitch < 0)
        return false;
    for (const auto& r : m_destinations.rows())
        if (r.enabled && r.platform != QLatin1String("twitch") && !r.vertical && r.videoKbps > twitch)
            return true;
    return false;
}

void DasminGoLive::setLastError(const QString& text)
{
    if (text == m_lastError)
        return;
    m_lastError = text;
    emit lastErrorChanged();
}
