// What each overlay card costs on the game: the real program attached to a
// 1920x1080 stand-in game drawn 60 times a second, not recording, with one
// card alone switched on, then with the default cards (logo, clock,
// microphone). For each it reads the program's CPU time and thread wake-ups
// from /proc over the measuring time. Prints the median of the runs beside
// the cost with every card switched off and the goal of 0.15 cores for the
// defaults, and under each where the cores went by group of threads (the GUI
// thread, the scene graph's render thread, the software OpenGL driver's
// drawing threads, ...): a card that makes the overlay draw more frames
// shows most in the last two.
//
//   overlay_cards <korvel program> <stand-in game program> [seconds, default 10] [runs, default 3] [card...]
// With cards named, only those are measured alone (after "none"), and the
// defaults are left out unless "defaults" is named too.
// Needs the test session: run it inside scripts/test-desktops.sh.
#include "program_run.h"
#include "stats.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

char const* const kCards[] = {"logo", "clock", "mic", "chat", "pad", "stats", "sound", "keys", "aim", "zoom", "cam"};

struct Figures {
    double cores = -1;
    double wakeups = -1;
    std::map<QString, double> groups; // median cores by group of threads
};

void printGroups(Figures const& f)
{
    QStringList byGroup;
    for (char const* group : bench::kThreadGroups) {
        auto const g = f.groups.find(QString::fromLatin1(group));
        byGroup << QStringLiteral("%1 %2")
                       .arg(QString::fromLatin1(group))
                       .arg(g != f.groups.end() ? g->second : 0.0, 0, 'f', 3);
    }
    std::printf("    cores by thread: %s\n", qPrintable(byGroup.join(QStringLiteral(" \u00b7 "))));
}

// One card set-up: the cards switched on, the rest off.
Figures measure(QString const& program, QString const& gameProgram, QStringList const& on, int seconds, int runs)
{
    std::vector<double> cores, wakeups;
    std::map<QString, std::vector<double>> groups;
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
        for (char const* group : bench::kThreadGroups) {
            auto const g = s.groups.find(QString::fromLatin1(group));
            groups[QString::fromLatin1(group)].push_back(g != s.groups.end() ? g->second : 0.0);
        }
        korvel.stop();
    }
    Figures f {bench::median(cores), bench::median(wakeups), {}};
    for (auto const& [group, values] : groups)
        f.groups[group] = bench::median(values);
    return f;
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
    printGroups(none);
    std::fflush(stdout);
    QStringList chosen;
    for (int i = 5; i < argc; ++i)
        chosen << QString::fromLocal8Bit(argv[i]);
    for (char const* card : kCards) {
        if (!chosen.isEmpty() && !chosen.contains(QLatin1String(card)))
            continue;
        Figures const f = measure(program, gameProgram, {QLatin1String(card)}, seconds, runs);
        std::printf("%-22s %10.3f %12.0f   none %.3f\n", card, f.cores, f.wakeups, none.cores);
        printGroups(f);
        std::fflush(stdout);
    }
    if (!chosen.isEmpty() && !chosen.contains(QStringLiteral("defaults")))
        return 0;
    Figures const defaults =
        measure(program, gameProgram, {QStringLiteral("logo"), QStringLiteral("clock"), QStringLiteral("mic")}, seconds,
                runs);
    std::printf("%-22s %10.3f %12.0f   goal <= 0.15 cores\n", "defaults (logo, clock, mic)", defaults.cores,
                defaults.wakeups);
    printGroups(defaults);
    return 0;
}
