// MicCapture's sources: the microphone through Qt Multimedia (with the check
// for device changes), and one application's sound through the platform's
// per-process loopback, started on a worker thread.
#include "inputs/miccapture.h"

#include "capture/handoff.h"
#include "platform/audio_logic.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

#include <algorithm>
#include <thread>

// An application capture being started on its own thread. The thread is
// joined on the GUI thread before its results are read.
struct MicCapture::AppStart {
    std::thread thread;
    std::unique_ptr<korvel::platform::AppAudioCapture> capture;
    bool ok = false;
    quint64 generation = 0;
    QString app;
};

// ---------------------------------------------------------------------------
// Microphone

QStringList MicCapture::inputIds()
{
    QStringList ids;
    for (QAudioDevice const& input : QMediaDevices::audioInputs())
        ids.append(QString::fromUtf8(input.id()));
    return ids;
}

void MicCapture::startMic()
{
    QList<QAudioDevice> const inputs = QMediaDevices::audioInputs();
    QAudioDevice device;
    if (!m_device.isEmpty()) {
        for (QAudioDevice const& input : inputs) {
            if (QString::fromUtf8(input.id()) == m_device) {
                device = input;
                break;
            }
        }
    }
    if (device.isNull())
        device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        setError(tr("No microphone found"));
        return;
    }

    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(1);
    format.setSampleRate(48000);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    if (format.sampleFormat() != QAudioFormat::Int16 && format.sampleFormat() != QAudioFormat::Float) {
        setError(tr("Unsupported microphone format"));
        return;
    }

    m_stream = std::make_unique<QAudioSource>(device, format);
    m_stream->setBufferSize(format.bytesForDuration(40000));
    m_format = format;
    m_rate.reset(format.sampleRate());
    QIODevice* const io = m_stream->start();
    if (!io) {
        m_stream.reset();
        setError(tr("Can't open the microphone"));
        return;
    }
    m_io = io;
    connect(io, &QIODevice::readyRead, this, &MicCapture::onReadyRead);
    qInfo("mic: microphone \"%s\" open (%d Hz, %d channels%s)", qUtf8Printable(device.description()),
          format.sampleRate(), format.channelCount(), m_rate.converting() ? ", converted to 48000 Hz" : "");
    m_knownInputs = inputIds();
    m_devicePoll.start();
    m_readPoll.start();
    setError(QString());
    emit runningChanged();
}

void MicCapture::onReadyRead()
{
    if (!m_io)
        return;
    // Everything there is: the device does not always tell how much that
    // is, so it is read in pieces until it has no more.
    constexpr qint64 kPiece = 16384;
    qint64 got = 0;
    for (;;) {
        if (m_readBuffer.size() < got + kPiece)
            m_readBuffer.resize(qsizetype(got + kPiece));
        qint64 const n = m_io->read(m_readBuffer.data() + got, kPiece);
        if (n <= 0)
            break;
        got += n;
        if (n < kPiece)
            break;
    }
    if (got <= 0)
        return;

    int const channels = std::max(1, m_format.channelCount());
    int bytesPerSample = 2;
    switch (m_format.sampleFormat()) {
    case QAudioFormat::UInt8:
        bytesPerSample = 1;
        break;
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        bytesPerSample = 4;
        break;
    default:
        break;
    }
    int const frames = int(got / (channels * bytesPerSample));
    if (frames <= 0)
        return;

    // One value per frame: the mean of its channels.
    bool const isFloat = m_format.sampleFormat() == QAudioFormat::Float;
    char const* const data = m_readBuffer.constData();
    m_monoIn.resize(std::size_t(frames));
    for (int f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) {
            std::size_t const at = std::size_t(f * channels + c);
            if (isFloat)
                sum += reinterpret_cast<float const*>(data)[at];
            else
                sum += float(reinterpret_cast<short const*>(data)[at]) / 32768.0f;
        }
        m_monoIn[std::size_t(f)] = sum / float(channels);
    }
    float const* mono = m_monoIn.data();
    int count = frames;
    if (m_rate.converting()) {
        m_mono48.clear();
        m_rate.convert(m_monoIn.data(), frames, m_mono48);
        mono = m_mono48.data();
        count = int(m_mono48.size());
    }
    m_stereoScratch.resize(std::size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        short const v = short(std::clamp(mono[i], -1.0f, 1.0f) * 32767.0f);
        m_stereoScratch[std::size_t(2 * i)] = v;
        m_stereoScratch[std::size_t(2 * i + 1)] = v;
    }
    pushStereo(m_stereoScratch.data(), count);
}

