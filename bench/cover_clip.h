// The clip the cover benchmarks draw their background from: 10 s of
// 1920x1080 test picture at 60 frames a second, made with the ffmpeg program.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

// Writes the clip to `path`; false when the ffmpeg program fails.
inline bool makeCoverClip(QString const& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=60:d=10",
                                            "-c:v", "libx264", "-preset", "veryfast", "-g", "120", path});
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

} // namespace bench
