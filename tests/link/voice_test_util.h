// Sound for the voice tests: Opus packets of a tone made by libopus, a tone's
// amplitude found in decoded sound, and a send track that keeps what it is
// given.
#pragma once

#include "rtc/rtc.h"

#include <opus/opus.h>

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace korvel::voicetest {

constexpr double kPi = 3.14159265358979323846;

// 20 ms stereo packets of a tone at `amplitude` of full scale (the right
// channel at `rightHz` when given), the phase running on from packet to
// packet.
class ToneEncoder {
public:
    ToneEncoder(double hz, float amplitude, double rightHz = 0.0)
        : m_hz(hz), m_rightHz(rightHz > 0.0 ? rightHz : hz), m_amplitude(amplitude)
    {
        int error = 0;
        m_enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
        opus_encoder_ctl(m_enc, OPUS_SET_BITRATE(128000));
        opus_encoder_ctl(m_enc, OPUS_SET_INBAND_FEC(1));
        opus_encoder_ctl(m_enc, OPUS_SET_PACKET_LOSS_PERC(10));
    }
    ~ToneEncoder() { opus_encoder_destroy(m_enc); }
    ToneEncoder(ToneEncoder const&) = delete;
    ToneEncoder& operator=(ToneEncoder const&) = delete;

    QByteArray next()
    {
        std::vector<float> pcm(960 * 2);
        for (int i = 0; i < 960; ++i, ++m_n) {
            double const t = double(m_n) / 48000.0;
            pcm[std::size_t(2 * i)] = float(std::sin(2.0 * kPi * m_hz * t)) * m_amplitude;
            pcm[std::size_t(2 * i + 1)] = float(std::sin(2.0 * kPi * m_rightHz * t)) * m_amplitude;
        }
        unsigned char out[1500];
        int const size = opus_encode_float(m_enc, pcm.data(), 960, out, sizeof out);
        return QByteArray(reinterpret_cast<char const*>(out), size > 0 ? size : 0);
    }

private:
    OpusEncoder* m_enc = nullptr;
    double m_hz, m_rightHz;
    float m_amplitude;
    std::int64_t m_n = 0;
};

// Planar float blocks of a tone, the phase running on.
struct ToneBlocks {
    double hz;
    float amplitude;
    std::int64_t n = 0;
    std::vector<float> next(int frames)
    {
        std::vector<float> out(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i, ++n)
            out[std::size_t(i)] = amplitude * float(std::sin(2.0 * kPi * hz * double(n) / 48000.0));
        return out;
    }
};

// The amplitude of the `hz` component of mono sound.
inline double toneAmplitude(std::vector<float> const& sound, double hz)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        double const phase = 2.0 * kPi * hz * double(i) / 48000.0;
        re += sound[i] * std::cos(phase);
        im += sound[i] * std::sin(phase);
    }
    return sound.empty() ? 0.0 : 2.0 * std::sqrt(re * re + im * im) / double(sound.size());
}

// The same, averaged over 100 ms windows under a Hann window, so that a tone
// played a little fast or slow (a catching-up buffer, another clock) still
// counts.
inline double toneLevel(std::vector<float> const& sound, double hz)
{
    std::size_t const n = 4800;
    double sum = 0.0;
    int windows = 0;
    for (std::size_t start = 0; start + n <= sound.size(); start += n, ++windows) {
        double re = 0.0, im = 0.0, weight = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            double const w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(n - 1));
            double const phase = 2.0 * kPi * hz * double(i) / 48000.0;
            re += w * sound[start + i] * std::cos(phase);
            im += w * sound[start + i] * std::sin(phase);
            weight += w;
        }
        sum += 2.0 * std::sqrt(re * re + im * im) / weight;
    }
    return windows ? sum / windows : 0.0;
}

// Mono sound of Opus packets, decoded by libopus.
inline std::vector<float> decodeMono(std::vector<QByteArray> const& packets)
{
    int error = 0;
    OpusDecoder* dec = opus_decoder_create(48000, 1, &error);
    std::vector<float> out;
    std::vector<float> frame(5760);
    for (QByteArray const& p : packets) {
        int const n = opus_decode_float(dec, reinterpret_cast<unsigned char const*>(p.constData()),
                                        opus_int32(p.size()), frame.data(), 5760, 0);
        if (n > 0)
            out.insert(out.end(), frame.begin(), frame.begin() + n);
    }
    opus_decoder_destroy(dec);
    return out;
}

// A send track that keeps every packet with its time.
class KeptTrack : public rtc::Track {
public:
    struct Sent {
        QByteArray data;
        double seconds;
    };
    bool send(std::uint8_t const* data, std::size_t size, double seconds, std::string*) override
    {
        std::lock_guard lock(mutex);
        sent.push_back({QByteArray(reinterpret_cast<char const*>(data), qsizetype(size)), seconds});
        return true;
    }
    bool isOpen() const override { return true; }
    std::string mid() const override { return "kept"; }
    rtc::TrackStats stats() const override { return {}; }
    void onOpen(std::function<void()>) override {}
    void onClosed(std::function<void()>) override {}
    void onKeyframeRequest(std::function<void()>) override {}
    void setPacketHook(std::function<void(std::shared_ptr<rtc::OutgoingPacket>)>) override {}

    std::vector<QByteArray> packets()
    {
        std::lock_guard lock(mutex);
        std::vector<QByteArray> out;
        for (Sent const& s : sent)
            out.push_back(s.data);
        return out;
    }
    std::vector<Sent> copy()
    {
        std::lock_guard lock(mutex);
        return sent;
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return sent.size();
    }

    std::mutex mutex;
    std::vector<Sent> sent;
};

} // namespace korvel::voicetest
