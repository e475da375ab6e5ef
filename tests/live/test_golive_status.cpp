// A running stream's status pass, toasts and stop, on outputs whose state
// the test scripts (their writers do not run) and encodes tapped on a
// recorder of the test's own; the wall clock is the test's.
#include "live_fixture.h"

#include "live/dasminlive_inspector.h"
#include "live/dasminlive_session.h"

#include "golive_doubles.h"
#include "log_capture.h"
#include "wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using DasminLiveInternal::Rendition;
using DasminLiveInternal::Sink;
using DasminLiveInternal::SinkInspector;
using korvel::test::clearStoredDestinations;
using korvel::test::liveSettings;
using korvel::test::LogCapture;
using korvel::test::RecorderDouble;
using Row = DasminLiveDestinations::Row;

namespace {

const QString kCaptureStopped = QStringLiteral("The capture stopped (the stream ended or the encoder failed).");

class GoLiveStatus : public ::testing::Test {
public:
    void SetUp() override
    {
        clearStoredDestinations();
        live = std::make_unique<DasminGoLive>(nullptr, nullptr, [] { return liveSettings(); }, nullptr);
        DasminGoLiveInspector(*live).setClock([this] { return now; });
        live->stoppedHook = [this] { ++stopped; };
        QObject::connect(live.get(), &DasminGoLive::toast,
                         [this](QString k, QString t, QString d) { toasts.push_back({k, t, d}); });
    }
    void TearDown() override
    {
        live.reset();
        clearStoredDestinations();
    }

    // A stream to one destination per platform, all in one encode.
    DasminGoLive::Active* stream(std::vector<const char*> platforms)
    {
        auto a = std::make_unique<DasminGoLive::Active>();
        auto r = std::make_shared<Rendition>();
        r->recorder = recorder.get();
        sinks.clear();
        for (const char* p : platforms) {
            const QString id = live->addDestination(p);
            auto sink = std::make_shared<Sink>(id, DasminLiveInternal::platformLabel(p), "rtmp://h",
                                               QByteArray("rtmp://h/app/k"), DasminEncodedLayout {});
            r->sinks.push_back(sink);
            sinks.push_back(sink);
            a->dests.push_back({id, p, sink, 1, QString(), false});
        }
        a->renditions.push_back(r);
        DasminGoLive::Active* active = DasminGoLiveInspector(*live).install(std::move(a));
        r->onDetached = DasminGoLiveInspector(*live).endReport(active->serial);
        recorder->taps.push_back(r);
        rendition = r;
        return active;
    }
    void script(size_t sink, int status, const QString& text = QString(), bool failed = false)
    {
        SinkInspector(*sinks.at(sink)).script(status, text, failed);
    }
    void poll() { DasminGoLiveInspector(*live).poll(); }
    const Row& row(size_t i) { return live->destinations()->rows().at(i); }

    qint64 now = 1'800'000'000'000;
    int stopped = 0;
    std::vector<QStringList> toasts;
    std::shared_ptr<RecorderDouble> recorder = std::make_shared<RecorderDouble>();
    std::vector<std::shared_ptr<Sink>> sinks;
    std::shared_ptr<Rendition> rendition;
    std::unique_ptr<DasminGoLive> live;
};

} // namespace

TEST_F(GoLiveStatus, StatusLinesAndSeconds)
{
    LogCapture log;
    stream({"youtube", "twitch"});
    QSignalSpy seconds(live.get(), &DasminGoLive::secondsChanged);
    poll();
    EXPECT_EQ(log.count("YouTube: connecting · Connecting to rtmp://h…"), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count("Twitch: connecting · Connecting to rtmp://h…"), 1);
    EXPECT_EQ(seconds.count(), 0);
    now += 10'400;
    poll();
    EXPECT_EQ(live->seconds(), 10);
    EXPECT_EQ(seconds.count(), 1);
    poll();
    EXPECT_EQ(seconds.count(), 1);
    EXPECT_EQ(log.countWith("YouTube: "), 1);
    now += 19'599;  // 29 999 ms after the first line
    poll();
    EXPECT_EQ(log.countWith("YouTube: "), 1);
    now += 1;
    poll();
    EXPECT_EQ(log.countWith("YouTube: "), 2);
    EXPECT_EQ(log.countWith("Twitch: "), 2);
}

