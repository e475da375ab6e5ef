#include "inputs/soundradar.h"

#include "capture/handoff.h"
#include "platform/platform.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTickMs = 33;
constexpr qint64 kRetryMs = 3000;
constexpr qint64 kOutputCheckMs = 3000;
constexpr qint64 kSurroundHoldMs = 8000;
constexpr double kPi = 3.14159265358979;
constexpr int kLfeChannel = 3;

// Speaker directions in the order the loopback delivers the channels (the
// Windows order for 7.1); the low-frequency channel has none.
constexpr double kNoDirection = 1000;
constexpr std::array<double, SoundRadar::kMaxChannels> kSpeakerDeg = {-30, 30, 0, kNoDirection, -150, 150, -90, 90};

constexpr float kSectorFall = 0.972f;
constexpr float kLevelFall = 0.9f;
constexpr float kImpactFall = 0.95f;

} // namespace

struct SoundRadar::Start {
    quint64 generation = 0;
    unsigned pid = 0;
    std::unique_ptr<korvel::platform::AppAudioCapture> capture;
    bool ok = false; // written by the worker, read after the join
    std::thread thread;
};

SoundRadar::SoundRadar(std::function<unsigned()> gamePid, QObject* parent)
    : QObject(parent)
    , m_gamePid(std::move(gamePid))
    , m_makeCapture([] { return korvel::platform::make_app_audio_capture(); })
    , m_readOutput([] { return korvel::platform::default_audio_output(); })
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &SoundRadar::tick);
}

SoundRadar::~SoundRadar()
{
    m_timer.stop();
    closeCapture();
    // A start still under way is waited for, and what it opened is closed.
    if (m_start) {
        if (m_start->thread.joinable())
            m_start->thread.join();
        if (m_start->capture)
            m_start->capture->stop();
        m_start.reset();
    }
}

// ---------------------------------------------------------------------------
// Switches

void SoundRadar::setEnabled(bool on)
{
    if (on == m_enabled.load())
        return;
    m_enabled.store(on);
    emit enabledChanged();
    if (!on) {
        m_timer.stop();
        startCapture(0);
        m_pubSectors.fill(0.0f);
        m_pubAngle = 0;
        m_pubLevel = 0;
        m_pubImpact = 0;
        emit updated();
        return;
    }
    m_timer.start();
    tick();
}

void SoundRadar::setExternalSource(bool on)
{
    if (on == m_phone.load())
        return;
    if (on)
        startCapture(0);
    {
        // A pushExternal under way finishes first; what it gathered of a
        // block is dropped with the accumulators.
        std::lock_guard feed(m_feedMutex);
        clearAccumulatorsLocked();
        m_phone.store(on);
    }
    qInfo("sound radar: %s", on ? "listening to the phone (Share phone screen)" : "phone source off");
    if (m_enabled.load())
        tick();
}

void SoundRadar::pushExternal(short const* samples, int frames)
{
    if (!samples || frames <= 0 || !m_phone.load() || !m_enabled.load())
        return;
    std::lock_guard feed(m_feedMutex);
    // The source may have been switched while this call waited for the lock.
    if (!m_phone.load() || !m_enabled.load())
        return;
    std::size_t const count = std::size_t(frames) * 2;
    m_convert.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        m_convert[i] = float(samples[i]) * (1.0f / 32768.0f);
    accumulateLocked(m_convert.data(), frames, 2);
}

// ---------------------------------------------------------------------------
// Publication

void SoundRadar::tick()
{
    if (!m_enabled.load())
        return;
    qint64 const t = now();
    if (t - m_lastOutputCheck > kOutputCheckMs)
        refreshOutput();

    // A capture that died counts as closed: it is retried like a failed start.
    if (m_capture && m_capture->status() == korvel::platform::AudioCaptureStatus::Lost) {
        qWarning("sound radar: game audio lost (pid %u): %s", m_currentPid, m_capture->last_error().c_str());
        closeCapture();
        m_retryAt = t + kRetryMs;
    }

    if (m_phone.load() || !m_gamePid) {
        if (m_currentPid != 0) {
            m_retryAt = t + kRetryMs;
            startCapture(0);
        }
    } else {
        unsigned const pid = m_gamePid();
        if (pid != m_currentPid) {
            m_retryAt = t + kRetryMs;
            startCapture(pid);
        } else if (pid != 0 && !m_capture && !m_start && t >= m_retryAt) {
            m_retryAt = t + kRetryMs;
            startCapture(pid);
        }
    }

    bool const phone = m_phone.load();
    {
        std::lock_guard lock(m_lock);
        m_pubSectors = m_sectors;
        m_pubAngle = m_angle;
        m_pubLevel = m_level;
        m_pubImpact = m_impact;
        m_pubChannels = m_capture ? m_channels : (phone ? 2 : 0);
        m_pubSurround = t < m_surroundUntil;
        if (!m_capture && !phone) {
            m_level = 0;
            m_impact = 0;
            m_sectors.fill(0.0f);
        }
    }
    emit updated();
}

