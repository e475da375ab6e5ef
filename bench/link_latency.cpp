// How late the Link's picture reaches its friends, and what each friend
// costs: the program (the real controller and root document) attached to the
// stand-in game at 1920x1080 and 60 fps, which draws its own wall clock as a
// time bar in the middle of its picture; the Link on with DASMIN_LINK_DEV, so
// that every encoded picture carries the capture's wall clock in a bar at its
// top; aiortc friends in the friends' network namespace, joined through the
// test rendezvous, decode the picture and read both bars against the clock.
//
// Prints per row (the Link on and no friend, 1 friend, 2 on one tier, 2 on
// 720 and 1080, 4 friends, then 1 friend on 720 unpaced and paced at 1.0 and
// 1 friend on 1080 paced at 1.0, each paced row beside the unpaced one
// before it) and tier: capture -> decoded from the Link's bar
// (median, p95, maximum), game drawing -> decoded from the game's bar, frames
// decoded per second, the tap's capture-to-tap and encode times (its
// 30-second line), and the process CPU (from /proc/self/stat) in per cent of
// one core and per friend; each beside the row before it. Median of the
// runs.
//
// With "sound" the game plays 440 Hz, its sound and the test microphone
// (1000 Hz) are captured, and the Link encodes them for its friends: the
// sound tap with the game's encoder and one voice encoder per friend. The
// rows are then no friend, 1, 2 and 4 friends, to be read beside the same
// rows of a run without sound.
//
//   link_latency [seconds per run, default 60] [runs, default 3] [sound]
// Runs as root inside the test session (scripts/test-desktops.sh): it makes
// network namespaces.
#include "program_on_game.h"
#include "stats.h"

#include "accounts/dasminsecrets.h"
#include "link/dasminlink.h"

#include "../tests/inputs/test_microphone.h"
#include "../tests/link/rendezvous/test_rendezvous.h"
#include "../tests/rtc/netbed.h"
#include "../tests/rtc/peer_process.h"
#include "private_home.h"
#include "tree_paths.h"

#include <QApplication>
#include <QJsonArray>
#include <QQuickStyle>

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

using korvel::test::PeerProcess;

