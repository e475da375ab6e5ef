// A stand-in for the Discord desktop client's local RPC pipe: a local
// socket server at a socket path of the test's own, reading and writing
// Discord's frames (little-endian opcode and length, then a JSON payload).
// Each connection answers the handshake with a "READY" event unless the test
// takes over its handshake.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace korvel::test {

struct DiscordFrame {
    qint32 opcode = 0;
    quint32 length = 0;
    QByteArray payload; // as sent
    QJsonObject json() const;
};

class FakeDiscord : public QObject {
    Q_OBJECT

public:
    struct Connection {
        QPointer<QLocalSocket> socket;
        QByteArray buffer;
        QList<DiscordFrame> frames;
        bool closed = false; // the client closed it
    };

    explicit FakeDiscord(QObject* parent = nullptr);
    ~FakeDiscord() override;

    // Listens at that socket path.
    bool listen(QString const& path);
    void close();

    // Run for each handshake instead of the "READY" answer (with the
    // connection's index).
    std::function<void(int)> onHandshake;

    QList<std::shared_ptr<Connection>> const& connections() const { return m_connections; }
    int count() const { return int(m_connections.size()); }
    Connection& last() { return *m_connections.last(); }
    // Every frame of every connection with that opcode.
    QList<DiscordFrame> frames(qint32 opcode) const;

    // Writes bytes as they are to a connection (the last by default), in one write.
    void write(QByteArray const& bytes, int index = -1);
    // Ends a connection from the Discord side.
    void drop(int index = -1);

    static QByteArray frame(qint32 opcode, QJsonObject const& payload);
    static QByteArray frame(qint32 opcode, QByteArray const& payload, quint32 length);
    static QByteArray ready() { return frame(1, QJsonObject {{"cmd", "DISPATCH"}, {"evt", "READY"}}); }

signals:
    void received();

private:
    void readFrom(int index);

    QLocalServer* m_server = nullptr;
    QList<std::shared_ptr<Connection>> m_connections;
};

} // namespace korvel::test