QVariantList SoundRadar::sectors() const
{
    QVariantList list;
    list.reserve(kSectors);
    for (float v : m_pubSectors)
        list.append(double(v));
    return list;
}

bool SoundRadar::listening() const { return bool(m_capture) || m_phone.load(); }

void SoundRadar::refreshOutput()
{
    korvel::platform::AudioOutputInfo const info = m_readOutput();
    QString const name = QString::fromStdString(info.name);
    m_lastOutputCheck = now();
    if (name == m_outputName && info.channels == m_outputChannels)
        return;
    bool const knownBefore = !m_outputName.isEmpty() || m_outputChannels != 0;
    m_outputName = name;
    m_outputChannels = info.channels;
    qInfo("sound radar: output \"%s\" %d channels", qPrintable(m_outputName), m_outputChannels);
    emit outputChanged();
    // The loopback's channel layout is fixed when it opens.
    if (knownBefore && m_capture)
        startCapture(m_currentPid);
}

// ---------------------------------------------------------------------------
// The game's loopback

void SoundRadar::closeCapture()
{
    m_wantedStart = 0;
    if (!m_capture)
        return;
    m_acceptedFeed.store(0, std::memory_order_release);
    m_capture->stop(); // joins its thread: no sound arrives after this
    m_capture.reset();
}

void SoundRadar::startCapture(unsigned pid)
{
    closeCapture();
    m_currentPid = pid;
    m_startWhenFree = false;
    if (pid == 0)
        return;
    // One start at a time: the next one goes out when the one under way
    // has come back.
    if (m_start) {
        m_startWhenFree = true;
        return;
    }
    launchStart(pid);
}

void SoundRadar::launchStart(unsigned pid)
{
    std::unique_ptr<korvel::platform::AppAudioCapture> capture = m_makeCapture ? m_makeCapture() : nullptr;
    if (!capture)
        return; // retried by the tick
    capture->set_channels(kMaxChannels);
    {
        std::lock_guard feed(m_feedMutex);
        clearAccumulatorsLocked();
    }
    m_start = std::make_unique<Start>();
    Start* const raw = m_start.get();
    raw->generation = ++m_startGeneration;
    raw->pid = pid;
    raw->capture = std::move(capture);
    m_wantedStart = raw->generation;
    // The platform may wait for the system a while: the start runs on a
    // thread of its own and its capture is taken on this thread.
    raw->thread = std::thread([this, raw] {
        korvel::platform::AppAudioCapture* const capture = raw->capture.get();
        quint64 const generation = raw->generation;
        raw->ok = capture->start(raw->pid, true, [this, capture, generation](float const* samples, int frames) {
            if (!samples || frames <= 0 || m_acceptedFeed.load(std::memory_order_acquire) != generation)
                return;
            int const n = std::clamp(capture->channels(), 1, kMaxChannels);
            std::lock_guard feed(m_feedMutex);
            accumulateLocked(samples, frames, n);
        });
        korvel::postQueued(this, [this, raw] {
            if (m_start.get() == raw)
                finishStart(raw);
        });
    });
}

void SoundRadar::finishStart(Start* raw)
{
    if (raw->thread.joinable())
        raw->thread.join();
    std::unique_ptr<Start> const start = std::move(m_start);
    bool const wanted = start->generation == m_wantedStart && m_enabled.load() && !m_phone.load()
        && start->pid == m_currentPid;
    if (!wanted) {
        // The pid, the switch or the source changed meanwhile.
        if (start->capture)
            start->capture->stop();
        if (m_startWhenFree && m_enabled.load() && !m_phone.load() && m_currentPid != 0) {
            m_startWhenFree = false;
            launchStart(m_currentPid);
        }
        return;
    }
    m_wantedStart = 0;
    if (!start->ok) {
        qWarning("sound radar: can't capture game audio (pid %u)", start->pid);
        start->capture->stop();
        return;
    }
    m_capture = std::move(start->capture);
    m_acceptedFeed.store(start->generation, std::memory_order_release);
    qInfo("sound radar: listening to pid %u, %d channels", start->pid, m_capture->channels());
}

