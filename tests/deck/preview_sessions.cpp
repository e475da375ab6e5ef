// The preview's sessions on the WebRTC facade: phones played by aiortc, each
// in a network namespace of its own, answer the preview's offers and decode
// what it sends; the source is the preview's own tap on a recorder fed with
// the game's grid, or a Link double that encodes its tiers with libx264 on
// threads of its own. The deadlines read a clock the test moves.
#include "deck/decklinkvideo.h"
#include "deck/deckpreview.h"
#include "deck/deckpreview_inspector.h"

#include "log_capture.h"
#include "netbed.h"
#include "peer_process.h"
#include "preview_util.h"
#include "recorder_test_util.h"
#include "wait.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <glib.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

using namespace korvel::test;
using namespace previewtest;

namespace {

QCoreApplication* application()
{
    static int argc = 1;
    static char name[] = "korvel_deckpreview_session_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? app : QCoreApplication::instance();
}

// Pushes the grid into the recorder's pipeline at its own rate.
class Feeder {
public:
    explicit Feeder(DasminRecorder* recorder)
        : feeder_(recorder, false, false, [](int w, int h, int index) { return gridNv12(w, h, index * 16).release(); })
    {
        feeder_.start();
    }

private:
    rectest::Feeder feeder_;
};

// The Link as the preview sees it: one libx264 encoder thread per tier,
// each making the grid at a size that tells the tier (width 320 plus 16 per
// unit of the tier's last digit, height a quarter of its lines).
class LinkDouble : public DeckLinkVideo {
public:
    static QSize sizeOf(int tier) { return {320 + 16 * (tier % 10), (tier == 1081 || tier == 1082 ? 1080 : tier) / 4}; }

    ~LinkDouble() override { setTiers({}); }

    bool active() const override { return active_; }
    QList<int> videoTiers() const override
    {
        std::lock_guard lock(mutex_);
        QList<int> list;
        for (auto const& [tier, enc] : encoders_)
            list << tier;
        return list;
    }
    void requestKeyframe(int tier) override
    {
        std::lock_guard lock(mutex_);
        ++keyRequests[tier];
        auto const it = encoders_.find(tier);
        if (it != encoders_.end())
            it->second->key = true;
    }
    void setVideoObserver(Observer observer) override
    {
        std::lock_guard lock(mutex_);
        observer_ = std::move(observer);
        observerSet = bool(observer_);
    }

    // Starts and stops encoders so that exactly `tiers` run; tells the
    // change.
    void setTiers(QList<int> const& tiers, bool notify = false)
    {
        std::vector<std::unique_ptr<Encoder>> gone;
        {
            std::lock_guard lock(mutex_);
            for (auto it = encoders_.begin(); it != encoders_.end();) {
                if (!tiers.contains(it->first)) {
                    gone.push_back(std::move(it->second));
                    it = encoders_.erase(it);
                } else {
                    ++it;
                }
            }
            for (int tier : tiers) {
                if (!encoders_.count(tier))
                    encoders_[tier] = std::make_unique<Encoder>(this, tier);
            }
        }
        gone.clear();
        active_ = !tiers.isEmpty();
        if (notify)
            emit changed();
    }

    std::map<int, int> keyRequests;
    std::atomic<bool> observerSet {false};

private:
    struct Encoder {
        Encoder(LinkDouble* link, int tier)
            : link(link)
            , tier(tier)
            , thread([this] { run(); })
        {
        }
        ~Encoder()
        {
            stop = true;
            thread.join();
        }
        void run()
        {
            QSize const size = sizeOf(tier);
            AVCodec const* codec = avcodec_find_encoder_by_name("libx264");
            AVCodecContext* c = avcodec_alloc_context3(codec);
            c->width = size.width();
            c->height = size.height();
            c->pix_fmt = AV_PIX_FMT_NV12;
            c->time_base = {1, 30};
            c->gop_size = 300;
            c->max_b_frames = 0;
            c->bit_rate = 500000;
            av_opt_set(c->priv_data, "preset", "ultrafast", 0);
            av_opt_set(c->priv_data, "tune", "zerolatency", 0);
            av_opt_set(c->priv_data, "profile", "baseline", 0);
            if (avcodec_open2(c, codec, nullptr) < 0) {
                avcodec_free_context(&c);
                return;
            }
            AVPacket* packet = av_packet_alloc();
            // A camera-like source on its own clock: picture n is due 1/30 s
            // after picture n - 1, however long the encode took.
            auto const start = std::chrono::steady_clock::now();
            for (std::int64_t n = 0; !stop; ++n) {
                Frame f = gridNv12(size.width(), size.height(), n);
                f->pict_type = key.exchange(false) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
                avcodec_send_frame(c, f.get());
                while (avcodec_receive_packet(c, packet) == 0) {
                    Observer observer;
                    {
                        std::lock_guard lock(link->mutex_);
                        observer = link->observer_;
                    }
                    if (observer)
                        observer(tier, packet->data, std::size_t(packet->size));
                    av_packet_unref(packet);
                }
                std::this_thread::sleep_until(start + std::chrono::microseconds((n + 1) * 1000000 / 30));
            }
            av_packet_free(&packet);
            avcodec_free_context(&c);
        }
        LinkDouble* link;
        int tier;
        std::atomic<bool> key {true};
        std::atomic<bool> stop {false};
        std::thread thread;
    };

