// The Link's sound tap: Opus blocks and timestamps, the friends' personal
// voice mixes (each without the friend's own voice) found again by their
// tones in what libopus decodes, and the tap the Link makes on a recorder.
#include "capture/dasminrecorder.h"
#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "link/dasminlinkvoice.h"
#include "link/linkaudiotap.h"
#include "link/linksession.h"
#include "log_capture.h"
#include "recorder_test_util.h"
#include "voice_test_util.h"
#include "wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using korvel::test::LogCapture;
using korvel::voicetest::KeptTrack;
using korvel::voicetest::ToneBlocks;
using korvel::voicetest::ToneEncoder;
using korvel::voicetest::decodeMono;
using korvel::voicetest::toneAmplitude;

namespace {

// libopus opens this many more times, then refuses every open (negative:
// it never refuses).
std::atomic<int> opusOpensBeforeRefusal {-1};

} // namespace

// libopus refusing to open, on the test's word; every other encoder, and
// libopus while the test says nothing, opens as usual.
extern "C" int avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options)
{
    using Open = int (*)(AVCodecContext*, const AVCodec*, AVDictionary**);
    static Open const real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "avcodec_open2"));
    if (codec && codec->name && std::strcmp(codec->name, "libopus") == 0) {
        int left = opusOpensBeforeRefusal.load();
        while (left > 0 && !opusOpensBeforeRefusal.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 0)
            return AVERROR(EINVAL);
    }
    return real(context, codec, options);
}

namespace {

struct Packet {
    std::size_t size;
    qint64 samples;
};

void keep(LinkOpusOut& out, std::vector<Packet>& packets)
{
    out.onPacket = [&packets](const uint8_t*, size_t size, qint64 samples) { packets.push_back({size, samples}); };
}

// What an output's packets hold of each tone, after the first 40 ms.
std::map<int, double> tonesIn(std::vector<QByteArray> const& packets, std::vector<int> const& tones)
{
    std::vector<float> sound = decodeMono(packets);
    if (sound.size() > 1920)
        sound.erase(sound.begin(), sound.begin() + 1920);
    std::map<int, double> out;
    for (int hz : tones)
        out[hz] = toneAmplitude(sound, hz);
    return out;
}

std::string describe(std::map<int, double> const& tones)
{
    std::string text;
    for (auto const& [hz, a] : tones)
        text += std::to_string(hz) + " Hz " + std::to_string(a) + "; ";
    return text;
}

} // namespace

TEST(LinkAudioTap, BlocksBecomeTenMillisecondPackets)
{
    std::vector<float> const left(1024, 0.1f), right(1024, -0.1f);
    {
        SCOPED_TRACE("1024 frames into a stereo output");
        LinkOpusOut out;
        QString error;
        ASSERT_TRUE(out.open(2, 96, &error)) << error.toStdString();
        std::vector<Packet> packets;
        keep(out, packets);
        out.push(left.data(), right.data(), 1024);
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0].samples, 0);
        EXPECT_EQ(packets[1].samples, 480);
        EXPECT_EQ(out.pendingSamples.size(), 2u * 64);
    }
    {
        SCOPED_TRACE("a jump in the recorder's timestamps");
        LinkAudioTap tap;
        QString error;
        ASSERT_TRUE(tap.gameOut.open(2, 96, &error)) << error.toStdString();
        ASSERT_TRUE(tap.voiceOut.open(1, 32, &error)) << error.toStdString();
        std::vector<Packet> game, voice;
        keep(tap.gameOut, game);
        keep(tap.voiceOut, voice);
        tap.audioSplit(left.data(), right.data(), left.data(), right.data(), 1024, 0);
        EXPECT_EQ(tap.voiceOut.pendingSamples.size(), 64u) << "without a crowd the microphone goes to the mix";
        // Contiguous: the pending samples stay.
        tap.audioSplit(left.data(), right.data(), left.data(), right.data(), 100, 1024);
        EXPECT_EQ(tap.gameOut.pendingSamples.size(), 2u * 164);
        // Not contiguous: they go before the block is added.
        tap.audioSplit(left.data(), right.data(), left.data(), right.data(), 100, 5000);
        EXPECT_EQ(tap.gameOut.pendingSamples.size(), 2u * 100);
        EXPECT_EQ(tap.voiceOut.pendingSamples.size(), 100u);
        tap.audioSplit(left.data(), right.data(), left.data(), right.data(), 1024, 5100);
        ASSERT_EQ(game.size(), 4u);
        for (std::size_t i = 0; i < game.size(); ++i)
            EXPECT_EQ(game[i].samples, qint64(i) * 480) << "timestamps run on in steps of 480";
        // The mixed stream and pictures are not the tap's.
        tap.audioMix(left.data(), right.data(), 1024, 6124);
        tap.videoFrame(nullptr);
        EXPECT_EQ(game.size(), 4u);
        EXPECT_EQ(tap.nextPts, 6124);
    }
    {
        SCOPED_TRACE("an encoder that does not open is never fed");
        LinkOpusOut out;
        QString error;
        EXPECT_FALSE(out.open(0, 32, &error));
        EXPECT_FALSE(error.isEmpty());
        out.push(left.data(), right.data(), 1024);
        EXPECT_TRUE(out.pendingSamples.empty());
    }
}