void MicCapture::pollDevices()
{
    if (!m_stream) {
        m_devicePoll.stop();
        return;
    }
    // Qt does not always report a change of the inputs: compare them here.
    if (inputIds() != m_knownInputs)
        onDevicesChanged();
}

void MicCapture::onDevicesChanged()
{
    emit devicesChanged();
    if (sourceActive() && m_source == 0) {
        qInfo("mic: the audio inputs changed, opening the microphone again");
        stop();
        update();
    }
}

// ---------------------------------------------------------------------------
// Application sound

void MicCapture::startApp()
{
    if (m_app.isEmpty()) {
        setError(tr("Choose an app to take sound from"));
        return;
    }
    unsigned pid = 0;
    for (korvel::platform::AudioApp const& entry : korvel::platform::list_audio_apps()) {
        if (QString::fromStdString(entry.exe).compare(m_app, Qt::CaseInsensitive) == 0) {
            pid = entry.pid;
            break;
        }
    }
    if (pid == 0) {
        setError(tr("%1 isn't open or hasn't played any sound yet").arg(m_app));
        return;
    }
    auto capture = korvel::platform::make_app_audio_capture();
    if (!capture) {
        setError(tr("Can't capture sound from %1 (needs %2)")
                     .arg(m_app, QString::fromUtf8(korvel::platform::platform_texts().game_sound_requirement)));
        return;
    }

    // The platform may wait a while for the stream: the start runs on a
    // thread of its own, and counts as running until its result is taken.
    auto started = std::make_shared<AppStart>();
    started->generation = ++m_appGeneration;
    started->capture = std::move(capture);
    started->app = m_app;
    m_appPending = started->generation;
    m_appStarts.push_back(started);
    quint64 const generation = started->generation;
    AppStart* const raw = started.get();
    started->thread = std::thread([this, raw, pid, generation] {
        raw->ok = raw->capture->start(pid, true, [this, generation](float const* samples, int frames) {
            // Sound of a start that has not been taken (or was dropped) does
            // not enter the block path.
            if (m_appAccepted.load(std::memory_order_acquire) == generation)
                onAppSound(samples, frames);
        });
        korvel::postQueued(this, [this, raw] {
            for (auto const& started : m_appStarts) {
                if (started.get() == raw) {
                    finishAppStart(started);
                    break;
                }
            }
        });
    });
}

void MicCapture::finishAppStart(std::shared_ptr<AppStart> const& startedRef)
{
    std::shared_ptr<AppStart> const started = startedRef; // the reference may point into the list
    if (started->thread.joinable())
        started->thread.join();
    m_appStarts.erase(std::remove(m_appStarts.begin(), m_appStarts.end(), started), m_appStarts.end());

    if (started->generation != m_appPending) {
        // No longer wanted: the source, the application or the run rule
        // changed meanwhile.
        started->capture->stop();
        return;
    }
    m_appPending = 0;
    if (!started->ok) {
        qWarning("mic: sound of %s unavailable: %s", qUtf8Printable(started->app),
                 started->capture->last_error().c_str());
        started->capture.reset();
        setError(tr("Can't capture sound from %1 (needs %2)")
                     .arg(started->app, QString::fromUtf8(korvel::platform::platform_texts().game_sound_requirement)));
        return;
    }
    m_appCapture = std::move(started->capture);
    m_appAccepted.store(started->generation, std::memory_order_release);
    setError(QString());
    emit runningChanged();
}

void MicCapture::onAppSound(float const* samples, int frames)
{
    if (!samples || frames <= 0)
        return;
    m_appScratch.resize(std::size_t(frames) * 2);
    korvel::platform::float_to_s16(samples, m_appScratch.size(), m_appScratch.data());
    pushStereo(m_appScratch.data(), frames);
}
