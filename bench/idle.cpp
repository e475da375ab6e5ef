// What the program costs in each of its everyday states: in the tray with no
// game; attached to a 1920x1080 game drawn 60 times a second, with the
// default cards and with the cards hidden; and recording that game, with and
// without the cards. For each state it starts the real program with a fresh
// profile, waits for the state, and reads the program's CPU time and thread
// wake-ups from /proc over the measuring time, and the sound server's
// recording streams at its end; while recording, also the CPU per frame of
// the file. Under each state it shows where the cores went, by group of
// threads (the GUI thread, the scene graph's render threads, the software
// OpenGL driver, the recorder's thread, the unnamed threads of the encoder
// and the capture), so that the cost of the cards while recording can be
// told from the recording's own. Prints the median of the runs beside the goals: in the tray at
// most 0.01 cores and no recording stream; attached with the default cards at
// most 0.15 cores; recording with the default cards at most 0.9 times the CPU
// per frame of ffmpeg's own screen grab with the same encoder settings, which
// is measured last as the reference. The recording states are measured twice:
// with the game in a frame that reaches past the screen's edge, and with the
// game on the whole screen (each beside a reference of the same screen).
//
//   idle <korvel program> <stand-in game program> [seconds, default 10] [runs, default 3]
// Needs the test session: run it inside scripts/test-desktops.sh.
#include "program_run.h"
#include "stats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

struct State {
    char const* name;
    bool game;
    bool cards;
    bool record;
    double goalCores; // below 0: no goal
    bool fullscreen = false; // the game on the whole screen, as full-screen games are
};

// Presses a key chord in the X server (the program's global hotkeys).
void pressKeys(char const* chord)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(chord)});
}

