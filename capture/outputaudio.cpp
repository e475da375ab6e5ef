// OutputAudio: construction, the run rule, the setters, start and stop, the
// device list and destruction. The queue and the pump: outputaudio_queue.cpp.
#include "capture/outputaudio.h"

#include "capture/handoff.h"

#include <QCoreApplication>
#include <QMediaDevices>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <future>
#include <utility>

using korvel::outputaudio::OutputDevice;

namespace {

double clampVolume(double v)
{
    if (v < 0.0)
        return 0.0;
    if (v > 1.0)
        return 1.0;
    return v;
}

// Sink buffer: 40 ms (15360 bytes in the monitor's own format).
int bufferBytesFor(QAudioFormat const& format)
{
    return format.bytesForDuration(40000);
}

QString formatText(QAudioFormat const& f)
{
    char const* kind = "?";
    switch (f.sampleFormat()) {
    case QAudioFormat::UInt8: kind = "u8"; break;
    case QAudioFormat::Int16: kind = "s16"; break;
    case QAudioFormat::Int32: kind = "s32"; break;
    case QAudioFormat::Float: kind = "float"; break;
    default: break;
    }
    return QStringLiteral("%1 %2 Hz, %3 channels").arg(QLatin1String(kind)).arg(f.sampleRate()).arg(f.channelCount());
}

} // namespace

OutputAudio::OutputAudio(QObject* parent, QString const& settingsName, bool defaultOn, char const* logName)
    : QObject(parent), m_logName(logName), m_onKey(settingsName + QStringLiteral("/audio_on")),
      m_deviceKey(settingsName + QStringLiteral("/audio_device")),
      m_volumeKey(settingsName + QStringLiteral("/audio_volume")), m_backend(korvel::outputaudio::makeSystemBackend())
{
    m_watcher = new QMediaDevices(this);
    m_thread = new QThread;

    QSettings settings;
    m_enabled = settings.value(m_onKey, defaultOn).toBool();
    m_deviceId = settings.value(m_deviceKey).toString();
    m_volume = clampVolume(settings.value(m_volumeKey, 1.0).toDouble());

    m_available = m_backend->makeLoopback() != nullptr;

    m_ring.assign(kRingFrames * 2, 0.0f);

    m_worker = new QObject;
    m_pumpTimer = new QTimer(m_worker);
    m_pumpTimer->setInterval(10);
    m_pumpTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pumpTimer, &QTimer::timeout, m_worker, [this] { pump(); });
    m_worker->moveToThread(m_thread);
    m_thread->setObjectName(QStringLiteral("output-audio"));
    // The worker's event loop takes calls only once its thread is up; waiting
    // for that here also orders the thread's own set-up before every call.
    std::promise<void> up;
    std::future<void> running = up.get_future();
    connect(m_thread, &QThread::started, m_worker, [&up] { up.set_value(); }, Qt::DirectConnection);
    m_thread->start(QThread::TimeCriticalPriority);
    running.wait();
    disconnect(m_thread, &QThread::started, m_worker, nullptr);

    connect(m_watcher, &QMediaDevices::audioOutputsChanged, this, &OutputAudio::refreshDevices);
    m_devicePoll = new QTimer(this);
    m_devicePoll->setInterval(1000);
    connect(m_devicePoll, &QTimer::timeout, this, &OutputAudio::pollDevices);
    watchDevices();
    refreshDevices();
}

OutputAudio::~OutputAudio()
{
    stop();
    QObject* const worker = m_worker;
    korvel::runBlocking(worker, [worker] { delete worker; });
    m_worker = nullptr;
    m_pumpTimer = nullptr;
    m_thread->quit();
    m_thread->wait();
    m_sink.reset();
    m_converter.reset();
    delete m_thread;
    m_thread = nullptr;
    m_loopback.reset();
}

template <typename Call>
void OutputAudio::onWorker(Call&& call)
{
    korvel::runBlocking(m_worker, std::forward<Call>(call));
}

void OutputAudio::apply()
{
    bool const wanted = m_enabled && m_outputVisible && (m_external || (m_pid != 0 && m_available));
    bool const running = m_running.load();
    if (wanted && !running)
        start();
    else if (!wanted && running)
        stop();
}

void OutputAudio::setOutputVisible(bool visible)
{
    if (visible == m_outputVisible)
        return;
    m_outputVisible = visible;
    apply();
}

void OutputAudio::setGame(std::uint32_t pid)
{
    if (pid == m_pid)
        return;
    m_pid = pid;
    if (m_running.load())
        stop();
    apply();
}

void OutputAudio::setExternalSource(bool on)
{
    if (on == m_external)
        return;
    m_external = on;
    if (m_running.load())
        stop();
    apply();
}

void OutputAudio::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    QSettings().setValue(m_onKey, on);
    qInfo("%s: %s", m_logName, on ? "enabled" : "disabled");
    apply();
    emit changed();
}

void OutputAudio::setDeviceId(QString const& id)
{
    if (id == m_deviceId)
        return;
    m_deviceId = id;
    QSettings().setValue(m_deviceKey, id);
    if (m_running.load()) {
        stop();
        apply();
    }
    emit changed();
}

