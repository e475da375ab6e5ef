// A Deck server on loopback over fresh settings, its log, the test phone,
// and the check that no nonce or session key reached the log.
#pragma once

#include "deck/deckserver.h"
#include "deck/deckserver_inspector.h"

#include "log_capture.h"
#include "phone.h"
#include "wait.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

#include <time.h>

namespace decktest {

inline int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// CLOCK_MONOTONIC in seconds: the test phone's clock for arrival times.
inline double monotonicNow()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline QString compact(QJsonObject const& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// A transport of the test's own: keeps what is sent and how it was closed,
// and never disconnects by itself.
struct RecordingConnection : DeckConnection {
    struct Record {
        QStringList sent;
        int closeCode = 0;
        QString closeReason;
        bool gone = false;
        bool relay = false;
    };
    explicit RecordingConnection(std::shared_ptr<Record> r) : record(std::move(r)) {}
    ~RecordingConnection() override { record->gone = true; }
    void send(QString const& text) override { record->sent << text; }
    void close(int code, QString const& reason) override
    {
        record->closeCode = code;
        record->closeReason = reason;
    }
    bool viaRelay() const override { return record->relay; }
    QString peer() const override { return QStringLiteral("test"); }
    std::shared_ptr<Record> record;
};

class DeckServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        qputenv("KORVEL_DECK_LISTEN", "127.0.0.1");
        port = freePort();
        QSettings().setValue(QStringLiteral("deck/port"), port);
        // No relay unless a test points it at its own: nothing leaves this
        // machine.
        QSettings().setValue(QStringLiteral("deck/remote"), false);
        log = std::make_unique<korvel::test::LogCapture>();
    }
    void TearDown() override
    {
        server.reset();
        phone.reset();
        korvel::test::spin(0);
        // Nothing secret in the whole log.
        QString const all = log->lines().join(QLatin1Char('\n'));
        for (QString const& s : std::as_const(secrets))
            EXPECT_FALSE(all.contains(s)) << "the log holds a secret: " << qPrintable(s);
        log.reset();
        qunsetenv("KORVEL_DECK_LISTEN");
        QSettings().clear();
    }

    // A running server with `features` and the callbacks given.
    void start(QStringList const& features = {}, DeckServer::StateProvider state = {},
               DeckServer::CommandHandler commands = {}, DeckServer::ChatProvider chat = {})
    {
        server = std::make_unique<DeckServer>(std::move(state), std::move(commands), std::move(chat));
        server->setFeatures(features);
        server->setEnabled(true);
        ASSERT_TRUE(server->running()) << qPrintable(server->error());
    }
    TestPhone& testPhone()
    {
        if (!phone) {
            phone = std::make_unique<TestPhone>();
            EXPECT_TRUE(phone->started());
        }
        return *phone;
    }
    // Connects `name` and waits for its hello; returns the hello (empty on
    // failure) and remembers its nonce as a secret.
    QJsonObject connectPhone(QString const& name, QString const& local = QString(), bool deaf = false)
    {
        TestPhone& p = testPhone();
        if (!p.connect(name, QStringLiteral("127.0.0.1"), port, local, deaf))
            return QJsonObject();
        if (deaf)
            return QJsonObject();
        if (!p.waitFor([&] { return !p.frames(name).isEmpty() || !p.closed(name).isEmpty(); }))
            return QJsonObject();
        if (p.frames(name).isEmpty())
            return QJsonObject();
        QJsonObject const hello = p.messages(name).first();
        secrets << hello.value("nonce").toString();
        return hello;
    }
    // Signs the newest client in with a fresh key, on both ends; with
    // `pushes`, it then gets what a phone gets on signing in.
    quint64 authenticateLast(QString const& name, QString const& deviceName = QStringLiteral("Pixel"),
                             bool pushes = false, QString const& deviceId = QString())
    {
        DeckServerInspector inspector(*server);
        quint64 const id = inspector.clientIds().last();
        QByteArray key(32, '\0');
        for (int i = 0; i < 32; ++i)
            key[i] = char(0x40 + i + int(id));
        secrets << QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                << QString::fromLatin1(key.toHex());
        EXPECT_TRUE(inspector.authenticate(id, key, deviceId.isEmpty() ? QStringLiteral("dev-%1").arg(id) : deviceId,
                                           deviceName));
        testPhone().setKey(name, key);
        if (pushes)
            inspector.sendInitialPushes(id);
        return id;
    }
    // Connects and signs in `name`; its id (0 on failure).
    quint64 livePhone(QString const& name, QString const& deviceName = QStringLiteral("Pixel"), bool pushes = false,
                      QString const& deviceId = QString())
    {
        if (connectPhone(name).isEmpty())
            return 0;
        return authenticateLast(name, deviceName, pushes, deviceId);
    }
    // Sends `cmd` (a "pair" or "auth" of the test phone) and waits for the
    // answer: "paired" or "authed" once the phone has checked it (with
    // " (bad smac)" when the server's proof was wrong), else the error code.
    // What the answer carries is remembered as secrets.
    QString answer(QString const& name, QJsonObject const& cmd)
    {
        TestPhone& p = testPhone();
        qsizetype const before = p.frames(name).size();
        p.command(cmd);
        if (!p.waitFrames(name, int(before) + 1))
            return QStringLiteral("<no answer>");
        QJsonObject const m = QJsonDocument::fromJson(p.frames(name).at(before).value("text").toString().toUtf8()).object();
        QString const t = m.value("t").toString();
        if (t == QLatin1String("paired") || t == QLatin1String("authed")) {
            secrets << m.value("smac").toString();
            if (t == QLatin1String("paired"))
                secrets << m.value("tokenx").toString();
            // The phone has checked it by now (its event follows the frame).
            p.waitFor([&] { return !p.event(name, t).isEmpty(); });
            QJsonObject const ev = p.event(name, t);
            if (ev.contains("token"))
                secrets << ev.value("token").toString();
            return ev.value("smac_ok").toBool() ? t : t + QStringLiteral(" (bad smac)");
        }
        return m.value("code").toString();
    }
    // The inner objects `name` received since its hello whose "t" is `type`.
    QList<QJsonObject> received(QString const& name, QString const& type)
    {
        QList<QJsonObject> out;
        for (QJsonObject const& m : testPhone().messages(name)) {
            if (m.value("t").toString() == type)
                out << m;
        }
        return out;
    }
    // The arrival times (CLOCK_MONOTONIC seconds) of those frames.
    QList<double> arrivals(QString const& name, QString const& type)
    {
        QList<double> out;
        for (QJsonObject const& f : testPhone().frames(name)) {
            QString const text = f.contains("inner") ? f.value("inner").toString() : f.value("text").toString();
            if (QJsonDocument::fromJson(text.toUtf8()).object().value("t").toString() == type)
                out << f.value("at").toDouble();
        }
        return out;
    }

    int port = 0;
    std::unique_ptr<korvel::test::LogCapture> log;
    std::unique_ptr<DeckServer> server;
    std::unique_ptr<TestPhone> phone;
    QStringList secrets;
};

} // namespace decktest
