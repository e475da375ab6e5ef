#include "accounts/googlereplies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

namespace korvel::accounts {

int statusOf(QNetworkReply* reply)
{
    QVariant const status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

QJsonObject bodyObject(QByteArray const& body) { return QJsonDocument::fromJson(body).object(); }

QString errorReason(QJsonObject const& reply)
{
    QJsonValue const error = reply.value(QLatin1String("error"));
    if (error.isString())
        return error.toString();
    QJsonObject const object = error.toObject();
    QString const reason = object.value(QLatin1String("errors")).toArray().at(0).toObject().value(QLatin1String("reason")).toString();
    if (!reason.isEmpty())
        return reason;
    return object.value(QLatin1String("status")).toString();
}

qint64 lifetimeSeconds(QJsonObject const& reply)
{
    QJsonValue const expiresIn = reply.value(QLatin1String("expires_in"));
    if (!expiresIn.isDouble())
        return 3600;
    double const v = expiresIn.toDouble();
    return v == double(qint64(v)) ? qint64(v) : 3600;
}

} // namespace korvel::accounts
