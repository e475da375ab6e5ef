// The voice output on the test desktop's sound server: it plays what the
// voice hook mixes on the default output (the null sink), recorded from the
// sink's monitor with parec and checked for gaps; one sink however often it
// is started, none once stopped.
#include "link/linksession.h"
#include "wait.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

using korvel::test::waitFor;

namespace {

// A voice mixer that adds a 600 Hz tone at half scale to every frame.
struct Tone {
    std::int64_t n = 0;
    std::atomic<int> calls {0};
    static void mix(void* context, short* out, unsigned long long frames, unsigned channels, unsigned sampleRate)
    {
        auto* t = static_cast<Tone*>(context);
        for (unsigned long long i = 0; i < frames; ++i, ++t->n) {
            auto const v = short(std::lround(16383.0 * std::sin(2.0 * M_PI * 600.0 * double(t->n) / sampleRate)));
            for (unsigned c = 0; c < channels; ++c)
                out[i * channels + c] = short(out[i * channels + c] + v);
        }
        t->calls.fetch_add(1);
    }
};

// Our process's streams on the sound server.
int ourSinkInputs()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    pactl.waitForFinished(10000);
    QString const pid = QString::number(QCoreApplication::applicationPid());
    return int(QString::fromUtf8(pactl.readAllStandardOutput())
                   .count(QStringLiteral("application.process.id = \"%1\"").arg(pid)));
}

} // namespace

TEST(LinkVoiceOutput, PlaysTheVoiceMixOnTheDefaultOutputWithoutGaps)
{
    // The monitor of the default output, recorded from before the output
    // starts: an idle null sink takes a while to deliver its first samples.
    QProcess parec;
    parec.start("parec", {"--device=@DEFAULT_MONITOR@", "--format=s16le", "--channels=2", "--rate=48000",
                          "--latency-msec=10", "--raw"});
    ASSERT_TRUE(parec.waitForStarted(10000));
    QByteArray recorded;
    ASSERT_TRUE(waitFor([&] { recorded += parec.readAllStandardOutput(); return recorded.size() >= 1920; }, 20000))
        << "the monitor delivers nothing";

    Tone tone;
    StreamSession::DasminSetAudioMixer(&Tone::mix, &tone);
    LinkVoiceOutput output;
    output.start();
    output.start();
    ASSERT_TRUE(output.playing());
    EXPECT_TRUE(waitFor([] { return ourSinkInputs() == 1; }, 10000)) << ourSinkInputs() << " streams";

    // 2 s of sound from the tone's first sample on.
    std::size_t onset = 0;
    std::vector<short> left;
    bool const enough = waitFor(
        [&] {
            recorded += parec.readAllStandardOutput();
            left.clear();
            auto const* s = reinterpret_cast<short const*>(recorded.constData());
            for (qsizetype i = 0; i + 1 < recorded.size() / 2; i += 2)
                left.push_back(s[i]);
            onset = 0;
            while (onset < left.size() && std::abs(left[onset]) < 4000)
                ++onset;
            return onset < left.size() && left.size() - onset >= 96000;
        },
        30000);
    StreamSession::DasminSetAudioMixer(nullptr, nullptr);
    parec.kill();
    parec.waitForFinished(5000);
    ASSERT_TRUE(enough) << "recorded " << left.size() << " frames, tone from " << onset;

    // The longest run of near silence inside the tone (a sine at half scale
    // stays below 1/100 of it for under a sample).
    std::size_t longest = 0, run = 0;
    for (std::size_t i = onset; i < onset + 96000; ++i) {
        run = std::abs(left[i]) < 160 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    std::cout << "longest gap " << longest << " samples (" << double(longest) / 48.0 << " ms), " << tone.calls
              << " pulls" << std::endl;
    EXPECT_LE(longest, 480u) << "a gap of " << double(longest) / 48.0 << " ms";

    output.stop();
    EXPECT_FALSE(output.playing());
    EXPECT_TRUE(waitFor([] { return ourSinkInputs() == 0; }, 10000)) << ourSinkInputs() << " streams";
}
