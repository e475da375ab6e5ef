// The studio engine's export job: one ffmpeg run per attempt, the hardware
// encoders first and the next one whenever an encoder cannot be opened, its
// progress read from ffmpeg's report, the new file listed in the gallery at
// once with its source's game.
#include "studio/zuzudavazu.h"

#include "gallery/gallerymodel.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

QStringList const ZuzuDavazu::kEncoders {QStringLiteral("h264_nvenc"), QStringLiteral("h264_amf"),
                                         QStringLiteral("libx264")};

namespace {

// What an attempt keeps of ffmpeg's error output: its end.
constexpr qsizetype kErrorTail = 16384;

// The last `count` lines of a text.
QString lastLines(QString const& text, int count)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

bool ZuzuDavazu::exportClip(QString const& id, qlonglong inMs, qlonglong outMs, QVariantMap const& project,
                            QVariantMap const& opts)
{
    if (m_export || !m_model || ffmpegPath().isEmpty())
        return false;
    QString const source = m_model->filePath(id);
    if (source.isEmpty())
        return false;
    QFileInfo const info(source);
    QString const folder = info.absolutePath();
    QString const name = GalleryModel::newItemName(folder, info.fileName(), QStringLiteral("edit"));
    if (name.isEmpty())
        return false;

    m_exportId = id;
    m_exportSource = source;
    m_exportOutput = QDir(folder).filePath(name);
    m_exportGame = m_model->gameOf(id);
    m_exportIn = inMs;
    m_exportOut = outMs;
    m_exportProject = project;
    m_exportOpts = opts;
    m_encoderIndex = 0;
    m_cancelled = false;
    m_exportStart = QDateTime::currentMSecsSinceEpoch();
    startEncode(0);
    return m_export != nullptr;
}

void ZuzuDavazu::startEncode(int index)
{
    m_encoderIndex = index;
    QString const encoderName = kEncoders.value(index);
    QStringList args;
    double seconds = 0;
    QString error;
    int layers = 0;
    if (!buildArgs(m_exportSource, m_exportIn, m_exportOut, m_exportProject, m_exportOpts, false, m_exportOutput,
                   encoderName, &args, &seconds, &error, &layers)) {
        qWarning("studio: export not started: %s", qUtf8Printable(error));
        m_progress = 0;
        emit stateChanged();
        emit exportDone(false, error, QString());
        return;
    }

    m_encoder = encoderName;
    m_progress = 0;
    m_exportSeconds = seconds;
    m_exportErrors.clear();
    auto* proc = new QProcess(this);
    proc->setProgram(ffmpegPath());
    proc->setArguments(args);
    connect(proc, &QProcess::readyReadStandardOutput, this, &ZuzuDavazu::readProgress);
    connect(proc, &QProcess::readyReadStandardError, this, &ZuzuDavazu::collectErrors);
    connect(proc, &QProcess::finished, this, &ZuzuDavazu::finishProc);
    // A program that cannot be started never finishes: end the attempt as
    // a crash, so that the job does not stay busy.
    connect(proc, &QProcess::errorOccurred, this, [this, proc](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && proc == m_export) {
            m_exportErrors.append(proc->errorString().toUtf8());
            finishProc(-1, QProcess::CrashExit);
        }
    });
    m_export = proc;
    qInfo("studio: export start %s -> %s [%lld, %lld] ms, %d layer(s), %s",
          qUtf8Printable(QFileInfo(m_exportSource).fileName()), qUtf8Printable(QFileInfo(m_exportOutput).fileName()),
          static_cast<long long>(m_exportIn), static_cast<long long>(m_exportOut), layers,
          qUtf8Printable(encoderName));
    proc->start(QIODevice::ReadWrite);
    emit stateChanged();
}

