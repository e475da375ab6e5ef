#include "fake_discord.h"

#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

namespace korvel::test {

QJsonObject DiscordFrame::json() const { return QJsonDocument::fromJson(payload).object(); }

FakeDiscord::FakeDiscord(QObject* parent) : QObject(parent) {}

FakeDiscord::~FakeDiscord()
{
    for (auto const& c : m_connections) {
        if (c->socket)
            c->socket->disconnect(this);
    }
}

bool FakeDiscord::listen(QString const& path)
{
    close();
    m_server = new QLocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            auto c = std::make_shared<Connection>();
            c->socket = socket;
            socket->setParent(this);
            int const index = int(m_connections.size());
            m_connections.append(c);
            connect(socket, &QLocalSocket::readyRead, this, [this, index] { readFrom(index); });
            connect(socket, &QLocalSocket::disconnected, this, [this, index] {
                readFrom(index);
                m_connections[index]->closed = true;
                emit received();
            });
            if (socket->bytesAvailable() > 0)
                readFrom(index);
        }
    });
    return m_server->listen(path);
}

void FakeDiscord::close()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

QList<DiscordFrame> FakeDiscord::frames(qint32 opcode) const
{
    QList<DiscordFrame> out;
    for (auto const& c : m_connections) {
        for (DiscordFrame const& f : c->frames) {
            if (f.opcode == opcode)
                out.append(f);
        }
    }
    return out;
}

void FakeDiscord::readFrom(int index)
{
    Connection& c = *m_connections[index];
    if (!c.socket)
        return;
    c.buffer.append(c.socket->readAll());
    while (c.buffer.size() >= 8) {
        auto const* h = reinterpret_cast<uchar const*>(c.buffer.constData());
        DiscordFrame f;
        f.opcode = qFromLittleEndian<qint32>(h);
        f.length = qFromLittleEndian<quint32>(h + 4);
        if (quint64(c.buffer.size()) < 8 + quint64(f.length))
            break;
        f.payload = c.buffer.mid(8, qsizetype(f.length));
        c.buffer.remove(0, 8 + qsizetype(f.length));
        c.frames.append(f);
        if (f.opcode == 0) {
            if (onHandshake)
                onHandshake(index);
            else
                write(ready(), index);
        }
        emit received();
    }
}

void FakeDiscord::write(QByteArray const& bytes, int index)
{
    Connection& c = *m_connections[index < 0 ? m_connections.size() - 1 : index];
    if (!c.socket)
        return;
    c.socket->write(bytes);
    c.socket->flush();
}

void FakeDiscord::drop(int index)
{
    Connection& c = *m_connections[index < 0 ? m_connections.size() - 1 : index];
    if (c.socket)
        c.socket->abort();
}

QByteArray FakeDiscord::frame(qint32 opcode, QJsonObject const& payload)
{
    QByteArray const text = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    return frame(opcode, text, quint32(text.size()));
}

QByteArray FakeDiscord::frame(qint32 opcode, QByteArray const& payload, quint32 length)
{
    QByteArray out(8, Qt::Uninitialized);
    qToLittleEndian<qint32>(opcode, out.data());
    qToLittleEndian<quint32>(length, out.data() + 4);
    return out + payload;
}

} // namespace korvel::test
