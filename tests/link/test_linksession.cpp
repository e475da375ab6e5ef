// The Link's session bridge: the merged pad state, the redirect, the
// friends' raw input, the two process-wide hooks and what the voice output
// reads through the voice hook.
#include "link/linksession.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// The order in which the session's signals came.
struct SignalOrder {
    explicit SignalOrder(StreamSession& s)
    {
        QObject::connect(&s, &StreamSession::linkStateChanged, [this] { seen += "state "; });
        QObject::connect(&s, &StreamSession::linkRedirectChanged, [this] { seen += "redirect "; });
        QObject::connect(&s, &StreamSession::linkRawInputChanged, [this] { seen += "raw "; });
    }
    std::string seen;
};

} // namespace

TEST(LinkSession, IdlePadStateAndUnchangedStatesStillSignal)
{
    StreamSession s;
    LinkPadState const& idle = s.linkState();
    EXPECT_EQ(idle.buttons, 0u);
    EXPECT_EQ(idle.lx, 0);
    EXPECT_FLOAT_EQ(idle.accelY, 1.0f);
    EXPECT_FLOAT_EQ(idle.orientW, 1.0f);
    EXPECT_FLOAT_EQ(idle.accelX + idle.accelZ + idle.gyroX + idle.gyroY + idle.gyroZ + idle.orientX + idle.orientY
                        + idle.orientZ,
                    0.0f);
    // The layout friends' input is packed into.
    EXPECT_EQ(offsetof(LinkPadState, lx), 6u);
    EXPECT_EQ(offsetof(LinkPadState, gyroX), 16u);
    EXPECT_EQ(offsetof(LinkPadState, orientZ), 52u);

    SignalOrder order(s);
    LinkPadState pressed;
    pressed.buttons = 0x1 | 0x8000;
    pressed.rx = -32768;
    s.DasminSetLinkState(pressed);
    s.DasminSetLinkState(pressed);
    EXPECT_EQ(order.seen, "state state ");
    EXPECT_EQ(std::memcmp(&s.linkState(), &pressed, sizeof pressed), 0);
}

TEST(LinkSession, RedirectOffDropsPendingInputFirst)
{
    struct Case {
        char const* what;
        bool pending;
        int motion;
        char const* expected;
    };
    for (Case const& c : {Case {"nothing pending", false, 0, "redirect "},
                          Case {"keys held", true, 0, "raw redirect "},
                          Case {"only motion left", true, 5, "raw redirect "}}) {
        SCOPED_TRACE(c.what);
        StreamSession s;
        s.DasminSetLinkRedirect(true);
        if (c.pending) {
            s.DasminSetLinkRawInput("a", c.motion ? QList<QString> {} : QList<QString> {"KeyW"}, 0, c.motion, 0, 0);
            if (c.motion)
                s.takeLinkRawInput();
            s.DasminSetLinkRawInput("a", {}, 0, c.motion, 0, 0);
        }
        SignalOrder order(s);
        s.DasminSetLinkRedirect(false);
        EXPECT_EQ(order.seen, c.expected);
        EXPECT_FALSE(s.linkRedirect());
        LinkRawInput const after = s.takeLinkRawInput();
        EXPECT_TRUE(after.keys.isEmpty());
        EXPECT_EQ(after.dx, 0);
        // Already off: nothing.
        order.seen.clear();
        s.DasminSetLinkRedirect(false);
        EXPECT_EQ(order.seen, "");
    }
}

TEST(LinkSession, RawInputOfSeveralFriends)
{
    StreamSession s;
    QSignalSpy raw(&s, &StreamSession::linkRawInputChanged);
    s.DasminSetLinkRawInput("b", {"KeyW", "ShiftLeft"}, 0x1, 3, -2, 1);
    s.DasminSetLinkRawInput("a", {"KeyA", "KeyW"}, 0x4, 4, 1, -3);
    EXPECT_EQ(raw.count(), 2);

    LinkRawInput const first = s.takeLinkRawInput();
    // Friends in id order, each key once.
    EXPECT_EQ(first.keys, (QList<QString> {"KeyA", "KeyW", "ShiftLeft"}));
    EXPECT_EQ(first.buttons, 0x5);
    EXPECT_EQ(first.dx, 7);
    EXPECT_EQ(first.dy, -1);
    EXPECT_EQ(first.wheel, -2);

    LinkRawInput const second = s.takeLinkRawInput();
    EXPECT_EQ(second.keys, first.keys);
    EXPECT_EQ(second.buttons, first.buttons);
    EXPECT_EQ(second.dx, 0);
    EXPECT_EQ(second.dy, 0);
    EXPECT_EQ(second.wheel, 0);

    // A new report replaces that friend's keys and buttons.
    s.DasminSetLinkRawInput("a", {"keyw"}, 0, 0, 0, 0);
    LinkRawInput const third = s.takeLinkRawInput();
    EXPECT_EQ(third.keys, (QList<QString> {"keyw", "KeyW", "ShiftLeft"}));
    EXPECT_EQ(third.buttons, 0x1);
}

namespace {

struct RumbleTarget {
    std::atomic<bool> removed {false};
    std::atomic<int> calls {0};
    std::atomic<int> callsAfterRemoval {0};
    unsigned char large = 0, small = 0;
    bool haptic = true;
};

void rumbleInto(void* context, unsigned char large, unsigned char small, bool haptic)
{
    auto* t = static_cast<RumbleTarget*>(context);
    if (t->removed.load())
        t->callsAfterRemoval.fetch_add(1);
    t->large = large;
    t->small = small;
    t->haptic = haptic;
    t->calls.fetch_add(1);
    t->calls.notify_all();
}

void mixInto(void* context, short* out, unsigned long long frames, unsigned channels, unsigned rate)
{
    *static_cast<int*>(context) += 1;
    for (unsigned long long i = 0; i < frames * channels; ++i)
        out[i] = static_cast<short>(rate / 1000);
}

} // namespace

