// The clip editor's media work on the FFmpeg libraries: cutting a clip by
// stream copy, listing and analysing its audio lanes and key frames, and
// grabbing single pictures.
//
// Every function is synchronous and self-contained: it opens its own FFmpeg
// contexts, shares nothing and may run on any thread. Long ones take an
// optional cancel flag. Failures are reported in the returned record (`ok`
// and `error`); frameAt gives a null image.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

namespace clipedit {

// The result of a cut. Times are milliseconds on the source's video time
// line; endMs - startMs is the length of the new clip.
struct TrimResult {
    bool ok = false;
    QString error;
    qint64 startMs = 0;   // the key frame where the copy starts
    qint64 endMs = 0;     // end of the last video packet copied (success only)
    int audioTracks = 0;  // audio streams in the output
    int chapters = 0;     // chapters written, "Start" included
    QString path;         // the file written (success only)
};

// One audio lane of a clip. A peak byte is the largest absolute sample of a
// bin on the -1..1 scale times 255 (0 is silence); bin k covers k * binMs to
// (k + 1) * binMs milliseconds of the stream.
struct Lane {
    QString name;
    int audioIndex = 0;  // position among the file's audio streams, from 0
    QByteArray peaks;    // all channels
    int channels = 0;    // the most channels seen in a decoded frame
    QByteArray peaksL;   // first channel, only from frames with several
    QByteArray peaksR;   // second channel, likewise
};

// The result of a clip's waveform analysis.
struct Waves {
    bool ok = false;
    QString error;
    int binMs = 1;
    qint64 durationMs = 0;
    QList<Lane> lanes;
    QList<qint64> keyframes;  // video key frames in milliseconds, ascending
    bool mixTrack = false;    // a mix of game and microphone not listed as a lane
};

// Writes the range [inMs, outMs] of `src` into the MP4 file `dst` without
// re-encoding, from the last video key frame at or before inMs, with the
// audio tracks whose numbers are in `audioTracks` and the source's markers
// inside the range as chapters. `dst` takes its name only when the file is
// complete; on failure an existing `dst` is left as it was. `progress`
// gets values from 0 to 1 on the calling thread, the last one 1.0 on
// success.
TrimResult trim(QString const& src, QString const& dst, qint64 inMs, qint64 outMs, QList<int> const& audioTracks,
                std::atomic<bool> const* cancel = nullptr,
                std::function<void(double)> const& progress = std::function<void(double)>());
// The same cut into a file of its own: it never replaces a file, also not
// one that appeared at a name while it ran. `names` gives the paths to try
// (1, 2, ... until an empty text); the cut takes the first that is free
// when it is complete. TrimResult::path names the file written.
TrimResult trimToNewFile(QString const& src, std::function<QString(int)> const& names, qint64 inMs, qint64 outMs,
                         QList<int> const& audioTracks, std::atomic<bool> const* cancel = nullptr,
                         std::function<void(double)> const& progress = std::function<void(double)>());

// The audio lanes of a file with their names and track numbers, no peaks.
// `*mixTrack` is set when the file could be read. Empty when it cannot be.
QList<Lane> audioLanes(QString const& path, bool* mixTrack = nullptr);

// One pass over the file: the peaks of every lane in bins of `binMs`, the
// video key frames and the length.
Waves analyze(QString const& path, int binMs, std::atomic<bool> const* cancel = nullptr);

// The picture shown at `ms` from the start of the video stream, scaled down
// to at most `maxHeight` lines (0 or less: full size); null on failure.
QImage frameAt(QString const& path, qint64 ms, int maxHeight);

} // namespace clipedit
