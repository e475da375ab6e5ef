// Destination outputs streaming to real ingests on 127.0.0.1: nginx's RTMP
// module (with stunnel in front for RTMPS), and servers that refuse, close,
// stay silent or answer too slowly. What nginx records is checked with
// ffprobe; the stream key never reaches the log or standard error.
#include "live/dasminlive_inspector.h"
#include "live/dasminlive_sink.h"

#include "live_ingest.h"
#include "log_capture.h"
#include "stderr_capture.h"
#include "wait.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

extern "C" {
#include <libavutil/error.h>
}

using DasminLiveInternal::Sink;
using DasminLiveInternal::SinkClock;
using korvel::test::FaultServer;
using korvel::test::flvEndsWithSequenceEnd;
using korvel::test::LivePackets;
using korvel::test::LogCapture;
using korvel::test::NginxIngest;
using korvel::test::PacketFeeder;
using korvel::test::probeRecording;
using korvel::test::StderrCapture;
using korvel::test::StunnelFront;
using korvel::test::TestCertificates;
using korvel::test::waitFor;

namespace {

// The system's clock run `factor` times as fast for one sink: its deadlines,
// back-off waits and a connection's age pass in a fraction of their time,
// on real connections to real servers (FFmpeg's own socket time-out still
// goes by the wall clock).
class FastSinkClock final : public SinkClock {
public:
    explicit FastSinkClock(int factor)
        : factor_(factor)
        , origin_(DasminLiveInternal::systemClock()->nowUs())
    {
    }
    qint64 nowUs() override { return origin_ + (DasminLiveInternal::systemClock()->nowUs() - origin_) * factor_; }
    quint32 random() override { return DasminLiveInternal::systemClock()->random(); }
    void wait(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, qint64 us) override
    {
        DasminLiveInternal::systemClock()->wait(signal, lock, us / factor_);
    }

private:
    qint64 const factor_;
    qint64 const origin_;
};

class Ingest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LivePackets::instance().ok());
        DasminGoLiveInspector::setTrustedCaFile(QString());
    }
    void TearDown() override
    {
        feeders.clear();
        for (auto& s : sinks) {
            s->requestStop();
            s->join();
        }
        sinks.clear();
        DasminGoLiveInspector::setTrustedCaFile(QString());
        QByteArray const err = stderrCapture.take();
        for (const QByteArray& key : keys) {
            EXPECT_FALSE(err.contains(key)) << "the stream key on standard error";
            for (const QString& line : log.lines())
                EXPECT_FALSE(line.toUtf8().contains(key)) << line.toStdString();
        }
    }

    // A sink for `server` + "/" + a fresh key (or the key given), going by
    // `clock`.
    std::shared_ptr<Sink> sink(const QString& server, const QString& serverText, QByteArray key = {},
                               std::shared_ptr<SinkClock> clock = DasminLiveInternal::systemClock())
    {
        if (key.isEmpty())
            key = "k" + QByteArray::number(quint64(QDateTime::currentMSecsSinceEpoch()) % 1000000) + "x"
                  + QByteArray::number(int(sinks.size()));
        keys << key;
        auto s = std::make_shared<Sink>("dest", "Custom RTMP(S)", serverText, server.toUtf8() + "/" + key,
                                        LivePackets::instance().layout(), std::move(clock));
        sinks.push_back(s);
        return s;
    }
    void feed(std::vector<DasminPacketSink*> to) { feeders.push_back(std::make_unique<PacketFeeder>(std::move(to))); }
    static bool waitState(Sink& s, int state, int ms)
    {
        return waitFor([&] { return s.snapshot().status == state; }, ms);
    }

    LogCapture log {LogCapture::Options {false, true}};
    StderrCapture stderrCapture;
    QList<QByteArray> keys;
    std::vector<std::shared_ptr<Sink>> sinks;
    std::vector<std::unique_ptr<PacketFeeder>> feeders;
};

QString serverOf(int port) { return QStringLiteral("rtmp://127.0.0.1:%1").arg(port); }

