// A capture folder of many items for the gallery benchmarks: hard links of a
// few real files made with the ffmpeg program (a 1280x720 clip, a 540x960
// clip, a 1920x1080 screenshot) under distinct capture names of four kinds
// (clips, replays, 9:16 clips, screenshots), dated an hour back.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

#include <sys/time.h>
#include <unistd.h>

namespace bench {

inline bool ffmpeg(QStringList const& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct GallerySources {
    QString clip;
    QString tall;
    QString shot;
};

// Makes the sources in `sources` and `count` captures in `folder`; false
// (with a message) when the ffmpeg program or a link fails.
inline bool makeGalleryFolder(QString const& sources, QString const& folder, int count, GallerySources* made)
{
    GallerySources s{sources + QStringLiteral("/clip.mp4"), sources + QStringLiteral("/tall.mp4"),
                     sources + QStringLiteral("/shot.png")};
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=2", "-c:v", "libx264", "-preset",
                 "ultrafast", s.clip})
        || !ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=540x960:rate=30:duration=2", "-c:v", "libx264", "-preset",
                    "ultrafast", s.tall})
        || !ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v", "1", s.shot})) {
        std::fprintf(stderr, "gallery bench: the ffmpeg program could not make the sources\n");
        return false;
    }
    struct Kind {
        QString file;
        char const* pattern; // capture name with %1 a number
    };
    Kind const kinds[] = {
        {s.clip, "KORVEL 2026-03-04 10-11-12 (%1).mp4"},
        {s.clip, "KORVEL Replay 2026-03-04 10-11-12 (%1).mp4"},
        {s.tall, "KORVEL 9x16 2026-03-04 10-11-12 (%1).mp4"},
        {s.shot, "KORVEL Shot 2026-03-04 10-11-12-345 (%1).png"},
    };
    for (int i = 0; i < count; ++i) {
        Kind const& k = kinds[i % 4];
        QString const name = folder + QLatin1Char('/') + QString::fromLatin1(k.pattern).arg(i + 2);
        if (::link(QFile::encodeName(k.file).constData(), QFile::encodeName(name).constData()) != 0) {
            std::perror("gallery bench: link");
            return false;
        }
    }
    // An hour back (the links share their sources' time).
    qint64 const when = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    timeval times[2] = {{time_t(when / 1000), 0}, {time_t(when / 1000), 0}};
    for (QString const& f : {s.clip, s.tall, s.shot})
        ::utimes(QFile::encodeName(f).constData(), times);
    if (made)
        *made = s;
    return true;
}

} // namespace bench
