// A clip's audio lanes and their waveforms: which tracks the editor shows
// and under which names, and one pass over the file that turns the sound of
// those tracks into peak bins and notes the video's key frames.
#include "studio/clipedit_detail.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

namespace clipedit {

namespace {

using detail::tr;

AVRational const kMs{1, 1000};

QString trackName(AVStream const* stream)
{
    AVDictionaryEntry const* entry = av_dict_get(stream->metadata, "title", nullptr, 0);
    if (!entry)
        entry = av_dict_get(stream->metadata, "handler_name", nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

// Sample s of channel c on the -1..1 scale. Unsigned 8-bit sound is centred
// on 128; 64-bit integers are read by their full scale.
double sampleAt(AVFrame const* frame, AVSampleFormat packed, bool planar, int channels, int s, int c)
{
    int const position = planar ? s : s * channels + c;
    uint8_t const* const plane = planar ? frame->extended_data[c] : frame->extended_data[0];
    switch (packed) {
    case AV_SAMPLE_FMT_U8:
        return (double(plane[position]) - 128.0) / 128.0;
    case AV_SAMPLE_FMT_S16:
        return double(reinterpret_cast<int16_t const*>(plane)[position]) / 32768.0;
    case AV_SAMPLE_FMT_S32:
        return double(reinterpret_cast<int32_t const*>(plane)[position]) / 2147483648.0;
    case AV_SAMPLE_FMT_S64:
        return double(reinterpret_cast<int64_t const*>(plane)[position]) / 9223372036854775808.0;
    case AV_SAMPLE_FMT_FLT:
        return double(reinterpret_cast<float const*>(plane)[position]);
    case AV_SAMPLE_FMT_DBL:
        return reinterpret_cast<double const*>(plane)[position];
    default:
        return 0.0;
    }
}

char peakByte(double peak)
{
    return char(std::min<long>(std::lround(peak * 255.0), 255));
}

void raise(QByteArray& peaks, qsizetype bin, double peak)
{
    if (peaks.size() <= bin)
        peaks.append(bin + 1 - peaks.size(), '\0');
    char const value = peakByte(peak);
    if (uchar(value) > uchar(peaks[bin]))
        peaks[bin] = value;
}

void padTo(QByteArray& peaks, qsizetype bins)
{
    if (peaks.size() < bins)
        peaks.append(bins - peaks.size(), '\0');
}

// The decoder of one lane's stream.
struct Decoder {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    int lane = 0;
    AVRational timeBase{1, 1000};
    ~Decoder()
    {
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
};

std::unique_ptr<Decoder> openDecoder(AVStream const* stream, int lane)
{
    AVCodec const* const codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    auto d = std::make_unique<Decoder>();
    d->lane = lane;
    d->timeBase = stream->time_base;
    d->ctx = avcodec_alloc_context3(codec);
    if (!d->ctx || avcodec_parameters_to_context(d->ctx, stream->codecpar) < 0)
        return nullptr;
    d->ctx->thread_count = 1;
    d->ctx->pkt_timebase = stream->time_base;
    if (avcodec_open2(d->ctx, codec, nullptr) < 0)
        return nullptr;
    d->frame = av_frame_alloc();
    if (!d->frame)
        return nullptr;
    return d;
}

} // namespace

namespace detail {

QList<Lane> lanesOf(AVFormatContext* file, bool* mixTrack)
{
    QList<Lane> candidates;
    for (unsigned i = 0; i < file->nb_streams; ++i) {
        AVStream const* const st = file->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        Lane lane;
        lane.name = trackName(st);
        lane.audioIndex = int(candidates.size());
        candidates.append(lane);
    }
    bool const mixed = candidates.size() == 3 && candidates[0].name.startsWith(QLatin1String("Game + Mic")) &&
                       candidates[1].name == QLatin1String("Game") && candidates[2].name == QLatin1String("Mic");
    if (mixTrack)
        *mixTrack = mixed;
    if (mixed)
        return candidates.mid(1);
    QList<Lane> lanes = candidates.mid(0, 2);
    for (Lane& lane : lanes) {
        if (!lane.name.isEmpty())
            continue;
        lane.name = candidates.size() == 1 ? tr("Audio") : tr("Audio %1").arg(lane.audioIndex + 1);
    }
    return lanes;
}

void accumulate(AVFrame const* frame, AVRational timeBase, int binMs, Lane& lane)
{
    int64_t const stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (stamp == AV_NOPTS_VALUE)
        return;
    qint64 const ms = av_rescale_q(stamp, timeBase, kMs);
    if (ms < 0 || frame->sample_rate < 1)
        return;
    int const channels = frame->ch_layout.nb_channels;
    lane.channels = std::max(lane.channels, channels);
    int const samples = frame->nb_samples;
    if (samples <= 0 || channels <= 0)
        return;

    qint64 const perBin = qint64(frame->sample_rate) * binMs;
    qint64 const chunk = perBin >= 2000 ? perBin / 1000 : 1;
    qint64 const firstBin = ms / binMs;
    AVSampleFormat const format = AVSampleFormat(frame->format);
    AVSampleFormat const packed = av_get_packed_sample_fmt(format);
    bool const planar = av_sample_fmt_is_planar(format) != 0;
    bool const split = channels > 1;

    for (qint64 k = 0; k * chunk < samples; ++k) {
        int const from = int(k * chunk);
        int const to = int(std::min<qint64>(qint64(samples), (k + 1) * chunk));
        double all = 0.0;
        double left = 0.0;
        double right = 0.0;
        for (int s = from; s < to; ++s) {
            for (int c = 0; c < channels; ++c) {
                double const v = std::fabs(sampleAt(frame, packed, planar, channels, s, c));
                all = std::max(all, v);
                if (c == 0)
                    left = std::max(left, v);
                else if (c == 1)
                    right = std::max(right, v);
            }
        }
        qint64 const bin = firstBin + k;
        if (bin >= kMaxBins)
            continue;
        raise(lane.peaks, bin, all);
        if (split) {
            raise(lane.peaksL, bin, left);
            raise(lane.peaksR, bin, right);
        }
    }
}

} // namespace detail

QList<Lane> audioLanes(QString const& path, bool* mixTrack)
{
    detail::Input in;
    if (!in.open(path, nullptr))
        return {};
    return detail::lanesOf(in.ctx, mixTrack);
}

Waves analyze(QString const& path, int binMs, std::atomic<bool> const* cancel)
{
    Waves waves;
    waves.binMs = std::max(binMs, 1);

    detail::Input in;
    if (!in.open(path, &waves.error))
        return waves;
    AVFormatContext* const ic = in.ctx;
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0)
        waves.durationMs = ic->duration / 1000;
    waves.lanes = detail::lanesOf(ic, &waves.mixTrack);

    int const videoIndex = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int64_t const videoStart = videoIndex >= 0 && ic->streams[videoIndex]->start_time != AV_NOPTS_VALUE
                                   ? ic->streams[videoIndex]->start_time
                                   : 0;

    // Only the lanes' streams are decoded; the mix track and further tracks
    // are not.
    std::vector<std::unique_ptr<Decoder>> decoders(ic->nb_streams);
    int audioNumber = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream const* const st = ic->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        int const number = audioNumber++;
        for (int lane = 0; lane < waves.lanes.size(); ++lane) {
            if (waves.lanes[lane].audioIndex == number)
                decoders[i] = openDecoder(st, lane);
        }
    }

    AVPacket* pkt = av_packet_alloc();
    if (!pkt) {
        waves.error = tr("Out of memory.");
        return waves;
    }
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packetOwner(pkt, [](AVPacket* p) { av_packet_free(&p); });

    auto const drain = [&](Decoder& d) {
        while (avcodec_receive_frame(d.ctx, d.frame) >= 0) {
            detail::accumulate(d.frame, d.timeBase, waves.binMs, waves.lanes[d.lane]);
            av_frame_unref(d.frame);
        }
    };

    while (av_read_frame(ic, pkt) >= 0) {
        if (cancel && cancel->load()) {
            av_packet_unref(pkt);
            waves.error = tr("Cancelled.");
            return waves;
        }
        int const index = pkt->stream_index;
        if (index == videoIndex) {
            if ((pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE)
                waves.keyframes.append(av_rescale_q(pkt->pts - videoStart, ic->streams[index]->time_base, kMs));
        } else if (index >= 0 && unsigned(index) < ic->nb_streams && decoders[index]) {
            Decoder& d = *decoders[index];
            if (avcodec_send_packet(d.ctx, pkt) >= 0)
                drain(d);
        }
        av_packet_unref(pkt);
    }
    for (auto& d : decoders) {
        if (!d)
            continue;
        avcodec_send_packet(d->ctx, nullptr);
        drain(*d);
    }

    std::stable_sort(waves.keyframes.begin(), waves.keyframes.end());
    if (waves.durationMs < 1) {
        for (Lane const& lane : waves.lanes)
            waves.durationMs = std::max<qint64>(waves.durationMs, qint64(waves.binMs) * lane.peaks.size());
    }
    qsizetype const bins = qsizetype((waves.durationMs + waves.binMs - 1) / waves.binMs);
    for (Lane& lane : waves.lanes) {
        padTo(lane.peaks, bins);
        if (lane.channels > 1) {
            padTo(lane.peaksL, bins);
            padTo(lane.peaksR, bins);
        }
    }
    waves.ok = true;
    return waves;
}

} // namespace clipedit