// The recording plays: the source's streams, from a key frame at time 0,
// without gaps, with the tone.
void expectPlays(const QString& path, double atLeastSeconds)
{
    SCOPED_TRACE(path.toStdString());
    auto const r = probeRecording(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.videoCodec, "h264");
    EXPECT_EQ(r.videoProfile, "High");
    EXPECT_EQ(r.audioCodec, "aac");
    EXPECT_EQ(r.sampleRate, 48000);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.width, LivePackets::instance().width());
    EXPECT_EQ(r.height, LivePackets::instance().height());
    EXPECT_EQ(r.frameRate, "60/1");
    EXPECT_NEAR(r.measuredFps, 60, 0.5);
    EXPECT_TRUE(r.firstVideoKey);
    EXPECT_NEAR(r.firstVideoTime, 0, 0.05);
    EXPECT_LE(r.largestVideoGap, 2.0 / 60 + 0.002);
    EXPECT_GE(r.duration, atLeastSeconds);
    EXPECT_GT(r.toneShare, 0.8);
}

} // namespace

TEST_F(Ingest, RtmpToNginx)
{
    NginxIngest nginx;
    ASSERT_TRUE(nginx.start());
    auto s = sink(nginx.url(), serverOf(nginx.port()), "recname1");
    EXPECT_EQ(s->snapshot().status, 1);
    s->start();
    feed({s.get()});
    ASSERT_TRUE(waitState(*s, 2, 20000)) << s->snapshot().text.toStdString();
    QRegularExpression const liveLine(
        QStringLiteral("^dasmin\\.live: Custom RTMP\\(S\\): live → rtmp://127\\.0\\.0\\.1:%1 \\(connect \\d+ ms\\)$")
            .arg(nginx.port()));
    EXPECT_TRUE(waitFor([&] { return log.lines().filter(liveLine).size() == 1; }, 5000)) << log.lines().join('\n').toStdString();
    // Six seconds of stream (three key frames), rate shown while live.
    ASSERT_TRUE(waitFor([&] { return s->bytesSent > 0 && s->snapshot().text.contains(QString::fromUtf8(" Mbps")); }, 10000));
    QElapsedTimer streamed;
    streamed.start();
    ASSERT_TRUE(waitFor([&] { return nginx.recordedSeconds(nginx.recordings("recname1").value(0)) >= 5.5; }, 30000))
        << nginx.recordings("recname1").join(' ').toStdString() << " "
        << nginx.recordedSeconds(nginx.recordings("recname1").value(0)) << " " << s->bytesSent << " "
        << log.lines().join(QLatin1Char(10)).toStdString();
    QRegularExpression const rate(QString::fromUtf8("^Live · \\d+\\.\\d Mbps$"));
    EXPECT_TRUE(rate.match(s->snapshot().text).hasMatch()) << s->snapshot().text.toStdString();
    feeders.clear();
    s->requestStop();
    s->join();
    EXPECT_EQ(s->snapshot().status, 0);
    EXPECT_EQ(s->snapshot().text, QString());
    QStringList const files = nginx.recordings("recname1");
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QFileInfo(files[0]).fileName().startsWith("recname1"));
    expectPlays(files[0], 5.5);
    EXPECT_EQ(s->gopsSkipped, 0u);
    // The stop wrote the trailer.
    EXPECT_TRUE(flvEndsWithSequenceEnd(files[0]));
}

TEST_F(Ingest, RtmpsThroughStunnel)
{
    NginxIngest nginx;
    ASSERT_TRUE(nginx.start());
    TestCertificates certs({"IP:127.0.0.1", "DNS:localhost"});
    ASSERT_TRUE(certs.ok());
    StunnelFront front;
    ASSERT_TRUE(front.start(certs, nginx.port()));
    DasminGoLiveInspector::setTrustedCaFile(certs.caFile());
    QString const server = QStringLiteral("rtmps://127.0.0.1:%1").arg(front.port());
    auto s = sink(server + "/live", server, "tlsname1");
    s->start();
    feed({s.get()});
    ASSERT_TRUE(waitState(*s, 2, 20000)) << s->snapshot().text.toStdString();
    ASSERT_TRUE(waitFor([&] { return nginx.recordedSeconds(nginx.recordings("tlsname1").value(0)) >= 3.5; }, 30000));
    feeders.clear();
    s->requestStop();
    s->join();
    expectPlays(nginx.recordings("tlsname1").value(0), 3.5);
}