TEST(LinkAudioTap, EachFriendHearsTheMicrophoneAndTheOthers)
{
    // Friends A, B and C talk; D has sent nothing yet. The host's
    // microphone plays 1000 Hz.
    DasminLinkVoice voice;
    std::map<QString, int> const tone {{"A", 600}, {"B", 800}, {"C", 1400}};
    for (auto const& [id, hz] : tone) {
        ToneEncoder encoder(hz, 0.2f);
        for (std::uint32_t i = 0; i < 12; ++i) {
            QByteArray const p = encoder.next();
            voice.push(id, reinterpret_cast<unsigned char const*>(p.constData()), size_t(p.size()), i * 960);
        }
    }
    std::map<QString, std::shared_ptr<KeptTrack>> tracks;
    std::vector<std::pair<QString, std::shared_ptr<rtc::Track>>> receivers;
    for (QString const id : {"A", "B", "C", "D"}) {
        tracks[id] = std::make_shared<KeptTrack>();
        receivers.emplace_back(id, tracks[id]);
    }
    LinkOpusOut stage;
    QString error;
    ASSERT_TRUE(stage.open(1, 32, &error)) << error.toStdString();
    std::vector<QByteArray> stagePackets;
    stage.onPacket = [&](const uint8_t* data, size_t size, qint64) {
        stagePackets.emplace_back(reinterpret_cast<char const*>(data), qsizetype(size));
    };

    LinkAudioTap::Crowd crowd;
    ToneBlocks mic {1000, 0.2f};
    // 200 ms in 10 ms blocks: every friend's 240 ms are forwarded whole.
    for (int block = 0; block < 20; ++block) {
        std::vector<float> const m = mic.next(480);
        crowd.feed(m.data(), m.data(), 480, receivers, voice, stage);
    }
    EXPECT_EQ(crowd.outs.size(), 4u);

    std::vector<int> const all {600, 800, 1000, 1400};
    std::map<QString, std::vector<int>> const hears {
        {"A", {800, 1000, 1400}}, {"B", {600, 1000, 1400}}, {"C", {600, 800, 1000}}, {"D", all}};
    for (auto const& [id, heard] : hears) {
        SCOPED_TRACE(id.toStdString());
        std::vector<QByteArray> const packets = tracks[id]->packets();
        EXPECT_EQ(packets.size(), 20u);
        auto const found = tonesIn(packets, all);
        for (int hz : all) {
            bool const expected = std::find(heard.begin(), heard.end(), hz) != heard.end();
            if (expected)
                EXPECT_GT(found.at(hz), 0.1) << hz << " Hz missing: " << describe(found);
            else
                EXPECT_LT(found.at(hz), 0.03) << "own voice " << hz << " Hz heard: " << describe(found);
        }
    }
    auto const whole = tonesIn(stagePackets, all);
    for (int hz : all)
        EXPECT_GT(whole.at(hz), 0.1) << "the whole mix lacks " << hz << " Hz: " << describe(whole);

    // A friend who is no longer a receiver loses its encoder.
    receivers.pop_back();
    std::vector<float> const m = mic.next(480);
    crowd.feed(m.data(), m.data(), 480, receivers, voice, stage);
    EXPECT_EQ(crowd.outs.size(), 3u);
    EXPECT_FALSE(crowd.outs.count("D"));
}

TEST(LinkAudioTap, ClippingComesAfterTheOwnVoiceIsTakenOut)
{
    // A loud friend and a loud microphone: their sum clips, yet the friend
    // hears the microphone whole and nothing of itself.
    DasminLinkVoice voice;
    ToneEncoder encoder(600, 0.8f);
    for (std::uint32_t i = 0; i < 12; ++i) {
        QByteArray const p = encoder.next();
        voice.push("A", reinterpret_cast<unsigned char const*>(p.constData()), size_t(p.size()), i * 960);
    }
    auto track = std::make_shared<KeptTrack>();
    std::vector<std::pair<QString, std::shared_ptr<rtc::Track>>> const receivers {{"A", track}};
    LinkOpusOut stage;
    LinkAudioTap::Crowd crowd;
    ToneBlocks mic {1000, 0.8f};
    for (int block = 0; block < 20; ++block) {
        std::vector<float> const m = mic.next(480);
        crowd.feed(m.data(), m.data(), 480, receivers, voice, stage);
    }
    auto const found = tonesIn(track->packets(), {600, 1000});
    EXPECT_GT(found.at(1000), 0.6) << describe(found);
    EXPECT_LT(found.at(600), 0.03) << describe(found);
}

