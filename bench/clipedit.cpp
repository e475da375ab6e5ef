// What the clip editing functions cost on a 3-minute 1920x1080 60 fps clip
// with the recorder's three sound tracks ("Game + Mic", "Game", "Mic") and
// markers every 20 s, made here with the ffmpeg program (key frames every
// 2 s): a 60-second cut by stream copy, the waveform analysis with 10 ms bins
// (and the size of its result), and one frame grab at full size and at a
// height of 90. Each beside the ffmpeg program doing the same work (a stream
// copy of the same range, decoding the two lane tracks, one picture at the
// same time). Median of three runs each. First, the memory the gallery's
// waves cache takes for a one-hour clip with two stereo lanes, beside the
// waves map built from it.
//
//   clipedit [clip.mp4]   (an existing clip is used as it is and kept)
#include "studio/clipedit.h"

#include "gallery/gallerymodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <malloc.h>

namespace {

bool ffmpeg(QStringList const& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(900000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double medianMs(int runs, std::function<void()> const& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool makeClip(QString const& path, QString const& folder)
{
    QString const meta = folder + QStringLiteral("/chapters.txt");
    QFile file(meta);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = ";FFMETADATA1\n";
    for (int i = 0; i < 9; ++i) {
        text += QStringLiteral("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=%3\n")
                    .arg(i * 20000)
                    .arg((i + 1) * 20000)
                    .arg(i == 0 ? QStringLiteral("Start") : QStringLiteral("Marker %1").arg(i))
                    .toUtf8();
    }
    file.write(text);
    file.close();
    return ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=60:d=180",
                   "-f", "lavfi", "-i", "sine=f=440:r=48000:d=180",
                   "-f", "lavfi", "-i", "sine=f=660:r=48000:d=180",
                   "-f", "lavfi", "-i", "sine=f=880:r=48000:d=180",
                   "-f", "ffmetadata", "-i", meta,
                   "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a", "-map_chapters", "4",
                   "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "12M", "-g", "120", "-keyint_min", "120",
                   "-sc_threshold", "0", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-b:a", "160k", "-ac", "2",
                   "-metadata:s:a:0", "title=Game + Mic", "-metadata:s:a:0", "handler_name=Game + Mic",
                   "-metadata:s:a:1", "title=Game", "-metadata:s:a:1", "handler_name=Game",
                   "-metadata:s:a:2", "title=Mic", "-metadata:s:a:2", "handler_name=Mic", path});
}

} // namespace

// Heap bytes in use now, large blocks (their own mappings) included.
qint64 heapInUse()
{
    struct mallinfo2 const m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

// What the gallery's waves cache holds for a one-hour clip with two stereo
// lanes at 10 ms bins: the analysis as it is kept (a byte a peak), and the
// waves map built from it when it is handed to the page.
void wavesCacheMemory()
{
    constexpr int kBins = 3600 * 100;
    qint64 const before = heapInUse();
    auto* waves = new clipedit::Waves;
    waves->ok = true;
    waves->binMs = 10;
    waves->durationMs = 3600 * 1000;
    for (int lane = 0; lane < 2; ++lane) {
        clipedit::Lane l;
        l.name = lane == 0 ? QStringLiteral("Game") : QStringLiteral("Mic");
        l.audioIndex = lane + 1;
        l.channels = 2;
        l.peaks = QByteArray(kBins, char(100 + lane));
        l.peaksL = QByteArray(kBins, char(90 + lane));
        l.peaksR = QByteArray(kBins, char(80 + lane));
        waves->lanes << l;
    }
    for (int k = 0; k < 1800; ++k)
        waves->keyframes << qint64(k) * 2000;
    qint64 const cached = heapInUse() - before;
    qint64 const mapBefore = heapInUse();
    auto* map = new QVariantMap(GalleryModel::wavesMap(*waves));
    qint64 const mapped = heapInUse() - mapBefore;
    std::printf("waves cache, 1 h, two stereo lanes: %8.1f MB as kept (a byte a peak); the waves map built from it: "
                "%.1f MB\n",
                double(cached) / 1e6, double(mapped) / 1e6);
    delete map;
    delete waves;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    wavesCacheMemory();
    std::fflush(stdout);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QString clip = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath("clip.mp4");
    if (!QFileInfo::exists(clip)) {
        std::printf("making the clip (3 min, 1920x1080 at 60 fps, three tracks, markers) ...\n");
        std::fflush(stdout);
        if (!makeClip(clip, dir.path())) {
            std::fprintf(stderr, "the clip could not be made\n");
            return 1;
        }
    }
    std::printf("clip: %s (%.1f MB)\n", qPrintable(clip), double(QFileInfo(clip).size()) / 1e6);
    int const runs = 3;
    QString const cut = dir.filePath("cut.mp4");
    QString const reference = dir.filePath("reference.mp4");

    clipedit::TrimResult trimmed;
    double const trimMs = medianMs(runs, [&] { trimmed = clipedit::trim(clip, cut, 60000, 120000, {1, 2}); });
    double const trimRef = medianMs(runs, [&] {
        ffmpeg({"-ss", "60", "-to", "120", "-i", clip, "-map", "0:v", "-map", "0:a:1", "-map", "0:a:2", "-c",
                "copy", reference});
    });
    std::printf("trim 60 s by stream copy:  %8.1f ms   (%s, %lld..%lld ms, %d chapters; ffmpeg -c copy: %.1f ms)\n",
                trimMs, trimmed.ok ? "ok" : qPrintable(trimmed.error), qlonglong(trimmed.startMs),
                qlonglong(trimmed.endMs), trimmed.chapters, trimRef);

    clipedit::Waves waves;
    double const analyzeMs = medianMs(runs, [&] { waves = clipedit::analyze(clip, 10); });
    qint64 bytes = 0;
    for (clipedit::Lane const& lane : waves.lanes)
        bytes += lane.peaks.size() + lane.peaksL.size() + lane.peaksR.size();
    bytes += waves.keyframes.size() * qint64(sizeof(qint64));
    double const analyzeRef = medianMs(runs, [&] {
        ffmpeg({"-threads", "1", "-i", clip, "-map", "0:a:1", "-map", "0:a:2", "-f", "null", "-"});
    });
    std::printf("analyze, 10 ms bins:       %8.1f ms   (%lld lanes, %lld key frames, %lld bytes of peaks and "
                "key frames; ffmpeg decoding both tracks: %.1f ms)\n",
                analyzeMs, qlonglong(waves.lanes.size()), qlonglong(waves.keyframes.size()), qlonglong(bytes),
                analyzeRef);

    for (int height : {0, 90}) {
        QImage picture;
        double const grabMs = medianMs(runs, [&] { picture = clipedit::frameAt(clip, 91500, height); });
        QString const png = dir.filePath("frame.png");
        QStringList args{"-ss", "91.5", "-i", clip, "-frames:v", "1"};
        if (height > 0)
            args << "-vf" << QStringLiteral("scale=-1:%1:flags=area").arg(height);
        args << png;
        double const grabRef = medianMs(runs, [&] { ffmpeg(args); });
        std::printf("frameAt at 91.5 s, %-5s  %8.1f ms   (%dx%d; ffmpeg to PNG: %.1f ms)\n",
                    height > 0 ? "h 90:" : "full:", grabMs, picture.width(), picture.height(), grabRef);
    }
    return 0;
}
