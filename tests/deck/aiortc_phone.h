// An aiortc phone in a process of its own (tests/rtc/aiortc_peer.py), told
// the PC's offer and candidates and telling its answer and what it decoded,
// one JSON object a line each way. Needs KORVEL_AIORTC_PEER.
#pragma once

#include "wait.h"
#include "tree_paths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <utility>

struct AiortcPhone {
    QProcess process;
    QList<QJsonObject> events;
    QByteArray buffer;

    std::string startError;

    // Run as this process's child in its network namespace.
    AiortcPhone()
        : AiortcPhone({QStringLiteral("/usr/bin/python3"), korveltest::qTreePath(KORVEL_AIORTC_PEER)})
    {
    }
    // Run from `argv` (the program first); with `error` set nothing is run
    // and ready() fails with it.
    explicit AiortcPhone(QStringList argv, std::string error = {})
        : startError(std::move(error))
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            buffer += process.readAllStandardOutput();
            for (qsizetype nl; (nl = buffer.indexOf('\n')) >= 0; buffer.remove(0, nl + 1))
                events << QJsonDocument::fromJson(buffer.left(nl)).object();
        });
        process.setProcessChannelMode(QProcess::SeparateChannels);
        if (!startError.empty() || argv.isEmpty())
            return;
        QString const program = argv.takeFirst();
        process.start(program, argv);
    }
    ~AiortcPhone()
    {
        if (process.state() == QProcess::NotRunning)
            return;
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
    // Started and ready; why not is in the test's output otherwise.
    bool ready()
    {
        if (!startError.empty()) {
            ADD_FAILURE() << startError;
            return false;
        }
        return korvel::test::waitFor([&] { return !said("ready").isEmpty(); }, 20000);
    }
};
