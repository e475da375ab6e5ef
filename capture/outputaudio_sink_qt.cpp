// The output-audio monitor's sink on Windows: QAudioSink in push mode.
#if defined(_WIN32)
#include "capture/outputaudio_backend.h"

#include <QAudioSink>
#include <QIODevice>

namespace korvel::outputaudio {

namespace {

class QtSink final : public OutputSink {
public:
    ~QtSink() override
    {
        if (m_sink)
            m_sink->stop();
    }
    bool start(OutputDevice const& device, QAudioFormat const& format, int bufferBytes, double volume) override
    {
        m_sink = std::make_unique<QAudioSink>(device.device, format);
        m_sink->setBufferSize(bufferBytes);
        m_sink->setVolume(volume);
        m_writer = m_sink->start();
        if (!m_writer) {
            m_sink.reset();
            return false;
        }
        return true;
    }
    qint64 bytesFree() override { return m_sink ? m_sink->bytesFree() : 0; }
    void write(char const* data, qint64 bytes) override
    {
        if (m_writer)
            m_writer->write(data, bytes);
    }
    void setVolume(double volume) override
    {
        if (m_sink)
            m_sink->setVolume(volume);
    }

private:
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_writer = nullptr;
};

} // namespace

std::unique_ptr<OutputSink> makePlatformSink()
{
    return std::make_unique<QtSink>();
}

} // namespace korvel::outputaudio
#endif