namespace {

// A friend record with kept tracks, open.
std::shared_ptr<DasminLink::Peer> keptPeer(QString const& id, bool stage, std::shared_ptr<KeptTrack>& audio,
                                           std::shared_ptr<KeptTrack>& voice)
{
    auto peer = std::make_shared<DasminLink::Peer>();
    peer->id = id;
    peer->stage = stage;
    audio = std::make_shared<KeptTrack>();
    voice = std::make_shared<KeptTrack>();
    peer->audio = audio;
    peer->voice = voice;
    peer->audioOpen = true;
    peer->voiceOpen = true;
    return peer;
}

} // namespace

TEST(LinkAudioTap, TheLinksTapOnARecorderServesDirectFriendsOnly)
{
    LogCapture log {LogCapture::Options {true, false}};
    DasminRecorder recorder(nullptr, false);
    DasminLink link(nullptr, &recorder, [](DasminRecConfig* c, QString*) {
        c->width = 160;
        c->height = 96;
        c->fps = 30;
        return true;
    });
    DasminLinkInspector inspector(&link);
    std::shared_ptr<KeptTrack> directAudio, directVoice, stageAudio, stageVoice;
    inspector.addPeer(keptPeer("F", false, directAudio, directVoice));
    inspector.addPeer(keptPeer("S", true, stageAudio, stageVoice));
    inspector.ensureAudioTap();
    ASSERT_TRUE(inspector.audioTap()) << log.lines().join('\n').toStdString();
    std::shared_ptr<LinkAudioTap> const tap = inspector.audioTap();
    inspector.ensureAudioTap();
    EXPECT_EQ(inspector.audioTap(), tap) << "one tap";

    {
        // The recorder's pipeline hands the tap the game and the microphone.
        rectest::Feeder feeder(&recorder, true, true);
        feeder.start();
        ASSERT_TRUE(korvel::test::waitFor([&] { return directAudio->count() >= 10 && directVoice->count() >= 10; },
                                          10000))
            << directAudio->count() << " " << directVoice->count();
    }
    EXPECT_EQ(stageAudio->count(), 0u);
    EXPECT_EQ(stageVoice->count(), 0u);
    auto const sent = directAudio->copy();
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_NEAR(sent[i].seconds - sent[i - 1].seconds, 0.01, 1e-9);

    // With only a Stage viewer left nobody needs sound.
    inspector.removePeer("F");
    EXPECT_FALSE(inspector.audioTap());
}

TEST(LinkAudioTap, ARecorderRefusingTheTapLeavesNone)
{
    LogCapture log {LogCapture::Options {false, false}};
    DasminRecorder recorder(nullptr, false);
    // No picture size: the recorder's pipeline cannot start.
    DasminLink link(nullptr, &recorder, [](DasminRecConfig* c, QString*) {
        c->width = 0;
        c->height = 0;
        return true;
    });
    DasminLinkInspector inspector(&link);
    inspector.ensureAudioTap();
    EXPECT_FALSE(inspector.audioTap());
    EXPECT_EQ(log.countWith("audio tap failed: "), 1) << log.lines().join('\n').toStdString();

    // And without a configuration nothing is tried.
    DasminLink refused(nullptr, &recorder, [](DasminRecConfig*, QString*) { return false; });
    DasminLinkInspector(&refused).ensureAudioTap();
    EXPECT_FALSE(DasminLinkInspector(&refused).audioTap());
    EXPECT_EQ(log.countWith("audio tap failed: "), 1);
}

// libopus refusing the game's encoder, or the voice encoder once the game's
// has opened: no tap, nothing asked of the recorder, "audio off:" once; the
// next attempt, with libopus willing, has its tap.
TEST(LinkAudioTap, LibopusRefusingToOpenLeavesTheLinkWithoutSound)
{
    struct Case {
        char const* what;
        int opensBefore;
    };
    for (Case const c : {Case {"the game's encoder refused", 0}, Case {"the voice encoder refused", 1}}) {
        SCOPED_TRACE(c.what);
        LogCapture log {LogCapture::Options {false, false}};
        DasminRecorder recorder(nullptr, false);
        DasminLink link(nullptr, &recorder, [](DasminRecConfig* config, QString*) {
            config->width = 160;
            config->height = 96;
            config->fps = 30;
            return true;
        });
        DasminLinkInspector inspector(&link);
        opusOpensBeforeRefusal = c.opensBefore;
        inspector.ensureAudioTap();
        opusOpensBeforeRefusal = -1;
        EXPECT_FALSE(inspector.audioTap());
        EXPECT_EQ(log.countWith("audio off: Invalid argument"), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.countWith("audio tap failed"), 0);
        EXPECT_EQ(log.countWith("audio encoder libopus"), c.opensBefore);

        inspector.ensureAudioTap();
        EXPECT_TRUE(inspector.audioTap()) << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.countWith("audio off:"), 1);
    }
}

// No sound server: the voice output stays stopped.
TEST(LinkVoiceOutputWithoutServer, StartLeavesItStopped)
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/korvel-no-server");
    LinkVoiceOutput output;
    output.start();
    EXPECT_FALSE(output.playing());
    output.stop();
    EXPECT_FALSE(output.playing());
}