    mutable std::mutex mutex_;
    std::map<int, std::unique_ptr<Encoder>> encoders_;
    Observer observer_;
    bool active_ = false;
};

// One phone: its namespace and its aiortc process.
struct Phone {
    NetBed bed;
    PeerProcess process;
    QTemporaryDir frames;

    ~Phone()
    {
        process.stop();
        bed.down();
    }
    bool up(std::string* error)
    {
        if (!bed.up(error))
            return false;
        if (!process.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py"),
                                       frames.path().toStdString(), "yuv"}),
                           error))
            return false;
        return !process.take("ready", 20000).isEmpty();
    }
    int decoded() const { return framesOf(process.events()); }
    std::vector<QJsonObject> frameEvents() const
    {
        std::vector<QJsonObject> list;
        for (auto const& e : process.events()) {
            if (e.value("t").toString() == "frame")
                list.push_back(e);
        }
        return list;
    }
    // The first picture written, as RGB.
    Picture firstPicture(int width, int height) const
    {
        QStringList const names =
            QDir(frames.path()).entryList({QStringLiteral("f-*.yuv")}, QDir::Files, QDir::Name);
        if (names.isEmpty())
            return {};
        QFile file(QDir(frames.path()).filePath(names.first()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray const yuv = file.readAll();
        return yuvPicture(reinterpret_cast<std::uint8_t const*>(yuv.constData()), std::size_t(yuv.size()), width,
                          height);
    }
};

class PreviewSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(privateNetworkError(), "");
        application();
    }
    void TearDown() override
    {
        preview.reset();
        feeder.reset();
        recorder.shutdownPipeline();
    }

    // The preview with the recorder, the configuration, the hold and the
    // game as this test keeps them, and the Link double when asked.
    void make(bool withLink = false)
    {
        preview = std::make_unique<DeckPreview>(
            &recorder,
            [this](DasminRecConfig* config, QString* error) {
                ++configCalls;
                if (!captureWorks) {
                    *error = QStringLiteral("no capture");
                    return false;
                }
                config->width = 1920;
                config->height = 1080;
                config->fps = 60;
                return true;
            },
            [this](bool hold) { holds.push_back(hold); }, [this] { return gameAttached; },
            withLink ? &link : nullptr);
        preview->sendToClient = [this](quint64 id, QJsonObject const& m) {
            sent.emplace_back(id, m);
            auto const it = phones.find(id);
            if (it == phones.end())
                return;
            QString const t = m.value("t").toString();
            if (t == "rtc-offer")
                it->second->process.send({{"t", "offer"}, {"sdp", m.value("sdp")}});
            else if (t == "rtc-cand")
                it->second->process.send({{"t", "cand"}, {"c", m.value("c")}, {"mid", m.value("mid")}});
        };
        preview->otherSessions = [this] { return fileShares; };
        DeckPreviewInspector(*preview).setClockMs([this] { return clockMs; });
    }
    void feed()
    {
        if (!feeder)
            feeder = std::make_unique<Feeder>(&recorder);
    }

    std::vector<QJsonObject> sentTo(quint64 id, QString const& type) const
    {
        std::vector<QJsonObject> list;
        for (auto const& [to, m] : sent) {
            if (to == id && m.value("t").toString() == type)
                list.push_back(m);
        }
        return list;
    }
    std::shared_ptr<DeckPreview::Peer> session(quint64 id) { return DeckPreviewInspector(*preview).session(id); }

    // The phone's answer to the offer the preview sent it.
    QJsonObject phoneAnswer(quint64 id)
    {
        Phone& phone = *phones.at(id);
        if (!waitFor([&] { return !sentTo(id, "rtc-offer").empty(); }, 10000))
            return {};
        return phone.process.take("answer", 20000);
    }
    // A phone asks for a preview, answers and connects.
    void watch(quint64 id, deck::RtcQuality const& quality)
    {
        auto phone = std::make_unique<Phone>();
        std::string error;
        ASSERT_TRUE(phone->up(&error)) << error << phone->process.errors();
        phones[id] = std::move(phone);
        ASSERT_EQ(preview->start(id, QStringLiteral("phone %1").arg(id), quality, {}), "");
        QJsonObject const answer = phoneAnswer(id);
        ASSERT_FALSE(answer.isEmpty()) << phones[id]->process.errors();
        answeredUs[id] = DasminRecorder::nowUs();
        preview->answer(id, answer.value("sdp").toString());
        ASSERT_TRUE(waitFor([&] { return session(id) && session(id)->connected && session(id)->ready; }, 20000))
            << phones[id]->process.errors();
    }
    bool waitDecoded(quint64 id, int n)
    {
        Phone& phone = *phones.at(id);
        return waitFor([&] { return phone.decoded() >= n; }, 30000);
    }

    static deck::RtcQuality q720() { return {QStringLiteral("720p30"), 720, 30, 3000}; }
    static deck::RtcQuality q1080() { return {QStringLiteral("1080p60"), 1080, 60, 8000}; }

    DasminRecorder recorder;
    LinkDouble link;
    std::unique_ptr<Feeder> feeder;
    std::unique_ptr<DeckPreview> preview;
    std::map<quint64, std::unique_ptr<Phone>> phones;
    std::vector<std::pair<quint64, QJsonObject>> sent;
    std::vector<bool> holds;
    std::map<quint64, qint64> answeredUs;
    int configCalls = 0;
    int fileShares = 0;
    bool captureWorks = true;
    bool gameAttached = true;
    qint64 clockMs = 1000000;
    LogCapture log;
};