void ZuzuDavazu::readProgress()
{
    if (!m_export)
        return;
    while (m_export->canReadLine()) {
        QByteArray const line = m_export->readLine().trimmed();
        if (!line.startsWith("out_time_us=") && !line.startsWith("out_time_ms="))
            continue;
        bool ok = false;
        double const t = line.mid(line.indexOf('=') + 1).toDouble(&ok);
        if (ok && m_exportSeconds > 0 && t > 0) {
            m_progress = std::min(1.0, t / 1'000'000.0 / m_exportSeconds);
            emit stateChanged();
        }
    }
}

void ZuzuDavazu::collectErrors()
{
    if (!m_export)
        return;
    m_exportErrors.append(m_export->readAllStandardError());
    if (m_exportErrors.size() > kErrorTail)
        m_exportErrors = m_exportErrors.right(kErrorTail);
}

void ZuzuDavazu::finishProc(int exitCode, QProcess::ExitStatus status)
{
    QProcess* const proc = m_export;
    if (!proc)
        return;
    // What the attempt wrote last belongs to this verdict.
    readProgress();
    collectErrors();
    m_export = nullptr;
    proc->disconnect(this);
    proc->deleteLater();

    QFileInfo const out(m_exportOutput);
    QString const outName = out.fileName();
    if (exitCode == 0 && status == QProcess::NormalExit && out.exists() && out.size() > 0 && !m_cancelled) {
        qint64 const elapsed = QDateTime::currentMSecsSinceEpoch() - m_exportStart;
        m_progress = 1.0;
        emit stateChanged();
        qInfo("studio: export ok %s · %lld KB · %lld ms · %s", qUtf8Printable(outName),
              static_cast<long long>(out.size() / 1024), static_cast<long long>(elapsed), qUtf8Printable(m_encoder));
        QString const newId = m_model ? m_model->addSaved(m_exportOutput, m_exportGame) : QString();
        emit exportDone(true, tr("Exported %1 · %2 s").arg(outName, QString::number(elapsed / 1000.0, 'f', 1)), newId);
        return;
    }

    QString const errors = QString::fromUtf8(m_exportErrors).trimmed();
    if (!m_cancelled && m_encoderIndex < kEncoders.size() - 1) {
        QString const current = kEncoders.at(m_encoderIndex);
        bool const unavailable = errors.contains(current) || errors.contains(QLatin1String("Error while opening encoder"))
            || errors.contains(QLatin1String("Cannot load")) || errors.contains(QLatin1String("No capable devices"))
            || errors.contains(QLatin1String("OpenEncodeSessionEx"))
            // An ffmpeg built without the encoder does not know its options
            // either, and stops at the first before it looks for the encoder.
            || errors.contains(QLatin1String("Unrecognized option"));
        if (unavailable) {
            qInfo("studio: %s unavailable, trying %s", qUtf8Printable(current),
                  qUtf8Printable(kEncoders.at(m_encoderIndex + 1)));
            QFile::remove(m_exportOutput);
            startEncode(m_encoderIndex + 1);
            return;
        }
    }

    m_progress = 0;
    emit stateChanged();
    QFile::remove(m_exportOutput);
    QString const tail = lastLines(errors, 3);
    if (m_cancelled) {
        qInfo("studio: export cancelled");
        emit exportDone(false, tr("Export cancelled"), QString());
        return;
    }
    qWarning("studio: export failed (exit %d): %s", exitCode, qUtf8Printable(tail.left(600)));
    emit exportDone(false, tr("Export failed: %1").arg(tail.left(200)), QString());
}

void ZuzuDavazu::cancel()
{
    if (!m_export)
        return;
    m_cancelled = true;
    m_export->kill();
}

void ZuzuDavazu::endExport()
{
    if (!m_export)
        return;
    QProcess* const proc = m_export;
    m_export = nullptr;
    proc->disconnect(this);
    proc->kill();
    proc->waitForFinished(2000);
    // The half-written file would be listed and not play.
    QFile::remove(m_exportOutput);
}
