// Reading Google's replies: the status, the body as a JSON object and the
// reason of an error. Shared by the accounts' source files.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class QNetworkReply;

namespace korvel::accounts {

// The HTTP status of the reply; 0 when no answer arrived.
int statusOf(QNetworkReply* reply);
// The body when it is a JSON object, else an empty object.
QJsonObject bodyObject(QByteArray const& body);
// The reason of a Google error reply: the OAuth error code, else the first
// Data API error's reason, else the error's status text.
QString errorReason(QJsonObject const& reply);
// A whole number of a reply; `fallback` when it is missing or not one.
qint64 wholeNumber(QJsonValue const& value, qint64 fallback);
// The "expires_in" of a token reply in whole seconds; 3600 when it is
// missing or not a whole number.
qint64 lifetimeSeconds(QJsonObject const& reply);

} // namespace korvel::accounts
