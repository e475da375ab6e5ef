#include "gallery/gallerytrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace gallery {

#ifdef Q_OS_WIN

bool moveToTrash(QString const& path) { return QFile::moveToTrash(path); }

#else

namespace {

// The device of `path`, or of its nearest ancestor that exists.
bool deviceOf(QString path, dev_t* device)
{
    struct stat st {};
    while (!path.isEmpty()) {
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
            *device = st.st_dev;
            return true;
        }
        QString const parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
    return false;
}

// "<...>/Trash/files", "<...>/.Trash-<uid>/files" or "<...>/.Trash/<uid>/files".
bool inTrashFolder(QString const& trashed)
{
    if (trashed.isEmpty() || QDir::isRelativePath(trashed))
        return false;
    QDir dir = QFileInfo(QDir::cleanPath(trashed)).dir();
    if (dir.dirName() != QLatin1String("files") || !dir.cdUp())
        return false;
    QString const uid = QString::number(::getuid());
    QString const top = dir.dirName();
    if (top == QLatin1String("Trash") || top == QLatin1String(".Trash-") + uid)
        return true;
    return top == uid && dir.cdUp() && dir.dirName() == QLatin1String(".Trash");
}

} // namespace

bool moveToTrash(QString const& path)
{
    QString const source = QFileInfo(path).absoluteFilePath();
    QString const homeTrash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    dev_t sourceDevice = 0;
    dev_t trashDevice = 0;
    if (deviceOf(source, &sourceDevice) && deviceOf(homeTrash, &trashDevice) && sourceDevice == trashDevice) {
        // The trash folders are made here: when they cannot be, the move
        // would land elsewhere.
        QString const files = homeTrash + QStringLiteral("/files");
        QString const info = homeTrash + QStringLiteral("/info");
        QDir().mkpath(files);
        QDir().mkpath(info);
        if (!QFileInfo(files).isDir() || !QFileInfo(info).isDir()) {
            qWarning("gallery: the trash %s can't be used", qUtf8Printable(homeTrash));
            return false;
        }
    }

    // What a stray move would create in the working folder.
    QString const here = QDir::currentPath();
    bool const hadFiles = QFileInfo::exists(here + QStringLiteral("/files"));
    bool const hadInfo = QFileInfo::exists(here + QStringLiteral("/info"));
    QString trashed;
    if (!QFile::moveToTrash(source, &trashed))
        return false;
    if (inTrashFolder(trashed))
        return true;

    // Not in a trash: put it back and take away what the move wrote.
    QString const landed = QFileInfo(trashed).absoluteFilePath();
    bool const back = !trashed.isEmpty()
                      && ::rename(QFile::encodeName(landed).constData(), QFile::encodeName(source).constData()) == 0;
    if (back) {
        QDir folder = QFileInfo(landed).dir();
        QString const name = QFileInfo(landed).fileName();
        if (folder.cdUp())
            QFile::remove(folder.filePath(QStringLiteral("info/%1.trashinfo").arg(name)));
        if (!hadFiles)
            QDir().rmdir(here + QStringLiteral("/files"));
        if (!hadInfo)
            QDir().rmdir(here + QStringLiteral("/info"));
        qWarning("gallery: the trash put %s outside a trash folder (%s); moved back", qUtf8Printable(source),
                 qUtf8Printable(trashed));
    } else {
        qWarning("gallery: the trash put %s outside a trash folder (%s) and it can't be moved back",
                 qUtf8Printable(source), qUtf8Printable(trashed));
    }
    return false;
}

#endif

} // namespace gallery
