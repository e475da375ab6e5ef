// The test rendezvous (rendezvous.py) from a Qt test: a certificate of a
// test CA made with openssl, the service started (in a network namespace
// when one is named), and its control socket, on which the test sends the
// host any message, reads what the host sent and drops its connection.
// The control socket runs on the test's event loop, beside the Link.
#pragma once

#include "child_descriptors.h"
#include "wait.h"
#include "tree_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocket>

#include <memory>

#ifndef KORVEL_RENDEZVOUS_DIR
#error KORVEL_RENDEZVOUS_DIR names tests/link/rendezvous
#endif

namespace korvel::test {

// A CA of the test's own and a server certificate for `address` signed by
// it, in `dir` ("<name>-ca.crt", "<name>.crt", "<name>.key").
inline bool makeTestCertificate(QString const& dir, QString const& name, QString const& address, QString* error)
{
    auto run = [&](QStringList const& args) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *error = QStringLiteral("openssl %1: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    };
    QFile ext(dir + '/' + name + QStringLiteral(".ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write(QStringLiteral("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                             "subjectAltName=IP:%1,DNS:localhost\n")
                  .arg(address)
                  .toUtf8());
    ext.close();
    QString const ca = name + QStringLiteral("-ca");
    return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                ca + ".key", "-out", ca + ".crt", "-subj", "/CN=KORVEL test CA " + name, "-days", "2", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
        && run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                name + ".key", "-out", name + ".csr", "-subj", "/CN=" + address})
        && run({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key", "-CAcreateserial",
                "-out", name + ".crt", "-days", "2", "-extfile", name + ".ext"});
}

// Adds the CA to the certificates every TLS socket of the process trusts
// (Qt 6.4 reads no SSL_CERT_FILE).
inline bool trustTestCa(QString const& caFile)
{
    QList<QSslCertificate> const ca = QSslCertificate::fromPath(caFile);
    if (ca.isEmpty())
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(config);
    return true;
}

class TestRendezvous {
public:
    TestRendezvous() = default;
    ~TestRendezvous() { stop(); }
    TestRendezvous(TestRendezvous const&) = delete;
    TestRendezvous& operator=(TestRendezvous const&) = delete;

    // Starts the service on `address` with the certificate `name` of
    // `dir`; `prefix` runs it elsewhere (e.g. "ip netns exec <ns>").
    bool start(QString const& address, QString const& dir, QString const& name, QStringList const& prefix,
               QString* error)
    {
        m_address = address;
        QStringList argv = prefix;
        argv << QStringLiteral("/usr/bin/python3") << korveltest::qTreePath(KORVEL_RENDEZVOUS_DIR "/rendezvous.py")
             << QStringLiteral("--host") << address << QStringLiteral("--cert") << dir + '/' + name + ".crt"
             << QStringLiteral("--key") << dir + '/' + name + ".key";
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keepOwnDescriptors(*m_process);
        m_process->start(argv.takeFirst(), argv);
        if (!m_process->waitForStarted(10000)) {
            *error = QStringLiteral("rendezvous did not start: ") + m_process->errorString();
            return false;
        }
        while (!m_process->canReadLine()) {
            if (!m_process->waitForReadyRead(20000)) {
                *error = QStringLiteral("rendezvous never said it listens");
                return false;
            }
        }
        QJsonObject const ready = QJsonDocument::fromJson(m_process->readLine()).object();
        m_port = ready.value(QLatin1String("port")).toInt();
        if (m_port <= 0) {
            *error = QStringLiteral("rendezvous: no port");
            return false;
        }
        return true;
    }

    // The control socket; its CA must be trusted already.
    bool connectControl(QString* error)
    {
        m_control = std::make_unique<QWebSocket>();
        QObject::connect(m_control.get(), &QWebSocket::textMessageReceived, [this](QString const& text) {
            m_events.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        m_control->open(QUrl(url(QStringLiteral("wss"), QStringLiteral("/control"))));
        if (!waitFor([this] { return m_control->state() == QAbstractSocket::ConnectedState; }, 20000)) {
            *error = QStringLiteral("control socket: ") + m_control->errorString();
            return false;
        }
        return true;
    }

    QString url(QString const& scheme, QString const& path) const
    {
        return QStringLiteral("%1://%2:%3%4").arg(scheme, m_address).arg(m_port).arg(path);
    }
    QString hostUrl() const { return url(QStringLiteral("wss"), QStringLiteral("/ws/host")); }
    int port() const { return m_port; }

    // Commands; each waits for the service's "done".
    bool command(QJsonObject const& command)
    {
        int const before = count(QStringLiteral("done"));
        m_control->sendTextMessage(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
        return waitFor([&] { return count(QStringLiteral("done")) > before; }, 10000);
    }
    bool sendToHost(QJsonObject const& message)
    {
        return command({{"cmd", "send"}, {"msg", message}});
    }
    bool sendRawToHost(QString const& text) { return command({{"cmd", "send"}, {"raw", text}}); }
    bool dropHost() { return command({{"cmd", "drop"}}); }
    bool configure(QJsonObject config)
    {
        config.insert(QStringLiteral("cmd"), QStringLiteral("config"));
        return command(config);
    }

    // Every event so far: "host-open", "host" (with "text"), "host-closed".
    QList<QJsonObject> const& events() const { return m_events; }
    int count(QString const& type) const
    {
        int n = 0;
        for (QJsonObject const& e : m_events)
            n += e.value(QLatin1String("t")).toString() == type;
        return n;
    }
    // The host's frames, as text and parsed.
    QStringList hostTexts() const
    {
        QStringList texts;
        for (QJsonObject const& e : m_events) {
            if (e.value(QLatin1String("t")).toString() == QLatin1String("host"))
                texts << e.value(QLatin1String("text")).toString();
        }
        return texts;
    }
    QList<QJsonObject> hostMessages(QString const& type) const
    {
        QList<QJsonObject> out;
        for (QString const& text : hostTexts()) {
            QJsonObject const o = QJsonDocument::fromJson(text.toUtf8()).object();
            if (o.value(QLatin1String("type")).toString() == type)
                out << o;
        }
        return out;
    }
    bool waitForHostMessages(QString const& type, int n, int ms)
    {
        return waitFor([&] { return hostMessages(type).size() >= n; }, ms);
    }

    void stop()
    {
        m_control.reset();
        if (m_process) {
            m_process->closeWriteChannel();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
            m_process.reset();
        }
    }

private:
    QString m_address;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QWebSocket> m_control;
    QList<QJsonObject> m_events;
};

} // namespace korvel::test
