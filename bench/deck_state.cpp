// What the Deck state document and the game list cost the GUI thread: the
// controller's deckState with 20 Go Live destinations and a Link of 10
// friends (the controller's own, then a double that also has network
// figures), and the "game.list" command over 40 windows, beside the
// state push interval of 50 ms. Median of 31 runs, thread CPU time.
//
//   deck_state
#include "app/appcontroller.h"
#include "deck_sides.h"
#include "link/dasminlink_inspector.h"
#include "null_window_system.h"
#include "stats.h"

#include <QApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 31;
constexpr double kIntervalMs = 50;

// Forty windows, five of them games, with titles of ordinary length.
class ListWindowSystem final : public korvel::test::NullWindowSystem {
public:
    std::vector<korvel::CaptureTarget> enumerate_windows() override
    {
        std::vector<korvel::CaptureTarget> list;
        for (int i = 0; i < 40; ++i) {
            korvel::CaptureTarget t;
            t.id = QString::number(0x4000000 + i, 16).toStdString();
            t.title = "Some Window Title Of Ordinary Length " + std::to_string(i);
            t.exe = "program" + std::to_string(i);
            t.path = "/usr/bin/" + t.exe;
            t.pid = unsigned(1000 + i);
            t.game = i % 8 == 0;
            list.push_back(t);
        }
        return list;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QCoreApplication::setOrganizationName("KORVEL");
    QCoreApplication::setApplicationName("KORVEL-bench-deck-state");

    AppController controller(std::make_unique<ListWindowSystem>());
    controller.initCapture(nullptr);

    FakeDeckLink link;
    link.isActive = true;
    link.friendTotal = 10;
    for (int i = 0; i < 10; ++i) {
        link.friendMaps << QVariantMap {{"peer", QStringLiteral("peer-%1").arg(i)},
                                        {"name", QStringLiteral("Friend %1").arg(i)},
                                        {"status", "playing"},
                                        {"quality", "good"},
                                        {"latency", 30 + i},
                                        {"color", "#8fb0ff"},
                                        {"staff", i == 9}};
    }
    link.netMap = {{"kbps", 12000}, {"fps", 60}, {"encoder", "h264_vaapi"}};
    FakeDeckLive live;
    for (int i = 0; i < 20; ++i) {
        deck::DestInfo d;
        d.id = QStringLiteral("dest-%1").arg(i);
        d.platform = "twitch";
        d.status = "idle";
        d.statusText = "Ready to stream to rtmp://ingest.example/app";
        d.maxHeight = 1080;
        d.maxFps = 60;
        d.videoKbps = 6000;
        live.dests.push_back(d);
    }
    controller.setDeckLiveSide(&live);
    auto measureState = [&](char const* what) {
        std::vector<double> state;
        qsizetype stateBytes = 0;
        for (int run = 0; run < kRuns; ++run) {
            double const t0 = bench::threadMs();
            QJsonObject const doc = controller.deckState();
            state.push_back(bench::threadMs() - t0);
            stateBytes = QJsonDocument(doc).toJson(QJsonDocument::Compact).size();
        }
        std::printf("deckState, %s of 10 friends, 20 destinations (%lld bytes): %.3f ms GUI thread "
                    "(push interval %.0f ms)\n",
                    what, static_cast<long long>(stateBytes), bench::median(state), kIntervalMs);
    };

    // The controller's own Link, its friends put in its room as the join
    // would (one of them staff).
    DasminLinkInspector inspector(controller.friendsLink());
    for (int i = 0; i < 10; ++i) {
        auto peer = std::make_shared<DasminLink::Peer>();
        peer->id = QStringLiteral("peer-%1").arg(i);
        peer->name = QStringLiteral("Friend %1").arg(i);
        peer->status = QStringLiteral("playing");
        peer->color = QStringLiteral("#8fb0ff");
        peer->staff = i == 9;
        inspector.addPeer(peer);
    }
    measureState("the controller's Link");
    controller.setDeckLinkSide(&link);
    measureState("a Link double");

    std::vector<double> list;
    qsizetype listBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        QJsonObject reply;
        double const t0 = bench::threadMs();
        controller.deckCommand(QStringLiteral("game.list"), {}, &reply);
        list.push_back(bench::threadMs() - t0);
        listBytes = QJsonDocument(reply).toJson(QJsonDocument::Compact).size();
    }
    std::printf("game.list over 40 windows (%lld bytes): %.3f ms GUI thread (push interval %.0f ms)\n",
                static_cast<long long>(listBytes), bench::median(list), kIntervalMs);
    return 0;
}