TEST_F(PreviewSessions, FirstPictureIsAKeyFrameOfTheGridAndTheLastViewerTurnsTheSourceOff)
{
    make();
    feed();
    ASSERT_NO_FATAL_FAILURE(watch(1, q720()));
    ASSERT_TRUE(waitDecoded(1, 10)) << phones[1]->process.errors();

    std::vector<QJsonObject> const offers = sentTo(1, "rtc-offer");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].value("ice").toArray(), QJsonArray());
    EXPECT_FALSE(offers[0].contains("kind"));
    std::vector<QJsonObject> const cands = sentTo(1, "rtc-cand");
    EXPECT_FALSE(cands.empty());
    for (QJsonObject const& c : cands) {
        QStringList const fields = c.value("c").toString().split(' ');
        ASSERT_GE(fields.size(), 5);
        EXPECT_TRUE(c.value("c").toString().startsWith("candidate:"));
        EXPECT_FALSE(fields[4].startsWith("169.254.") || fields[4].toLower().startsWith("fe80"))
            << fields[4].toStdString();
    }
    // The phone's media time starts when its track opened, after the
    // answer: the track's pipeline holds each unit until its running time
    // reaches the unit's time, so time counted from the session's start
    // would hold every picture for as long as the connection took.
    EXPECT_GE(session(1)->startUs.load(), answeredUs[1]);
    // The phone's decoder starts on the first unit it is given: a key frame.
    std::vector<QJsonObject> const frames = phones[1]->frameEvents();
    EXPECT_EQ(frames.front().value("n").toInt(), 0);
    EXPECT_EQ(frames.front().value("w").toInt(), 1280);
    EXPECT_EQ(frames.front().value("h").toInt(), 720);
    EXPECT_TRUE(showsGrid(phones[1]->firstPicture(1280, 720), 8));
    EXPECT_TRUE(log.contains("deck: preview source = own encoder 720p30"));
    EXPECT_TRUE(log.contains("deck: preview connected phone 1 (ICE + DTLS ok)"));
    EXPECT_TRUE(log.contains("deck: preview video open for phone 1"));
    EXPECT_TRUE(log.contains("deck: preview answer from phone 1"));
    EXPECT_TRUE(holds.empty());

    preview->stop(1, "phone left");
    EXPECT_FALSE(preview->active(1));
    EXPECT_TRUE(log.contains("deck: preview stopped phone 1 (phone left)"));
    EXPECT_EQ(holds, std::vector<bool> {false});
    EXPECT_EQ(log.count("deck: preview source off (no viewers)"), 1);
    EXPECT_FALSE(DeckPreviewInspector(*preview).ownTap());
    EXPECT_FALSE(DeckPreviewInspector(*preview).timerRunning());
    // A stop of a session that is gone changes nothing.
    preview->stop(1, "again");
    EXPECT_EQ(holds.size(), 1u);
}

