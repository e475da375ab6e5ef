#include "link/dasminlinkvoice.h"

#include "link/dasminlink.h"
#include "link/dasminlinkvoice_p.h"

#include <opus.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr std::uint64_t kTargetMin = 5760;   // 60 ms
constexpr std::uint64_t kTargetMax = 19200;  // 200 ms
constexpr std::uint64_t kTrimAbove = 19200;  // 200 ms above the target
constexpr std::uint64_t kForwardPrime = 2880; // 60 ms, mono
constexpr std::uint64_t kForwardCap = 12000;  // 250 ms
constexpr std::uint64_t kForwardKeep = 3840;  // 80 ms
constexpr int kFadeFrames = 120;
constexpr int kMaxPacketSamples = 5760;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Moves the unread part to the front once more than half was read.
void compact(std::vector<float>& buffer, std::uint64_t& position)
{
    if (position == 0 || position <= buffer.size() / 2)
        return;
    std::copy(buffer.begin() + std::ptrdiff_t(position), buffer.end(), buffer.begin());
    buffer.resize(buffer.size() - position);
    position = 0;
}

} // namespace

DasminLinkVoice::Voice::~Voice()
{
    if (decoder)
        opus_decoder_destroy(decoder);
}

void DasminLinkVoice::Voice::resetPlayback()
{
    buffer.clear();
    forward.clear();
    readPos = 0;
    forwardPos = 0;
    playing = false;
    catchingUp = false;
    forwardPrimed = false;
    started = false;
    fadeIn = 0;
    fraction = 0.0;
    lastLoud = 0;
}

float DasminLinkVoice::Voice::decode(const unsigned char* data, size_t size, int limit, bool withFec)
{
    int const most = std::min(limit, kMaxPacketSamples);
    int const n = opus_decode_float(decoder, data, data ? opus_int32(size) : 0, scratch.data(), most, withFec ? 1 : 0);
    if (n <= 0)
        return 0.0f;
    float peak = 0.0f;
    buffer.reserve(buffer.size() + std::size_t(2 * n));
    forward.reserve(forward.size() + std::size_t(n));
    for (int i = 0; i < n; ++i) {
        float const l = scratch[std::size_t(2 * i)];
        float const r = scratch[std::size_t(2 * i + 1)];
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
        buffer.push_back(l);
        buffer.push_back(r);
        forward.push_back((l + r) * 0.5f);
    }
    if (data && !withFec)
        frameSize = n;
    return peak;
}

DasminLinkVoice::DasminLinkVoice() : d(std::make_unique<State>())
{
    d->clockMs = steadyMs;
}

DasminLinkVoice::~DasminLinkVoice()
{
    std::lock_guard lock(d->mutex);
    d->voices.clear();
}

std::unique_ptr<DasminLinkVoice::Voice> DasminLinkVoice::newVoice()
{
    int error = OPUS_OK;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    if (error != OPUS_OK || !decoder) {
        if (decoder)
            opus_decoder_destroy(decoder);
        return nullptr;
    }
    auto voice = std::make_unique<Voice>();
    voice->decoder = decoder;
    return voice;
}

