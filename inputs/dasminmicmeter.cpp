#include "inputs/dasminmicmeter.h"

#include "platform/audio_fft.h"

#include <algorithm>
#include <cmath>

namespace {

std::atomic<DasminMicMeter*> g_instance {nullptr};

// 48000 / 1024: the width of one FFT bin in Hz.
constexpr double kBinHz = 46.875;
// The magnitude a full-scale sine at a bin centre gives through the Hann
// window (1024 / 4), so 20 log10(|X| / 256) is its level in dBFS.
constexpr float kFullScaleMagnitude = 256.0f;

double bandEdgeHz(double band) { return 60.0 * std::pow(200.0, band / DasminMicMeter::kBands); }

} // namespace

DasminMicMeter::DasminMicMeter(QObject* parent)
    : QObject(parent)
{
    m_window[0] = 0.0f;
    for (int i = 1; i < kRing; ++i)
        m_window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (kRing - 1)));
    for (int i = 0; i < kBands; ++i) {
        int const first = std::max(1, int(std::trunc(bandEdgeHz(i) / kBinHz)));
        int const last = std::max(first, int(std::ceil(bandEdgeHz(i + 1) / kBinHz)) - 1);
        m_firstBin[std::size_t(i)] = first;
        m_lastBin[std::size_t(i)] = last;
        double const centre = bandEdgeHz(i + 0.5);
        m_bandBoost[std::size_t(i)] = float(3.0 * std::log2(std::max(1.0, centre / 500.0)));
    }
    for (int i = 0; i < kBands; ++i)
        m_bands.append(0.0);
    for (int i = 0; i < kWavePoints; ++i)
        m_wave.append(0.0);

    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DasminMicMeter::onTick);

    g_instance.store(this, std::memory_order_release);
}

DasminMicMeter::~DasminMicMeter()
{
    DasminMicMeter* self = this;
    g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

DasminMicMeter* DasminMicMeter::instance() { return g_instance.load(std::memory_order_acquire); }

void DasminMicMeter::tap(short const* samples, unsigned long long frames, unsigned channels)
{
    if (DasminMicMeter* const meter = instance())
        meter->push(samples, frames, channels);
}

bool DasminMicMeter::enabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

void DasminMicMeter::push(short const* samples, unsigned long long frames, unsigned channels)
{
    if (!samples || channels == 0)
        return;
    std::lock_guard lock(m_mutex);
    if (!m_enabled)
        return;
    for (unsigned long long f = 0; f < frames; ++f) {
        short const* const frame = samples + f * channels;
        float const value = channels == 1 ? float(frame[0]) / 32768.0f
                                          : (float(frame[0]) + float(frame[1])) / 65536.0f;
        m_ring[std::size_t(m_writeIndex)] = value;
        m_writeIndex = (m_writeIndex + 1) % kRing;
    }
    m_pushed += frames;
    m_lastBlock.start();
    if (m_pushed > 511) {
        m_pushed = 0;
        analyzeLocked();
    }
}

void DasminMicMeter::analyzeLocked()
{
    // Oldest sample first.
    double sum = 0.0;
    for (int i = 0; i < kRing; ++i) {
        float const s = m_ring[std::size_t((m_writeIndex + i) % kRing)];
        sum += double(s) * double(s);
        m_fft[std::size_t(i)] = std::complex<float>(s * m_window[std::size_t(i)], 0.0f);
    }
    double const rms = std::sqrt(sum / kRing);
    korvel::fft_radix2(m_fft.data(), m_fft.size());

    for (int i = 0; i < kBands; ++i) {
        float strongest = 0.0f;
        int const last = std::min(m_lastBin[std::size_t(i)], kRing / 2 - 1);
        for (int k = m_firstBin[std::size_t(i)]; k <= last; ++k)
            strongest = std::max(strongest, std::abs(m_fft[std::size_t(k)]));
        double const m = double(strongest) / kFullScaleMagnitude + 1e-9;
        double const target = (20.0 * std::log10(m) + m_bandBoost[std::size_t(i)] + 72.0) / 60.0;
        m_bandTargets[std::size_t(i)] = float(std::clamp(target, 0.0, 1.0));
    }
    m_levelTarget = float(std::clamp((20.0 * std::log10(rms + 1e-9) + 60.0) / 54.0, 0.0, 1.0));
}

void DasminMicMeter::onTick()
{
    std::array<float, kBands> targets {};
    float levelTarget = 0.0f;
    bool live = false;
    {
        std::lock_guard lock(m_mutex);
        live = m_lastBlock.isValid() && m_lastBlock.elapsed() <= 299;
        targets = m_bandTargets;
        levelTarget = m_levelTarget;
        for (int j = 0; j < kWavePoints; ++j) {
            double point = 0.0;
            if (live) {
                float strongest = 0.0f;
                for (int n = 0; n < 16; ++n) {
                    float const s = m_ring[std::size_t((m_writeIndex + 16 * j + n) % kRing)];
                    if (std::fabs(s) > std::fabs(strongest))
                        strongest = s;
                }
                point = std::clamp(double(strongest) * 2.5, -1.0, 1.0);
            }
            m_wave[j] = point;
        }
    }
    if (!live) {
        targets.fill(0.0f);
        levelTarget = 0.0f;
    }
    for (int i = 0; i < kBands; ++i) {
        float& value = m_bandValues[std::size_t(i)];
        float const target = targets[std::size_t(i)];
        value += (target - value) * (target > value ? 0.55f : 0.12f);
        if (value < 0.002f)
            value = 0.0f;
        m_bands[i] = double(value);
    }
    m_smoothLevel += (levelTarget - m_smoothLevel) * (levelTarget > m_smoothLevel ? 0.5f : 0.15f);
    m_smoothPeak = std::max(m_smoothPeak - 0.008f, m_smoothLevel);
    m_level = double(m_smoothLevel);
    m_peak = double(m_smoothPeak);
    if (live != m_live) {
        m_live = live;
        emit liveChanged();
    }
    m_gateOpen = m_live;
    emit updated();
}

void DasminMicMeter::setEnabled(bool on)
{
    {
        std::lock_guard lock(m_mutex);
        if (on == m_enabled)
            return;
        m_enabled = on;
    }
    if (on) {
        m_timer.start();
    } else {
        m_timer.stop();
        m_smoothLevel = 0.0f;
        m_smoothPeak = 0.0f;
        m_bandValues.fill(0.0f);
        if (m_live) {
            m_live = false;
            emit liveChanged();
        }
    }
    emit enabledChanged();
}
