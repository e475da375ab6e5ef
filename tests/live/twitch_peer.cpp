#include "twitch_peer.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace korvel::test {

namespace {

bool openssl(QStringList const& arguments, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QString::fromLocal8Bit(process.readAll()) + process.errorString();
        return false;
    }
    return true;
}

} // namespace

TestCa::TestCa(QString const& name)
{
    QString const d = m_dir.path();
    QStringList const ec {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile ext(d + QStringLiteral("/ext.cnf"));
    m_ok = ext.open(QIODevice::WriteOnly)
           && ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n") > 0;
    ext.close();
    m_ok = m_ok
           && openssl(QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ec
                          + QStringList {"-days", "2", "-subj", "/CN=" + name, "-keyout", d + "/ca.key", "-out",
                                         d + "/ca.pem", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                         "keyUsage=critical,keyCertSign,cRLSign"},
                      &m_error)
           && openssl(QStringList {QStringLiteral("req")} + ec
                          + QStringList {"-subj", "/CN=127.0.0.1", "-keyout", d + "/server.key", "-out",
                                         d + "/server.csr"},
                      &m_error)
           && openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                       "-CAcreateserial", "-days", "2", "-extfile", d + "/ext.cnf", "-out", d + "/server.pem"},
                      &m_error);
}

bool TwitchPeer::listen(TestCa const& ca)
{
    QFile certFile(ca.certFile());
    QFile keyFile(ca.keyFile());
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(&certFile));
    config.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(config);
    connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_handshakes; });
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &TwitchPeer::take);
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool TwitchPeer::connected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

void TwitchPeer::take()
{
    while (m_server.hasPendingConnections()) {
        auto* const socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection());
        if (!socket)
            continue;
        if (m_socket)
            m_socket->deleteLater();
        m_socket = socket;
        ++m_connections;
        m_pending.clear();
        m_currentLines.clear();
        connect(socket, &QSslSocket::readyRead, this, &TwitchPeer::read);
        read();
    }
}

void TwitchPeer::read()
{
    if (!m_socket)
        return;
    QByteArray const chunk = m_socket->readAll();
    if (chunk.isEmpty())
        return;
    m_chunks.append(chunk);
    m_pending.append(chunk);
    for (qsizetype end; (end = m_pending.indexOf("\r\n")) >= 0;) {
        m_lines.append(m_pending.left(end));
        m_currentLines.append(m_pending.left(end));
        m_pending.remove(0, end + 2);
    }
}

void TwitchPeer::send(QByteArray const& bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

void TwitchPeer::hangUp()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

} // namespace korvel::test