TEST_F(PreviewSessions, PicturesOfAPhoneJoiningLateStartAtAKeyFrameWhileTheOtherKeepsEveryUnit)
{
    make();
    feed();
    ASSERT_NO_FATAL_FAILURE(watch(1, q720()));
    ASSERT_TRUE(waitDecoded(1, 10));
    std::shared_ptr<DeckPreview::Fan> const fan = DeckPreviewInspector(*preview).fan();
    std::uint64_t const unitsBeforeJoin = fan->units;
    std::uint64_t const firstBeforeJoin = session(1)->track->stats().framesSent;
    ASSERT_NO_FATAL_FAILURE(watch(2, q720()));
    ASSERT_TRUE(waitDecoded(2, 10)) << phones[2]->process.errors();
    ASSERT_TRUE(waitDecoded(1, phones[1]->decoded() + 10));
    std::uint64_t const units = fan->units;
    std::uint64_t const one = session(1)->track->stats().framesSent;
    std::uint64_t const two = session(2)->track->stats().framesSent;
    // The first phone had every unit while the second joined (give or take
    // the one being sent as the counters were read); the second fewer,
    // from its key frame on.
    EXPECT_GE(one - firstBeforeJoin + 1, units - unitsBeforeJoin);
    EXPECT_LE(two, units - unitsBeforeJoin);
    EXPECT_LT(two, one);
    EXPECT_EQ(phones[2]->frameEvents().front().value("n").toInt(), 0);
    EXPECT_TRUE(showsGrid(phones[2]->firstPicture(1280, 720), 8));
}

TEST_F(PreviewSessions, PictureLossRequestsAreServedOncePer300Ms)
{
    make(true);
    link.setTiers({720});
    ASSERT_NO_FATAL_FAILURE(watch(1, q720()));
    ASSERT_TRUE(waitDecoded(1, 5)) << phones[1]->process.errors();
    Phone& phone = *phones[1];
    // The offer's SSRC, random for every session.
    QString const offer = sentTo(1, "rtc-offer").at(0).value("sdp").toString();
    qint64 const at = offer.indexOf("a=ssrc:");
    ASSERT_GE(at, 0);
    qint64 const ssrc = offer.mid(at + 7, offer.indexOf(' ', at) - at - 7).toLongLong();
    EXPECT_EQ(ssrc & 1, 1);
    auto pli = [&] {
        phone.process.send({{"t", "pli"}, {"ssrc", ssrc}});
        return !phone.process.take("pli-sent", 10000).isEmpty();
    };
    int const before = link.keyRequests[720];
    ASSERT_TRUE(pli());
    ASSERT_TRUE(waitFor([&] { return link.keyRequests[720] == before + 1; }, 5000));
    // Nineteen more within the same 300 ms (the clock stands still) are
    // not served; once the clock moved on the next one is.
    auto const reached = [&] { return session(1)->track->stats().keyframeRequests; };
    auto const reachedBefore = reached();
    for (int i = 0; i < 19; ++i)
        ASSERT_TRUE(pli());
    clockMs += 300;
    // The RTP session itself drops a request that follows the last one
    // within two round trips: ask until one gets through.
    bool served = false;
    for (int i = 0; i < 20 && !served; ++i) {
        ASSERT_TRUE(pli());
        served = waitFor([&] { return link.keyRequests[720] >= before + 2; }, 1000);
    }
    ASSERT_TRUE(served);
    spin(0);
    EXPECT_EQ(link.keyRequests[720], before + 2);
    // Those refused did reach the preview (its own limit refused them).
    EXPECT_GE(reached() - reachedBefore, 2u);
    // The request reached the encoder: the phone decodes on.
    int const decoded = phone.decoded();
    EXPECT_TRUE(waitDecoded(1, decoded + 5));
}

