// What the gallery's scan costs with 5,000 captures in one folder: the time
// to a ready model (construction with its first published scan) and of a
// rescan that finds nothing changed, beside the reference of a bare listing
// of the same folder with each file's size and time read (the file system's
// share, which no catalogue can go below). Median of five runs each. Then the
// thumbnails: how many the pool of two makes per second until every capture
// has one (beside the ffmpeg program making such pictures one at a time), the
// GUI thread's time per result taken in (beside one frame at 60 Hz), and the
// time to a ready model at the next start with the cache full, every
// metadata file read (beside a listing that reads those files too).
//
// The captures are those of gallery_fixture.h.
//
//   gallery_scan [count]
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"
#include "gallery_fixture.h"
#include "stats.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>


namespace {

using bench::ffmpeg;
using bench::median;

// The folder's entries with each file's size and time read: what any
// catalogue has to do at least.
qint64 bareListing(QString const& path)
{
    qint64 sum = 0;
    QDirIterator it(path, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        QFileInfo const info = it.fileInfo();
        sum += info.size() + info.lastModified().toMSecsSinceEpoch();
    }
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench"));
    int const count = argc > 1 ? std::atoi(argv[1]) : 5000;

    QTemporaryDir sources;
    QTemporaryDir folder;
    bench::GallerySources files;
    if (!bench::makeGalleryFolder(sources.path(), folder.path(), count, &files))
        return 1;
    QString const& clip = files.clip;
    QString const& tall = files.tall;
    QString const& shot = files.shot;

    QString const path = folder.path();
    std::vector<double> listing;
    std::vector<double> ready;
    std::vector<double> rescan;
    int listed = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        qint64 sum = bareListing(path);
        listing.push_back(double(t.nsecsElapsed()) / 1e6);
        if (sum == 0)
            std::fprintf(stderr, "gallery_scan: nothing listed\n");

        // A fresh cache each run: no thumbnails or metadata yet.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
        t.restart();
        GalleryModel model([path] { return QList<QString>{path}; });
        ready.push_back(double(t.nsecsElapsed()) / 1e6);
        listed = model.totalCount();
        t.restart();
        model.scan();
        rescan.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    std::printf("gallery scan, %d captures in one folder (%d listed), median of 5 runs\n", count, listed);
    std::printf("  %-40s %10.1f ms\n", "reference: bare listing with size/time", median(listing));
    std::printf("  %-40s %10.1f ms\n", "ready model (construction + first scan)", median(ready));
    std::printf("  %-40s %10.1f ms\n", "rescan without change", median(rescan));
    std::printf("  %-40s %10.2f x\n", "rescan / reference", median(rescan) / median(listing));

    // Thumbnails, from an empty cache, beside the ffmpeg program making the
    // same kind of picture (one process per thumbnail, one at a time).
    QTemporaryDir scratch;
    QElapsedTimer t;
    int referenceRuns = 0;
    t.start();
    for (int run = 0; run < 8; ++run) {
        for (QString const& source : {clip, clip, tall, shot}) {
            QStringList args;
            if (source != shot)
                args << "-ss" << "1";
            args << "-i" << source << "-frames:v" << "1" << "-vf"
                 << "scale=640:640:force_original_aspect_ratio=decrease:flags=area" << "-q:v" << "3"
                 << scratch.filePath(QStringLiteral("ref.jpg"));
            if (ffmpeg(args))
                ++referenceRuns;
        }
    }
    double const referenceRate = referenceRuns / (double(t.elapsed()) / 1000.0);

    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    t.restart();
    int made = 0;
    {
        GalleryModel model([path] { return QList<QString>{path}; });
        GalleryModelInspector const look(model);
        auto const done = [&] {
            int n = 0;
            for (GalleryModel::Item const& item : look.items())
                n += item.hasThumb ? 1 : 0;
            return n;
        };
        while ((made = done()) < listed && t.elapsed() < 30 * 60 * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        double const seconds = double(t.elapsed()) / 1000.0;
        std::printf("  %-40s %10.1f /s\n", "reference: ffmpeg program, one at a time", referenceRate);
        std::printf("  %-40s %10.1f /s (%d in %.1f s)\n", "thumbnails made, pool of two", made / seconds, made,
                    seconds);

        // What taking a result in costs the GUI thread, per result: every
        // item's result once (the search for its row included), median of 5.
        QList<GalleryModel::Item> const items = look.items();
        std::vector<double> perResult;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer gui;
            gui.start();
            for (GalleryModel::Item const& item : items)
                model.thumbDone(item.path, item.key, item.meta, true);
            perResult.push_back(double(gui.nsecsElapsed()) / 1e3 / double(qMax(1, int(items.size()))));
        }
        std::printf("  %-40s %10.1f us\n", "budget: one frame at 60 Hz", 1e6 / 60.0);
        std::printf("  %-40s %10.1f us\n", "GUI thread per result (thumbDone)", median(perResult));
    }

    // The next start with the cache full: every metadata file is read,
    // beside a bare listing that also reads each of those files.
    QString const thumbs =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("thumbs"));
    std::vector<double> readAll;
    std::vector<double> warm;
    for (int run = 0; run < 5; ++run) {
        t.restart();
        qint64 sum = bareListing(path);
        QDirIterator cached(thumbs, {QStringLiteral("*.json")}, QDir::Files);
        while (cached.hasNext()) {
            QFile f(cached.next());
            if (f.open(QIODevice::ReadOnly))
                sum += f.readAll().size();
        }
        readAll.push_back(double(t.nsecsElapsed()) / 1e6);
        if (sum == 0)
            std::fprintf(stderr, "gallery_scan: nothing read\n");
        t.restart();
        GalleryModel model([path] { return QList<QString>{path}; });
        warm.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("  %-40s %10.1f ms\n", "reference: listing + metadata files read", median(readAll));
    std::printf("  %-40s %10.1f ms\n", "ready model, cache full (next start)", median(warm));
    return listed == count && made == listed ? 0 : 1;
}