// ---------------------------------------------------------------------------
// Analysis

void SoundRadar::clearAccumulatorsLocked()
{
    m_energy.fill(0.0);
    m_blockFrames = 0;
    m_average = 0;
}

void SoundRadar::accumulateLocked(float const* samples, int frames, int n)
{
    for (int f = 0; f < frames; ++f) {
        float const* frame = samples + std::size_t(f) * std::size_t(n);
        for (int c = 0; c < n; ++c) {
            double const s = frame[c];
            m_energy[std::size_t(c)] += s * s;
        }
        if (++m_blockFrames == kBlockFrames) {
            analyseBlockLocked(n);
            m_energy.fill(0.0);
            m_blockFrames = 0;
        }
    }
}

void SoundRadar::analyseBlockLocked(int n)
{
    std::array<double, kMaxChannels> e {};
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        e[std::size_t(i)] = m_energy[std::size_t(i)] / kBlockFrames;
        if (i != kLfeChannel)
            sum += e[std::size_t(i)];
    }
    double const mean = sum / (n <= kLfeChannel ? n : n - 1);

    double blockLevel = mean > 1e-12 ? (10.0 * std::log10(mean) + 3.0 + 60.0) / 50.0 : 0.0;
    blockLevel = std::clamp(blockLevel, 0.0, 1.0);

    m_average = 0.9933 * m_average + 0.0067 * mean;
    double blockImpact = 0;
    if (m_average > 1e-12) {
        double const over = 10.0 * std::log10(std::max(mean, 1e-12) / m_average);
        blockImpact = std::clamp((over - 4.0) / 12.0, 0.0, 1.0);
    }
    blockImpact *= blockLevel;

    auto speakerAngle = [&] {
        double x = 0;
        double y = 0;
        for (int i = 0; i < n; ++i) {
            if (kSpeakerDeg[std::size_t(i)] == kNoDirection)
                continue;
            double const theta = kSpeakerDeg[std::size_t(i)] * kPi / 180.0;
            double const amp = std::sqrt(e[std::size_t(i)]);
            x += std::cos(theta) * amp;
            y += std::sin(theta) * amp;
        }
        return std::atan2(y, x) * 180.0 / kPi;
    };
    auto stereoAngle = [&] {
        double const l = std::sqrt(e[0]);
        double const r = n > 1 ? std::sqrt(e[1]) : l;
        return 90.0 * (r - l) / std::max(1e-9, l + r);
    };

    qint64 const t = now();
    bool rearHeard = false;
    if (n >= 6) {
        double rear = 0;
        for (int i = 4; i < n; ++i)
            rear += e[std::size_t(i)];
        rearHeard = rear > 1e-9 && rear > 0.02 * sum;
    }

    std::lock_guard lock(m_lock);
    double angle = 0;
    double sigma = 0;
    if (rearHeard) {
        m_surroundUntil = t + kSurroundHoldMs;
        angle = speakerAngle();
        sigma = 30;
    } else if (t < m_surroundUntil) {
        angle = speakerAngle();
        sigma = 30;
    } else {
        angle = stereoAngle();
        sigma = 26;
    }

    if (blockLevel > 0.02) {
        for (int i = 0; i < kSectors; ++i) {
            double delta = std::fmod(i * 15.0 - angle + 180.0, 360.0);
            if (delta < 0)
                delta += 360.0;
            delta -= 180.0;
            float const g = float(std::exp(-(delta * delta) / (sigma * sigma)));
            float& sector = m_sectors[std::size_t(i)];
            sector = std::max(g * float(blockLevel), kSectorFall * sector);
        }
        m_angle = float(angle);
    } else {
        for (float& sector : m_sectors)
            sector *= kSectorFall;
    }
    m_level = std::max(float(blockLevel), kLevelFall * m_level);
    m_impact = std::max(float(blockImpact), kImpactFall * m_impact);
    m_channels = n;
}