TEST_F(PreviewSessions, TheLimitOfTwoCountsFileSharesButNotTheOwnOldPreview)
{
    make(true);
    link.setTiers({720});
    struct Case {
        char const* what;
        int previews;
        int files;
        quint64 client;
        char const* code;
    };
    Case const cases[] = {
        {"a first preview", 0, 0, 1, ""},
        {"a second phone", 1, 0, 2, ""},
        {"a third phone", 2, 0, 3, "busy"},
        {"a phone restarting its own", 2, 0, 2, ""},
        {"one preview and one file share", 1, 1, 2, "busy"},
        {"two file shares", 0, 2, 1, "busy"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (quint64 id : {1, 2, 3})
            preview->stop(id, "reset");
        for (int i = 0; i < c.previews; ++i)
            ASSERT_EQ(preview->start(quint64(i + 1), "phone", q720(), {}), "");
        fileShares = c.files;
        int const sessions = preview->sessionCount();
        EXPECT_EQ(preview->start(c.client, "phone", q720(), {}), c.code);
        if (QString(c.code).isEmpty())
            EXPECT_TRUE(preview->active(c.client));
        else
            EXPECT_EQ(preview->sessionCount(), sessions);
        fileShares = 0;
    }
    EXPECT_TRUE(log.contains("deck: preview stopped phone (restarted)"));
}

TEST_F(PreviewSessions, RefusedStartsLeaveNoSessionAndNoSource)
{
    make();
    // No game: nothing asked of the capture.
    gameAttached = false;
    EXPECT_EQ(preview->start(1, "phone", q720(), {}), "no_game");
    EXPECT_FALSE(preview->active(1));
    EXPECT_EQ(configCalls, 0);
    // The capture refuses with a game attached.
    gameAttached = true;
    captureWorks = false;
    EXPECT_EQ(preview->start(1, "phone", q720(), {}), "unavailable");
    EXPECT_FALSE(preview->active(1));
    EXPECT_TRUE(log.contains("deck: preview can't capture: no capture"));
    EXPECT_FALSE(DeckPreviewInspector(*preview).sourceOn());
    EXPECT_FALSE(DeckPreviewInspector(*preview).ownTap());
    EXPECT_FALSE(DeckPreviewInspector(*preview).timerRunning());
    EXPECT_TRUE(holds.empty());
    // No recorder or no configuration callback at all.
    DeckPreview bare(nullptr, {}, {}, {}, nullptr);
    EXPECT_EQ(bare.start(1, "phone", q720(), {}), "unavailable");
    EXPECT_FALSE(bare.active(1));
    EXPECT_TRUE(sent.empty());
}

TEST_F(PreviewSessions, AnswersAndCandidates)
{
    make(true);
    link.setTiers({720});
    auto phone = std::make_unique<Phone>();
    std::string error;
    ASSERT_TRUE(phone->up(&error)) << error;
    phones[1] = std::move(phone);
    ASSERT_EQ(preview->start(1, "phone 1", q720(), {}), "");
    // 33 candidates and an empty one before the answer: 32 kept in order,
    // "a=" taken off.
    preview->candidate(1, "", "0");
    for (int i = 0; i < 33; ++i) {
        QString const line = QStringLiteral("candidate:%1 1 udp 1 10.9.9.%1 9 typ host").arg(i);
        preview->candidate(1, i % 2 ? "a=" + line : line, "video");
    }
    auto const peer = session(1);
    ASSERT_EQ(peer->pendingCandidates.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(peer->pendingCandidates[std::size_t(i)].first,
                  QStringLiteral("candidate:%1 1 udp 1 10.9.9.%1 9 typ host").arg(i).toStdString());
    QJsonObject const answer = phoneAnswer(1);
    ASSERT_FALSE(answer.isEmpty()) << phones[1]->process.errors();
    preview->answer(1, answer.value("sdp").toString());
    EXPECT_TRUE(peer->answered);
    EXPECT_TRUE(peer->pendingCandidates.empty());
    ASSERT_TRUE(waitFor([&] { return peer->connected; }, 20000)) << phones[1]->process.errors();
    // A second answer, even a broken one, is ignored.
    preview->answer(1, "v=0\r\nnot an answer");
    EXPECT_TRUE(preview->active(1));
    EXPECT_TRUE(sentTo(1, "rtc-error").empty());
    ASSERT_TRUE(waitDecoded(1, 5));

    // A bad answer ends only that phone's session.
    ASSERT_EQ(preview->start(2, "phone 2", q720(), {}), "");
    ASSERT_TRUE(waitFor([&] { return !sentTo(2, "rtc-offer").empty(); }, 10000));
    preview->answer(2, "v=0\r\nnot an answer");
    EXPECT_FALSE(preview->active(2));
    ASSERT_EQ(sentTo(2, "rtc-error").size(), 1u);
    EXPECT_EQ(sentTo(2, "rtc-error")[0], (QJsonObject {{"t", "rtc-error"}, {"code", "failed"}}));
    EXPECT_TRUE(log.find("deck: preview answer from phone 2 rejected: ").size() > 0);
    EXPECT_TRUE(log.contains("deck: preview stopped phone 2 (bad answer)"));
    EXPECT_TRUE(preview->active(1));
    int const decoded = phones[1]->decoded();
    EXPECT_TRUE(waitDecoded(1, decoded + 5));
}

TEST_F(PreviewSessions, DeadlinesOnTheMovedClock)
{
    make(true);
    link.setTiers({720});
    // No answer: failed at the first tick after 20 s.
    ASSERT_EQ(preview->start(1, "silent", q720(), {}), "");
    clockMs += 20000;
    preview->tick();
    EXPECT_TRUE(preview->active(1));
    clockMs += 1;
    preview->tick();
    EXPECT_FALSE(preview->active(1));
    ASSERT_EQ(sentTo(1, "rtc-error").size(), 1u);
    EXPECT_EQ(sentTo(1, "rtc-error")[0].value("code"), "failed");
    EXPECT_TRUE(log.contains("deck: preview stopped silent (no answer)"));

    // Answered, but nothing gets through: "connect timeout" 30 s after the
    // answer.
    auto blocked = std::make_unique<Phone>();
    std::string error;
    ASSERT_TRUE(blocked->up(&error)) << error;
    phones[2] = std::move(blocked);
    ASSERT_TRUE(dropAllUdp(phones[2]->bed, &error)) << error;
    ASSERT_EQ(preview->start(2, "blocked", q720(), {}), "");
    QJsonObject const answer = phoneAnswer(2);
    ASSERT_FALSE(answer.isEmpty());
    clockMs += 15000;
    preview->answer(2, answer.value("sdp").toString());
    clockMs += 29000;
    preview->tick();
    EXPECT_TRUE(preview->active(2));
    clockMs += 1001;
    preview->tick();
    EXPECT_FALSE(preview->active(2));
    EXPECT_TRUE(log.contains("deck: preview stopped blocked (connect timeout)"));

    // A connected phone whose path drops stays, however long.
    ASSERT_NO_FATAL_FAILURE(watch(3, q720()));
    ASSERT_TRUE(dropAllUdp(phones[3]->bed, &error)) << error;
    clockMs += 5000;
    preview->tick();
    clockMs += 600000;
    preview->tick();
    EXPECT_TRUE(preview->active(3));
    ASSERT_TRUE(runCommand("ip netns exec " + phones[3]->bed.peerNamespace() + " nft delete table inet kdrop", &error))
        << error;
    EXPECT_TRUE(sentTo(3, "rtc-error").empty());
}

TEST_F(PreviewSessions, TheOwnTapFollowsTheHighestWish)
{
    make();
    feed();
    ASSERT_EQ(preview->start(1, "small", q720(), {}), "");
    ASSERT_EQ(preview->start(2, "big", q1080(), {}), "");
    auto tap = DeckPreviewInspector(*preview).ownTap();
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->height, 1080);
    EXPECT_EQ(tap->fps, 60);
    EXPECT_TRUE(log.contains("deck: preview source = own encoder 1080p60"));
    preview->stop(2, "left");
    tap = DeckPreviewInspector(*preview).ownTap();
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->height, 720);
    EXPECT_EQ(tap->fps, 30);
    EXPECT_TRUE(log.contains("deck: preview source = own encoder 720p30"));
    EXPECT_EQ(tap->quality, "720p30");
    EXPECT_TRUE(holds.empty());
    // The source is asked once per change; a tick with the same wish keeps
    // the tap.
    preview->tick();
    EXPECT_EQ(DeckPreviewInspector(*preview).ownTap(), tap);

    // Going with a session open: the tap leaves the recorder and its
    // thread ends, the hold is let go, the phone is told nothing.
    std::size_t const before = sent.size();
    preview.reset();
    EXPECT_EQ(holds, std::vector<bool> {false});
    EXPECT_EQ(sent.size(), before);
    EXPECT_EQ(tap.use_count(), 1);
}