void DasminLinkVoice::push(QString const& peer, const unsigned char* data, size_t size, unsigned int rtpTimestamp)
{
    if (!data || size == 0 || size > 1500)
        return;
    std::lock_guard lock(d->mutex);
    qint64 const now = d->clockMs();
    auto it = d->voices.find(peer);
    if (it == d->voices.end()) {
        std::unique_ptr<Voice> made = newVoice();
        if (!made) {
            qCWarning(dasminLink()).noquote() << "voice: no Opus decoder";
            return;
        }
        // The target holds its first 15 s before it may shrink.
        made->lastShrink = now;
        it = d->voices.emplace(peer, std::move(made)).first;
        qCInfo(dasminLink()).noquote() << "friend" << peer << "voice: first packet";
    }
    Voice& v = *it->second;
    if (v.muted)
        return;
    if (v.windowStart == 0)
        v.windowStart = now;
    ++v.packets;

    float peak = 0.0f;
    if (v.started) {
        std::int32_t const delta = std::int32_t(rtpTimestamp - v.lastTimestamp);
        if (delta <= 0) {
            ++v.late;
            return;
        }
        std::int32_t const frames = delta / std::max<std::int32_t>(1, v.frameSize);
        if (frames >= 2 && frames <= 7) {
            for (int i = 0; i < frames - 2; ++i) {
                peak = std::max(peak, v.decode(nullptr, 0, v.frameSize, false));
                ++v.plc;
            }
            peak = std::max(peak, v.decode(data, size, v.frameSize, true));
            v.lost += frames - 1;
            ++v.fec;
        } else if (frames >= 8) {
            v.lost += frames - 1;
        }
    }
    v.started = true;
    v.lastTimestamp = rtpTimestamp;
    peak = std::max(peak, v.decode(data, size, kMaxPacketSamples, false));

    std::uint64_t const unplayed = v.buffer.size() - v.readPos;
    if (unplayed > v.target + kTrimAbove) {
        v.readPos = v.buffer.size() - v.target;
        v.fraction = 0.0;
        ++v.trims;
        compact(v.buffer, v.readPos);
    }
    if (v.forward.size() - v.forwardPos > kForwardCap) {
        v.forwardPos = v.forward.size() - kForwardKeep;
        compact(v.forward, v.forwardPos);
    }
    if (peak > 0.04f)
        v.lastLoud = now;
    v.level = std::max(v.level, peak);

    if (now - v.windowStart > 9999) {
        bool const clean = v.lost == 0 && v.underruns == 0 && v.trims == 0 && v.late == 0;
        bool log = !clean;
        if (clean && (v.lastCleanLog == 0 || now - v.lastCleanLog > 59999)) {
            log = true;
            v.lastCleanLog = now;
        }
        if (log && dasminLink().isInfoEnabled()) {
            qCInfo(dasminLink()).noquote()
                << QStringLiteral("friend %1 voice %2s: pkts %3 lost %4 (fec %5 plc %6) late %7 underrun %8 trim %9 "
                                  "buffer avg %10 ms target %11 ms catch-up %12%")
                       .arg(peer)
                       .arg((now - v.windowStart) / 1000)
                       .arg(v.packets)
                       .arg(v.lost)
                       .arg(v.fec)
                       .arg(v.plc)
                       .arg(v.late)
                       .arg(v.underruns)
                       .arg(v.trims)
                       .arg(v.bufferCount > 0 ? qint64(v.bufferSum / v.bufferCount) : 0)
                       .arg(v.target / 96)
                       .arg(v.playingMixes > 0 ? v.catchUpMixes * 100 / v.playingMixes : 0);
        }
        v.windowStart = now;
        v.packets = v.lost = v.fec = v.plc = v.late = v.underruns = v.trims = v.catchUpMixes = v.playingMixes = 0;
        v.bufferSum = 0.0;
        v.bufferCount = 0;
    }
}

