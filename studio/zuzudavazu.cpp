// The studio engine's frame: construction and end, where ffmpeg is found, the
// two folders it writes into and the test hook.
#include "studio/zuzudavazu.h"

#include "gallery/gallerymodel.h"
#include "inputs/miccapture.h"
#include "studio/wavwriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTemporaryDir>

QString ZuzuDavazu::s_programFolder;

ZuzuDavazu::ZuzuDavazu(GalleryModel* model) : QObject(model), m_model(model) {}

ZuzuDavazu::~ZuzuDavazu()
{
    // A take still running is thrown away first: its tap leaves the
    // microphone before anything it writes into goes. Nobody hears of it.
    {
        QSignalBlocker const quiet(this);
        recordCancel();
    }
    // No handler runs for a process ended here; the work folder goes with
    // m_work; the studio recordings stay.
    endExport();
    endRender(m_mixProc);
    endRender(m_stripProc);
    endRender(m_scrubProc);
}

void ZuzuDavazu::setMic(MicCapture* mic) { m_mic = mic; }

MicCapture* ZuzuDavazu::mic() const { return m_mic.data(); }

QString ZuzuDavazu::programFolder()
{
    return s_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : s_programFolder;
}

QString ZuzuDavazu::ffmpegPath()
{
#ifdef Q_OS_WIN
    QString const name = QStringLiteral("ffmpeg.exe");
#else
    QString const name = QStringLiteral("ffmpeg");
#endif
    auto usable = [](QString const& path) {
        QFileInfo const info(path);
        return info.isFile() && info.isExecutable();
    };
    QString const beside = QDir(programFolder()).filePath(name);
    if (usable(beside))
        return beside;
    QString const found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return !found.isEmpty() && usable(found) ? found : QString();
}

QString ZuzuDavazu::workDir() const
{
    // A name of its own each run: a fixed one in the shared temporary folder
    // could be made first by someone else, or point somewhere we would then
    // fill and empty.
    if (!m_work) {
        auto dir = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("korvel-studio-XXXXXX")));
        if (!dir->isValid()) {
            qWarning().noquote() << "studio: couldn't make a work folder:" << dir->errorString();
            return QString();
        }
        m_work = std::move(dir);
    }
    return m_work->path();
}

QString ZuzuDavazu::testFile(QString const& kind) const
{
    return qEnvironmentVariable(qPrintable(QStringLiteral("KORVEL_TEST_STUDIO_%1").arg(kind.toUpper())));
}

QString studioDir()
{
    QString const dir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                            .filePath(QStringLiteral("studio"));
    QDir().mkpath(dir);
    return dir;
}