TEST(DeckPreviewTiers, ChoiceOfTheLinkTier)
{
    struct Case {
        QList<int> tiers;
        int wanted;
        int chosen;
    };
    Case const cases[] = {
        {{720, 1080}, 720, 720},
        {{720, 1080}, 1080, 1080},
        {{1080, 1081, 1082}, 1080, 1082},
        {{1080, 1081}, 1080, 1080},
        {{1081, 1080}, 1080, 1080},
        {{480}, 720, 480},
        {{480}, 1080, 480},
        {{480, 720, 1080, 1081, 1082}, 720, 720},
        {{0, -1}, 720, 0},
        {{}, 720, 0},
        // At an equal distance the lower band wins.
        {{480, 960}, 720, 480},
        {{720, 1440}, 1080, 720},
    };
    for (Case const& c : cases)
        EXPECT_EQ(DeckPreview::chooseTier(c.tiers, c.wanted), c.chosen) << c.wanted;
}

TEST(DeckPreviewCandidates, LinkLocalAddressesStayHome)
{
    struct Case {
        char const* line;
        bool sent;
    };
    Case const cases[] = {
        {"candidate:1 1 UDP 2122 10.0.0.2 50000 typ host", true},
        {"candidate:1 1 UDP 2122 203.0.113.9 50000 typ srflx", true},
        {"candidate:1 1 UDP 2122 169.254.3.4 50000 typ host", false},
        {"candidate:1 1 UDP 2122 fe80::1 50000 typ host", false},
        {"candidate:1 1 UDP 2122 FE80::1 50000 typ host", false},
        {"candidate:1 1 UDP 2122  169.254.3.4 typ host", true},
        {"candidate:1 1 UDP", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(deck::sendableCandidate(c.line), c.sent) << c.line;
}

TEST(DeckPreviewIce, TurnRecordGivesOneServerObject)
{
    EXPECT_EQ(deck::iceServers({}), QJsonArray());
    QJsonObject const turn {{"urls", QJsonArray {"turn:relay.test:3478"}}, {"username", "u"}, {"credential", "c"},
                            {"ttl", 60}};
    QJsonObject const server {{"urls", QJsonArray {"turn:relay.test:3478"}}, {"username", "u"}, {"credential", "c"}};
    EXPECT_EQ(deck::iceServers(turn), QJsonArray {server});
    QJsonObject const bare {{"urls", QJsonArray {}}, {"username", QJsonValue()}, {"credential", QJsonValue()}};
    EXPECT_EQ(deck::iceServers({{"urls", QJsonArray {}}}), QJsonArray {bare});
}

TEST_F(PreviewSessions, LinkTiersAndTheFallBackToTheOwnTap)
{
    make(true);
    feed();
    link.setTiers({720, 1080});
    ASSERT_NO_FATAL_FAILURE(watch(1, q720()));
    EXPECT_EQ(DeckPreviewInspector(*preview).linkTier(), 720);
    EXPECT_TRUE(log.contains("deck: preview uses Link's 720p encoder (shared, 5000 kbps)"));
    ASSERT_TRUE(waitDecoded(1, 5));
    EXPECT_EQ(phones[1]->frameEvents().back().value("h").toInt(), LinkDouble::sizeOf(720).height());
    preview->stop(1, "left");
    ASSERT_NO_FATAL_FAILURE(watch(2, q1080()));
    EXPECT_EQ(DeckPreviewInspector(*preview).linkTier(), 1080);
    ASSERT_TRUE(waitDecoded(2, 5));
    EXPECT_EQ(phones[2]->frameEvents().back().value("h").toInt(), LinkDouble::sizeOf(1080).height());
    EXPECT_EQ(configCalls, 0);

    // The Link stops sending: the own tap takes over from a key frame.
    link.setTiers({}, true);
    EXPECT_TRUE(log.contains("deck: preview leaves Link's encoder (Link stopped sending)"));
    EXPECT_EQ(DeckPreviewInspector(*preview).linkTier(), 0);
    EXPECT_TRUE(session(2)->waitingKey || session(2)->track->stats().framesSent > 0);
    ASSERT_TRUE(DeckPreviewInspector(*preview).ownTap());
    EXPECT_EQ(DeckPreviewInspector(*preview).ownTap()->height, 1080);
    ASSERT_TRUE(waitFor([&] { return phones[2]->frameEvents().back().value("h").toInt() == 1080; }, 30000));
    preview->stop(2, "left");
    EXPECT_EQ(holds, std::vector<bool> {false});
}

TEST_F(PreviewSessions, LinkOnlySessionsNeverHoldTheCapture)
{
    make(true);
    link.setTiers({480});
    ASSERT_EQ(preview->start(1, "phone", q1080(), {}), "");
    EXPECT_EQ(DeckPreviewInspector(*preview).linkTier(), 480);
    EXPECT_TRUE(log.contains("deck: preview uses Link's 480p encoder (shared, 2500 kbps)"));
    preview->stop(1, "left");
    EXPECT_EQ(configCalls, 0);
    EXPECT_TRUE(holds.empty());
    EXPECT_FALSE(log.contains("deck: preview source off (no viewers)"));
}

TEST_F(PreviewSessions, StepsAsideForARecordingAndComesBack)
{
    make();
    feed();
    ASSERT_NO_FATAL_FAILURE(watch(1, q720()));
    ASSERT_TRUE(waitDecoded(1, 5));
    preview->yieldPipeline(true);
    EXPECT_TRUE(log.contains("deck: preview steps aside while recording starts"));
    EXPECT_FALSE(DeckPreviewInspector(*preview).ownTap());
    // While it yields the tick leaves the source alone.
    preview->tick();
    EXPECT_FALSE(DeckPreviewInspector(*preview).ownTap());
    EXPECT_TRUE(preview->active(1));
    preview->yieldPipeline(false);
    ASSERT_TRUE(DeckPreviewInspector(*preview).ownTap());
    int const decoded = phones[1]->decoded();
    EXPECT_TRUE(waitDecoded(1, decoded + 10));
    // Coming back without a game ends the sessions.
    preview->yieldPipeline(true);
    gameAttached = false;
    preview->yieldPipeline(false);
    EXPECT_FALSE(preview->active(1));
    EXPECT_EQ(sentTo(1, "rtc-error").back().value("code"), "no_game");
    EXPECT_TRUE(log.contains("deck: preview stopped phone 1 (no picture)"));
}

TEST_F(PreviewSessions, GameLostEndsEverySession)
{
    make(true);
    link.setTiers({720});
    ASSERT_EQ(preview->start(1, "one", q720(), {}), "");
    ASSERT_EQ(preview->start(2, "two", q720(), {}), "");
    preview->gameLost();
    for (quint64 id : {1, 2}) {
        EXPECT_FALSE(preview->active(id));
        ASSERT_EQ(sentTo(id, "rtc-error").size(), 1u);
        EXPECT_EQ(sentTo(id, "rtc-error")[0].value("code"), "no_game");
    }
    EXPECT_TRUE(log.contains("deck: preview stopped one (game detached)"));
}

TEST_F(PreviewSessions, StaleCallbacksAndDestructionSendNothing)
{
    make(true);
    link.setTiers({720});
    EXPECT_TRUE(link.observerSet);
    // The first session's offer, posted before the phone restarted, is
    // dropped: one offer only, of the second session.
    ASSERT_EQ(preview->start(1, "phone", q720(), {}), "");
    std::uint64_t const firstGen = session(1)->gen;
    // The library made the first offer and posted it (no event loop runs
    // here, so the post waits).
    ASSERT_TRUE(pollUntil([&] { return session(1)->pc->localDescription().has_value(); }, 10000));
    ASSERT_EQ(preview->start(1, "phone", q720(), {}), "");
    EXPECT_GT(session(1)->gen, firstGen);
    ASSERT_TRUE(waitFor([&] { return !sentTo(1, "rtc-offer").empty(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return session(1)->offerSent; }, 10000));
    spin(0);
    ASSERT_EQ(sentTo(1, "rtc-offer").size(), 1u);
    auto const local = session(1)->pc->localDescription();
    ASSERT_TRUE(local);
    EXPECT_EQ(sentTo(1, "rtc-offer")[0].value("sdp").toString().toStdString(), local->sdp);

    ASSERT_EQ(preview->start(2, "other", q720(), {}), "");
    std::size_t const before = sent.size();
    preview.reset();
    EXPECT_EQ(sent.size(), before);
    EXPECT_FALSE(link.observerSet);
    spin(0);
    EXPECT_EQ(sent.size(), before);
}

} // namespace

namespace {

// The names of this process's threads but GLib's shared pool. The pool
// keeps one idle worker for up to 15 s for the next job of any pool, under
// the name of the job it ran last: "pool-..." after short jobs (the DTLS
// timeouts), but the pad task a connection stopped first ("dtlsenc0:src")
// when no worker was idle before. The idle ones are stopped first, and the
// "pool-..." ones left out; a streaming thread still running is no idle
// worker and stays in the list.
std::vector<std::string> threadNames()
{
    g_thread_pool_stop_unused_threads();
    std::vector<std::string> names;
    for (QString const& id : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(id));
        std::string const name = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed().toStdString() : "?";
        if (name.rfind("pool-", 0) != 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(std::vector<std::string> const& names)
{
    std::string out;
    for (std::string const& n : names)
        out += n + " ";
    return out;
}

} // namespace

// Once the preview and its tap are destroyed (and the recorder's pipeline
// they held stopped, as the capture path stops it when the hold ends), the
// process has the threads it had before the preview started: the encoder
// thread, the peer connections' streaming threads and the recorder's are
// gone. A first preview makes what the process keeps once made (the
// facade's main loop, GStreamer's clock) before the count.
TEST_F(PreviewSessions, NoThreadOutlivesThePreview)
{
    feed();
    auto round = [&](quint64 id) {
        make();
        ASSERT_NO_FATAL_FAILURE(watch(id, q720()));
        ASSERT_TRUE(waitDecoded(id, 5));
        preview.reset();
        recorder.shutdownPipeline();
        phones.clear();
    };
    ASSERT_NO_FATAL_FAILURE(round(1));
    // The first one's streaming threads end after it (the pipelines are
    // taken down on the facade's loop).
    auto streaming = [] {
        std::vector<std::string> const names = threadNames();
        return std::any_of(names.begin(), names.end(),
                           [](std::string const& n) { return n.find(':') != std::string::npos || n == "dasmin-rec"; });
    };
    ASSERT_TRUE(waitFor([&] { return !streaming(); }, 10000)) << joined(threadNames());
    std::vector<std::string> const before = threadNames();

    make();
    ASSERT_NO_FATAL_FAILURE(watch(2, q720()));
    ASSERT_NO_FATAL_FAILURE(watch(3, q720()));
    ASSERT_TRUE(waitDecoded(2, 5));
    ASSERT_TRUE(waitDecoded(3, 5));
    EXPECT_GT(threadNames().size(), before.size() + 4) << joined(threadNames());
    preview.reset();
    recorder.shutdownPipeline();
    phones.clear();
    EXPECT_TRUE(waitFor([&] { return threadNames() == before; }, 10000))
        << "before: " << joined(before) << "\nafter: " << joined(threadNames());
}
