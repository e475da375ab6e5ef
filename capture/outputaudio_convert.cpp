// libswresample from the monitor's float 48 kHz stereo into a device's format.
#include "capture/outputaudio_convert.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace korvel::outputaudio {

namespace {

AVSampleFormat avFormat(QAudioFormat::SampleFormat f)
{
    switch (f) {
    case QAudioFormat::UInt8: return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16: return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32: return AV_SAMPLE_FMT_S32;
    case QAudioFormat::Float: return AV_SAMPLE_FMT_FLT;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

} // namespace

FormatConverter::~FormatConverter()
{
    swr_free(&m_swr);
}

bool FormatConverter::open(QAudioFormat const& out)
{
    swr_free(&m_swr);
    AVSampleFormat const fmt = avFormat(out.sampleFormat());
    if (fmt == AV_SAMPLE_FMT_NONE || out.channelCount() != 2 || out.sampleRate() <= 0)
        return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&m_swr, &stereo, fmt, out.sampleRate(), &stereo, AV_SAMPLE_FMT_FLT, 48000, 0, nullptr) <
            0 ||
        swr_init(m_swr) < 0) {
        swr_free(&m_swr);
        return false;
    }
    m_out = out;
    return true;
}

std::int64_t FormatConverter::inputFramesFor(std::int64_t outFrames) const
{
    if (!m_swr || outFrames <= 0)
        return 0;
    // What the resampler holds comes out first.
    std::int64_t const held = swr_get_delay(m_swr, m_out.sampleRate());
    std::int64_t const free = outFrames - held - 1;
    if (free <= 0)
        return 0;
    return free * 48000 / m_out.sampleRate();
}

QByteArray FormatConverter::convert(float const* samples, std::int64_t frames, std::int64_t maxOutFrames)
{
    if (!m_swr || maxOutFrames <= 0)
        return {};
    QByteArray out(int(maxOutFrames * m_out.bytesPerFrame()), Qt::Uninitialized);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    auto const* src = reinterpret_cast<std::uint8_t const*>(samples);
    int const got = swr_convert(m_swr, &dst, int(maxOutFrames), &src, int(frames));
    if (got <= 0)
        return {};
    out.resize(got * m_out.bytesPerFrame());
    return out;
}

} // namespace korvel::outputaudio
