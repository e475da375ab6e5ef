// Helpers of the clip editing tests: media files made with the ffmpeg
// program or rewritten packet by packet, and what ffprobe says of them.
#pragma once

#include "image_difference.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

// Readable QStrings in test messages.
inline void PrintTo(QString const& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace cliptest {

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (at most two minutes).
Run run(QString const& program, QStringList const& args);

// Runs "ffmpeg -v error -y <args>"; true when it ended well and wrote `output`.
bool ffmpeg(QStringList const& args, QString const& output);

// The file "ffmpeg -v error -y <args> <output>" makes, made once beside the
// test program and shared by the tests (each runs in a process of its own):
// named after the arguments and the contents of the `inputs` they name
// (whose paths may differ from process to process), written under a name of
// its own and renamed, under a lock. `suffix` is the output's extension
// (".mp4"). Empty when ffmpeg failed.
QString sharedFfmpeg(QStringList const& args, QString const& suffix, QStringList const& inputs = {});

// ffprobe's streams, chapters and format of a file.
QJsonObject probe(QString const& path);
// Every packet of one stream ("v:0", "a:1" ...), with pts_time and flags.
QJsonArray packets(QString const& path, QString const& stream);
// What decoding the whole file prints at error level (empty: clean).
QByteArray decodeErrors(QString const& path);
// The ffmpeg program's picture at `seconds` (accurate seek), as an image.
QImage ffmpegFrame(QString const& path, double seconds, QString const& scratchPng);

using korvel::test::meanDifference;

// A file with a 320x240 30 fps video of `seconds` with a key frame every
// 2 s, three AAC tracks titled `titles` (a title may be empty) with tones of
// 440, 660 and 880 Hz, and chapters from an ffmetadata text (may be empty).
bool makeClip(QString const& path, int seconds, QStringList const& titles, QString const& chapters = {});

// Copies every packet of `src` into `dst` (same container kind) in an order
// of its own: each packet is placed by its decoding time, audio packets
// `audioLeadMs` earlier. When `garbleAudio` >= 0 the payload of that audio
// track is replaced by noise; `titles` (when not empty) retitles the audio
// tracks in order.
bool rewrite(QString const& src, QString const& dst, int audioLeadMs, int garbleAudio = -1,
             QStringList const& titles = {});

// The ffmetadata text of chapters (start ms, end ms, title).
struct ChapterSpec {
    qint64 start;
    qint64 end;
    QString title;
};
QString chapterText(QList<ChapterSpec> const& chapters);

} // namespace cliptest
