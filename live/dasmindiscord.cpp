#include "live/dasmindiscord.h"

#include "platform/discord_ipc.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QUuid>
#include <QtEndian>

namespace {

constexpr quint32 kMaxPayload = 1048576;
constexpr int kHandshake = 0;
constexpr int kFrame = 1;
constexpr int kClose = 2;

} // namespace

QLoggingCategory const& dasminDiscordLog()
{
    static QLoggingCategory const category("dasmin.discord", QtDebugMsg);
    return category;
}

DasminDiscord::DasminDiscord(QString const& applicationId, QObject* parent)
    : QObject(parent)
    , m_applicationId(applicationId)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &DasminDiscord::tryConnect);
}

DasminDiscord::~DasminDiscord()
{
    if (m_pipe) {
        m_pipe->disconnect(this);
        m_pipe->abort();
    }
}

void DasminDiscord::dropPipe()
{
    if (!m_pipe)
        return;
    m_pipe->disconnect(this);
    m_pipe->abort();
    m_pipe->deleteLater();
    m_pipe = nullptr;
}

void DasminDiscord::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    if (on) {
        m_enabled = true;
        m_pipeNumber = 0;
        tryConnect();
        return;
    }
    m_enabled = false;
    m_retry.stop();
    if (m_pipe) {
        if (m_ready) {
            sendFrame(kFrame, activityCommand(false));
            m_pipe->flush();
        }
        dropPipe();
    }
    m_ready = false;
    m_lastSent.clear();
}

void DasminDiscord::setActivity(QJsonObject const& activity)
{
    m_activity = activity;
    flush();
}

void DasminDiscord::tryConnect()
{
    if (!m_enabled || m_applicationId.isEmpty())
        return;
    dropPipe();
    m_ready = false;
    m_opened = false;
    m_buffer.clear();
    if (m_tried)
        m_tried(m_pipeNumber);
    QString const name = QString::fromStdString(korvel::discord::ipc_pipe(m_pipeNumber));
    if (name.isEmpty()) {
        // Nothing that may be opened there: on to the next pipe.
        onPipeError();
        return;
    }
    auto* pipe = new QLocalSocket(this);
    m_pipe = pipe;
    connect(pipe, &QLocalSocket::connected, this, &DasminDiscord::onConnected);
    connect(pipe, &QLocalSocket::disconnected, this, &DasminDiscord::onDisconnected);
    connect(pipe, &QLocalSocket::readyRead, this, &DasminDiscord::onReadyRead);
    connect(pipe, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) { onPipeError(); });
    pipe->connectToServer(name, QIODevice::ReadWrite);
}

void DasminDiscord::onPipeError()
{
    // Once the pipe has connected, its end (the peer closing it comes as an
    // error too) is the disconnection's: from pipe 0 after the pause.
    if (m_ready || m_opened)
        return;
    ++m_pipeNumber;
    if (m_pipeNumber > 9) {
        m_pipeNumber = 0;
        m_retry.start(m_pauseMs);
        return;
    }
    QTimer::singleShot(0, this, &DasminDiscord::tryConnect);
}

void DasminDiscord::onConnected()
{
    m_opened = true;
    sendFrame(kHandshake, QJsonObject {{QStringLiteral("v"), 1}, {QStringLiteral("client_id"), m_applicationId}});
}

void DasminDiscord::onDisconnected()
{
    bool const wasReady = m_ready;
    m_ready = false;
    m_lastSent.clear();
    if (wasReady)
        qCInfo(dasminDiscordLog) << "DASMIN discord: disconnected";
    if (m_enabled) {
        m_pipeNumber = 0;
        m_retry.start(m_pauseMs);
    }
}

void DasminDiscord::onReadyRead()
{
    QLocalSocket* const pipe = m_pipe;
    if (!pipe)
        return;
    m_buffer.append(pipe->readAll());
    while (m_buffer.size() >= 8) {
        auto const* header = reinterpret_cast<uchar const*>(m_buffer.constData());
        quint32 const length = qFromLittleEndian<quint32>(header + 4);
        if (length > kMaxPayload) {
            pipe->abort();
            return;
        }
        if (quint64(m_buffer.size()) < 8 + quint64(length))
            return;
        qint32 const opcode = qFromLittleEndian<qint32>(header);
        QJsonObject const payload = QJsonDocument::fromJson(m_buffer.mid(8, qsizetype(length))).object();
        m_buffer.remove(0, 8 + qsizetype(length));
        if (opcode == kClose) {
            if (!m_warned) {
                m_warned = true;
                qCWarning(dasminDiscordLog) << "DASMIN discord: closed by Discord:"
                                            << payload.value(QStringLiteral("message")).toString();
            }
            pipe->abort();
            return;
        }
        QString const event = payload.value(QStringLiteral("evt")).toString();
        if (event == QLatin1String("READY")) {
            m_ready = true;
            qCInfo(dasminDiscordLog) << "DASMIN discord: connected (pipe" << m_pipeNumber << ")";
            flush();
        } else if (event == QLatin1String("ERROR")) {
            if (!m_warned) {
                m_warned = true;
                qCWarning(dasminDiscordLog)
                    << "DASMIN discord: error"
                    << payload.value(QStringLiteral("data")).toObject().value(QStringLiteral("message")).toString();
            }
        }
        if (m_pipe != pipe)
            return;
    }
}

QJsonObject DasminDiscord::activityCommand(bool withActivity) const
{
    QJsonObject args {{QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())}};
    if (withActivity && !m_activity.isEmpty())
        args.insert(QStringLiteral("activity"), m_activity);
    return {{QStringLiteral("cmd"), QStringLiteral("SET_ACTIVITY")},
            {QStringLiteral("args"), args},
            {QStringLiteral("nonce"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
}

void DasminDiscord::flush()
{
    if (!m_enabled || !m_ready || !m_pipe)
        return;
    QByteArray const text = QJsonDocument(m_activity).toJson(QJsonDocument::Compact);
    if (text == m_lastSent)
        return;
    sendFrame(kFrame, activityCommand(true));
    m_lastSent = text;
    qCInfo(dasminDiscordLog).noquote() << "DASMIN discord:" << m_activity.value(QStringLiteral("details")).toString()
                                       << "\u00b7" << m_activity.value(QStringLiteral("state")).toString();
}

void DasminDiscord::sendFrame(int opcode, QJsonObject const& payload)
{
    if (!m_pipe)
        return;
    QByteArray const text = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    QByteArray frame(8, Qt::Uninitialized);
    qToLittleEndian<qint32>(opcode, frame.data());
    qToLittleEndian<quint32>(quint32(text.size()), frame.data() + 4);
    m_pipe->write(frame + text);
}
