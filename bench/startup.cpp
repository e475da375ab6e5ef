// How long the program takes from its start to the tray icon: the real
// program is started with a fresh profile and its start-up steps' log
// (category "korvel.startup") switched on; the time from starting the
// process to the tray icon on screen (the step "tray icon": its window
// exposed by the tray host), and to the root document with every window
// built after it, are measured from outside. Prints the
// median of the runs beside the goal of 400 ms, and the median time of each
// start-up step as the program logged it.
//
//   startup <korvel program> [runs, default 5]
// Needs the test session (a tray host): run it inside scripts/test-desktops.sh.
#include "program_run.h"
#include "stats.h"

#include <QCoreApplication>
#include <QMap>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (int const code = bench::checkArgs(argc, 1, "startup <korvel program> [runs]"))
        return code;
    QString const program = QString::fromLocal8Bit(argv[1]);
    int const runs = bench::countArg(argc, argv, 2, 5);

    std::vector<double> toTray, toLoop;
    QMap<QString, std::vector<double>> steps;
    QStringList order;
    QRegularExpression const stepLine(QStringLiteral("startup: ([^:]+) at (\\d+) ms \\(\\+(\\d+) ms\\)"));
    for (int run = 0; run < runs; ++run) {
        bench::ProgramRun korvel;
        korvel.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("korvel.startup.debug=true"));
        korvel.start(program);
        qint64 trayMs = -1, loopMs = -1;
        if (!korvel.waitForLine(QRegularExpression(QStringLiteral("startup: tray icon at")), 30000, &trayMs)
            || !korvel.waitForLine(QRegularExpression(QStringLiteral("startup: root document at")), 30000, &loopMs)) {
            std::fprintf(stderr, "the program did not reach the tray\n");
            return 1;
        }
        toTray.push_back(double(trayMs));
        toLoop.push_back(double(loopMs));
        // Let what follows the icon run before the next start.
        bench::waitUntil([] { return false; }, 1500);
        for (QByteArray const& l : korvel.output().split('\n')) {
            auto const m = stepLine.match(QString::fromUtf8(l));
            if (!m.hasMatch())
                continue;
            if (!order.contains(m.captured(1)))
                order << m.captured(1);
            steps[m.captured(1)].push_back(m.captured(3).toDouble());
        }
        korvel.stop();
    }
    std::printf("start to tray icon        %6.0f ms   (goal <= 400 ms)\n", bench::median(toTray));
    std::printf("start to the root document %6.0f ms   (every window built)\n", bench::median(toLoop));
    std::printf("steps (as logged, median of %d runs):\n", runs);
    for (QString const& name : order)
        std::printf("  %-28s %6.0f ms\n", qUtf8Printable(name), bench::median(steps[name]));
    return 0;
}
