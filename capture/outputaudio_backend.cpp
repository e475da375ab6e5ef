// The device layer of the output-audio monitor: Qt Multimedia's output list,
// default device and format checks, the platform's sink and loopback.
#include "capture/outputaudio_backend.h"

#include <QMediaDevices>

namespace korvel::outputaudio {

QAudioFormat monitorFormat()
{
    QAudioFormat f;
    f.setSampleFormat(QAudioFormat::Float);
    f.setChannelCount(2);
    f.setSampleRate(48000);
    return f;
}

QList<QAudioFormat> stereoFormatsToTry(QAudioFormat const& preferred)
{
    QList<QAudioFormat::SampleFormat> kinds;
    if (preferred.sampleFormat() != QAudioFormat::Unknown)
        kinds.append(preferred.sampleFormat());
    for (QAudioFormat::SampleFormat k : {QAudioFormat::Float, QAudioFormat::Int32, QAudioFormat::Int16,
                                         QAudioFormat::UInt8})
        if (!kinds.contains(k))
            kinds.append(k);
    QList<int> rates;
    if (preferred.sampleRate() > 0)
        rates.append(preferred.sampleRate());
    for (int r : {48000, 44100})
        if (!rates.contains(r))
            rates.append(r);

    QAudioFormat const own = monitorFormat();
    QList<QAudioFormat> out;
    for (int rate : rates)
        for (QAudioFormat::SampleFormat kind : kinds) {
            QAudioFormat f;
            f.setSampleFormat(kind);
            f.setSampleRate(rate);
            f.setChannelCount(2);
            if (f != own)
                out.append(f);
        }
    return out;
}

namespace {

OutputDevice fromQt(QAudioDevice const& d)
{
    OutputDevice out;
    out.valid = !d.isNull();
    out.id = d.id();
    out.description = d.description();
    out.device = d;
    return out;
}

class SystemBackend final : public OutputAudioBackend {
public:
    // Qt 6.4 on PulseAudio keeps its output list current but never emits
    // audioOutputsChanged.
#if defined(_WIN32)
    bool announcesChanges() override { return true; }
#else
    bool announcesChanges() override { return false; }
#endif
    QList<OutputDevice> outputs() override
    {
        QList<OutputDevice> list;
        for (QAudioDevice const& d : QMediaDevices::audioOutputs())
            list.append(fromQt(d));
        return list;
    }
    OutputDevice defaultOutput() override { return fromQt(QMediaDevices::defaultAudioOutput()); }
    bool supports(OutputDevice const& device, QAudioFormat const& format) override
    {
        return !device.device.isNull() && device.device.isFormatSupported(format);
    }
    QAudioFormat preferred(OutputDevice const& device) override { return device.device.preferredFormat(); }
    std::unique_ptr<OutputSink> makeSink() override { return makePlatformSink(); }
    std::unique_ptr<korvel::platform::AppAudioCapture> makeLoopback() override
    {
        return korvel::platform::make_app_audio_capture();
    }
};

} // namespace

std::shared_ptr<OutputAudioBackend> makeSystemBackend()
{
    return std::make_shared<SystemBackend>();
}

} // namespace korvel::outputaudio