// Frames per second of the newest MP4 in `folder` (its frame count over its
// duration, as ffprobe reads them); 0 when there is none.
double fileFps(QString const& folder)
{
    QFileInfoList const files = QDir(folder).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return 0;
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
             QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=nb_read_frames:format=duration"), QStringLiteral("-of"),
             QStringLiteral("default=nw=1"), files.first().filePath()});
    p.waitForFinished(60000);
    double frames = 0, duration = 0;
    for (QByteArray const& l : p.readAllStandardOutput().split('\n')) {
        if (l.startsWith("nb_read_frames="))
            frames = l.mid(15).toDouble();
        else if (l.startsWith("duration="))
            duration = l.mid(9).toDouble();
    }
    return duration > 0 ? frames / duration : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (int const code = bench::checkArgs(argc, 2, "idle <korvel program> <stand-in game program> [seconds] [runs]"))
        return code;
    QString const program = QString::fromLocal8Bit(argv[1]);
    QString const gameProgram = QString::fromLocal8Bit(argv[2]);
    int const seconds = bench::countArg(argc, argv, 3, 10);
    int const runs = bench::countArg(argc, argv, 4, 3);
    QString const gameExe = QFileInfo(gameProgram).fileName();

    State const states[] = {
        {"in the tray, no game", false, true, false, 0.01},
        {"attached, default cards", true, true, false, 0.15},
        {"attached, cards hidden", true, false, false, -1},
        {"recording, cards hidden", true, false, true, -1},
        {"recording, default cards", true, true, true, -1},
        // The game in a frame reaches past the screen's edge: the program
        // records the part on the screen enlarged to the game's size, where
        // the screen grab of the reference takes the screen as it is. A game
        // on the whole screen is recorded at its own size.
        {"recording, hidden, full", true, false, true, -1, true},
        {"recording, cards, full", true, true, true, -1, true},
    };
    // The CPU per frame of the recordings with the default cards, for the
    // comparison with the reference.
    std::vector<std::pair<State const*, double>> withCards;

    std::printf("%-28s %10s %12s %10s   %s\n", "state", "cores", "wake-ups/s", "rec.streams", "goal");
    for (State const& state : states) {
        std::vector<double> cores, wakeups, streams, msPerFrame;
        std::map<QString, std::vector<double>> groups;
        for (int run = 0; run < runs; ++run) {
            bench::StandInGame game;
            if (state.game && !game.start(gameProgram, QStringLiteral("1920x1080"), 60, state.fullscreen)) {
                std::fprintf(stderr, "the stand-in game did not come up\n");
                return 1;
            }
            QVariantMap settings;
            settings.insert(QStringLiteral("overlay/enabled"), state.cards);
            settings.insert(QStringLiteral("capture/game_audio"), false);
            settings.insert(QStringLiteral("capture/mic_audio"), false);
            settings.insert(QStringLiteral("capture/fps"), 60);
            bench::ProgramRun korvel(settings);
            QStringList args;
            if (state.game)
                args << QStringLiteral("--attach") << gameExe;
            korvel.start(program, args);
            if (!korvel.waitForLine(QRegularExpression(QStringLiteral("KORVEL .* starting")), 20000)) {
                std::fprintf(stderr, "the program did not start\n");
                return 1;
            }
            if (state.game
                && !korvel.waitForLine(QRegularExpression(QStringLiteral("attach: \"")), 20000)) {
                std::fprintf(stderr, "the program did not attach\n");
                return 1;
            }
            if (state.record) {
                // The hotkeys are armed once attached; the capture says when
                // it has started.
                bench::waitUntil([] { return false; }, 1500);
                pressKeys("ctrl+shift+r");
                if (!korvel.waitForLine(QRegularExpression(QStringLiteral("capture: (desktop duplication|capture window)")),
                                        20000)) {
                    std::fprintf(stderr, "the recording did not start\n");
                    return 1;
                }
            }
            // Past the start-up of the state.
            bench::waitUntil([] { return false; }, 3000);
            bench::Sample const s = korvel.measure(seconds);
            if (s.cores < 0) {
                std::fprintf(stderr, "the program ended during the measurement\n");
                return 1;
            }
            cores.push_back(s.cores);
            wakeups.push_back(s.wakeupsPerS);
            streams.push_back(s.recordingStreams);
            for (char const* group : bench::kThreadGroups) {
                auto const g = s.groups.find(QString::fromLatin1(group));
                groups[QString::fromLatin1(group)].push_back(g != s.groups.end() ? g->second : 0.0);
            }
            if (state.record) {
                pressKeys("ctrl+shift+r");
                if (korvel.waitForLine(QRegularExpression(QStringLiteral("capture: saved")), 60000)) {
                    double const fps = fileFps(korvel.home() + QStringLiteral("/videos"));
                    if (fps > 0)
                        msPerFrame.push_back(s.cores * 1000.0 / fps);
                }
            }
            korvel.stop();
        }
        char goal[64] = "";
        if (state.goalCores >= 0)
            std::snprintf(goal, sizeof goal, "<= %.2f cores%s", state.goalCores, state.game ? "" : ", no stream");
        else if (state.record)
            std::snprintf(goal, sizeof goal, "%.1f ms CPU per frame of the file", bench::median(msPerFrame, -1));
        if (state.record && state.cards)
            withCards.emplace_back(&state, bench::median(msPerFrame, -1));
        std::printf("%-28s %10.3f %12.0f %10.0f   %s\n", state.name, bench::median(cores), bench::median(wakeups),
                    bench::median(streams), goal);
        QStringList byGroup;
        for (char const* group : bench::kThreadGroups)
            byGroup << QStringLiteral("%1 %2").arg(QString::fromLatin1(group))
                           .arg(bench::median(groups[QString::fromLatin1(group)]), 0, 'f', 3);
        std::printf("    cores by thread: %s\n", qPrintable(byGroup.join(QStringLiteral(" \u00b7 "))));
        std::fflush(stdout);
    }

    // The reference: ffmpeg's own screen grab of the same game, in a frame
    // and on the whole screen, recorded with the encoder settings the
    // program uses for 1920x1080 at 60 fps (x264 "veryfast", 20 Mbit/s
    // average, 30 Mbit/s peak, a key frame every 2 s, no B-frames, NV12).
    for (bool const fullscreen : {false, true}) {
        std::vector<double> refMs;
        for (int run = 0; run < runs; ++run) {
            bench::StandInGame game;
            if (!game.start(gameProgram, QStringLiteral("1920x1080"), 60, fullscreen))
                break;
            QTemporaryDir out;
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                          QStringLiteral("x11grab"), QStringLiteral("-framerate"), QStringLiteral("60"),
                          QStringLiteral("-video_size"), QStringLiteral("1920x1080"), QStringLiteral("-i"),
                          qEnvironmentVariable("DISPLAY") + QStringLiteral("+0,0"), QStringLiteral("-t"),
                          QString::number(seconds + 4), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                          QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-b:v"),
                          QStringLiteral("20M"), QStringLiteral("-maxrate"), QStringLiteral("30M"),
                          QStringLiteral("-bufsize"), QStringLiteral("40M"), QStringLiteral("-g"),
                          QStringLiteral("120"), QStringLiteral("-bf"), QStringLiteral("0"), QStringLiteral("-pix_fmt"),
                          QStringLiteral("nv12"), out.filePath(QStringLiteral("ref.mp4"))});
            if (!ffmpeg.waitForStarted(10000))
                break;
            bench::waitUntil([] { return false; }, 2000);
            double const cpu0 = bench::processCpuMs(ffmpeg.processId());
            QElapsedTimer t;
            t.start();
            bench::waitUntil([] { return false; }, seconds * 1000);
            double const cpu1 = bench::processCpuMs(ffmpeg.processId());
            double const cores = (cpu1 - cpu0) / double(t.elapsed());
            ffmpeg.waitForFinished(60000);
            double const fps = fileFps(out.path());
            if (cpu0 >= 0 && cpu1 >= 0 && fps > 0)
                refMs.push_back(cores * 1000.0 / fps);
        }
        double const ref = bench::median(refMs, -1);
        std::printf("%-28s %10s %12s %10s   %.1f ms CPU per frame (goal: recording with the default cards <= 0.9 x)\n",
                    fullscreen ? "reference, full: ffmpeg" : "reference: ffmpeg x11grab", "", "", "", ref);
        for (auto const& [state, ms] : withCards) {
            if (state->fullscreen == fullscreen && ref > 0 && ms > 0)
                std::printf("    %s: %.2f x the reference per frame\n", state->name, ms / ref);
        }
    }
    return 0;
}
