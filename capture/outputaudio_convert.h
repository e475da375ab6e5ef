// Converts the monitor's float 48 kHz stereo blocks into the format a device
// prefers (another sample format or rate) with libswresample.
#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <cstdint>

struct SwrContext;

namespace korvel::outputaudio {

class FormatConverter {
public:
    FormatConverter() = default;
    ~FormatConverter();
    FormatConverter(FormatConverter const&) = delete;
    FormatConverter& operator=(FormatConverter const&) = delete;

    // false when libswresample cannot convert into `out`.
    bool open(QAudioFormat const& out);
    // Input frames that fit into `outFrames` output frames together with what
    // the resampler still holds.
    std::int64_t inputFramesFor(std::int64_t outFrames) const;
    // Converts `frames` interleaved stereo float frames; at most `maxOutFrames`
    // frames come out now, the rest stays queued inside for the next call.
    QByteArray convert(float const* samples, std::int64_t frames, std::int64_t maxOutFrames);

private:
    SwrContext* m_swr = nullptr;
    QAudioFormat m_out;
};

} // namespace korvel::outputaudio
