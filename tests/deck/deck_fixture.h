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

namespace decktest {

inline int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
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
    };
    explicit RecordingConnection(std::shared_ptr<Record> r) : record(std::move(r)) {}
    ~RecordingConnection() override { record->gone = true; }
    void send(QString const& text) override { record->sent << text; }
    void close(int code, QString const& reason) override
    {
        record->closeCode = code;
        record->closeReason = reason;
    }
    bool viaRelay() const override { return false; }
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

    // A running server with `features`.
    void start(QStringList const& features = {})
    {
        server = std::make_unique<DeckServer>(DeckServer::StateProvider(), DeckServer::CommandHandler(),
                                              DeckServer::ChatProvider());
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
    // Signs the newest client in with a fresh key, on both ends.
    quint64 authenticateLast(QString const& name, QString const& deviceName = QStringLiteral("Pixel"))
    {
        DeckServerInspector inspector(*server);
        quint64 const id = inspector.clientIds().last();
        QByteArray key(32, '\0');
        for (int i = 0; i < 32; ++i)
            key[i] = char(0x40 + i + int(id));
        secrets << QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                << QString::fromLatin1(key.toHex());
        EXPECT_TRUE(inspector.authenticate(id, key, QStringLiteral("dev-%1").arg(id), deviceName));
        testPhone().setKey(name, key);
        return id;
    }

    int port = 0;
    std::unique_ptr<korvel::test::LogCapture> log;
    std::unique_ptr<DeckServer> server;
    std::unique_ptr<TestPhone> phone;
    QStringList secrets;
};

} // namespace decktest
