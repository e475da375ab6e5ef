// What the program costs in each of its everyday states: in the tray with no
// game; attached to a 1920x1080 game drawn 60 times a second, with the
// default cards and with the cards hidden; and recording that game, with and
// without the cards. For each state it starts the real program with a fresh
// profile, waits for the state, and reads the program's CPU time and thread
// wake-ups from /proc over the measuring time, and the sound server's
// recording streams at its end. Prints the median of the runs beside the
// goals: in the tray at most 0.01 cores and no recording stream; attached with
// the default cards at most 0.15 cores.
//
//   idle <korvel program> <stand-in game program> [seconds, default 10] [runs, default 3]
// Needs the test session: run it inside scripts/test-desktops.sh.
#include "program_run.h"
#include "stats.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct State {
    char const* name;
    bool game;
    bool cards;
    bool record;
    double goalCores; // below 0: no goal
};

// Presses a key chord in the X server (the program's global hotkeys).
void pressKeys(char const* chord)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(chord)});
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
    };

    std::printf("%-28s %10s %12s %10s   %s\n", "state", "cores", "wake-ups/s", "rec.streams", "goal");
    for (State const& state : states) {
        std::vector<double> cores, wakeups, streams;
        for (int run = 0; run < runs; ++run) {
            bench::StandInGame game;
            if (state.game && !game.start(gameProgram, QStringLiteral("1920x1080"), 60)) {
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
            if (state.record)
                pressKeys("ctrl+shift+r");
            korvel.stop();
        }
        char goal[64] = "";
        if (state.goalCores >= 0)
            std::snprintf(goal, sizeof goal, "<= %.2f cores%s", state.goalCores, state.game ? "" : ", no stream");
        std::printf("%-28s %10.3f %12.0f %10.0f   %s\n", state.name, bench::median(cores), bench::median(wakeups),
                    bench::median(streams), goal);
        std::fflush(stdout);
    }
    return 0;
}
