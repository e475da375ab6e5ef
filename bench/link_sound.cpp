// What the Link's sound costs on the recorder's pipeline thread: the sound
// tap's game encoder (stereo, 96 kbit/s) and its whole voice mix, plus one
// personal voice encoder per friend (mono, 32 kbit/s), with every friend
// talking (their Opus decoded by the voice store and forwarded to the
// others), for 1, 2 and 4 friends. Ten seconds of 10 ms blocks are pushed as
// fast as the thread goes; the figure is its CPU time in per cent of one core
// in real time (CPU ms per ms of sound), beside the tap with no friend.
// Median of the runs.
//
//   link_sound [runs, default 5]
#include "stats.h"

#include "link/dasminlinkvoice.h"
#include "link/linkaudiotap.h"
#include "rtc/rtc.h"

#include <opus/opus.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A voice track that takes the packets and drops them.
class Drop : public rtc::Track {
public:
    bool send(std::uint8_t const*, std::size_t, double, std::string*) override { return true; }
    bool isOpen() const override { return true; }
    std::string mid() const override { return "voice"; }
    rtc::TrackStats stats() const override { return {}; }
    void onOpen(std::function<void()>) override {}
    void onClosed(std::function<void()>) override {}
    void onKeyframeRequest(std::function<void()>) override {}
    void setPacketHook(std::function<void(std::shared_ptr<rtc::OutgoingPacket>)>) override {}
};

// One friend's voice: 20 ms packets of a tone, made before the run.
std::vector<std::vector<unsigned char>> voicePackets(double hz, int count)
{
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_VOIP, &error);
    std::vector<std::vector<unsigned char>> out;
    std::vector<float> pcm(1920);
    for (int p = 0; p < count; ++p) {
        for (int i = 0; i < 960; ++i)
            pcm[2 * i] = pcm[2 * i + 1] = 0.3f * float(std::sin(2 * M_PI * hz * (p * 960 + i) / 48000.0));
        unsigned char data[1500];
        int const n = opus_encode_float(enc, pcm.data(), 960, data, sizeof data);
        out.emplace_back(data, data + std::max(n, 0));
    }
    opus_encoder_destroy(enc);
    return out;
}

// CPU per cent of one core for 10 s of sound with `friends` talking.
double run(int friends)
{
    int const blocks = 1000; // 10 ms each
    std::vector<std::vector<std::vector<unsigned char>>> voices;
    for (int f = 0; f < friends; ++f)
        voices.push_back(voicePackets(500.0 + 100.0 * f, blocks / 2));
    LinkAudioTap tap;
    QString error;
    tap.gameOut.open(2, 96, &error);
    tap.voiceOut.open(1, 32, &error);
    DasminLinkVoice store;
    auto crowd = std::make_shared<LinkAudioTap::Crowd>();
    std::vector<std::pair<QString, std::shared_ptr<rtc::Track>>> receivers;
    for (int f = 0; f < friends; ++f)
        receivers.emplace_back(QStringLiteral("friend-%1").arg(f), std::make_shared<Drop>());
    tap.crowdFeed = [&](const float* l, const float* r, qint64 n) {
        crowd->feed(l, r, n, receivers, store, tap.voiceOut);
    };
    std::vector<float> game(480), mic(480);
    double const start = bench::threadMs();
    for (int b = 0; b < blocks; ++b) {
        // A friend's packet every other block (20 ms).
        if (b % 2 == 0) {
            for (int f = 0; f < friends; ++f) {
                auto const& p = voices[std::size_t(f)][std::size_t(b / 2)];
                store.push(receivers[std::size_t(f)].first, p.data(), p.size(), unsigned(b / 2) * 960u);
            }
        }
        for (int i = 0; i < 480; ++i) {
            double const t = double(b * 480 + i) / 48000.0;
            game[std::size_t(i)] = 0.3f * float(std::sin(2 * M_PI * 440 * t));
            mic[std::size_t(i)] = 0.3f * float(std::sin(2 * M_PI * 1000 * t));
        }
        tap.audioSplit(game.data(), game.data(), mic.data(), mic.data(), 480, qint64(b) * 480);
    }
    return 100.0 * (bench::threadMs() - start) / (blocks * 10.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("dasmin.link.info=false"));
    int const runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("Link sound on the pipeline thread: game encoder, whole voice mix and one voice encoder per "
                "talking friend, 10 s of sound per run, median of %d runs\n", runs);
    std::printf("reference: the sound tap with no friend (the game's encoder and the whole voice mix alone)\n");
    double base = -1;
    for (int friends : {0, 1, 2, 4}) {
        std::vector<double> cpu;
        for (int r = 0; r < runs; ++r)
            cpu.push_back(run(friends));
        double const m = bench::median(cpu, -1);
        if (friends == 0) {
            base = m;
            std::printf("no friend: %.2f %% of a core\n", m);
        } else {
            std::printf("%d friend%s: %.2f %% of a core (no friend %.2f %%), %.2f %% per friend\n", friends,
                        friends > 1 ? "s" : "", m, base, (m - base) / friends);
        }
    }
    return 0;
}
