// What Go Live costs: the real controller and root document attached to a
// 1920x1080 stand-in game drawn 60 times a second, for `seconds` each
//   (a) one recording of the game,
//   (b) Go Live to one ingest (1080p60, 6000 kbps),
//   (c) four ingests sharing that one encode,
//   (d) four ingests over two encodes (1080p60 and 720p30),
// the ingests being nginx with its RTMP module on 127.0.0.1. Prints per case
// the CPU time per captured frame of the whole process and per thread group
// by thread name (live-enc, live-out, and all others: the capture, the
// pipeline, the GUI thread and libx264's own worker threads, which take the
// name of the thread that opened the encoder, so an encode's x264 work counts
// there and live-enc holds only what its feeding thread does), the frames
// encoded, dropped at the tap and decimated, the MB each ingest received, the
// longest hand-over of one packet to all of an encode's outputs, and the
// ratios (c)/(b) and (c)/(a); median of the runs. Goal: outputs cost no more
// than the encodes they share, so (c) is within a few per cent of (b), and
// (d) is about (c) plus one 720p30 encode.
//
//   golive [seconds per case, default 20] [runs, default 3]
// Needs the test session (X server, window manager, tray host, sound server,
// keyring) and nginx; run it inside scripts/test-session.sh.
#include "program_on_game.h"
#include "private_home.h"

#include "capture/exportcapture.h"
#include "live/dasminlive.h"
#include "live/dasminlive_inspector.h"
#include "live_ingest.h"
#include "thread_times.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QFileInfo>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::threadTimes;
using bench::waitUntil;

enum Group { Capture, Encode, Output, Groups };
Group groupOf(const QString& name)
{
    if (name.startsWith(QLatin1String("live-enc")))
        return Encode;
    if (name.startsWith(QLatin1String("live-out")))
        return Output;
    return Capture;
}

int framesIn(QString const& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                        "stream=nb_read_packets", "-of", "csv=p=0", path});
    p.waitForFinished(60000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toInt();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double cpuPerFrame = 0;
    double group[Groups] = {0, 0, 0};
    double frames = 0, encoded = 0, dropped = 0, decimated = 0;
    double maxFanoutUs = 0;
    std::vector<double> mb;
};

Figures medianOf(const std::vector<Figures>& runs)
{
    Figures m;
    auto pick = [&](auto get) {
        std::vector<double> v;
        for (const Figures& f : runs)
            v.push_back(get(f));
        return median(v);
    };
    m.cpuPerFrame = pick([](const Figures& f) { return f.cpuPerFrame; });
    for (int g = 0; g < Groups; ++g)
        m.group[g] = pick([g](const Figures& f) { return f.group[g]; });
    m.frames = pick([](const Figures& f) { return f.frames; });
    m.encoded = pick([](const Figures& f) { return f.encoded; });
    m.dropped = pick([](const Figures& f) { return f.dropped; });
    m.decimated = pick([](const Figures& f) { return f.decimated; });
    m.maxFanoutUs = pick([](const Figures& f) { return f.maxFanoutUs; });
    if (!runs.empty())
        for (size_t i = 0; i < runs[0].mb.size(); ++i)
            m.mb.push_back(pick([i](const Figures& f) { return i < f.mb.size() ? f.mb[i] : 0.0; }));
    return m;
}

