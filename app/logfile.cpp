#include "app/logfile.h"

#include <QMutexLocker>

QFile& g_logFile = *new QFile;
QMutex& g_logMutex = *new QMutex;
QtMessageHandler g_prevHandler = nullptr;

namespace korvel::log {

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtWarningMsg:
        return QStringLiteral("warn");
    case QtCriticalMsg:
        return QStringLiteral("crit");
    case QtFatalMsg:
        return QStringLiteral("fatal");
    case QtInfoMsg:
        return QStringLiteral("info");
    }
    return QStringLiteral("debug");
}

QString formatLine(QtMsgType type, char const* category, QString const& message, QDateTime const& when)
{
    QString const cat = category ? QString::fromUtf8(category) : QStringLiteral("default");
    return QStringLiteral("%1 [%2] %3: %4\n")
        .arg(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), levelName(type), cat, message);
}

bool openLogFile(QString const& path)
{
    QMutexLocker lock(&g_logMutex);
    if (g_logFile.isOpen())
        g_logFile.close();
    g_logFile.setFileName(path);
    return g_logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void installHandler() { g_prevHandler = qInstallMessageHandler(fileMessageHandler); }

} // namespace korvel::log

void fileMessageHandler(QtMsgType type, QMessageLogContext const& context, QString const& message)
{
    QByteArray const line =
        korvel::log::formatLine(type, context.category, message, QDateTime::currentDateTime()).toUtf8();
    {
        QMutexLocker lock(&g_logMutex);
        if (g_logFile.isOpen()) {
            bool writable = true;
            if (g_logFile.size() > korvel::log::kLogRotateBytes) {
                QString const name = g_logFile.fileName();
                QString const old = name + QStringLiteral(".1");
                g_logFile.close();
                QFile::remove(old);
                QFile::rename(name, old);
                writable = g_logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
            }
            if (writable) {
                g_logFile.write(line);
                g_logFile.flush();
            }
        }
    }
    if (g_prevHandler)
        g_prevHandler(type, context, message);
}
