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

qint64 wholeNumber(QJsonValue const& value, qint64 fallback)
{
    if (!value.isDouble())
        return fallback;
    double const v = value.toDouble();
    // Beyond 2^53 a double holds no exact whole number anyway.
    if (!(v > -9.0e15 && v < 9.0e15))
        return fallback;
    return v == double(qint64(v)) ? qint64(v) : fallback;
}

qint64 lifetimeSeconds(QJsonObject const& reply) { return wholeNumber(reply.value(QLatin1String("expires_in")), 3600); }

} // namespace korvel::accounts
