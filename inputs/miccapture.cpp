// MicCapture: settings, the run rule, starting and stopping the source, and
// the application list.
#include "inputs/miccapture.h"

#include "inputs/dasminmicmeter.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QMediaDevices>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// To the nearest 0.5 dB, halves away from zero.
double halfDb(double db) { return std::round(db * 2.0) / 2.0; }

} // namespace

MicCapture::MicCapture(DasminMicMeter* meter, QObject* parent)
    : QObject(parent)
    , m_meter(meter)
    , m_mediaDevices(new QMediaDevices(this))
{
    QSettings s;
    m_device = s.value(QStringLiteral("mic/device"), QString()).toString();
    m_muted = s.value(QStringLiteral("mic/muted"), false).toBool();
    m_source = std::clamp(s.value(QStringLiteral("mic/source"), 0).toInt(), 0, 2);
    m_app = s.value(QStringLiteral("mic/app"), QString()).toString();
    m_gainDb = std::clamp(s.value(QStringLiteral("mic/gain_db"), 0.0).toDouble(), -12.0, 24.0);
    m_gateEnabled = s.value(QStringLiteral("mic/gate_on"), false).toBool();
    m_gateThresholdDb = std::clamp(s.value(QStringLiteral("mic/gate_db"), -50.0).toDouble(), -80.0, -20.0);

    m_gainCopy.store(float(m_gainDb));
    m_gateCopy.store(m_gateEnabled);
    m_thresholdCopy.store(float(m_gateThresholdDb));
    m_mutedCopy.store(m_muted);
    m_sourceCopy.store(m_source);

    m_testTimer.setInterval(50);
    connect(&m_testTimer, &QTimer::timeout, this, &MicCapture::tickTest);
    m_devicePoll.setInterval(1000);
    connect(&m_devicePoll, &QTimer::timeout, this, &MicCapture::pollDevices);
    m_readPoll.setInterval(20);
    connect(&m_readPoll, &QTimer::timeout, this, &MicCapture::onReadyRead);

    if (m_meter)
        connect(m_meter, &DasminMicMeter::enabledChanged, this, &MicCapture::update);
    connect(m_mediaDevices, &QMediaDevices::audioInputsChanged, this, &MicCapture::onDevicesChanged);
}

MicCapture::~MicCapture()
{
    stopPlayback();
    m_testTimer.stop();
    stop();
    // Application captures still being started: each is waited for and what
    // it opened is closed (none of them is wanted any more).
    m_appPending = 0;
    while (!m_appStarts.empty())
        finishAppStart(m_appStarts.front());
    {
        std::lock_guard lock(m_paceMutex);
        m_paceQuit = true;
    }
    m_paceWake.notify_all();
    if (m_paceThread.joinable())
        m_paceThread.join();
}

// ---------------------------------------------------------------------------
// Run rule

bool MicCapture::shouldRun() const
{
    bool const shown = m_meter && m_meter->enabled();
    return ((shown || m_neededByRecorder) && !m_muted) || m_testNeedsSource || m_hasStudioTap;
}

bool MicCapture::sourceActive() const
{
    return m_stream || m_appCapture || m_phoneOn.load() || m_appPending != 0;
}

bool MicCapture::running() const { return m_stream || m_appCapture || m_phoneOn.load(); }

void MicCapture::update()
{
    bool const want = shouldRun();
    bool const active = sourceActive();
    if (want && !active)
        start();
    else if (!want && active)
        stop();
}

void MicCapture::start()
{
    m_pending.clear();
    clearDelivery();
    m_dynamics.reset();
    if (m_source == 1) {
        startApp();
    } else if (m_source == 2) {
        {
            std::lock_guard lock(m_phoneMutex);
            m_pending.clear();
            m_phoneOn.store(true);
        }
        setError(QString());
        emit runningChanged();
    } else {
        startMic();
    }
}

void MicCapture::stop()
{
    if (m_stream) {
        m_devicePoll.stop();
        m_readPoll.stop();
        m_stream->stop();
        m_stream.reset();
        m_io = nullptr;
    } else if (m_appCapture) {
        m_appAccepted.store(0);
        m_appCapture->stop();
        m_appCapture.reset();
    } else if (m_phoneOn.load()) {
        std::lock_guard lock(m_phoneMutex);
        m_phoneOn.store(false);
    } else if (m_appPending != 0) {
        // Not open yet: its result is closed and dropped when it arrives.
        m_appPending = 0;
        m_pending.clear();
        clearDelivery();
        return;
    } else {
        return;
    }
    m_pending.clear();
    clearDelivery();
    emit runningChanged();
}

void MicCapture::setError(QString const& text)
{
    if (text == m_error)
        return;
    m_error = text;
    emit errorChanged();
}

// ---------------------------------------------------------------------------
// Taps

