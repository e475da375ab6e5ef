// AppController: the diagnostics report, the log folder and the snapshot of
// one of the program's own windows.
#include "app/appcontroller.h"
#include "platform/platform_texts.h"

#include "app/diagnostics.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QQuickWindow>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

namespace {

QString localDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }

// A file name in `folder` that no file has yet: `name`, else the same name
// with " 2", " 3", ... before the suffix.
QString freePath(QString const& folder, QString const& name)
{
    QDir const dir(folder);
    QString path = dir.filePath(name);
    QFileInfo const info(name);
    for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
        path = dir.filePath(QStringLiteral("%1 %2.%3").arg(info.completeBaseName(), QString::number(n), info.suffix()));
    return path;
}

} // namespace

QString AppController::diagnostics() const
{
    QStringList lines;
    lines << QStringLiteral("KORVEL %1 · %2 · Qt %3")
                 .arg(version(), QString::fromLatin1(korvel::platform::name()), QString::fromLatin1(qVersion()));
    lines << QStringLiteral("%1: %2 · CPU: %3")
                 .arg(QString::fromUtf8(korvel::platform::platform_texts().system_name), QSysInfo::prettyProductName(),
                      QSysInfo::currentCpuArchitecture());
    lines << QStringLiteral("Game: %1").arg(
        attached() ? QStringLiteral("%1 (%2)").arg(attachedTitle(), attachedExe()) : QStringLiteral("none"));
    CaptureStatus const capture = captureStatus();
    if (capture.exists) {
        lines << QStringLiteral("Capture: quality %1 · fps %2 · recording %3 · replay %4")
                     .arg(QString::number(capture.quality), QString::number(capture.fps),
                          capture.recording ? QStringLiteral("yes") : QStringLiteral("no"),
                          capture.replayActive ? QStringLiteral("on") : QStringLiteral("off"));
    }
    LinkStatus const link = linkStatus();
    QString const linkState = link.exists && link.active
        ? QStringLiteral("on (%1 friends)").arg(link.friendCount)
        : QStringLiteral("off");
    // After "relay" the Link's picture source ("window" or "screen").
    lines << QStringLiteral("Link: %1 · play mode %2 · relay %3").arg(linkState, m_linkPlayMode, m_linkCaptureSource);
    GoLiveStatus const live = goLiveStatus();
    lines << QStringLiteral("Go Live: %1").arg(live.exists && live.live ? live.summary : QStringLiteral("off"));
    lines << QStringLiteral("Discord presence: %1")
                 .arg(m_discordAppId.isEmpty() ? QStringLiteral("no app id")
                                               : (m_discordEnabled ? QStringLiteral("on") : QStringLiteral("off")));
    lines << QStringLiteral("Log: %1").arg(logFolder());
    lines << QString();
    lines << QStringLiteral("--- last 80 log lines ---");

    QFile log(localDataFolder() + QStringLiteral("/KORVEL.log"));
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text)) {
        lines << QStringLiteral("(log file not readable)");
    } else {
        // The log never holds a secret; what looks like one anyway is masked,
        // because this text leaves the machine.
        for (QString const& line : korvel::diag::lastLines(log.readAll(), 80))
            lines << korvel::diag::maskSecrets(line);
    }
    return lines.join(QLatin1Char('\n'));
}

void AppController::copyDiagnostics()
{
    QGuiApplication::clipboard()->setText(diagnostics());
    if (m_tray)
        showTrayMessage(tr("Diagnostics copied"), tr("Paste it into a message to the KORVEL team."));
    qInfo("diagnostics copied to the clipboard");
}

void AppController::openLogFolder() { QDesktopServices::openUrl(QUrl::fromLocalFile(localDataFolder())); }

void AppController::snapshotWindow(QObject* window)
{
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!quick)
        return;
    QImage const picture = quick->grabWindow();
    if (picture.isNull()) {
        showTrayMessage(tr("Couldn't grab the window"), QString());
        return;
    }
    QGuiApplication::clipboard()->setImage(picture);

    // Milliseconds in the name, as screenshots have, so two snapshots in one
    // second both stay.
    QString const name = QStringLiteral("KORVEL window %1.png")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz")));
    QStringList failures;
    QString saved;
    QImage const argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (auto const location : {QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation,
                                QStandardPaths::AppLocalDataLocation, QStandardPaths::TempLocation}) {
        QString const base = QStandardPaths::writableLocation(location);
        if (base.isEmpty())
            continue; // no such folder here; never the file system's root
        QString const folder = base + QStringLiteral("/KORVEL");
        QDir().mkpath(folder);
        QString const path = freePath(folder, name);
        QSaveFile file(path);
        QString error;
        if (!file.open(QIODevice::WriteOnly)) {
            error = file.errorString();
        } else {
            QImageWriter writer(&file, "png");
            if (!writer.write(argb))
                error = writer.errorString();
            else if (!file.commit())
                error = file.errorString();
        }
        if (error.isEmpty()) {
            saved = path;
            break;
        }
        file.cancelWriting();
        failures << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(folder), error);
    }

    if (!saved.isEmpty())
        noteSavedInGallery(saved, QString());

    if (!failures.isEmpty())
        qWarning("window snapshot: could not write to %s", qUtf8Printable(failures.join(QStringLiteral(" · "))));
    QString const shown = QDir::toNativeSeparators(saved);
    qInfo("window snapshot: %dx%d → clipboard%s", picture.width(), picture.height(),
          qUtf8Printable(saved.isEmpty() ? QStringLiteral(" (file not saved)") : QStringLiteral(" + ") + shown));
    showTrayMessage(tr("Picture copied to the clipboard"), shown);
}
