// The studio engine's takes: a voice-over from the program's microphone (or
// the test tone) written to its WAV file as it comes, and a camera take, the
// page's pictures piped at a steady 30 frames per second into an ffmpeg run
// that writes a QuickTime Animation file. Both files stay in the studio
// recordings folder for the layers the page makes of them.
#include "studio/zuzudavazu.h"

#include "inputs/miccapture.h"
#include "studio/wavwriter.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr int kRate = 48000;
constexpr int kFrameBytes = 4; // stereo, 16-bit
constexpr int kFps = 30;
constexpr int kTickMs = 33;
constexpr int kToneMs = 10;
// The length of one of the microphone's blocks.
constexpr int kBlockMs = MicCapture::kBlockFrames * 1000 / kRate;
// Camera frames waiting for ffmpeg: at most one second of them during the
// take, and never more than 96 MiB; one frame always may wait.
constexpr qint64 kCameraBacklogCap = qint64(96) << 20;
// How long a stop waits for ffmpeg to finish the camera file.
constexpr int kCameraFinishMs = 3000;
// What each half of the voice buffer holds without growing: a quarter
// second.
constexpr std::size_t kVoiceReserve = std::size_t(kRate / 4) * kFrameBytes;
// How long the microphone's sound is held back from the file after its
// first block, to measure the silence before it (see writeLead).
constexpr qint64 kLeadSettleMs = 500;
// How far the silence before the first sound may be off before the stop sets
// it right.
constexpr qint64 kLeadSlackMs = 20;

double levelDb(float peak) { return peak > 0.00003f ? 20.0 * std::log10(double(peak)) : -90.0; }

void raisePeak(std::atomic<float>& peak, float value)
{
    float seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

} // namespace

int ZuzuDavazu::recordMs() const { return m_recording ? int(m_recordClock.elapsed()) : 0; }

bool ZuzuDavazu::recordStart(bool camera, int w, int h)
{
    if (m_recording)
        return false;
    QString const stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString const dir = studioDir();
    m_voicePath = QDir(dir).filePath(QStringLiteral("voice-%1.wav").arg(stamp));
    m_camPath.clear();
    {
        std::lock_guard lock(m_voiceMutex);
        m_voiceBuffer.clear();
        m_voiceBuffer.reserve(kVoiceReserve);
        m_firstBlockMs = -1;
        m_micFrames = 0;
        m_soundFromMs = std::numeric_limits<qint64>::max();
    }
    m_leadPending = false;
    m_leadMs = 0;
    m_voiceSpare.clear();
    m_voiceSpare.reserve(kVoiceReserve);
    m_peak.store(0.0f);
    m_recordLevel = -90;
    m_camFrames = 0;
    m_camW = 0;
    m_camH = 0;
    m_camPicture = QImage();
    m_soundBytes = 0;

    if (camera && w > 0 && h > 0 && !ffmpegPath().isEmpty())
        startCamera(w, h, stamp);

    QString const tone = qEnvironmentVariable("KORVEL_TEST_STUDIO_TONE");
    m_soundSource = !tone.isEmpty() ? QStringLiteral("test tone") : m_mic ? QStringLiteral("mic") : QStringLiteral("no mic");
    if (m_soundSource != QLatin1String("no mic")) {
        m_voice = std::make_unique<WavWriter>();
        if (m_voiceLimit > 0)
            m_voice->setLimit(m_voiceLimit);
        if (!m_voice->open(m_voicePath)) {
            qWarning("studio: couldn't write the voice file %s: %s", qUtf8Printable(QDir::toNativeSeparators(m_voicePath)),
                     qUtf8Printable(m_voice->errorString()));
            m_voice.reset();
        }
    }

    m_recordClock.start();
    if (!tone.isEmpty()) {
        startTone(tone.toDouble());
    } else if (m_mic) {
        m_micWaiting = true;
        m_leadPending = true;
        m_tapped = m_mic;
        m_mic->setStudioTap([this](short const* samples, int frames) { onMicBlock(samples, frames); });
    }
    m_recording = true;
    m_tickTimer = new QTimer(this);
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    m_tickTimer->setInterval(kTickMs);
    connect(m_tickTimer, &QTimer::timeout, this, &ZuzuDavazu::tick);
    m_tickTimer->start();

    qInfo("studio: record start (%s%s)", m_camProc ? "camera + " : "", qUtf8Printable(m_soundSource));
    emit recordChanged();
    return true;
}

