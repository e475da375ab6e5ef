// A phone's command as the Deck server hands it to the controller's bridge:
// the whole frame (its type, id and action beside the arguments) and a reply
// object; "ok" stands for the empty code of a success.
#pragma once

#include "app/appcontroller.h"

#include <QJsonObject>
#include <QString>

inline QString deckCommand(AppController& app, QString const& action, QJsonObject args = {},
                           QJsonObject* reply = nullptr)
{
    args.insert(QStringLiteral("t"), QStringLiteral("cmd"));
    if (!args.contains(QStringLiteral("id")))
        args.insert(QStringLiteral("id"), 7);
    args.insert(QStringLiteral("a"), action);
    QJsonObject own;
    QString const result = app.deckCommand(action, args, reply ? reply : &own);
    return result.isEmpty() ? QStringLiteral("ok") : result;
}