namespace {

struct Spread {
    double median = -1, p95 = -1, max = -1;
};

Spread spreadOf(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    s.max = v.back();
    return s;
}

// The taps' 30-second lines, by tier height.
struct TapLine {
    double captureMs = -1, encodeMs = -1;
};
std::mutex tapMutex;
std::map<int, TapLine> tapLines;
QtMessageHandler previousHandler = nullptr;

void onMessage(QtMsgType type, QMessageLogContext const& context, QString const& text)
{
    static QRegularExpression const line(
        QStringLiteral("^\\[enc (\\d+)p\\].*capture-to-tap ([0-9.]+) ms.*encode ([0-9.]+) ms"));
    auto const m = line.match(text);
    if (m.hasMatch()) {
        std::lock_guard lock(tapMutex);
        tapLines[m.captured(1).toInt()] = {m.captured(2).toDouble(), m.captured(3).toDouble()};
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

struct Row {
    char const* name;
    std::vector<int> heights; // the friends' "h"
    double pace = 0.0;        // the friends' "pace"; 0 sends unpaced
};

struct TierFigures {
    std::vector<double> capMed, capP95, capMax, gameMed, gameP95, gameMax, fps, tapCapture, tapEncode;
};

struct RowFigures {
    std::map<int, TierFigures> tiers; // by the friend's "h"
    std::vector<double> cpu;          // per cent of one core
};

} // namespace

int main(int argc, char** argv)
{
    if (!korvel::test::privateNetworkError().empty()) {
        std::fprintf(stderr, "no private network namespace: %s\n", korvel::test::privateNetworkError().c_str());
        return 1;
    }
    korvel::test::PrivateHome const home;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("korvel-bench-link-latency"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    int const seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    int const runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    bool const sound = argc > 3 && std::string(argv[3]) == "sound";
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (run it inside scripts/test-desktops.sh)\n");
        return 1;
    }
    previousHandler = qInstallMessageHandler(onMessage);

    // The friends' side: the namespace, the rendezvous over TLS.
    korvel::test::NetBed bed;
    std::string bedError;
    if (!bed.up(&bedError) || !bed.routeDefault(&bedError)) {
        std::fprintf(stderr, "test bed: %s\n", bedError.c_str());
        return 1;
    }
    QTemporaryDir certs;
    QString error;
    QString const peerAddress = QString::fromStdString(bed.peerAddress());
    QStringList prefix {"ip", "netns", "exec", QString::fromStdString(bed.peerNamespace())};
    korvel::test::TestRendezvous rendezvous;
    if (!korvel::test::makeTestCertificate(certs.path(), "service", peerAddress, &error)
        || !korvel::test::trustTestCa(certs.path() + "/service-ca.crt")
        || !rendezvous.start(peerAddress, certs.path(), "service", prefix, &error)
        || !rendezvous.connectControl(&error)) {
        std::fprintf(stderr, "rendezvous: %s\n", qPrintable(error));
        return 1;
    }
    qputenv("DASMIN_LINK_SIGNAL", rendezvous.hostUrl().toUtf8());
    qputenv("DASMIN_LINK_HOST_KEY", "6a1f0c9e8d7b6a5f4e3d2c1b0a998877");
    qputenv("DASMIN_LINK_DEV", "1");
    std::unique_ptr<korvel::test::TestMicrophone> microphone;
    if (sound) {
        microphone = std::make_unique<korvel::test::TestMicrophone>("korvel_bench_mic", "Bench microphone", 1000.0);
        if (!microphone->plugged()) {
            std::fprintf(stderr, "the test microphone could not be plugged in\n");
            return 1;
        }
        microphone->makeDefault();
    }
    {
        QSettings s;
        s.clear();
        s.setValue(QStringLiteral("capture/game_audio"), sound);
        s.setValue(QStringLiteral("capture/mic_audio"), sound);
        s.setValue(QStringLiteral("capture/fps"), 60);
    }

    // The game's bar from row 540 on, below the Link's bar at the top of
    // every tier's picture.
    int const gameBarRow = 540;
    bench::ProgramOnGame program;
    if (!program.start({"--size", "1920x1080", "--fps", "60", "--freq", sound ? "440" : "0", "--timebar", "--timebar-at",
                        QString::number(gameBarRow), "--title", "KORVEL bench game"}))
        return 1;
    QObject* const link = program.controller->property("link").value<QObject*>();
    QMetaObject::invokeMethod(link, "start");
    if (!bench::waitUntil([&] { return link->property("state").toString() == "ready"; }, 30000)) {
        std::fprintf(stderr, "the Link did not get ready: %s\n", qPrintable(link->property("state").toString()));
        return 1;
    }

    std::vector<Row> const rows = sound ? std::vector<Row> {{"Link on, no friend (sound)", {}},
                                                            {"1 friend (1080) with sound", {1080}},
                                                            {"2 friends on 1080 with sound", {1080, 1080}},
                                                            {"4 friends (720, 720, 1080, 1080) with sound",
                                                             {720, 720, 1080, 1080}}}
                                        : std::vector<Row> {{"Link on, no friend", {}},
                                                            {"1 friend (1080)", {1080}},
                                                            {"2 friends on 1080", {1080, 1080}},
                                                            {"2 friends on 720 and 1080", {720, 1080}},
                                                            {"4 friends (720, 720, 1080, 1080)",
                                                             {720, 720, 1080, 1080}},
                                                            {"1 friend (720)", {720}},
                                                            {"1 friend (720) paced at 1.0", {720}, 1.0},
                                                            {"1 friend (1080) paced at 1.0", {1080}, 1.0}};
    int friendNumber = 0;
    std::vector<RowFigures> figures(rows.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            Row const& row = rows[r];
            std::vector<std::unique_ptr<PeerProcess>> friends;
            std::vector<QString> ids;
            for (int h : row.heights) {
                auto p = std::make_unique<PeerProcess>();
                std::string e;
                if (!p->start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")}), &e)
                    || takeLive(*p, "ready", 20000).isEmpty()) {
                    std::fprintf(stderr, "aiortc friend did not start: %s\n", e.c_str());
                    return 1;
                }
                // Reading only the bars from the first picture on.
                p->send({{"t", "bars"}, {"game", double(gameBarRow + 24) / 1080.0}});
                QString const id = QStringLiteral("bench-%1").arg(++friendNumber);
                int const before = rendezvous.hostMessages("signal").size();
                QJsonObject join {{"type", "join"}, {"peer", id}, {"h", h}};
                if (row.pace > 0.0)
                    join.insert("pace", row.pace);
                rendezvous.sendToHost(join);
                QString offer;
                bench::waitUntil([&] {
                    QList<QJsonObject> const all = rendezvous.hostMessages("signal");
                    for (int i = before; i < all.size(); ++i)
                        if (all[i].value("peer").toString() == id)
                            offer = all[i].value("data").toObject().value("sdp").toString();
                    return !offer.isEmpty();
                }, 20000);
                p->send({{"t", "offer"}, {"sdp", offer}});
                QJsonObject const answer = takeLive(*p, "answer", 30000);
                rendezvous.sendToHost({{"type", "signal"},
                                       {"peer", id},
                                       {"data", QJsonObject {{"type", "answer"}, {"sdp", answer.value("sdp")}}}});
                if (offer.isEmpty() || answer.isEmpty() || takeLive(*p, "frame", 30000).isEmpty()) {
                    std::fprintf(stderr, "friend %s never saw a picture\n%s\n", qPrintable(id), p->errors().c_str());
                    return 1;
                }
                friends.push_back(std::move(p));
                ids.push_back(id);
            }
            // Past the start-up of the friends' pictures.
            bench::waitUntil([] { return false; }, 2000);
            {
                std::lock_guard lock(tapMutex);
                tapLines.clear();
            }
            for (auto& p : friends)
                p->send({{"t", "bars"}, {"game", double(gameBarRow + 24) / 1080.0}});
            double const cpu0 = bench::processCpuMs(QCoreApplication::applicationPid());
            QElapsedTimer wall;
            wall.start();
            bench::waitUntil([] { return false; }, seconds * 1000);
            double const cpuMs = bench::processCpuMs(QCoreApplication::applicationPid()) - cpu0;
            figures[r].cpu.push_back(100.0 * cpuMs / double(wall.elapsed()));
            for (std::size_t i = 0; i < friends.size(); ++i) {
                friends[i]->send({{"t", "bars"}, {"report", true}});
                QJsonObject const bars = takeLive(*friends[i], "bars", 20000);
                auto list = [&](char const* key) {
                    std::vector<double> v;
                    for (QJsonValue const& x : bars.value(key).toArray())
                        v.push_back(x.toDouble());
                    return v;
                };
                Spread const cap = spreadOf(list("top")), game = spreadOf(list("game"));
                TierFigures& t = figures[r].tiers[row.heights[i]];
                t.capMed.push_back(cap.median);
                t.capP95.push_back(cap.p95);
                t.capMax.push_back(cap.max);
                t.gameMed.push_back(game.median);
                t.gameP95.push_back(game.p95);
                t.gameMax.push_back(game.max);
                t.fps.push_back(bars.value("fps").toDouble());
                std::lock_guard lock(tapMutex);
                auto const line = tapLines.find(row.heights[i] >= 1000 ? 1080 : row.heights[i]);
                t.tapCapture.push_back(line == tapLines.end() ? -1 : line->second.captureMs);
                t.tapEncode.push_back(line == tapLines.end() ? -1 : line->second.encodeMs);
            }
            for (QString const& id : ids)
                rendezvous.sendToHost({{"type", "leave"}, {"peer", id}});
            bench::waitUntil([&] { return link->property("friendCount").toInt() == 0; }, 10000);
            friends.clear();
        }
    }

    std::printf("Link picture latency and cost: stand-in game 1920x1080 at 60 fps, aiortc friends, %d s per run, "
                "median of %d runs%s\n", seconds, runs,
                sound ? "; with sound (game 440 Hz and the test microphone, Opus to every friend)" : "");
    std::printf("reference: each row beside the row before it (the first: the Link on with no friend)\n");
    double previousCpu = -1;
    std::map<int, double> previousCapture;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        double const cpu = bench::median(figures[r].cpu, -1);
        int const n = int(rows[r].heights.size());
        std::printf("\n%s: CPU %.1f %% of a core (previous row %.1f %%)", rows[r].name, cpu, previousCpu);
        if (n > 0 && r > 0)
            std::printf(", %.1f %% per friend over no friend", (cpu - bench::median(figures[0].cpu, 0)) / n);
        std::printf("\n");
        for (auto const& [h, t] : figures[r].tiers) {
            double const cap = bench::median(t.capMed, -1);
            std::printf("  h %d: capture -> decoded %.0f ms median, %.0f p95, %.0f max (previous row %.0f); "
                        "game -> decoded %.0f median, %.0f p95, %.0f max; %.1f fps decoded; "
                        "tap capture-to-tap %.2f ms, encode %.2f ms\n",
                        h, cap, bench::median(t.capP95, -1), bench::median(t.capMax, -1),
                        previousCapture.count(h) ? previousCapture[h] : -1.0, bench::median(t.gameMed, -1),
                        bench::median(t.gameP95, -1), bench::median(t.gameMax, -1), bench::median(t.fps, -1),
                        bench::median(t.tapCapture, -1), bench::median(t.tapEncode, -1));
            previousCapture[h] = cap;
        }
        previousCpu = cpu;
    }

    QMetaObject::invokeMethod(link, "stop");
    DasminSecrets::remove(QStringLiteral("KORVEL/link/host-key"));
    return 0;
}