qint64 bytesRecorded(const korvel::test::NginxIngest& ingest, const QString& key)
{
    qint64 n = 0;
    for (const QString& f : ingest.recordings(key))
        n += QFileInfo(f).size();
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    korvel::test::PrivateHome const home;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("korvel-bench-golive"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (run it inside scripts/test-session.sh)\n");
        return 1;
    }

    QTemporaryDir folder;
    {
        QSettings s;
        s.clear();
        s.setValue(QStringLiteral("capture/folder"), folder.path());
        s.setValue(QStringLiteral("capture/game_audio"), true);
        s.setValue(QStringLiteral("capture/mic_audio"), false);
        s.setValue(QStringLiteral("capture/fps"), 60);
        s.setValue(QStringLiteral("capture/quality"), 3);
    }

    bench::ProgramOnGame program;
    if (!program.start({"--size", "1920x1080", "--fps", "60", "--freq", "440", "--title", "KORVEL bench game"}))
        return 1;
    std::vector<std::unique_ptr<korvel::test::NginxIngest>> ingests;
    for (int i = 0; i < 4; ++i) {
        ingests.push_back(std::make_unique<korvel::test::NginxIngest>());
        if (!ingests.back()->start()) {
            std::fprintf(stderr, "nginx did not start\n");
            return 1;
        }
    }

    ExportCapture* const capture = program.controller->exportCapture();
    auto* const live = qobject_cast<DasminGoLive*>(program.controller->goLive());

    struct Dest {
        int kbps, height, fps;
    };
    const Dest high {6000, 1080, 60}, low {2500, 720, 30};
    struct Case {
        const char* name;
        std::vector<Dest> dests;  // none: a recording
    } const cases[] = {
        {"(a) one recording", {}},
        {"(b) Go Live, 1 ingest", {high}},
        {"(c) 4 ingests, 1 encode", {high, high, high, high}},
        {"(d) 4 ingests, 2 encodes", {high, high, low, low}},
    };

    auto measure = [&](const Case& c, int run) {
        Figures f;
        QStringList ids, keys;
        if (!c.dests.empty()) {
            for (size_t i = 0; i < c.dests.size(); ++i) {
                const QString destId = live->addDestination(QStringLiteral("custom"));
                live->setDestinationValue(destId, "server", ingests[i]->url());
                live->setDestinationValue(destId, "videoBitrate", c.dests[i].kbps);
                live->setDestinationValue(destId, "maxHeight", c.dests[i].height);
                live->setDestinationValue(destId, "maxFps", c.dests[i].fps);
                const QString key = QStringLiteral("bench%1r%2%3").arg(i).arg(run).arg(QLatin1Char(c.name[1]));
                live->setStreamKey(destId, key);
                ids << destId;
                keys << key;
            }
            if (!live->start() || !waitUntil([&] { return live->state() == QLatin1String("live"); }, 20000)) {
                std::fprintf(stderr, "%s: not live: %s\n", c.name, qPrintable(live->lastError()));
                live->stop();
                return f;
            }
        } else {
            capture->toggleRecording();
            if (!waitUntil([&] { return capture->recorder()->isRecording(); }, 15000))
                return f;
        }
        waitUntil([] { return false; }, 2000);  // past the start-up
        const auto before = threadTimes();
        std::vector<qint64> framesBefore;
        if (auto* active = DasminGoLiveInspector(*live).active())
            for (const auto& r : active->renditions)
                framesBefore.push_back(r->framesEncoded + r->decimatedFrames + r->tapVideoDropped);
        waitUntil([] { return false; }, seconds * 1000);
        const auto after = threadTimes();
        double total = 0;
        for (const auto& [tid, t] : after) {
            const auto it = before.find(tid);
            const double ms = t.ms - (it == before.end() ? 0 : it->second.ms);
            total += ms;
            f.group[groupOf(t.name)] += ms;
        }
        if (auto* active = DasminGoLiveInspector(*live).active()) {
            const auto& r0 = active->renditions.at(0);
            f.frames = double(r0->framesEncoded + r0->decimatedFrames + r0->tapVideoDropped - framesBefore.at(0));
            for (const auto& r : active->renditions) {
                f.encoded += double(r->framesEncoded);
                f.dropped += double(r->tapVideoDropped);
                f.decimated += double(r->decimatedFrames);
                f.maxFanoutUs = std::max(f.maxFanoutUs, double(r->maxFanoutUs));
            }
            live->stop();
            for (int i = 0; i < int(keys.size()); ++i)
                f.mb.push_back(double(bytesRecorded(*ingests[size_t(i)], keys[i])) / 1048576.0);
            for (const QString& destId : ids) {
                live->clearStreamKey(destId);
                live->removeDestination(destId);
            }
        } else {
            QSignalSpy saved(capture, &ExportCapture::recordingSaved);
            capture->toggleRecording();
            waitUntil([&] { return !saved.isEmpty(); }, 60000);
            // The file also holds the start-up: frames per second of the
            // measured stretch, scaled from the whole file.
            const int frames = saved.isEmpty() ? 0 : framesIn(saved.last().at(0).toString());
            f.frames = frames * double(seconds) / double(seconds + 2);
            f.encoded = frames;
        }
        if (f.frames > 0) {
            f.cpuPerFrame = total / f.frames;
            for (double& g : f.group)
                g /= f.frames;
        }
        // The capture is let go after its idle wait.
        waitUntil([] { return false; }, 7000);
        return f;
    };

    std::printf("Go Live on a 1920x1080 game at 60 fps: %d s per case, median of %d\n", seconds, runs);
    std::printf("%-26s %9s %9s %9s %9s %8s %8s %7s %8s %9s  %s\n", "case", "CPU ms/fr", "others", "live-enc",
                "live-out", "frames", "encoded", "dropped", "decim.", "fanout us", "MB per ingest");
    std::vector<Figures> medians;
    for (const Case& c : cases) {
        std::vector<Figures> all;
        for (int run = 0; run < runs; ++run)
            all.push_back(measure(c, run));
        const Figures m = medianOf(all);
        medians.push_back(m);
        QStringList mb;
        for (double v : m.mb)
            mb << QString::number(v, 'f', 1);
        std::printf("%-26s %9.2f %9.2f %9.2f %9.2f %8.0f %8.0f %7.0f %8.0f %9.0f  %s\n", c.name, m.cpuPerFrame,
                    m.group[Capture], m.group[Encode], m.group[Output], m.frames, m.encoded, m.dropped, m.decimated,
                    m.maxFanoutUs, qPrintable(mb.join(QStringLiteral(" "))));
        std::fflush(stdout);
    }
    if (medians[0].cpuPerFrame > 0 && medians[1].cpuPerFrame > 0)
        std::printf("(c)/(b) %.3f   (c)/(a) %.3f   (d)-(c) %.2f ms/frame (goal: (c)/(b) within a few per cent)\n",
                    medians[2].cpuPerFrame / medians[1].cpuPerFrame, medians[2].cpuPerFrame / medians[0].cpuPerFrame,
                    medians[3].cpuPerFrame - medians[2].cpuPerFrame);

    return 0;
}