TEST_F(GoLiveStatus, LiveReconnectingAndTheirToasts)
{
    stream({"youtube", "twitch"});
    QSignalSpy state(live.get(), &DasminGoLive::stateChanged);
    poll();
    EXPECT_EQ(state.count(), 0);  // still "connecting", "Connecting…"
    script(0, 2);
    poll();
    EXPECT_EQ(live->state(), "connecting");
    EXPECT_EQ(live->summary(), "Live on 1 of 2");
    EXPECT_EQ(row(0).status, 2);
    EXPECT_EQ(row(0).statusText, "Live · 0.0 Mbps");
    script(1, 2);
    poll();
    EXPECT_EQ(live->state(), "live");
    EXPECT_EQ(live->summary(), "Live on 2 of 2");
    // One toast, from the pass in which YouTube became live.
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0], (QStringList {"success", "You're live", "YouTube"}));
    toasts.clear();

    script(1, 3, "Reconnecting in 2 s — closed by the server");
    poll();
    EXPECT_EQ(toasts, (std::vector<QStringList> {{"info", "Reconnecting to Twitch…", ""}}));
    EXPECT_EQ(live->state(), "reconnecting");
    EXPECT_EQ(live->summary(), "Live on 1 of 2");
    EXPECT_EQ(row(1).statusText, "Reconnecting in 2 s — closed by the server");
    script(0, 3, "Reconnecting in 1 s — timed out");
    poll();
    EXPECT_EQ(live->summary(), "Reconnecting…");
    toasts.clear();
    script(0, 2);
    script(1, 2);
    poll();
    EXPECT_TRUE(toasts.empty());  // no second "You're live"
    EXPECT_EQ(live->state(), "live");
}

TEST_F(GoLiveStatus, BothLiveInOnePassShareOneToast)
{
    stream({"youtube", "twitch"});
    script(0, 2);
    script(1, 2);
    poll();
    EXPECT_EQ(toasts, (std::vector<QStringList> {{"success", "You're live", "YouTube, Twitch"}}));
}

TEST_F(GoLiveStatus, AFailedDestinationAmongLiveOnes)
{
    stream({"youtube", "twitch", "custom"});
    script(0, 4, "The server rejected the stream — check the stream key.", true);
    script(1, 2);
    script(2, 2);
    for (int i = 0; i < 4; ++i)
        poll();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0], (QStringList {"error", "YouTube: can't go live",
                                       "The server rejected the stream — check the stream key."}));
    EXPECT_EQ(toasts[1], (QStringList {"success", "You're live", "Twitch, Custom RTMP(S)"}));
    EXPECT_EQ(live->state(), "live");
    EXPECT_EQ(live->summary(), "Live on 2 of 3");
    EXPECT_TRUE(live->live());
}

TEST_F(GoLiveStatus, EveryDestinationFailed)
{
    LogCapture log;
    stream({"youtube", "twitch"});
    script(0, 4, "Couldn't connect to rtmp://h (connection refused).", true);
    script(1, 4, "The server rejected the stream — check the stream key.", true);
    poll();
    EXPECT_FALSE(live->live());
    EXPECT_EQ(live->state(), "off");
    EXPECT_EQ(live->summary(), "");
    EXPECT_EQ(live->lastError(), "YouTube: Couldn't connect to rtmp://h (connection refused).");
    for (const QStringList& t : toasts)
        EXPECT_NE(t.value(1), "Go Live stopped");
    EXPECT_EQ(toasts.size(), 2u);  // the two "can't go live"
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(row(0).status, 4);
    EXPECT_EQ(row(0).statusText, "Couldn't connect to rtmp://h (connection refused).");
    EXPECT_FALSE(DasminGoLiveInspector(*live).polling());
    EXPECT_EQ(log.count("go live: YouTube finished after 0 s: sent 0 MB, dropped 0 GOPs (0 packets), reconnects 0"),
              1)
        << log.lines().join('\n').toStdString();
}

TEST_F(GoLiveStatus, ATextChangeAloneUpdatesTheRow)
{
    stream({"youtube"});
    script(0, 2);
    poll();
    toasts.clear();
    QSignalSpy rows(live->destinations(), &QAbstractItemModel::dataChanged);
    QSignalSpy state(live.get(), &DasminGoLive::stateChanged);
    poll();
    EXPECT_EQ(rows.count(), 0);
    sinks[0]->bytesSent += 50'000'000;
    ASSERT_TRUE(korvel::test::pollUntil(
        [&] {
            poll();
            return rows.count() > 0;
        },
        5000));
    EXPECT_NE(row(0).statusText, "Live · 0.0 Mbps");
    EXPECT_TRUE(row(0).statusText.startsWith("Live · "));
    EXPECT_TRUE(toasts.empty());
    EXPECT_EQ(state.count(), 0);
}