TEST_F(Ingest, RtmpsRefusesCertificatesItCannotTrust)
{
    NginxIngest nginx;
    ASSERT_TRUE(nginx.start());
    TestCertificates trusted({"IP:127.0.0.1", "DNS:localhost"});
    TestCertificates otherCa({"IP:127.0.0.1", "DNS:localhost"});
    TestCertificates otherHost({"DNS:ingest.example.org"});
    ASSERT_TRUE(trusted.ok() && otherCa.ok() && otherHost.ok());
    QTemporaryDir caDir;
    // The CA of the first set only; the servers show the other two.
    DasminGoLiveInspector::setTrustedCaFile(trusted.caFile());
    struct Case {
        const char* name;
        const TestCertificates* certs;
        const char* host;
    } const cases[] = {{"another CA", &otherCa, "127.0.0.1"}, {"another host", &otherHost, "127.0.0.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other host's certificate is signed by its own CA: trust that
        // one too, so that only the name is wrong.
        if (c.certs == &otherHost) {
            QFile both(caDir.filePath("both.pem"));
            both.open(QIODevice::WriteOnly | QIODevice::Truncate);
            for (QString f : {trusted.caFile(), otherHost.caFile()}) {
                QFile in(f);
                in.open(QIODevice::ReadOnly);
                both.write(in.readAll());
            }
            both.close();
            DasminGoLiveInspector::setTrustedCaFile(both.fileName());
        }
        StunnelFront front;
        ASSERT_TRUE(front.start(*c.certs, nginx.port()));
        QString const server = QStringLiteral("rtmps://%1:%2").arg(QLatin1String(c.host)).arg(front.port());
        auto s = sink(server + "/live", server);
        s->start();
        feed({s.get()});
        ASSERT_TRUE(waitFor([&] { return s->snapshot().text.startsWith("Reconnecting in "); }, 20000))
            << s->snapshot().text.toStdString();
        Sink::Snapshot const snap = s->snapshot();
        EXPECT_EQ(snap.status, 3);
        EXPECT_TRUE(snap.text.endsWith(QStringLiteral("Couldn't connect to %1 (network error, unknown host or "
                                                      "untrusted certificate).")
                                           .arg(server)))
            << snap.text.toStdString();
        EXPECT_EQ(nginx.recordings(QString::fromUtf8(keys.last())).size(), 0);
        feeders.clear();
        s->requestStop();
        s->join();
        // The TLS handshake ended in the refusal: stunnel handed nginx no
        // byte of an RTMP handshake.
        // stunnel logs a connection's byte counts when it has closed it: the
        // start's own probe and at least one attempt of the sink.
        EXPECT_TRUE(waitFor([&] { return front.log().count("byte(s) sent to socket") >= 2; }, 5000))
            << front.log().toStdString();
        for (const QByteArray& line : front.log().split('\n')) {
            if (line.contains("byte(s) sent to socket")) {
                EXPECT_TRUE(line.contains(", 0 byte(s) sent to socket")) << line.toStdString();
            }
        }
    }
}

TEST_F(Ingest, ServerThatClosesAtOnce)
{
    FaultServer server(FaultServer::CloseAtOnce);
    // The back-off between the tries on a clock five times as fast.
    auto s = sink(server.url(), serverOf(server.port()), {}, std::make_shared<FastSinkClock>(5));
    s->start();
    ASSERT_TRUE(waitState(*s, 4, 60000)) << s->snapshot().text.toStdString();
    EXPECT_EQ(s->snapshot().text,
              QString::fromUtf8("The server keeps closing the connection — check the stream key and server."));
    EXPECT_TRUE(s->snapshot().failed);
    EXPECT_EQ(server.accepted(), 3);
    EXPECT_EQ(s->reconnects, 2);
    // The close the handshake sees.
    QStringList const failed = log.linesWith(QStringLiteral(": connect failed ("));
    ASSERT_EQ(failed.size(), 3);
    EXPECT_TRUE(failed[0].contains(QStringLiteral("(%1)").arg(AVERROR(ECONNRESET))) ||
                failed[0].contains(QStringLiteral("(%1)").arg(AVERROR_EOF)))
        << failed[0].toStdString();
    EXPECT_EQ(log.countWith(QStringLiteral("Custom RTMP(S): giving up: The server keeps closing")), 1);
    korvel::test::spin(300);
    EXPECT_EQ(server.accepted(), 3);
}

TEST_F(Ingest, PublishRefusedByNginx)
{
    NginxIngest nginx;
    ASSERT_TRUE(nginx.start());
    auto s = sink(nginx.url("closed"), serverOf(nginx.port()));
    s->start();
    feed({s.get()});
    // FFmpeg 5.1 reports the publish as open before nginx answers it; the
    // refusal is the close that follows, at the first packets: three short
    // connections, then the sink gives up.
    ASSERT_TRUE(waitState(*s, 4, 60000)) << s->snapshot().text.toStdString();
    EXPECT_EQ(s->snapshot().text,
              QString::fromUtf8("The server keeps closing the connection — check the stream key and server."));
    QStringList const dropped = log.linesWith(QStringLiteral("Custom RTMP(S): dropped after "));
    ASSERT_EQ(dropped.size(), 3) << log.lines().join(QLatin1Char(10)).toStdString();
    for (const QString& line : dropped)
        EXPECT_TRUE(line.endsWith(QStringLiteral(": Connection lost (closed by the server)."))) << line.toStdString();
    EXPECT_EQ(log.countWith(QStringLiteral("Custom RTMP(S): live → ")), 3);
    EXPECT_EQ(s->reconnects, 2);
    EXPECT_TRUE(nginx.errorLog().contains("publish: name='" + keys.last() + "'"));
    EXPECT_TRUE(nginx.recordings(QString::fromUtf8(keys.last())).isEmpty());
}

TEST_F(Ingest, RefusedConnectionsBackOff)
{
    FaultServer server(FaultServer::Refuse);
    auto s = sink(server.url(), serverOf(server.port()));
    s->start();
    QString const expected = QStringLiteral("Couldn't connect to %1 (connection refused).").arg(serverOf(server.port()));
    // Watch the countdown through three waits: each text names the error,
    // the whole seconds left go down, and each wait lasts its base delay
    // plus up to 20 %.
    QStringList texts;
    std::vector<qint64> waitsMs;
    QElapsedTimer clock;
    clock.start();
    qint64 began = -1;
    int seenReconnects = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            Sink::Snapshot const snap = s->snapshot();
            bool const waiting = snap.text.startsWith("Reconnecting in ");
            if (waiting && (texts.isEmpty() || texts.last() != snap.text))
                texts << snap.text;
            if (s->reconnects != seenReconnects) {
                if (began >= 0)
                    waitsMs.push_back(clock.elapsed() - began);
                began = clock.elapsed();
                seenReconnects = s->reconnects;
            }
            return waitsMs.size() >= 3;
        },
        30000));
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& t : texts) {
        EXPECT_TRUE(t.endsWith(QStringLiteral(" s — ") + expected)) << t.toStdString();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Reconnecting in 2 s — ") + expected));
    EXPECT_TRUE(texts.contains(QStringLiteral("Reconnecting in 4 s — ") + expected));
    qint64 const base[] = {1000, 2000, 4000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(waitsMs[i], base[i] - 50) << i;
        EXPECT_LE(waitsMs[i], base[i] * 12 / 10 + 400) << i;
    }
    EXPECT_EQ(s->snapshot().status, 3);
}

