// The file actions of the gallery page and the phones: moving a capture to
// the Recycle Bin, copying it to the clipboard, showing it in the file
// manager.
#include "gallery/gallerymodel.h"

#include "gallery/galleryfile.h"

#include "app/filereveal.h"
#include "gallery/galleryhttp.h"
#include "gallery/gallerytrash.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QThread>
#include <QUrl>

namespace {

constexpr int kTrashAttempts = 5;
constexpr int kTrashPauseMs = 100;

} // namespace

QString GalleryModel::remove(QString const& id)
{
    Item const* const item = find(id);
    if (!item)
        return QStringLiteral("unknown_id");
    // The record may be replaced while the users of the file let go.
    QString const path = item->path;
    QString const name = item->name;
    QString const key = item->key;

    if (m_http)
        m_http->forgetPath(path);
    emit releaseRequested(id);

    bool moved = false;
    bool gone = false;
    for (int attempt = 0; attempt < kTrashAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(kTrashPauseMs);
        // Removed outside the program: nothing to move, nothing to wait for.
        if (!QFileInfo::exists(path)) {
            gone = true;
            break;
        }
        if (gallery::moveToTrash(path)) {
            moved = true;
            break;
        }
    }
    if (!moved && !gone) {
        qWarning("gallery: couldn't move %s to the Recycle Bin (in use?)", qUtf8Printable(name));
        return QStringLiteral("busy");
    }
    if (moved)
        qInfo("gallery: moved to the Recycle Bin %s", qUtf8Printable(name));
    else
        qInfo("gallery: %s is gone already", qUtf8Printable(name));
    forgetRemoved(id, key);
    return QString();
}

void GalleryModel::forgetRemoved(QString const& id, QString const& key)
{
    QFile::remove(thumbPath(key));
    QFile::remove(metaPath(key));
    m_phoneThumbs.remove(key);
    if (m_phoneImageId == id) {
        m_phoneImageId.clear();
        m_phoneImage.clear();
    }
    // A running analysis of the file tells no phone about it any more.
    m_pendingWaves.remove(id);
    if (m_drafts.remove(key) > 0) {
        saveDrafts();
        emit draftsChanged();
    }
    // The game stays under the file name, and so does the file version's
    // waveform analysis.
    scan();
}

bool GalleryModel::copy(QString const& id)
{
    Item const* const item = find(id);
    QClipboard* const clipboard = QGuiApplication::clipboard();
    if (!item || !clipboard)
        return false;
    bool const picture = item->kind == gallery::KindShot || item->kind == gallery::KindCover;
    if (picture) {
        QFile file;
        if (!gallery::openRegular(item->path, &file))
            return false;
        QImage const image = QImageReader(&file).read();
        if (image.isNull())
            return false;
        clipboard->setImage(image);
    } else {
        // The file itself, as file managers and chat programs paste it.
        QUrl const url = QUrl::fromLocalFile(item->path);
        auto* const data = new QMimeData;
        data->setUrls({url});
#ifndef Q_OS_WIN
        data->setData(QStringLiteral("x-special/gnome-copied-files"), QByteArray("copy\n") + url.toEncoded());
#endif
        clipboard->setMimeData(data);
    }
    qInfo("gallery: copied %s (%s)", qUtf8Printable(item->name), picture ? "image" : "file");
    return true;
}

void GalleryModel::showInFolder(QString const& id)
{
    if (Item const* const item = find(id))
        korvel::shell::revealFile(item->path);
}