void ZuzuDavazu::startCamera(int w, int h, QString const& stamp)
{
    m_camW = w & ~1;
    m_camH = h & ~1;
    if (m_camW == 0 || m_camH == 0)
        return;
    QString const path = QDir(studioDir()).filePath(QStringLiteral("cam-%1.mov").arg(stamp));
    // The name is taken here, so that ffmpeg overwrites only a file of ours.
    {
        QFile reserve(path);
        if (!reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            qWarning("studio: couldn't write the camera file %s: %s", qUtf8Printable(QDir::toNativeSeparators(path)),
                     qUtf8Printable(reserve.errorString()));
            return;
        }
    }
    auto* proc = new QProcess(this);
    proc->setProgram(ffmpegPath());
    proc->setArguments({QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                        QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-s"),
                        QStringLiteral("%1x%2").arg(m_camW).arg(m_camH), QStringLiteral("-r"), QString::number(kFps),
                        QStringLiteral("-protocol_whitelist"), QStringLiteral("pipe"), QStringLiteral("-i"),
                        QStringLiteral("pipe:0"), QStringLiteral("-c:v"), QStringLiteral("qtrle"),
                        QStringLiteral("file:") + QDir::toNativeSeparators(path)});
    proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc->setStandardOutputFile(QProcess::nullDevice());
    connect(proc, &QProcess::finished, this, [this, proc](int code, QProcess::ExitStatus status) {
        // Only an end before the stop closed its input is news.
        if (m_camProc == proc && m_recording)
            qWarning("studio: the camera take's ffmpeg ended early (%s %d)",
                     status == QProcess::NormalExit ? "exit code" : "crash", code);
    });
    proc->start(QIODevice::ReadWrite);
    if (!proc->waitForStarted(kCameraFinishMs)) {
        qWarning("studio: couldn't start ffmpeg for the camera take: %s", qUtf8Printable(proc->errorString()));
        proc->disconnect(this);
        delete proc;
        QFile::remove(path);
        return;
    }
    m_camProc = proc;
    m_camPath = path;
}

void ZuzuDavazu::startTone(double freq)
{
    m_toneFreq = freq;
    m_tonePhase = 0;
    m_toneSamples = 0;
    m_toneAdvanceMs = 0;
    m_toneClock.start();
    m_toneTimer = new QTimer(this);
    m_toneTimer->setTimerType(Qt::PreciseTimer);
    m_toneTimer->setInterval(kToneMs);
    connect(m_toneTimer, &QTimer::timeout, this, &ZuzuDavazu::fillTone);
    m_toneTimer->start();
}

void ZuzuDavazu::fillTone()
{
    qint64 const due = (m_toneClock.elapsed() + m_toneAdvanceMs) * (kRate / 1000);
    if (m_toneSamples >= due)
        return;
    std::vector<char> block(std::size_t(due - m_toneSamples) * kFrameBytes);
    auto* out = reinterpret_cast<qint16*>(block.data());
    double const step = m_toneFreq * 2.0 * std::numbers::pi / kRate;
    for (; m_toneSamples < due; ++m_toneSamples) {
        auto const s = qint16(std::sin(m_tonePhase) * 0.3 * 32767);
        m_tonePhase = std::fmod(m_tonePhase + step, 2.0 * std::numbers::pi);
        *out++ = qToLittleEndian(s);
        *out++ = qToLittleEndian(s);
    }
    {
        std::lock_guard lock(m_voiceMutex);
        m_voiceBuffer.insert(m_voiceBuffer.end(), block.begin(), block.end());
    }
    m_peak.store(0.3f);
}