TEST_F(Ingest, InvalidAddressesAreRefused)
{
    QDir const cwd = QDir::current();
    QString const bare = QDir::temp().filePath("korvel-live-bare");
    struct Case {
        QString url;
    } const cases[] = {{"file:korvel-live-x.flv"}, {bare}, {"pipe:1"}, {"tee:korvel-live-t.flv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        auto s = std::make_shared<Sink>("d", "Custom RTMP(S)", "(invalid server)", c.url.toUtf8(),
                                        LivePackets::instance().layout());
        sinks.push_back(s);
        s->start();
        ASSERT_TRUE(waitState(*s, 4, 10000)) << s->snapshot().text.toStdString();
        EXPECT_TRUE(s->snapshot().text.startsWith("Invalid server address (")) << s->snapshot().text.toStdString();
        EXPECT_EQ(s->reconnects, 0);
    }
    EXPECT_FALSE(QFile::exists(cwd.filePath("korvel-live-x.flv")));
    EXPECT_FALSE(QFile::exists(cwd.filePath("korvel-live-t.flv")));
    EXPECT_FALSE(QFile::exists(bare));
    EXPECT_FALSE(QFile::exists(bare + "/dest"));
}

TEST_F(Ingest, StopEndsTheWriterAtOnce)
{
    FaultServer refuse(FaultServer::Refuse);
    FaultServer silent(FaultServer::NeverAnswer);
    NginxIngest nginx;
    ASSERT_TRUE(nginx.start());
    struct Case {
        const char* name;
        QString url;
        std::function<bool(Sink&)> ready;
        std::function<void()> before;
    } const cases[] = {
        {"back-off", refuse.url(), [](Sink& s) { return s.snapshot().text.startsWith("Reconnecting in "); }, {}},
        {"connect", silent.url(), [&](Sink&) { return silent.accepted() > 0; }, {}},
        {"stalled write", nginx.url(), [](Sink& s) { return s.snapshot().status == 2 && s.bytesSent > 0; },
         [&] { nginx.suspend(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = sink(c.url, "rtmp://127.0.0.1");
        s->start();
        feed({s.get()});
        ASSERT_TRUE(waitFor([&] { return c.ready(*s); }, 20000)) << s->snapshot().text.toStdString();
        if (c.before) {
            c.before();
            // The writer is held in a write once the socket buffers are full:
            // a second of packets waits in the queue.
            DasminLiveInternal::SinkInspector const look(*s);
            ASSERT_TRUE(waitFor([&] { return look.queue().size() > 200; }, 20000));
        }
        QElapsedTimer took;
        took.start();
        s->requestStop();
        s->join();
        EXPECT_LT(took.elapsed(), 2000);
        EXPECT_EQ(s->snapshot().status, 0);
        EXPECT_EQ(s->snapshot().text, QString());
        feeders.clear();
    }
    nginx.resume();
}

TEST_F(Ingest, SilentServerTimesOutTheHandshake)
{
    FaultServer server(FaultServer::NeverAnswer);
    auto s = sink(server.url(), serverOf(server.port()));
    QElapsedTimer took;
    took.start();
    s->start();
    ASSERT_TRUE(waitFor([&] { return s->snapshot().text.startsWith("Reconnecting in "); }, 30000));
    EXPECT_GE(took.elapsed(), 9500);
    EXPECT_LE(took.elapsed(), 14000);
    EXPECT_TRUE(s->snapshot().text.endsWith(
        QStringLiteral("Couldn't connect to %1 (timed out).").arg(serverOf(server.port()))))
        << s->snapshot().text.toStdString();
}

TEST_F(Ingest, SlowHandshakeMeetsTheConnectDeadline)
{
    // The fifteen seconds' deadline on a clock five times as fast, and the
    // server's byte every five seconds of that clock: each byte comes well
    // inside FFmpeg's own ten seconds' socket time-out (on the wall clock),
    // so only the whole handshake's deadline can end it.
    auto const clock = std::make_shared<FastSinkClock>(5);
    FaultServer server(FaultServer::SlowHandshake, std::chrono::seconds(1));
    auto s = sink(server.url(), serverOf(server.port()), {}, clock);
    qint64 const began = clock->nowUs();
    s->start();
    ASSERT_TRUE(waitFor([&] { return s->snapshot().text.startsWith("Reconnecting in "); }, 40000));
    EXPECT_GE(clock->nowUs() - began, 14'500'000);
    EXPECT_TRUE(s->snapshot().text.endsWith(QStringLiteral("Timed out connecting to %1.").arg(serverOf(server.port()))))
        << s->snapshot().text.toStdString();
}

TEST_F(Ingest, StalledUploadReconnects)
{
    NginxIngest nginx;
    ASSERT_TRUE(nginx.start());
    // The ten seconds' stall (and the back-off after it) on a clock five
    // times as fast.
    auto s = sink(nginx.url(), serverOf(nginx.port()), "stallname", std::make_shared<FastSinkClock>(5));
    s->start();
    feed({s.get()});
    ASSERT_TRUE(waitFor([&] { return s->snapshot().status == 2 && s->bytesSent > 0; }, 20000));
    ASSERT_TRUE(waitFor([&] { return nginx.recordedSeconds(nginx.recordings("stallname").value(0)) >= 2; }, 20000));
    nginx.suspend();
    ASSERT_TRUE(waitFor([&] { return s->snapshot().text.contains("Upload stalled for 10 s."); }, 40000))
        << s->snapshot().text.toStdString();
    EXPECT_EQ(s->snapshot().status, 3);
    EXPECT_EQ(log.countWith(QStringLiteral("Custom RTMP(S): dropped after ")), 1);
    nginx.resume();
    ASSERT_TRUE(waitState(*s, 2, 30000)) << s->snapshot().text.toStdString();
    EXPECT_TRUE(waitFor([&] { return log.countWith(QStringLiteral(" retries)")) == 1; }, 5000));
    ASSERT_TRUE(waitFor([&] { return nginx.recordings("stallname").size() == 2
                                   && nginx.recordedSeconds(nginx.recordings("stallname")[1]) >= 2.5; },
                        30000));
    feeders.clear();
    s->requestStop();
    s->join();
    // The stalled connection was dropped without a trailer; the stop wrote
    // one on the second.
    EXPECT_FALSE(flvEndsWithSequenceEnd(nginx.recordings("stallname")[0]));
    EXPECT_TRUE(flvEndsWithSequenceEnd(nginx.recordings("stallname")[1]));
    auto const second = probeRecording(nginx.recordings("stallname")[1]);
    EXPECT_TRUE(second.firstVideoKey);
    EXPECT_LE(second.largestVideoGap, 2.0 / 60 + 0.002);
}

TEST_F(Ingest, RestartedServerIsLiveAgain)
{
    NginxIngest nginx;
    ASSERT_TRUE(nginx.start());
    auto s = sink(nginx.url(), serverOf(nginx.port()), "restartname");
    s->start();
    feed({s.get()});
    ASSERT_TRUE(waitFor([&] { return s->snapshot().status == 2 && s->bytesSent > 2'000'000; }, 20000));
    nginx.kill();
    ASSERT_TRUE(waitFor([&] { return s->snapshot().status == 3; }, 20000));
    ASSERT_TRUE(nginx.start(nginx.port()));
    ASSERT_TRUE(waitState(*s, 2, 30000)) << s->snapshot().text.toStdString();
    EXPECT_EQ(log.countWith(QStringLiteral("Custom RTMP(S): dropped after ")), 1);
    EXPECT_TRUE(waitFor([&] { return log.countWith(QStringLiteral(" retries)")) == 1; }, 5000))
        << log.lines().join('\n').toStdString();
}

TEST_F(Ingest, OneStalledIngestOfFourHoldsBackNoOther)
{
    NginxIngest ingests[4];
    std::vector<DasminPacketSink*> to;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(ingests[i].start());
        to.push_back(sink(ingests[i].url(), serverOf(ingests[i].port()), "four" + QByteArray::number(i)).get());
    }
    for (auto& s : sinks)
        s->start();
    feed(to);
    for (auto& s : sinks)
        ASSERT_TRUE(waitState(*s, 2, 20000));
    ingests[3].suspend();
    // Seven seconds with the fourth stopped: its queue overflows.
    ASSERT_TRUE(waitFor([&] { return sinks[3]->gopsSkipped > 0; }, 30000)) << sinks[3]->snapshot().text.toStdString();
    // Each of the other three reaches eight seconds (they are fed together,
    // but each through its own connection: one can be a frame behind).
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 3; ++i)
            if (ingests[i].recordedSeconds(ingests[i].recordings("four" + QString::number(i)).value(0)) < 8)
                return false;
        return true;
    }, 30000));
    feeders.clear();
    for (auto& s : sinks)
        s->requestStop();
    for (auto& s : sinks)
        s->join();
    ingests[3].resume();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sinks[i]->gopsSkipped, 0u) << i;
        expectPlays(ingests[i].recordings("four" + QString::number(i)).value(0), 8);
    }
}
