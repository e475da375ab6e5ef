// What each overlay card costs on the game: the real program attached to a
// 1920x1080 stand-in game drawn 60 times a second, not recording, with one
// card alone switched on, then with the default cards (logo, clock,
// microphone). For each it reads the program's CPU time and thread wake-ups
// from /proc over the measuring time. Prints the median of the runs beside
// the cost with every card switched off and the goal of 0.15 cores for the
// defaults.
//
//   overlay_cards <korvel program> <stand-in game program> [seconds, default 10] [runs, default 3] [card...]
// With cards named, only those are measured alone (after "none"), and the
// defaults are left out.
// Needs the test session: run it inside scripts/test-desktops.sh.
#include "program_run.h"
#include "stats.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

char const* const kCards[] = {"logo", "clock", "mic", "chat", "pad", "stats", "sound", "keys", "aim", "zoom", "cam"};

struct Figures {
    double cores = -1;
    double wakeups = -1;
};

// One card set-up: the cards switched on, the rest off.
Figures measure(QString const& program, QString const& gameProgram, QStringList const& on, int seconds, int runs)
{
    std::vector<double> cores, wakeups;
    for (int run = 0; run < runs; ++run) {
        bench::StandInGame game;
        if (!game.start(gameProgram, QStringLiteral("1920x1080"), 60))
            return {};
        QVariantMap settings;
        settings.insert(QStringLiteral("capture/game_audio"), false);
        settings.insert(QStringLiteral("capture/mic_audio"), false);
        for (char const* card : kCards)
            settings.insert(QStringLiteral("overlay/%1_on").arg(QLatin1String(card)), on.contains(QLatin1String(card)));
        bench::ProgramRun korvel(settings);
        korvel.start(program, {QStringLiteral("--attach"), QFileInfo(gameProgram).fileName()});
        if (!korvel.waitForLine(QRegularExpression(QStringLiteral("attach: \"")), 30000))
            return {};
        // Past the start of the cards' sources.
        bench::waitUntil([] { return false; }, 3000);
        bench::Sample const s = korvel.measure(seconds);
        if (s.cores < 0)
            return {};
        cores.push_back(s.cores);
        wakeups.push_back(s.wakeupsPerS);
        korvel.stop();
    }
    return {bench::median(cores), bench::median(wakeups)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (int const code = bench::checkArgs(argc, 2, "overlay_cards <korvel program> <stand-in game program> [seconds] [runs]"))
        return code;
    QString const program = QString::fromLocal8Bit(argv[1]);
    QString const gameProgram = QString::fromLocal8Bit(argv[2]);
    int const seconds = bench::countArg(argc, argv, 3, 10);
    int const runs = bench::countArg(argc, argv, 4, 3);

    std::printf("%-22s %10s %12s   %s\n", "cards on", "cores", "wake-ups/s", "reference");
    Figures const none = measure(program, gameProgram, {}, seconds, runs);
    std::printf("%-22s %10.3f %12.0f\n", "none", none.cores, none.wakeups);
    std::fflush(stdout);
    QStringList chosen;
    for (int i = 5; i < argc; ++i)
        chosen << QString::fromLocal8Bit(argv[i]);
    for (char const* card : kCards) {
        if (!chosen.isEmpty() && !chosen.contains(QLatin1String(card)))
            continue;
        Figures const f = measure(program, gameProgram, {QLatin1String(card)}, seconds, runs);
        std::printf("%-22s %10.3f %12.0f   none %.3f\n", card, f.cores, f.wakeups, none.cores);
        std::fflush(stdout);
    }
    if (!chosen.isEmpty())
        return 0;
    Figures const defaults =
        measure(program, gameProgram, {QStringLiteral("logo"), QStringLiteral("clock"), QStringLiteral("mic")}, seconds,
                runs);
    std::printf("%-22s %10.3f %12.0f   goal <= 0.15 cores\n", "defaults (logo, clock, mic)", defaults.cores,
                defaults.wakeups);
    return 0;
}
