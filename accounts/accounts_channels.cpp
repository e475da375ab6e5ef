// ConnectedAccounts: the channel list in the settings ("accounts/youtube")
// and as the QML sees it.
#include "accounts/accounts.h"

#include "accounts/dasminsecrets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QVariantMap>

namespace {

QString const kYoutubeKey = QStringLiteral("accounts/youtube");

} // namespace

void ConnectedAccounts::load()
{
    m_channels.clear();
    QString const stored = QSettings().value(kYoutubeKey).toString();
    QJsonArray const list = QJsonDocument::fromJson(stored.toUtf8()).array();
    for (QJsonValue const& element : list) {
        QJsonObject const o = element.toObject();
        Channel c;
        c.id = o.value(QLatin1String("id")).toString();
        if (c.id.isEmpty())
            continue;
        c.title = o.value(QLatin1String("title")).toString();
        c.handle = o.value(QLatin1String("handle")).toString();
        c.avatar = o.value(QLatin1String("avatar")).toString();
        c.device = o.value(QLatin1String("client")).toString() == QLatin1String("device");
        // A refresh token deleted outside the program makes the channel
        // expired, whatever the settings say.
        c.expired = o.value(QLatin1String("expired")).toBool(false) || !DasminSecrets::exists(secretTarget(c.id));
        m_channels.append(c);
    }
}

void ConnectedAccounts::store()
{
    QJsonArray list;
    for (Channel const& c : m_channels) {
        // QJsonObject keeps its members sorted by name.
        QJsonObject o;
        o.insert(QLatin1String("avatar"), c.avatar);
        o.insert(QLatin1String("client"), c.device ? QStringLiteral("device") : QStringLiteral("desktop"));
        o.insert(QLatin1String("expired"), c.expired);
        o.insert(QLatin1String("handle"), c.handle);
        o.insert(QLatin1String("id"), c.id);
        o.insert(QLatin1String("title"), c.title);
        list.append(o);
    }
    QSettings().setValue(kYoutubeKey, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

QVariantList ConnectedAccounts::youtube() const
{
    QVariantList out;
    for (Channel const& c : m_channels) {
        out.append(QVariantMap {{QStringLiteral("id"), c.id},
                                {QStringLiteral("title"), c.title},
                                {QStringLiteral("handle"), c.handle},
                                {QStringLiteral("avatar"), c.avatar},
                                {QStringLiteral("expired"), c.expired}});
    }
    return out;
}
