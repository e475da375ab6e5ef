#include "jsonchild.h"

#include <QJsonDocument>

namespace decktest {

JsonLineChild::JsonLineChild(QStringList const& arguments, EventHandler onEvent, QStringList launcher)
    : m_onEvent(std::move(onEvent))
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    launcher << QStringLiteral("/usr/bin/python3") << arguments;
    QString const program = launcher.takeFirst();
    m_process.start(program, launcher);
}

JsonLineChild::~JsonLineChild()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    command({{"op", "quit"}});
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

void JsonLineChild::read()
{
    m_buffer += m_process.readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        QJsonObject const event = QJsonDocument::fromJson(m_buffer.left(nl)).object();
        m_buffer.remove(0, nl + 1);
        m_onEvent(event);
    }
}

void JsonLineChild::command(QJsonObject const& cmd)
{
    m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace decktest