void DasminLinkVoice::mix(short* out, unsigned long long frames, unsigned channels, unsigned sampleRate)
{
    if (!out || frames == 0 || channels == 0 || sampleRate != 48000)
        return;
    std::lock_guard lock(d->mutex);
    qint64 const now = d->clockMs();
    for (auto& [peer, voice] : d->voices) {
        Voice& v = *voice;
        if (v.muted)
            continue;
        if (v.target > kTargetMin && now - v.lastUnderrun > 15000 && now - v.lastShrink > 15000) {
            v.lastShrink = now;
            v.target = std::max(kTargetMin, v.target - 960);
        }
        std::uint64_t const h = v.buffer.size() - v.readPos;
        if (!v.playing) {
            if (h < v.target)
                continue;
            v.playing = true;
            v.fadeIn = kFadeFrames;
        }
        v.bufferSum += double(h) / 96.0;
        ++v.bufferCount;

        double t = 1.0;
        if (!v.catchingUp) {
            if (h > v.target + 2880) {
                v.catchingUp = true;
                t = 1.005;
                ++v.catchUpMixes;
            }
        } else if (h > v.target + 480) {
            t = 1.005;
            ++v.catchUpMixes;
        } else {
            v.catchingUp = false;
        }
        ++v.playingMixes;

        std::uint64_t const m = h / 2;
        double const fraction = v.fraction;
        std::uint64_t k = 0;
        if (m > 0) {
            double const w = double(m - 1);
            double const span = std::floor((w - fraction) / t) + 1.0;
            k = span > 0.0 ? std::uint64_t(span) : 0;
        }
        std::uint64_t const p = std::min<std::uint64_t>(k, frames);
        std::uint64_t const q = k >= frames ? p : p - std::min<std::uint64_t>(p, kFadeFrames);
        float const* const base = v.buffer.data() + v.readPos;
        std::uint64_t const last = m > 0 ? m - 1 : 0;
        for (std::uint64_t j = 0; j < p; ++j) {
            double gain = 1.0;
            if (v.fadeIn >= 1) {
                gain = 1.0 - double(v.fadeIn) / kFadeFrames;
                --v.fadeIn;
            }
            if (j >= q)
                gain *= double(p - j) / double(p - q + 1);
            double const x = double(j) * t + fraction;
            std::uint64_t const i0 = std::uint64_t(std::floor(x));
            double const f = x - double(i0);
            std::uint64_t const i1 = std::min(i0 + 1, last);
            short* const frame = out + j * channels;
            for (unsigned c = 0; c < channels; ++c) {
                unsigned const source = c == 0 ? 0 : 1;
                double const a = base[2 * i0 + source];
                double const b = base[2 * i1 + source];
                double const s = a + (b - a) * f;
                long const value = std::lround(s * gain * 32767.0);
                long const sum = long(frame[c]) + value;
                frame[c] = short(std::clamp(sum, -32768L, 32767L));
            }
        }
        double const advanced = double(p) * t + fraction;
        std::uint64_t const whole = std::uint64_t(advanced);
        v.readPos += 2 * std::min(whole, m);
        v.fraction = whole < m ? advanced - double(whole) : 0.0;
        if (k < frames) {
            v.lastUnderrun = now;
            ++v.underruns;
            v.playing = false;
            v.catchingUp = false;
            v.fraction = 0.0;
            v.target = std::min(kTargetMax, v.target + 1920);
        }
        compact(v.buffer, v.readPos);
    }
}

void DasminLinkVoice::takeForward(unsigned long long frames, std::vector<std::pair<QString, std::vector<float>>>& out)
{
    out.clear();
    std::lock_guard lock(d->mutex);
    for (auto& [peer, voice] : d->voices) {
        Voice& v = *voice;
        if (v.muted)
            continue;
        std::uint64_t const available = v.forward.size() - v.forwardPos;
        if (!v.forwardPrimed && available < kForwardPrime)
            continue;
        v.forwardPrimed = true;
        std::uint64_t const taken = std::min<std::uint64_t>(frames, available);
        std::vector<float> samples(frames, 0.0f);
        std::copy_n(v.forward.begin() + std::ptrdiff_t(v.forwardPos), taken, samples.begin());
        out.emplace_back(peer, std::move(samples));
        v.forwardPos += taken;
        if (available < frames)
            v.forwardPrimed = false;
        compact(v.forward, v.forwardPos);
    }
}

void DasminLinkVoice::setMuted(QString const& peer, bool muted)
{
    std::lock_guard lock(d->mutex);
    auto it = d->voices.find(peer);
    if (it == d->voices.end()) {
        if (!muted)
            return;
        std::unique_ptr<Voice> made = newVoice();
        if (!made)
            return;
        made->lastShrink = d->clockMs();
        it = d->voices.emplace(peer, std::move(made)).first;
    }
    Voice& v = *it->second;
    v.muted = muted;
    if (muted)
        v.resetPlayback();
}

void DasminLinkVoice::removePeer(QString const& peer)
{
    std::lock_guard lock(d->mutex);
    d->voices.erase(peer);
}

void DasminLinkVoice::stop()
{
    std::lock_guard lock(d->mutex);
    d->voices.clear();
}

bool DasminLinkVoice::speaking(QString const& peer) const
{
    std::lock_guard lock(d->mutex);
    auto const it = d->voices.find(peer);
    if (it == d->voices.end() || it->second->muted || it->second->lastLoud == 0)
        return false;
    return d->clockMs() - it->second->lastLoud < 300;
}

float DasminLinkVoice::takeLevel(QString const& peer)
{
    std::lock_guard lock(d->mutex);
    auto const it = d->voices.find(peer);
    if (it == d->voices.end() || it->second->muted)
        return 0.0f;
    float const level = it->second->level;
    it->second->level = 0.0f;
    return level;
}

bool DasminLinkVoice::anyVoice() const
{
    std::lock_guard lock(d->mutex);
    return !d->voices.empty();
}