void MicCapture::setTap(Tap tap)
{
    std::lock_guard lock(m_tapMutex);
    m_tap = std::move(tap);
}

void MicCapture::setStudioTap(Tap tap)
{
    {
        // The blocks the microphone has handed over that still wait for
        // their time are the end of the take that the old tap records: it
        // gets them now, in order, before any later block can be delivered.
        std::lock_guard deliverLock(m_deliverMutex);
        std::vector<short> waiting;
        {
            std::lock_guard lock(m_paceMutex);
            int const queued = m_pacer.queued();
            waiting.reserve(std::size_t(queued) * MicBlockPacer::kBlockValues);
            for (int i = 0; i < queued; ++i) {
                MicBlockPacer::Block const& block = m_pacer.queuedBlock(i);
                waiting.insert(waiting.end(), block.begin(), block.end());
            }
        }
        std::lock_guard lock(m_tapMutex);
        if (m_studioTap) {
            for (std::size_t at = 0; at + MicBlockPacer::kBlockValues <= waiting.size(); at += MicBlockPacer::kBlockValues)
                m_studioTap(waiting.data() + at, MicBlockPacer::kBlockFrames);
        }
        m_studioTap = std::move(tap);
        m_hasStudioTap = bool(m_studioTap);
    }
    update();
}

void MicCapture::setNeededByRecorder(bool needed)
{
    if (needed == m_neededByRecorder)
        return;
    m_neededByRecorder = needed;
    update();
}

// ---------------------------------------------------------------------------
// Setters

void MicCapture::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    m_mutedCopy.store(muted);
    QSettings().setValue(QStringLiteral("mic/muted"), muted);
    emit mutedChanged();
    update();
}

void MicCapture::setSource(int source)
{
    source = std::clamp(source, 0, 2);
    if (source == m_source)
        return;
    // The old source stops before the block path sees the new number.
    stop();
    m_source = source;
    m_sourceCopy.store(source);
    QSettings().setValue(QStringLiteral("mic/source"), source);
    emit sourceChanged();
    update();
}

void MicCapture::setDevice(QString const& device)
{
    if (device == m_device)
        return;
    m_device = device;
    QSettings().setValue(QStringLiteral("mic/device"), device);
    emit deviceChanged();
    if (sourceActive() && m_source == 0) {
        stop();
        update();
    }
}

void MicCapture::setApp(QString const& app)
{
    if (app == m_app)
        return;
    m_app = app;
    QSettings().setValue(QStringLiteral("mic/app"), app);
    emit appChanged();
    if (m_source == 1) {
        stop();
        update();
    }
}

void MicCapture::setGainDb(double db)
{
    double const value = halfDb(std::clamp(db, -12.0, 24.0));
    if (value == m_gainDb)
        return;
    m_gainDb = value;
    m_gainCopy.store(float(value));
    QSettings().setValue(QStringLiteral("mic/gain_db"), value);
    emit dynamicsChanged();
}

void MicCapture::setGateEnabled(bool on)
{
    if (on == m_gateEnabled)
        return;
    m_gateEnabled = on;
    m_gateCopy.store(on);
    QSettings().setValue(QStringLiteral("mic/gate_on"), on);
    emit dynamicsChanged();
}

void MicCapture::setGateThresholdDb(double db)
{
    double const value = halfDb(std::clamp(db, -80.0, -20.0));
    if (value == m_gateThresholdDb)
        return;
    m_gateThresholdDb = value;
    m_thresholdCopy.store(float(value));
    QSettings().setValue(QStringLiteral("mic/gate_db"), value);
    emit dynamicsChanged();
}

// ---------------------------------------------------------------------------
// Lists

QVariantList MicCapture::devices() const
{
    QVariantList list;
    list.append(QVariantMap {{QStringLiteral("id"), QString()}, {QStringLiteral("name"), QString::fromUtf8(korvel::platform::platform_texts().default_microphone)}});
    for (QAudioDevice const& input : QMediaDevices::audioInputs()) {
        list.append(QVariantMap {{QStringLiteral("id"), QString::fromUtf8(input.id())},
                                 {QStringLiteral("name"), input.description()}});
    }
    return list;
}

void MicCapture::refreshApps()
{
    QVariantList list;
    QSet<QString> seen;
    for (korvel::platform::AudioApp const& entry : korvel::platform::list_audio_apps()) {
        QString const exe = QString::fromStdString(entry.exe);
        QString const key = exe.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        list.append(QVariantMap {{QStringLiteral("exe"), exe}, {QStringLiteral("pid"), uint(entry.pid)}});
    }
    if (!m_app.isEmpty() && !seen.contains(m_app.toLower()))
        list.append(QVariantMap {{QStringLiteral("exe"), m_app}, {QStringLiteral("pid"), 0u}});
    m_apps = list;
    emit appsChanged();
}
