// The pieces the clip editing functions share among themselves: the source
// opener, the lane naming on an open file and the folding of one decoded
// audio frame into a lane's peaks. Not for other callers.
#pragma once

#include "studio/clipedit.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace clipedit::detail {

// One FFmpeg demuxer context, closed when the opener goes.
class Input {
public:
    Input() = default;
    ~Input();
    Input(Input const&) = delete;
    Input& operator=(Input const&) = delete;

    // Opens `path` (a local file of the formats the studio takes) and reads its stream
    // information. On failure `*error` (when given) says why.
    bool open(QString const& path, QString* error);

    AVFormatContext* ctx = nullptr;
};

// Translated text of the clip editing functions.
QString tr(char const* text);

// The lanes of an open file (no peaks) and whether a mix track is left out.
QList<Lane> lanesOf(AVFormatContext* file, bool* mixTrack);

// Folds one decoded audio frame of a stream with `timeBase` into the lane.
void accumulate(AVFrame const* frame, AVRational timeBase, int binMs, Lane& lane);

// Bins from this index on are not stored.
constexpr int kMaxBins = 1000000;

} // namespace clipedit::detail
