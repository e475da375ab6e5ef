// The studio engine's preview renders: the sound of the current mix, the
// contact sheet of a clip's range and its sharp scrub frames, each one run of
// ffmpeg into the work folder. A newer request of a kind replaces the running
// one, and only the newest request's result is announced.
#include "studio/zuzudavazu.h"

#include "gallery/gallerymodel.h"
#include "studio/inputpolicy.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// How long an older preview file of the same kind is kept.
constexpr qint64 kKeepOldMs = 10000;

QString fileUrl(QString const& path) { return QUrl::fromLocalFile(path).toString(); }

// The last 300 characters of what a render wrote.
QString outputTail(QProcess* proc) { return QString::fromUtf8(proc->readAll()).trimmed().right(300); }

// Removes the files of `dir` matching `pattern`, other than `keep`, last
// changed more than kKeepOldMs ago.
void removeOld(QString const& dir, QString const& pattern, QString const& keep)
{
    qint64 const now = QDateTime::currentMSecsSinceEpoch();
    for (QFileInfo const& f : QDir(dir).entryInfoList({pattern}, QDir::Files)) {
        if (f.absoluteFilePath() != QFileInfo(keep).absoluteFilePath()
            && now - f.lastModified().toMSecsSinceEpoch() > kKeepOldMs)
            QFile::remove(f.absoluteFilePath());
    }
}

// The input options of a user media file for the ffmpeg program.
QStringList inputArgs(QString const& path)
{
    return {QStringLiteral("-protocol_whitelist"), QString::fromLatin1(inputpolicy::kProtocols),
            QStringLiteral("-format_whitelist"),   QString::fromLatin1(inputpolicy::kFormats),
            QStringLiteral("-i"),                  QStringLiteral("file:") + QDir::toNativeSeparators(path)};
}

// The input colour matrix of a source's picture for the scaler.
QString colourMatrix(QString const& path)
{
    AVFormatContext* ctx = nullptr;
    if (inputpolicy::open(&ctx, QFile::encodeName(path).constData()) < 0)
        return QStringLiteral("auto");
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> const closer(&ctx, avformat_close_input);
    if (avformat_find_stream_info(ctx, nullptr) < 0)
        return QStringLiteral("auto");
    int const index = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return QStringLiteral("auto");
    AVCodecParameters const* par = ctx->streams[index]->codecpar;
    if (par->color_space != AVCOL_SPC_UNSPECIFIED)
        return QStringLiteral("auto");
    return par->height > 719 ? QStringLiteral("bt709") : QStringLiteral("bt601");
}

} // namespace

QProcess* ZuzuDavazu::newRender(QStringList const& args)
{
    auto* proc = new QProcess(this);
    proc->setProgram(ffmpegPath());
    proc->setArguments(args);
    proc->setProcessChannelMode(QProcess::MergedChannels);
    // A program that cannot be started never finishes: a crash, for the
    // render's own handler.
    connect(proc, &QProcess::errorOccurred, this, [proc](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            emit proc->finished(-1, QProcess::CrashExit);
    });
    return proc;
}

QString ZuzuDavazu::renderSource(QString const& id) const
{
    if (!m_model || ffmpegPath().isEmpty())
        return QString();
    return m_model->filePath(id);
}

void ZuzuDavazu::dropRender(QProcess*& proc)
{
    if (!proc)
        return;
    proc->disconnect(this);
    // Deleted once it has ended: a QProcess deleted while its program runs
    // waits for it on this thread.
    if (proc->state() == QProcess::NotRunning) {
        proc->deleteLater();
    } else {
        connect(proc, &QProcess::finished, proc, &QObject::deleteLater);
        proc->kill();
    }
    proc = nullptr;
}

void ZuzuDavazu::previewMix(QString const& id, qlonglong inMs, qlonglong outMs, QVariantMap const& project)
{
    QString const source = renderSource(id);
    if (source.isEmpty())
        return;
    dropRender(m_mixProc);
    QString const dir = workDir();
    if (dir.isEmpty()) {
        emit mixReady(QString(), false);
        return;
    }
    int const n = ++m_mixRequest;
    QString const path = QDir(dir).filePath(QStringLiteral("mix-%1.wav").arg(n));
    QStringList args;
    double seconds = 0;
    QString error;
    if (!buildArgs(source, inMs, outMs, project, {}, true, path, QString(), &args, &seconds, &error)) {
        qWarning("studio: mix preview not started: %s", qUtf8Printable(error));
        emit mixReady(QString(), false);
        return;
    }
    QProcess* const proc = newRender(args);
    m_mixProc = proc;
    connect(proc, &QProcess::finished, this, [this, proc, n, path, dir, inMs](int code, QProcess::ExitStatus status) {
        if (m_mixProc == proc)
            m_mixProc = nullptr;
        proc->deleteLater();
        bool const ok = code == 0 && status == QProcess::NormalExit && QFileInfo(path).size() > 44;
        if (!ok)
            qWarning("studio: mix preview failed: %s", qUtf8Printable(outputTail(proc)));
        if (n != m_mixRequest)
            return;
        removeOld(dir, QStringLiteral("mix-*.wav"), path);
        if (ok) {
            emit mixReady(fileUrl(path), true);
            loadMeter(path, inMs, n);
        } else {
            emit mixReady(QString(), false);
        }
    });
    proc->start(QIODevice::ReadWrite);
}

