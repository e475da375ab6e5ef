// The output-audio monitor's sink on Linux: a PulseAudio playback stream of
// our own on a mainloop that the owning thread iterates (Qt 6.4's QAudioSink
// takes too little from a real-time producer on PulseAudio and plays gaps).
// The device id is the sink's name; the writable size is the free room; the
// volume is the stream's own volume.
#if !defined(_WIN32)
#include "capture/outputaudio_backend.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace korvel::outputaudio {

namespace {

pa_sample_format_t paFormat(QAudioFormat::SampleFormat f)
{
    switch (f) {
    case QAudioFormat::UInt8: return PA_SAMPLE_U8;
    case QAudioFormat::Int16: return PA_SAMPLE_S16LE;
    case QAudioFormat::Int32: return PA_SAMPLE_S32LE;
    case QAudioFormat::Float: return PA_SAMPLE_FLOAT32LE;
    default: return PA_SAMPLE_INVALID;
    }
}

class PulseSink final : public OutputSink {
public:
    ~PulseSink() override
    {
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }

    bool start(OutputDevice const& device, QAudioFormat const& format, int bufferBytes, double volume) override
    {
        pa_sample_spec spec{};
        spec.format = paFormat(format.sampleFormat());
        spec.rate = std::uint32_t(format.sampleRate());
        spec.channels = std::uint8_t(format.channelCount());
        if (!pa_sample_spec_valid(&spec))
            return false;
        m_channels = spec.channels;
        m_loop = pa_mainloop_new();
        if (!m_loop)
            return false;
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "KORVEL");
        if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return false;
        if (!waitFor([this] {
                pa_context_state_t const s = pa_context_get_state(m_context);
                return s == PA_CONTEXT_READY ? 1 : (PA_CONTEXT_IS_GOOD(s) ? 0 : -1);
            }))
            return false;
        m_stream = pa_stream_new(m_context, "KORVEL output audio", &spec, nullptr);
        if (!m_stream)
            return false;
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(bufferBytes);
        // Playback goes on after a late block as soon as anything is there,
        // instead of waiting for a full buffer again.
        attr.prebuf = std::uint32_t(format.bytesPerFrame());
        attr.minreq = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(-1);
        pa_cvolume cv;
        pa_cvolume_set(&cv, m_channels, pa_sw_volume_from_linear(volume));
        QByteArray const name = device.id;
        if (pa_stream_connect_playback(m_stream, name.isEmpty() ? nullptr : name.constData(), &attr,
                                       PA_STREAM_NOFLAGS, &cv, nullptr) < 0)
            return false;
        return waitFor([this] {
            pa_stream_state_t const s = pa_stream_get_state(m_stream);
            return s == PA_STREAM_READY ? 1 : (PA_STREAM_IS_GOOD(s) ? 0 : -1);
        });
    }

    qint64 bytesFree() override
    {
        if (!ready())
            return 0;
        std::size_t const n = pa_stream_writable_size(m_stream);
        return n == std::size_t(-1) ? 0 : qint64(n);
    }

    void write(char const* data, qint64 bytes) override
    {
        if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
            pa_stream_write(m_stream, data, std::size_t(bytes), nullptr, 0, PA_SEEK_RELATIVE);
        iterate();
    }

    void setVolume(double volume) override
    {
        if (!ready())
            return;
        pa_cvolume cv;
        pa_cvolume_set(&cv, m_channels, pa_sw_volume_from_linear(volume));
        if (pa_operation* op = pa_context_set_sink_input_volume(m_context, pa_stream_get_index(m_stream), &cv,
                                                                 nullptr, nullptr))
            pa_operation_unref(op);
        iterate();
    }

private:
    // Handles what the server sent, without waiting.
    void iterate()
    {
        if (m_loop)
            while (pa_mainloop_iterate(m_loop, 0, nullptr) > 0) {
            }
    }

    bool ready()
    {
        iterate();
        return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }

    // Iterates until `state` answers 1 (done) or -1 (failed), for at most 5 s.
    template <typename State>
    bool waitFor(State state)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            int const s = state();
            if (s != 0)
                return s > 0;
            if (pa_mainloop_prepare(m_loop, 50000) < 0 || pa_mainloop_poll(m_loop) < 0 ||
                pa_mainloop_dispatch(m_loop) < 0)
                return false;
        }
        return false;
    }

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    std::uint8_t m_channels = 2;
};

} // namespace

std::unique_ptr<OutputSink> makePlatformSink()
{
    return std::make_unique<PulseSink>();
}

} // namespace korvel::outputaudio
#endif