void ZuzuDavazu::onMicBlock(short const* samples, int frames)
{
    // The microphone's thread, under its tap lock.
    int peak = 0;
    for (int i = 0; i < frames * 2; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    raisePeak(m_peak, float(peak) / 32768.0f);
    auto const* bytes = reinterpret_cast<char const*>(samples);
    std::lock_guard lock(m_voiceMutex);
    if (m_micWaiting) {
        m_micWaiting = false;
        m_firstBlockMs = m_recordClock.elapsed();
    }
    m_micFrames += frames;
    m_soundFromMs = std::min(m_soundFromMs, m_recordClock.elapsed() - m_micFrames * 1000 / kRate);
    m_voiceBuffer.insert(m_voiceBuffer.end(), bytes, bytes + std::size_t(frames) * kFrameBytes);
}

qint64 ZuzuDavazu::soundStartMs()
{
    // Its last block given is about one block old.
    std::lock_guard lock(m_voiceMutex);
    return m_soundFromMs - kBlockMs;
}

bool ZuzuDavazu::writeLead()
{
    // The voice keeps to the take's clock: the page lays it from where the
    // take started. A microphone that was not running takes a while
    // (seconds, on some devices) to hand over its first sound, and it has
    // none from before: silence stands for that time. One that had sound
    // waiting when the take began hands that over first, and it is left out.
    // Where the first sound lies is told by the blocks' times against the
    // sound they carry (soundStartMs), surer the longer the sound has come:
    // a microphone held up by a busy machine hands over what it kept in one
    // go. The silence is written once the sound has come for a while, and
    // set right at the stop (recordStop) where the later blocks told better.
    qint64 firstMs = -1;
    {
        std::lock_guard lock(m_voiceMutex);
        firstMs = m_firstBlockMs;
    }
    if (m_recording && (firstMs < 0 || m_recordClock.elapsed() - firstMs < kLeadSettleMs))
        return false;
    m_leadPending = false;
    if (firstMs < 0)
        return true; // no sound at all: nothing to lay
    m_leadMs = soundStartMs();
    if (m_leadMs < 0) {
        std::size_t const early = std::size_t(-m_leadMs * (kRate / 1000)) * kFrameBytes;
        std::lock_guard lock(m_voiceMutex);
        m_voiceBuffer.erase(m_voiceBuffer.begin(),
                            m_voiceBuffer.begin() + std::ptrdiff_t(std::min(early, m_voiceBuffer.size())));
    } else if (m_voice && m_leadMs > 0) {
        std::vector<char> const silence(std::size_t(m_leadMs * (kRate / 1000)) * kFrameBytes, '\0');
        m_soundBytes += qint64(silence.size());
        if (!m_voice->append(silence.data(), qint64(silence.size())))
            failVoice(m_voice->errorString());
    }
    return true;
}

void ZuzuDavazu::tick()
{
    // The tone catches up here too, so that each tick finds its sound (a
    // late event loop may run a tick before the tone's timer).
    if (m_toneTimer)
        fillTone();
    writeDueFrames();
    flushVoice();
    m_recordLevel = levelDb(m_peak.exchange(0.0f));
    emit recordTick();
}

void ZuzuDavazu::flushVoice()
{
    // The sound waits until the silence before it is known (at the latest,
    // the take's end).
    if (m_leadPending && !writeLead())
        return;
    {
        std::lock_guard lock(m_voiceMutex);
        std::swap(m_voiceBuffer, m_voiceSpare);
    }
    // Written outside the lock: the tap keeps appending to the other half.
    m_soundBytes += qint64(m_voiceSpare.size());
    if (m_voice && !m_voiceSpare.empty()) {
        bool const wasFull = m_voice->full();
        if (!m_voice->append(m_voiceSpare.data(), qint64(m_voiceSpare.size())))
            failVoice(m_voice->errorString());
        else if (m_voice->full() && !wasFull)
            qWarning("studio: the voice file is full at %lld MB; the rest of the take has no voice",
                     static_cast<long long>(m_voice->dataBytes() >> 20));
    }
    m_voiceSpare.clear();
}

void ZuzuDavazu::failVoice(QString const& why)
{
    qWarning("studio: couldn't write the voice file %s: %s; the take has no voice",
             qUtf8Printable(QDir::toNativeSeparators(m_voicePath)), qUtf8Printable(why));
    m_voice->discard();
    m_voice.reset();
}

void ZuzuDavazu::recordFrame(QImage const& image)
{
    if (!m_recording || !m_camProc || image.isNull())
        return;
    QSize const size(m_camW, m_camH);
    QImage const sized = image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Bytes blue, green, red, alpha in memory: what ffmpeg's "bgra" reads.
    m_camPicture = sized.convertToFormat(QImage::Format_ARGB32);
}

void ZuzuDavazu::writeDueFrames(bool last, qint64 untilMs)
{
    if (!m_camProc || m_camPicture.isNull() || m_camProc->state() != QProcess::Running)
        return;
    qint64 const frameBytes = qint64(m_camW) * m_camH * 4;
    qint64 const backlog = std::max(frameBytes, last ? kCameraBacklogCap : std::min(frameBytes * kFps, kCameraBacklogCap));
    qint64 const due = (untilMs >= 0 ? untilMs : m_recordClock.elapsed()) * kFps / 1000;
    bool const packed = m_camPicture.bytesPerLine() == qsizetype(m_camW) * 4;
    while (m_camFrames < due) {
        if (m_camProc->bytesToWrite() + frameBytes > backlog) {
            // While the take runs, frames wait for room at the next tick; the
            // last ones wait here for ffmpeg to take what it has, so that
            // the file is as long as the take.
            if (!last || !m_camProc->waitForBytesWritten(kCameraFinishMs))
                break;
            continue;
        }
        if (packed) {
            m_camProc->write(reinterpret_cast<char const*>(m_camPicture.constBits()), frameBytes);
        } else {
            for (int y = 0; y < m_camH; ++y)
                m_camProc->write(reinterpret_cast<char const*>(m_camPicture.constScanLine(y)), qint64(m_camW) * 4);
        }
        ++m_camFrames;
    }
}

void ZuzuDavazu::endSound()
{
    // Once the empty tap is set the microphone is not in a call of ours, and
    // none follows: the voice buffer then holds every block up to now.
    if (m_tapped)
        m_tapped->setStudioTap({});
    m_tapped.clear();
    delete m_toneTimer;
    m_toneTimer = nullptr;
    delete m_tickTimer;
    m_tickTimer = nullptr;
    m_recording = false;
    flushVoice();
}

bool ZuzuDavazu::endCamera(bool keep)
{
    QProcess* const proc = m_camProc;
    if (!proc)
        return false;
    m_camProc = nullptr;
    proc->disconnect(this);
    bool ok = false;
    if (keep) {
        proc->closeWriteChannel();
        if (!proc->waitForFinished(kCameraFinishMs) && proc->state() != QProcess::NotRunning) {
            qWarning("studio: the camera take's ffmpeg did not finish within %d ms; stopped", kCameraFinishMs);
            proc->kill();
            proc->waitForFinished(kCameraFinishMs);
        } else {
            ok = proc->exitStatus() == QProcess::NormalExit && proc->exitCode() == 0
                && QFileInfo(m_camPath).size() >= 1 && m_camFrames > 0;
        }
    } else {
        proc->kill();
        proc->waitForFinished(kCameraFinishMs);
    }
    proc->deleteLater();
    // A file that is not the take's (ffmpeg failed, or no picture came) is
    // of no use to anyone.
    if (!ok)
        QFile::remove(m_camPath);
    return ok;
}

QVariantMap ZuzuDavazu::recordStop()
{
    if (!m_recording)
        return {{QStringLiteral("ok"), false}};
    // The take ends now: its sound stops here, and an ffmpeg that fell
    // behind (a busy event loop or machine feeds its pipe slowly) still gets
    // the take's last frames, so that the file is as long as the take.
    qint64 const ms = m_recordClock.elapsed();
    endSound();
    writeDueFrames(true, ms);

    // Where the later blocks put the first sound earlier than the silence
    // written for it, the file's start moves up to it.
    if (m_voice && m_soundSource == QLatin1String("mic")) {
        qint64 const early = m_leadMs - soundStartMs();
        if (early > kLeadSlackMs && !m_voice->dropFront(early * (kRate / 1000) * kFrameBytes))
            failVoice(m_voice->errorString());
    }
    // What the microphone still had on its way at the stop (its latency,
    // longer on a busy machine) never comes: silence stands for it, so that
    // a voice file is as long as the take and its lane ends with the take's.
    if (m_voice && m_voice->dataBytes() > 0) {
        qint64 const missing = ms * (kRate / 1000) * kFrameBytes - m_voice->dataBytes();
        if (missing > 0) {
            std::vector<char> const silence(std::size_t(missing), '\0');
            if (!m_voice->append(silence.data(), missing))
                failVoice(m_voice->errorString());
        }
    }
    bool voiceOk = false;
    if (m_voice) {
        if (m_voice->dataBytes() == 0) {
            m_voice->discard();
        } else if (m_voice->finish()) {
            voiceOk = true;
        } else {
            failVoice(m_voice->errorString());
        }
        m_voice.reset();
    }
    bool const hadCamera = m_camProc != nullptr;
    bool const camOk = endCamera(true);
    char const* camState = !hadCamera ? "off" : camOk ? "ok" : "failed";
    qInfo("studio: record stop %lld ms · voice %s (%lld KB) · camera %s (%lld frames)", static_cast<long long>(ms),
          voiceOk ? "ok" : "none", static_cast<long long>(m_soundBytes / 1024), camState,
          static_cast<long long>(m_camFrames));
    m_camPicture = QImage();

    QVariantMap result {{QStringLiteral("ok"), voiceOk || camOk},
                        {QStringLiteral("ms"), ms},
                        {QStringLiteral("voice"), voiceOk ? m_voicePath : QString()},
                        {QStringLiteral("cam"), camOk ? m_camPath : QString()},
                        {QStringLiteral("camW"), m_camW},
                        {QStringLiteral("camH"), m_camH}};
    emit recordChanged();
    return result;
}

void ZuzuDavazu::recordCancel()
{
    if (!m_recording)
        return;
    endSound();
    // Nothing of a cancelled take is kept, so nothing is waited for.
    if (m_voice)
        m_voice->discard();
    m_voice.reset();
    endCamera(false);
    m_camPicture = QImage();
    qInfo("studio: record cancelled");
    emit recordChanged();
}
