#include "log_capture.h"

#include <QMutex>

namespace korvel::test {

namespace {

QMutex g_mutex;
QStringList g_lines;
LogCapture::Options g_options;
QtMessageHandler g_passTo = nullptr;
LogCapture* g_current = nullptr;

void collect(QtMsgType type, QMessageLogContext const& context, QString const& message)
{
    QtMessageHandler passTo = nullptr;
    {
        QMutexLocker lock(&g_mutex);
        g_lines << (g_options.withCategory
                        ? QString::fromLatin1(context.category ? context.category : "default") +
                              QStringLiteral(": ") + message
                        : message);
        bool const serious = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
        if ((serious && g_options.passWarnings) || qEnvironmentVariableIsSet("KORVEL_TEST_VERBOSE"))
            passTo = g_passTo;
    }
    if (passTo)
        passTo(type, context, message);
}

} // namespace

LogCapture::LogCapture(Options options) : m_options(options)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines.clear();
        m_outer = g_current;
        g_current = this;
        g_options = options;
    }
    m_previous = qInstallMessageHandler(collect);
    if (!m_outer) {
        QMutexLocker lock(&g_mutex);
        g_passTo = m_previous;
    }
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&g_mutex);
    g_current = m_outer;
    if (m_outer)
        g_options = m_outer->m_options;
    else
        g_passTo = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

int LogCapture::count(QString const& line) const
{
    QMutexLocker lock(&g_mutex);
    return int(g_lines.count(line));
}

QStringList LogCapture::linesWith(QString const& part) const
{
    QMutexLocker lock(&g_mutex);
    QStringList found;
    for (QString const& l : g_lines) {
        if (l.contains(part))
            found << l;
    }
    return found;
}

QString LogCapture::find(QString const& part) const
{
    QStringList const found = linesWith(part);
    return found.isEmpty() ? QString() : found.first();
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

} // namespace korvel::test