int ZuzuDavazu::hoverStrip(QString const& id, qlonglong inMs, qlonglong outMs)
{
    QString const source = renderSource(id);
    if (source.isEmpty())
        return 0;
    dropRender(m_stripProc);
    dropRender(m_scrubProc);

    QString const colour = QStringLiteral(":in_color_matrix=%1:out_color_matrix=bt601:out_range=full")
                               .arg(colourMatrix(source));
    double const S = std::max(0.2, double(outMs - inMs) / 1000.0);
    double const F = std::min(10.0, 300.0 / S);
    int const count = std::max(1, int(std::ceil(F * S - 0.000001)));
    int const cols = std::min(count, 20);
    int const rows = (count + cols - 1) / cols;
    bool const keyOnly = 1.0 / F >= 1.5;

    QString const dir = workDir();
    if (dir.isEmpty())
        return 0;
    int const n = ++m_stripRequest;
    QString const path = QDir(dir).filePath(QStringLiteral("strip-%1.jpg").arg(n));
    QStringList args {QStringLiteral("-hide_banner"), QStringLiteral("-v"), QStringLiteral("error")};
    if (keyOnly)
        args << QStringLiteral("-skip_frame") << QStringLiteral("nokey");
    args << QStringLiteral("-ss") << QString::number(inMs / 1000.0, 'f', 3) << QStringLiteral("-t")
         << QString::number(S, 'f', 3) << inputArgs(source) << QStringLiteral("-an") << QStringLiteral("-vf")
         << QStringLiteral("fps=%1,scale=192:-2%4,format=yuvj420p,tile=%2x%3")
                .arg(QString::number(F, 'f', 3))
                .arg(cols)
                .arg(rows)
                .arg(colour)
         << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-q:v") << QStringLiteral("4")
         << QStringLiteral("-y") << QDir::toNativeSeparators(path);
    QProcess* const proc = newRender(args);
    m_stripProc = proc;
    auto timer = std::make_shared<QElapsedTimer>();
    connect(proc, &QProcess::finished, this,
            [=, this](int code, QProcess::ExitStatus status) {
                if (m_stripProc == proc)
                    m_stripProc = nullptr;
                proc->deleteLater();
                if (code != 0 || status != QProcess::NormalExit || QFileInfo(path).size() <= 0) {
                    qWarning("studio: hover strip failed: %s", qUtf8Printable(outputTail(proc)));
                    return;
                }
                qInfo("studio: hover strip %d frames (%.1f/s) in %lld ms", count, F,
                      static_cast<long long>(timer->elapsed()));
                if (n != m_stripRequest)
                    return;
                removeOld(dir, QStringLiteral("strip-*.jpg"), path);
                QSize const size = QImageReader(path).size();
                int const tileW = size.width() / cols;
                int const tileH = size.height() / std::max(1, rows);
                emit stripReady(id, fileUrl(path), count, cols, F, double(inMs), tileW, tileH);
                scrubFrames(id, source, inMs, S, F, n, colour);
            });
    timer->start();
    proc->start(QIODevice::ReadWrite);
    return n;
}

void ZuzuDavazu::dropStrip(int request)
{
    if (request <= 0 || request != m_stripRequest)
        return;
    dropRender(m_stripProc);
    dropRender(m_scrubProc);
}

void ZuzuDavazu::scrubFrames(QString const& id, QString const& source, qint64 inMs, double seconds, double fps,
                             int request, QString const& colour)
{
    QString const work = workDir();
    if (work.isEmpty())
        return;
    QString const dir = QDir(work).filePath(QStringLiteral("scrub-%1").arg(request));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QStringList args {QStringLiteral("-hide_banner"), QStringLiteral("-v"), QStringLiteral("error")};
    if (1.0 / fps >= 1.5)
        args << QStringLiteral("-skip_frame") << QStringLiteral("nokey");
    args << QStringLiteral("-ss") << QString::number(inMs / 1000.0, 'f', 3) << QStringLiteral("-t")
         << QString::number(seconds, 'f', 3) << inputArgs(source) << QStringLiteral("-an") << QStringLiteral("-vf")
         << QStringLiteral("fps=%1,scale='min(1920,iw)':'min(1920,ih)':force_original_aspect_ratio=decrease:"
                           "force_divisible_by=2%2,format=yuvj420p")
                .arg(QString::number(fps, 'f', 3), colour)
         << QStringLiteral("-q:v") << QStringLiteral("3") << QStringLiteral("-y")
         << QDir::toNativeSeparators(QDir(dir).filePath(QStringLiteral("f_%04d.jpg")));
    QProcess* const proc = newRender(args);
    m_scrubProc = proc;
    auto timer = std::make_shared<QElapsedTimer>();
    connect(proc, &QProcess::finished, this, [=, this](int code, QProcess::ExitStatus status) {
        if (m_scrubProc == proc)
            m_scrubProc = nullptr;
        proc->deleteLater();
        int const count = int(QDir(dir).entryList({QStringLiteral("f_*.jpg")}, QDir::Files).size());
        if (code != 0 || status != QProcess::NormalExit || count < 1) {
            qWarning("studio: scrub frames failed: %s", qUtf8Printable(outputTail(proc)));
            return;
        }
        qInfo("studio: scrub frames %d (%.1f/s) in %lld ms", count, fps, static_cast<long long>(timer->elapsed()));
        if (request != m_stripRequest)
            return;
        for (QFileInfo const& f : QDir(work).entryInfoList({QStringLiteral("scrub-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (f.absoluteFilePath() != QFileInfo(dir).absoluteFilePath())
                QDir(f.absoluteFilePath()).removeRecursively();
        }
        emit scrubReady(id, fileUrl(dir), count, fps, double(inMs));
    });
    timer->start();
    proc->start(QIODevice::ReadWrite);
}

void ZuzuDavazu::endRender(QProcess*& proc)
{
    if (!proc)
        return;
    proc->disconnect(this);
    proc->kill();
    proc->waitForFinished(2000);
    proc = nullptr;
}