TEST(LinkSession, HooksAreCalledWithTheirContext)
{
    RumbleTarget target;
    StreamSession::pushRumble(1, 2, false);
    StreamSession::DasminSetRumbleSink(rumbleInto, &target);
    StreamSession::pushRumble(200, 30, false);
    EXPECT_EQ(target.calls.load(), 1);
    EXPECT_EQ(target.large, 200);
    EXPECT_EQ(target.small, 30);
    EXPECT_FALSE(target.haptic);
    StreamSession::DasminSetRumbleSink(nullptr, nullptr);
    StreamSession::pushRumble(5, 5, true);
    EXPECT_EQ(target.calls.load(), 1);

    short buffer[8] = {};
    EXPECT_FALSE(StreamSession::mixVoice(buffer, 4, 2, 48000));
    int mixed = 0;
    StreamSession::DasminSetAudioMixer(mixInto, &mixed);
    EXPECT_TRUE(StreamSession::mixVoice(buffer, 4, 2, 48000));
    EXPECT_EQ(mixed, 1);
    EXPECT_EQ(buffer[7], 48);
    StreamSession::DasminSetAudioMixer(nullptr, nullptr);
    EXPECT_FALSE(StreamSession::mixVoice(buffer, 4, 2, 48000));
    EXPECT_EQ(mixed, 1);
}

// The virtual pad reports rumble from its own thread while the Link removes
// its sink: once the setter has returned, the sink never runs again.
TEST(LinkSession, RemovedRumbleSinkIsNeverCalledAgain)
{
    for (int round = 0; round < 50; ++round) {
        RumbleTarget target;
        StreamSession::DasminSetRumbleSink(rumbleInto, &target);
        std::atomic<bool> stop {false};
        std::atomic<int> pushes {0};
        std::thread pad([&] {
            while (!stop.load()) {
                StreamSession::pushRumble(100, 50, false);
                pushes.fetch_add(1);
                pushes.notify_one();
            }
        });
        for (int calls = target.calls.load(); calls < 10; calls = target.calls.load())
            target.calls.wait(calls);
        StreamSession::DasminSetRumbleSink(nullptr, nullptr);
        target.removed.store(true);
        int const atRemoval = target.calls.load();
        // A thousand pushes more after the removal, counted rather than
        // waited for with yields (on a busy machine each yield can hand the
        // processor to another program for its whole time slice).
        int const pushedAtRemoval = pushes.load();
        for (int pushed = pushes.load(); pushed < pushedAtRemoval + 1000; pushed = pushes.load())
            pushes.wait(pushed);
        stop.store(true);
        pad.join();
        EXPECT_EQ(target.callsAfterRemoval.load(), 0);
        EXPECT_EQ(target.calls.load(), atRemoval);
    }
}

// What the voice output's sink reads: whole frames, zeroed, then mixed.
TEST(LinkSession, VoiceSourceHandsOutWholeMixedFrames)
{
    LinkVoiceOutput::Source source(nullptr);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(source.bytesAvailable(), 192000);
    char buffer[64];
    int mixed = 0;
    StreamSession::DasminSetAudioMixer(mixInto, &mixed);
    for (qint64 size : {0, 1, 2, 3})
        EXPECT_EQ(source.read(buffer, size), 0) << size;
    EXPECT_EQ(mixed, 0) << "nothing is mixed for less than a frame";
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(source.read(buffer, 4 * 5 + 3), 20);
    EXPECT_EQ(mixed, 1);
    short const* samples = reinterpret_cast<short const*>(buffer);
    EXPECT_EQ(samples[9], 48) << "the mixer got 5 stereo frames at 48000 Hz";
    EXPECT_EQ(buffer[20], 0x55) << "nothing written past the frames";

    // Without a mixer: zeros.
    StreamSession::DasminSetAudioMixer(nullptr, nullptr);
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(source.read(buffer, 16), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(source.write("abcd", 4), -1);
}

// The sink's first fill of its queue is silence: 10 frames here, handed out
// over three reads, and the mixer is asked only for what comes after them.
TEST(LinkSession, VoiceSourceStartsWithTheSilenceItIsGiven)
{
    LinkVoiceOutput::Source source(nullptr);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    int mixed = 0;
    StreamSession::DasminSetAudioMixer(mixInto, &mixed);
    struct Read {
        qint64 size;
        int silentFrames;
        int mixes;
    };
    // Within the silence, across its end, past it; a part frame of the
    // silence (the two bytes over 40) counts for nothing.
    Read const reads[] = {{24, 6, 0}, {24, 4, 1}, {16, 0, 2}};
    source.startSilent(42);
    for (Read const& r : reads) {
        SCOPED_TRACE(r.size);
        short samples[12];
        std::memset(samples, 0x55, sizeof samples);
        ASSERT_EQ(source.read(reinterpret_cast<char*>(samples), r.size), r.size);
        for (int i = 0; i < int(r.size / 2); ++i)
            EXPECT_EQ(samples[i], i < 2 * r.silentFrames ? 0 : 48) << i;
        EXPECT_EQ(mixed, r.mixes);
    }
    StreamSession::DasminSetAudioMixer(nullptr, nullptr);
}