TEST_F(GoLiveStatus, StopLeavesFailedRowsAndSeconds)
{
    LogCapture log;
    const QString outside = live->addDestination("kick");
    live->destinations()->update(outside, [](Row& r) {
        r.status = 4;
        r.statusText = "old";
    });
    stream({"youtube", "twitch"});
    script(0, 4, "gave up", true);
    script(1, 2);
    now += 12'345;
    poll();
    QStringList order;
    QObject::connect(live.get(), &DasminGoLive::liveChanged, [&] { order << "live"; });
    QObject::connect(live.get(), &DasminGoLive::stateChanged, [&] { order << "state"; });
    live->stop();
    EXPECT_EQ(order, (QStringList {"live", "state"}));
    EXPECT_FALSE(live->live());
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(live->seconds(), 12);
    EXPECT_EQ(row(0).status, 4);
    EXPECT_EQ(row(0).statusText, "old");
    EXPECT_EQ(row(1).status, 4);
    EXPECT_EQ(row(1).statusText, "gave up");
    EXPECT_EQ(row(2).status, 0);
    EXPECT_EQ(row(2).statusText, "");
    EXPECT_EQ(recorder->removed, 1);
    EXPECT_EQ(log.countWith(" finished after 12 s: "), 2);
    // The report that the stop's own tap removal made changes nothing.
    korvel::test::spin(30);
    EXPECT_EQ(live->lastError(), "");
    for (const QStringList& t : toasts)
        EXPECT_NE(t.value(1), "Go Live stopped");

    // A stop when off emits nothing.
    QSignalSpy state(live.get(), &DasminGoLive::stateChanged);
    QSignalSpy liveSpy(live.get(), &DasminGoLive::liveChanged);
    live->stop();
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(liveSpy.count(), 0);
    EXPECT_EQ(stopped, 1);
}

TEST_F(GoLiveStatus, DetachReports)
{
    DasminGoLive::Active* first = stream({"youtube"});
    const quint64 firstSerial = first->serial;
    const std::shared_ptr<Rendition> firstRendition = rendition;
    // A rendition that is not part of the stream.
    Rendition foreign;
    rendition->onDetached(&foreign);
    korvel::test::spin(30);
    EXPECT_TRUE(live->live());

    // One of the stream's: the stream ends with the capture text.
    rendition->onDetached(rendition.get());
    EXPECT_TRUE(live->live());  // on the event loop, not inside the report
    ASSERT_TRUE(korvel::test::waitFor([&] { return !live->live(); }, 5000));
    EXPECT_EQ(live->lastError(), kCaptureStopped);
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back(), (QStringList {"error", "Go Live stopped", kCaptureStopped}));
    EXPECT_EQ(stopped, 1);
    toasts.clear();

    // Late: after the stream ended, and from an earlier stream into a new one.
    firstRendition->onDetached(firstRendition.get());
    korvel::test::spin(30);
    stream({"twitch"});
    DasminGoLiveInspector(*live).endReport(firstSerial)(rendition.get());
    korvel::test::spin(30);
    EXPECT_TRUE(live->live());
    EXPECT_TRUE(toasts.empty());

    // A failed encoder reports the same way.
    DasminGoLiveInspector(*live).endReport(DasminGoLiveInspector(*live).active()->serial)(rendition.get());
    ASSERT_TRUE(korvel::test::waitFor([&] { return !live->live(); }, 5000));
    EXPECT_EQ(toasts.back(), (QStringList {"error", "Go Live stopped", kCaptureStopped}));

    // A report after Go Live is gone changes nothing.
    auto report = DasminGoLiveInspector(*live).endReport(1);
    live.reset();
    report(nullptr);
    korvel::test::spin(30);
}

TEST_F(GoLiveStatus, StopAndToggleWhilePreparing)
{
    live->addDestination("twitch");
    std::function<void(const QString&)> reply;
    int hookCalls = 0;
    live->prepareHook = [&](std::function<void(const QString&)> r) {
        ++hookCalls;
        reply = std::move(r);
        return true;
    };
    for (bool viaToggle : {false, true}) {
        SCOPED_TRACE(viaToggle ? "toggle" : "stop");
        stopped = 0;
        if (viaToggle)
            live->toggle();
        else
            EXPECT_TRUE(live->start());
        ASSERT_TRUE(DasminGoLiveInspector(*live).preparing());
        const int generation = DasminGoLiveInspector(*live).generation();
        QSignalSpy state(live.get(), &DasminGoLive::stateChanged);
        if (viaToggle)
            live->toggle();
        else
            live->stop();
        EXPECT_EQ(DasminGoLiveInspector(*live).generation(), generation + 1);
        EXPECT_FALSE(DasminGoLiveInspector(*live).preparing());
        EXPECT_EQ(state.count(), 1);
        EXPECT_EQ(live->state(), "off");
        EXPECT_EQ(live->summary(), "");
        EXPECT_EQ(stopped, 1);
        // The late reply is dropped.
        reply(QString());
        korvel::test::spin(30);
        EXPECT_FALSE(live->live());
        EXPECT_FALSE(DasminGoLiveInspector(*live).preparing());
    }
    EXPECT_EQ(hookCalls, 2);

    // toggle while live stops.
    stream({"youtube"});
    live->toggle();
    EXPECT_FALSE(live->live());
}
