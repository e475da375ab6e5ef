// A scripted Twitch chat server for the tests: TLS on 127.0.0.1 with a
// certificate from a CA made with openssl at test time, recording every line
// it reads and sending what the test asks for.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QTemporaryDir>

namespace korvel::test {

// A CA and a server certificate for 127.0.0.1 that it signs.
class TestCa {
public:
    explicit TestCa(QString const& name);
    bool ok() const { return m_ok; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString certFile() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("server.key")); }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
    QString m_error;
};

class TwitchPeer : public QObject {
public:
    // Listens on a free port of 127.0.0.1 with the server certificate of `ca`.
    bool listen(TestCa const& ca);
    quint16 port() const { return m_server.serverPort(); }
    void close() { m_server.close(); }

    // TLS handshakes begun, and connections that got through them.
    int handshakes() const { return m_handshakes; }
    int connections() const { return m_connections; }
    // Every line read, across connections, without CR LF; and the chunks
    // as they were read from the connection (a chunk may hold several lines).
    QList<QByteArray> lines() const { return m_lines; }
    QList<QByteArray> chunks() const { return m_chunks; }
    // Lines of the current connection only.
    QList<QByteArray> currentLines() const { return m_currentLines; }
    // The current connection is open.
    bool connected() const;
    // Writes to the current connection at once (one write).
    void send(QByteArray const& bytes);
    // Closes the current connection from the server's side.
    void hangUp();

private:
    void take();
    void read();

    QSslServer m_server;
    QPointer<QSslSocket> m_socket;
    int m_handshakes = 0;
    int m_connections = 0;
    QByteArray m_pending;
    QList<QByteArray> m_lines;
    QList<QByteArray> m_currentLines;
    QList<QByteArray> m_chunks;
};

} // namespace korvel::test
