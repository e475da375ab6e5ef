// DeckCamera: the stream monitor. Four times a second the session's counters
// go into one minute of history each and the whole map is published; twenty
// times a second the newest sound is turned into a left and a right level
// and 32 spectrum bands.
#include "deck/deckcamera.h"

#include "platform/audio_fft.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr int kFftSize = 1024;
// 48000 / 1024: the width of one FFT bin in Hz.
constexpr double kBinHz = 46.875;
// The magnitude a full-scale sine gives through the Hann window (1024 / 4).
constexpr double kFullScale = 256.0;
constexpr double kFloorDb = -60.0;

struct Window {
    std::array<float, kFftSize> w{};
    Window()
    {
        for (int i = 0; i < kFftSize; ++i)
            w[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (kFftSize - 1)));
    }
};

// A peak (0..32767) in dBFS, -60 for silence.
double peakDb(qint32 peak)
{
    if (peak < 1)
        return kFloorDb;
    return std::max(kFloorDb, 20.0 * std::log10(peak / 32767.0));
}

} // namespace

void DeckCamera::Hist::push(float v)
{
    std::move(values.begin() + 1, values.end(), values.begin());
    values.back() = v;
}

QVariantList DeckCamera::Hist::list() const
{
    QVariantList out;
    out.reserve(kSize);
    for (float v : values)
        out.append(double(v));
    return out;
}

std::pair<int, int> DeckCamera::bandBins(int b)
{
    double const ratio = 16000.0 / 60.0;
    double const lo = 60.0 * std::pow(ratio, b / double(kBands));
    double const hi = 60.0 * std::pow(ratio, (b + 1) / double(kBands));
    int const first = int(lo / kBinHz);
    int const end = std::max(int(hi / kBinHz), first + 1);
    return {first, end};
}

void DeckCamera::feedLevel(short const* pcm, int frames, int peakL, int peakR)
{
    std::lock_guard lock(m_levelLock);
    for (int i = 0; i < frames; ++i) {
        m_levelRing[m_levelPos] = (pcm[2 * i] + pcm[2 * i + 1]) / 65536.0f;
        m_levelPos = (m_levelPos + 1) % m_levelRing.size();
    }
    m_levelPeakL = std::max(m_levelPeakL, qint32(peakL));
    m_levelPeakR = std::max(m_levelPeakR, qint32(peakR));
}

void DeckCamera::resetMonitor()
{
    m_monitorFrames = 0;
    m_monitorBytes = 0;
    m_monitorPresented = 0;
    {
        std::lock_guard lock(m_levelLock);
        std::fill(m_levelRing.begin(), m_levelRing.end(), 0.0f);
        m_levelPeakL = 0;
        m_levelPeakR = 0;
    }
    // A session without sound must not show the previous session's.
    m_bandLevels.fill(0.0);
    bool const shown = std::any_of(m_spectrum.cbegin(), m_spectrum.cend(), [](QVariant const& v) {
        return v.toDouble() != 0.0;
    });
    for (QVariant& v : m_spectrum)
        v = 0.0;
    if (shown)
        emit levelChanged();
}

void DeckCamera::pushMonitor(Peer& session)
{
    quint64 const frames = session.videoFrames.load();
    quint64 const bytes = session.videoBytes.load();
    quint64 const presented = m_presentedFrames.load();
    m_hist[HFpsIn].push(float(frames - m_monitorFrames));
    m_hist[HFpsOut].push(float(presented - m_monitorPresented));
    m_monitorPresented = presented;
    m_hist[HGen].push(float(session.monitorGen.exchange(0)));
    m_hist[HKbps].push(float((bytes - m_monitorBytes) * 4u / 125u));
    m_monitorFrames = frames;
    m_monitorBytes = bytes;
    m_hist[HGap16].push(float(session.monitorGap16.exchange(0)));
    m_hist[HGap33].push(float(session.monitorGap33.exchange(0)));
    m_hist[HGap50].push(float(session.monitorGap50.exchange(0)));
    m_hist[HCorrupt].push(float(session.monitorCorrupt.exchange(0)));
    m_hist[HPli].push(float(session.monitorPli.exchange(0)));
    m_hist[HLate].push(float(session.monitorLate.exchange(0)));

    static char const* const keys[HCount] = {"fpsIn", "fpsOut", "gen",     "kbps", "gap16",
                                             "gap33", "gap50",  "corrupt", "pli",  "late"};
    QVariantMap map;
    for (int i = 0; i < HCount; ++i)
        map.insert(QLatin1String(keys[i]), m_hist[i].list());
    map.insert(QStringLiteral("genMs"), m_genMs);
    map.insert(QStringLiteral("srcMs"), session.cadenceMs.load());
    map.insert(QStringLiteral("kbpsCap"), int(session.qualityKbps));
    map.insert(QStringLiteral("paceMs"), double(paceLatencyMs()));
    map.insert(QStringLiteral("rate"), 4);
    m_monitor = std::move(map);
    emit monitorChanged();
}

void DeckCamera::specTick()
{
    static Window const window;
    std::array<std::complex<float>, kFftSize> fft{};
    qint32 peakL = 0;
    qint32 peakR = 0;
    {
        std::lock_guard lock(m_levelLock);
        std::size_t const n = m_levelRing.size();
        std::size_t const from = (m_levelPos + n - kFftSize) % n;
        for (int i = 0; i < kFftSize; ++i)
            fft[std::size_t(i)] = {m_levelRing[(from + std::size_t(i)) % n] * window.w[std::size_t(i)], 0.0f};
        peakL = std::exchange(m_levelPeakL, 0);
        peakR = std::exchange(m_levelPeakR, 0);
    }
    korvel::fft_radix2(fft.data(), fft.size());

    bool any = false;
    for (int b = 0; b < kBands; ++b) {
        auto const [lo, hi] = bandBins(b);
        double v = 0.0;
        if (lo < kFftSize / 2) {
            int const end = std::min(hi, kFftSize / 2);
            double sum = 0.0;
            for (int k = lo; k < end; ++k)
                sum += std::abs(fft[std::size_t(k)]);
            double const a = sum / (end - lo) / kFullScale;
            v = a > 0.000001 ? std::clamp((20.0 * std::log10(a) + 60.0) / 60.0, 0.0, 1.0) : 0.0;
        }
        double& level = m_bandLevels[std::size_t(b)];
        if (v <= level)
            v = 0.8 * level + 0.2 * v;
        level = v;
        m_spectrum[b] = v;
        any = any || v > 0.01;
    }

    // A level rises at once to a new peak and otherwise falls 3 dB a step;
    // a steady peak holds its level.
    m_levelL = std::max(peakDb(peakL), std::max(kFloorDb, m_levelL - 3.0));
    m_levelR = std::max(peakDb(peakR), std::max(kFloorDb, m_levelR - 3.0));
    if (any || m_levelL > kFloorDb || m_levelR > kFloorDb)
        emit levelChanged();
}
