// An aiortc phone in a process of its own (tests/rtc/aiortc_peer.py), told
// the PC's offer and candidates and telling its answer and what it decoded,
// one JSON object a line each way. Needs KORVEL_AIORTC_PEER.
#pragma once

#include "wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>

struct AiortcPhone {
    QProcess process;
    QList<QJsonObject> events;
    QByteArray buffer;

    AiortcPhone()
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            buffer += process.readAllStandardOutput();
            for (qsizetype nl; (nl = buffer.indexOf('\n')) >= 0; buffer.remove(0, nl + 1))
                events << QJsonDocument::fromJson(buffer.left(nl)).object();
        });
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start("/usr/bin/python3", {QStringLiteral(KORVEL_AIORTC_PEER)});
    }
    ~AiortcPhone()
    {
        tell({{"t", "close"}});
        process.closeWriteChannel();
        process.waitForFinished(10000);
    }
    // The `nth` event of that type (counted from 0); empty when none came.
    QJsonObject said(char const* type, int nth = 0) const
    {
        for (QJsonObject const& e : events) {
            if (e.value("t").toString() == QLatin1String(type) && nth-- == 0)
                return e;
        }
        return QJsonObject();
    }
    int count(char const* type) const
    {
        int n = 0;
        for (QJsonObject const& e : events)
            n += e.value("t").toString() == QLatin1String(type) ? 1 : 0;
        return n;
    }
    void tell(QJsonObject const& command)
    {
        process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }
    bool ready()
    {
        return korvel::test::waitFor([&] { return !said("ready").isEmpty(); }, 20000);
    }
};
