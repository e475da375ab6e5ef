// What an export costs: the lists the studio engine builds for the worked
// example (a 10 s selection, no layers), a four-layer project (caption,
// picture, video, music) and "height" 2160 with a 9:16 guide 0.2 high, run
// with the ffmpeg program on a 20 s 1080p60 clip made here; for each the wall
// time and ffmpeg's peak resident memory (wait4), beside the plain 2160
// export without a guide as the reference. Median of three runs each.
//
//   studio_args
#include "gallery/gallerymodel.h"
#include "studio/zuzudavazu.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "stats.h"

namespace {

struct Figures {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs the program to its end; its wall time and peak memory.
Figures runProgram(QString const& program, QStringList const& args)
{
    std::vector<QByteArray> bytes {program.toLocal8Bit()};
    for (QString const& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t const pid = fork();
    if (pid == 0) {
        // The progress reports go nowhere.
        int const null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    timespec end {};
    clock_gettime(CLOCK_MONOTONIC, &end);
    Figures f;
    f.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    f.peakMb = usage.ru_maxrss / 1024.0;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

Figures median(std::vector<Figures> const& runs)
{
    std::vector<double> s;
    std::vector<double> m;
    bool ok = true;
    for (Figures const& f : runs) {
        s.push_back(f.seconds);
        m.push_back(f.peakMb);
        ok = ok && f.ok;
    }
    return {bench::median(s), bench::median(m), ok};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    QString const ffmpeg = ZuzuDavazu::ffmpegPath();
    QString const clip = dir.filePath("clip.mp4");
    Figures const made = runProgram(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=60:d=20",
                                             "-f", "lavfi", "-i", "sine=f=440:r=48000:d=20", "-c:v", "libx264",
                                             "-preset", "veryfast", "-g", "120", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                             clip});
    QString const music = dir.filePath("music.mp3");
    runProgram(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=300:d=20", music});
    QString const overlay = dir.filePath("overlay.mp4");
    runProgram(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=640x360:r=30:d=20", "-c:v", "libx264",
                        "-preset", "ultrafast", "-pix_fmt", "yuv420p", overlay});
    QImage picture(400, 400, QImage::Format_ARGB32);
    picture.fill(qRgba(255, 80, 40, 255));
    QString const png = dir.filePath("picture.png");
    picture.save(png);
    if (!made.ok) {
        std::fprintf(stderr, "studio_args: the test clip could not be made\n");
        return 1;
    }

    GalleryModel model([] { return QList<QString>(); });
    auto* engine = qobject_cast<ZuzuDavazu*>(model.studio());
    QVariantList const four {
        QVariantMap {{"type", "caption"}, {"text", "GG"}, {"start", 5000}, {"end", 12000}},
        QVariantMap {{"type", "image"}, {"path", png}, {"start", 6000}, {"end", 14000}, {"w", 0.2}},
        QVariantMap {{"type", "video"}, {"path", overlay}, {"start", 5000}, {"end", 15000}, {"w", 0.3}, {"round", true}},
        QVariantMap {{"type", "music"}, {"path", music}, {"start", 5000}, {"end", 15000}, {"fadeIn", 500}},
    };
    QVariantMap const guide {{"height", 2160}, {"crop", QVariantMap {{"x", 0.4}, {"y", 0.4}, {"w", 0.0633}, {"h", 0.2}}}};
    struct Job {
        char const* name;
        QVariantMap project;
        QVariantMap opts;
    };
    std::vector<Job> const jobs {
        {"worked example (10 s, no layers)", {}, {}},
        {"four layers", {{"layers", four}}, {}},
        {"2160 with a 9:16 guide 0.2 high", {}, guide},
        {"reference: plain 2160 export", {}, {{"height", 2160}}},
    };
    std::printf("export of a 10 s selection of a 1080p60 clip, median of 3 runs\n");
    for (Job const& job : jobs) {
        std::vector<Figures> runs;
        for (int i = 0; i < 3; ++i) {
            QStringList args;
            double duration = 0;
            QString error;
            if (!engine->buildArgs(clip, 5000, 15000, job.project, job.opts, false, dir.filePath("out.mp4"), "libx264",
                                   &args, &duration, &error)) {
                std::fprintf(stderr, "studio_args: %s\n", qPrintable(error));
                return 1;
            }
            runs.push_back(runProgram(ffmpeg, args));
        }
        Figures const m = median(runs);
        std::printf("  %-36s %7.2f s  peak %7.1f MB%s\n", job.name, m.seconds, m.peakMb, m.ok ? "" : "  (failed)");
    }
    return 0;
}
