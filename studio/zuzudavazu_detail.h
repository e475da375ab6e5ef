// What the studio engine's parts share: one probe of a media file, the test
// for picture files, and the export command's derived geometry and channel
// mapping (callable alone, for tests).
#pragma once

#include <QString>
#include <QVariantMap>

namespace zuzu::detail {

// What one probe of a media file found; all zero when it could not be read.
struct Probe {
    bool ok = false;
    qint64 ms = 0;
    int w = 0;
    int h = 0;
    double fps = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    QString vcodec;
    QString acodec;
    QString pix;
    qint64 bitRate = 0;
    int audioTracks = 0;
    int channels = 0;
    int sampleRate = 0;
    bool hdr = false;
};

Probe probe(QString const& path);
bool isImageFile(QString const& path);
QString codecName(int codecId);

// The largest picture the export composes: 8192 on a side, 8192 x 4320 in
// all.
inline constexpr int kMaxComposeSide = 8192;
inline constexpr qint64 kMaxComposePixels = qint64(8192) * 4320;

// The export's geometry, derived once from the selection, the options and
// the source's probe.
struct Geometry {
    qint64 in = 0;
    qint64 out = 0;
    double D = 0;
    bool cropActive = false;
    double cx = 0, cy = 0, cw = 1, ch = 1; // the crop box, fractions of the frame
    int W = 0, H = 0;                      // the output size the options ask for
    int composeW = 0, composeH = 0;        // what is composed (W x H, or less when that is too large)
    double F = 60;
    bool rateChosen = false;
};
// False with `error` when the source cannot be used or the selection is empty.
bool geometry(Probe const& source, qint64 inMs, qint64 outMs, QVariantMap const& opts, Geometry* g, QString* error);

// The channel mapping appended to a sound chain; empty when none is needed.
QString chanFilter(bool left, bool right, double balance, QString const& mode);

// A pixel size made even by clearing its lowest bit.
inline int even(long v) { return int(v & ~1L); }

// Decimal text with three digits after the point, whatever the locale.
inline QString num3(double v) { return QString::number(v, 'f', 3); }

} // namespace zuzu::detail