void OutputAudio::setVolume(double volume)
{
    volume = clampVolume(volume);
    if (volume == m_volume)
        return;
    m_volume = volume;
    QSettings().setValue(m_volumeKey, volume);
    if (m_running.load()) {
        korvel::postQueued(m_worker, [this, volume] {
            if (m_sink)
                m_sink->setVolume(volume);
        });
    }
    emit changed();
}

void OutputAudio::start()
{
    OutputDevice device = m_backend->defaultOutput();
    if (!m_deviceId.isEmpty()) {
        for (OutputDevice const& d : m_backend->outputs()) {
            if (QString::fromUtf8(d.id) == m_deviceId) {
                device = d;
                break;
            }
        }
    }
    if (!device.valid) {
        qWarning("%s: no output device", m_logName);
        return;
    }
    QByteArray const description = device.description.toUtf8();

    // The monitor's own format where the device takes it; otherwise the
    // first stereo format it takes, its preferred one first, converted in the
    // pump. Only a device that takes no stereo format at all stays silent.
    QAudioFormat format = korvel::outputaudio::monitorFormat();
    if (!m_backend->supports(device, format)) {
        QAudioFormat taken;
        for (QAudioFormat const& f : korvel::outputaudio::stereoFormatsToTry(m_backend->preferred(device)))
            if (m_backend->supports(device, f)) {
                taken = f;
                break;
            }
        if (!taken.isValid()) {
            qWarning("%s: %s does not take float 48 kHz stereo", m_logName, description.constData());
            return;
        }
        format = taken;
        qInfo("%s: %s plays %s, converted from float 48 kHz stereo", m_logName, description.constData(),
              qUtf8Printable(formatText(format)));
    }

    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_readPos = 0;
        m_queued = 0;
        m_dropped = 0;
    }

    if (!m_external) {
        std::unique_ptr<korvel::platform::AppAudioCapture> capture = m_backend->makeLoopback();
        if (!capture)
            return;
        bool const ok = capture->start(m_pid, true, [this](float const* samples, int frames) {
            pushFrames(samples, frames > 0 ? std::uint64_t(frames) : 0);
        });
        if (!ok) {
            qWarning("%s: process loopback failed for pid %u", m_logName, unsigned(m_pid));
            return;
        }
        m_loopback = std::move(capture);
    }

    bool started = false;
    double const volume = m_volume;
    onWorker([this, &started, &device, &format, volume] {
        m_converter.reset();
        m_sink = m_backend->makeSink();
        if (format != korvel::outputaudio::monitorFormat()) {
            auto converter = std::make_unique<korvel::outputaudio::FormatConverter>();
            if (!converter->open(format)) {
                m_sink.reset();
                return;
            }
            m_converter = std::move(converter);
        }
        m_sinkBytesPerFrame = format.bytesPerFrame();
        if (m_sink && m_sink->start(device, format, bufferBytesFor(format), volume)) {
            m_pumpTimer->start();
            started = true;
        } else {
            m_sink.reset();
            m_converter.reset();
        }
    });

    if (!started) {
        qWarning("%s: sink failed to start on %s", m_logName, description.constData());
        if (m_loopback) {
            m_loopback->stop();
            m_loopback.reset();
        }
        return;
    }

    m_running.exchange(true);
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_dropTick = 0;
    }
    int const percent = int(100.0 * m_volume);
    if (m_external) {
        m_accepting.store(true);
        qInfo("%s: on (phone → %s, volume %d%%)", m_logName, description.constData(), percent);
    } else {
        qInfo("%s: on (game pid %u → %s, volume %d%%)", m_logName, unsigned(m_pid), description.constData(),
              percent);
    }
    emit changed();
}

void OutputAudio::stop()
{
    bool const wasRunning = m_running.exchange(false);
    m_accepting.store(false);
    if (m_loopback) {
        m_loopback->stop();
        m_loopback.reset();
    }
    onWorker([this] {
        m_pumpTimer->stop();
        m_sink.reset();
        m_converter.reset();
    });
    if (wasRunning) {
        qInfo("%s: off", m_logName);
        emit changed();
    }
}

QVariantList OutputAudio::listDevices()
{
    QVariantList list;
    list.append(QVariantMap{{QStringLiteral("id"), QString()},
                            {QStringLiteral("name"), QCoreApplication::translate("OutputAudio", "System default")}});
    for (OutputDevice const& d : m_backend->outputs())
        list.append(QVariantMap{{QStringLiteral("id"), QString::fromUtf8(d.id)},
                                {QStringLiteral("name"), d.description}});
    return list;
}

void OutputAudio::refreshDevices()
{
    m_devices = listDevices();
    emit devicesChanged();
    if (m_running.load() && !m_deviceId.isEmpty()) {
        stop();
        apply();
    }
}

void OutputAudio::watchDevices()
{
    if (m_backend->announcesChanges())
        m_devicePoll->stop();
    else
        m_devicePoll->start();
}

void OutputAudio::pollDevices()
{
    if (listDevices() != m_devices)
        refreshDevices();
}
