// What the output-audio monitor needs of the audio device layer: the list of
// output devices and their formats (read on the GUI thread), a playback sink
// (created, driven and deleted on the monitor's worker thread only) and the
// per-process loopback capture of the platform layer.
#pragma once

#include "platform/platform.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace korvel::outputaudio {

// One output device as the device layer lists it. `device` is the Qt device
// where there is one (the Qt sink needs it); `valid` is false for "no device".
struct OutputDevice {
    bool valid = false;
    QByteArray id;
    QString description;
    QAudioDevice device;
};

// The format every producer hands over: 32-bit float, stereo, 48 kHz.
QAudioFormat monitorFormat();

// The stereo formats to try, in order, on a device that refuses the monitor's
// own: its preferred rate and sample format first, then its preferred rate
// with the other sample formats, then 48 and 44.1 kHz with each of them.
QList<QAudioFormat> stereoFormatsToTry(QAudioFormat const& preferred);

// A playback stream on one device. Every call comes from one thread.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Opens the stream in `format` with the given linear volume (0..1) and a
    // device buffer of `bufferBytes`; false when it cannot play.
    virtual bool start(OutputDevice const& device, QAudioFormat const& format, int bufferBytes, double volume) = 0;
    // Bytes the stream takes now without blocking.
    virtual qint64 bytesFree() = 0;
    virtual void write(char const* data, qint64 bytes) = 0;
    virtual void setVolume(double volume) = 0;
};

class OutputAudioBackend {
public:
    virtual ~OutputAudioBackend() = default;
    // True when QMediaDevices announces changes of the output list; false
    // when the list has to be looked at for them.
    virtual bool announcesChanges() = 0;
    virtual QList<OutputDevice> outputs() = 0;
    virtual OutputDevice defaultOutput() = 0;
    virtual bool supports(OutputDevice const& device, QAudioFormat const& format) = 0;
    virtual QAudioFormat preferred(OutputDevice const& device) = 0;
    virtual std::unique_ptr<OutputSink> makeSink() = 0;
    virtual std::unique_ptr<korvel::platform::AppAudioCapture> makeLoopback() = 0;
};

// The device layer of this platform: Qt Multimedia's device list, and its
// sink on Windows or a PulseAudio stream of our own on Linux.
std::shared_ptr<OutputAudioBackend> makeSystemBackend();
// The platform's playback sink (see outputaudio_sink_*.cpp).
std::unique_ptr<OutputSink> makePlatformSink();

} // namespace korvel::outputaudio
