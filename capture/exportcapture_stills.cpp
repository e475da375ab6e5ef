// ExportCapture's still pictures: screenshots (PNG in the output folder) and
// thumbnails (JPEG where the caller wants them). A still is the next frame
// of the shared capture after the request; it is written on the global
// thread pool so that neither the GUI nor the capture thread waits for the
// disk.
#include "capture/exportcapture.h"
#include "capture/handoff.h"

#include "capture/capturefile.h"
#include "capture/dasminrecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>

namespace {

bool writePng(QImage const& picture, QString const& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    writer.setCompression(1);
    if (!writer.write(picture)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Reserves a new file named `name` in `folder` (a number is added when that
// name is taken) and writes the picture into it; the reserved file goes
// again when the picture can't be written. The path written, or empty; empty
// with `*gone` set when the file was written but its path no longer names it
// (its folder was removed meanwhile).
QString writeNewPng(QImage const& picture, QString const& name, QString const& folder, bool* gone)
{
    if (!QDir().mkpath(folder))
        return {};
    QString path;
    QString error;
    if (!reserveCaptureFile(QDir(folder).filePath(name), &path, &error)) {
        qWarning("capture: screenshot not written: %s", qUtf8Printable(error));
        return {};
    }
    if (writePng(picture, path)) {
        HeldCaptureFile written;
        if (written.hold(path) && written.isNamedBy(path))
            return path;
        qWarning("capture: screenshot %s went with its folder after it was written", qUtf8Printable(path));
        *gone = true;
        return {};
    }
    QFile::remove(path);
    return {};
}

} // namespace

namespace exportcap {

QString saveScreenshot(QImage const& picture, QString const& name, QString const& folder, QString const& fallback,
                       bool* folderGone)
{
    bool gone = false;
    bool goneToo = false;
    QString path = writeNewPng(picture, name, folder, &gone);
    if (path.isEmpty())
        path = writeNewPng(picture, name, fallback, &goneToo);
    if (folderGone)
        *folderGone = gone && !path.isEmpty();
    return path;
}

} // namespace exportcap

namespace {

// Runs `call` on the GUI thread if `target` still exists then.
template <typename Call>
void postBack(QPointer<ExportCapture> const& target, Call call)
{
    korvel::postQueued(QCoreApplication::instance(), [target, call] {
        if (target)
            call(target.data());
    });
}

} // namespace

int ExportCapture::requestStill()
{
    int serial = ++m_stillSerial;
    if (serial <= 0) {
        m_stillSerial = 1;
        serial = 1;
    }
    m_stillWanted.store(serial);
    m_idleTimer.start();
    return serial;
}

void ExportCapture::takeScreenshot()
{
    QString error;
    if (!ensureCapture(&error, false, false)) {
        emit failed(error);
        return;
    }
    // A thumbnail that is pending is served by the same picture; a
    // screenshot that is pending is replaced by this request.
    int const serial = requestStill();
    m_shotSerial = serial;
    QTimer::singleShot(4000, this, [this, serial] { stillGuardFired(serial, true); });
}

void ExportCapture::grabThumbnail(QString const& path, int width)
{
    if (path.isEmpty() || stillPending())
        return;
    QString error;
    if (!ensureCapture(&error, false, false)) {
        qInfo("thumbnail: skipped (%s)", qUtf8Printable(error));
        return;
    }
    m_thumbPath = path;
    m_thumbWidth = std::clamp(width, 64, 1280);
    int const serial = requestStill();
    m_thumbSerial = serial;
    QTimer::singleShot(4000, this, [this, serial] { stillGuardFired(serial, false); });
}

void ExportCapture::stillGuardFired(int serial, bool screenshot)
{
    int& mine = screenshot ? m_shotSerial : m_thumbSerial;
    // Served already, or replaced by a newer request with its own guard.
    if (mine != serial)
        return;
    int const other = screenshot ? m_thumbSerial : m_shotSerial;
    if (other == 0) {
        int wanted = m_stillWanted.load();
        // Taken by a frame: its picture is on the way.
        if (wanted == 0 || !m_stillWanted.compare_exchange_strong(wanted, 0))
            return;
    }
    mine = 0;
    if (screenshot)
        emit failed(tr("Couldn't take the screenshot (no picture from the game)."));
    else
        m_thumbPath.clear();
    releaseCaptureIfIdle();
}

void ExportCapture::stillFailed(int serial)
{
    if (m_thumbSerial && m_thumbSerial <= serial) {
        m_thumbSerial = 0;
        m_thumbPath.clear();
        qInfo("thumbnail: skipped (%s)", "conversion failed");
    }
    if (m_shotSerial && m_shotSerial <= serial) {
        m_shotSerial = 0;
        emit failed(tr("Couldn't take the screenshot (GPU conversion failed)."));
    }
}

void ExportCapture::saveShot(QImage const& image, int serial)
{
    QPointer<ExportCapture> const self(this);
    if (m_thumbSerial && m_thumbSerial <= serial) {
        QString const path = m_thumbPath;
        int const width = m_thumbWidth;
        m_thumbPath.clear();
        m_thumbSerial = 0;
        korvel::startPooled([self, image, path, width] {
            QImage picture = image;
            if (width < picture.width())
                picture = picture.scaledToWidth(width, Qt::SmoothTransformation);
            QDir().mkpath(QFileInfo(path).absolutePath());
            bool ok = false;
            QSaveFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                QImageWriter writer(&file, "jpg");
                writer.setQuality(85);
                ok = writer.write(picture.convertToFormat(QImage::Format_RGB32)) && file.commit();
            }
            QSize const size = picture.size();
            postBack(self, [ok, path, size](ExportCapture* capture) {
                qInfo("thumbnail: %s %dx%d", ok ? "saved" : "FAILED", size.width(), size.height());
                if (ok)
                    emit capture->thumbnailSaved(path);
            });
        });
    }
    if (m_shotSerial && m_shotSerial <= serial) {
        m_shotSerial = 0;
        QString const folder = outputFolder();
        // The name is reserved when the file is made, so two shots named in
        // the same millisecond, or a file that is already there, get a
        // number and nothing is replaced.
        QString const name = exportcap::screenshotName(QDateTime::currentDateTime());
        QString const fallback = fallbackFolder();
        korvel::startPooled([self, image, name, folder, fallback] {
            bool folderGone = false;
            QString const path = exportcap::saveScreenshot(image, name, folder, fallback, &folderGone);
            postBack(self, [path, folder, folderGone](ExportCapture* capture) {
                if (path.isEmpty()) {
                    emit capture->failed(tr("Couldn't save the screenshot to %1").arg(QDir::toNativeSeparators(folder)));
                    return;
                }
                emit capture->screenshotSaved(QDir::toNativeSeparators(path));
                if (folderGone)
                    emit capture->notice(tr("The folder %1 was removed while the screenshot was being saved, so it "
                                            "was saved in %2 instead.")
                                             .arg(QDir::toNativeSeparators(folder),
                                                  QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
            });
        });
    }
}
