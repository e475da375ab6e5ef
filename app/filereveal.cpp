#include "app/filereveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#endif

namespace korvel::shell {

namespace {

#ifndef Q_OS_WIN
void openFolderOf(QString const& absolutePath)
{
    QString const folder = QFileInfo(absolutePath).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        qWarning("reveal: could not open %s", qUtf8Printable(QDir::toNativeSeparators(folder)));
}
#endif

} // namespace

void revealFile(QString const& path)
{
    if (path.isEmpty())
        return;
    QString const absolute = QFileInfo(path).absoluteFilePath();
#ifdef Q_OS_WIN
    if (!QProcess::startDetached(QStringLiteral("explorer.exe"),
                                 {QStringLiteral("/select,"), QDir::toNativeSeparators(absolute)}))
        qWarning("reveal: explorer could not be started");
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(absolute);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [absolute](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            // No file manager offers the service: open the folder instead.
            openFolderOf(absolute);
        }
    });
#endif
}

} // namespace korvel::shell
