// Where the sound timeline puts game sound, and which picture fills which
// encoder slot, against the clock: the cases that decide whether sound and
// picture stay in step.
#include "capture/dasminrecorder_engine.h"
#include "capture/exportcapture_convert.h"
#include "capture/exportcapture_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

struct Placement {
    qint64 pts;
    qint64 frames;
    bool sound; // a game block, not silence
};

struct Timeline {
    std::vector<Placement> blocks;
    DasminRecCounters counters;
    DasminAudioTimeline timeline {0, &counters, [this](float* const* p, qint64 n, qint64 pts) {
                                      blocks.push_back({pts, n, p[2][0] != 0.0f});
                                      return true;
                                  }};

    qint64 firstSound() const
    {
        for (Placement const& b : blocks) {
            if (b.sound)
                return b.pts;
        }
        return -1;
    }
};

AudioChunk gameChunk(qint64 arrivalUs, qint64 frames)
{
    AudioChunk c;
    c.arrivalUs = arrivalUs;
    c.samples.assign(std::size_t(frames) * 2, 0.25f);
    return c;
}

// Microseconds at which a block of n frames arrives when its first frame
// belongs at `start` (its last frame is being played as it arrives).
qint64 arrivalFor(qint64 start, qint64 n) { return (start + n) * 1000000 / 48000 + 1; }

} // namespace

TEST(RecorderSync, HeldUpSourceDeliveringSeveralBlocksAtOnceInsertsNoSilence)
{
    // The timeline is in step at 1 s; then the source is held up for 100 ms
    // and hands over ten blocks of 10 ms at once. Only the last of them ends
    // now: the sound before it is contiguous, nothing is missing.
    Timeline t;
    t.timeline.samplesWritten = 48000;
    t.timeline.lastGameChunkUs = 1000000;
    qint64 const at = arrivalFor(48000 + 9 * 480, 480);
    std::vector<AudioChunk> burst;
    for (int i = 0; i < 10; ++i)
        burst.push_back(gameChunk(at, 480));
    t.timeline.processBatch(burst);
    EXPECT_EQ(t.counters.gapFills.load(), 0);
    ASSERT_EQ(t.blocks.size(), 10u);
    EXPECT_EQ(t.firstSound(), 48000);
    EXPECT_EQ(t.timeline.samplesWritten, 48000 + 10 * 480);

    // Sound that really went missing is still filled in, before the blocks
    // that follow the gap.
    Timeline gap;
    gap.timeline.samplesWritten = 48000;
    gap.timeline.lastGameChunkUs = 1000000;
    std::vector<AudioChunk> late {gameChunk(arrivalFor(48000 + 4800, 480), 480),
                                  gameChunk(arrivalFor(48000 + 5280, 480), 480)};
    gap.timeline.processBatch(late);
    EXPECT_EQ(gap.counters.gapFills.load(), 1);
    EXPECT_EQ(gap.firstSound(), 48000 + 4800 - DasminAudioTimeline::kGapLead);
}

TEST(RecorderSync, FirstGameSoundOfAPipelineIsAnchoredWithTheGapLead)
{
    // Where the first block belongs, and where it lands: always with the same
    // lead as after a gap, however soon after the start it arrives.
    struct Case {
        qint64 start;
        qint64 placed;
    } const cases[] = {{1920, 960}, {2880, 1920}, {961, 1}, {960, 0}, {0, 0}, {4800, 3840}};
    for (Case const& c : cases) {
        Timeline t;
        t.timeline.process(gameChunk(arrivalFor(c.start, 480), 480));
        EXPECT_EQ(t.firstSound(), c.placed) << "belongs at " << c.start;
    }
}

namespace {

AVFrame* picture(int width = 64, int height = 36)
{
    AVFrame* f = exportcap::allocNv12Frame(width, height);
    return f;
}

// Which picture each pushed frame shows: 'p' the previous, 'n' the new one.
std::string shown(std::vector<std::pair<AVFrame*, qint64>>& pushed, std::uint8_t const* previous,
                  std::uint8_t const* next, std::vector<qint64>* times)
{
    std::string s;
    for (auto& [frame, slot] : pushed) {
        s += frame->data[0] == previous ? 'p' : frame->data[0] == next ? 'n' : '?';
        times->push_back(slot);
        av_frame_free(&frame);
    }
    return s;
}

} // namespace

TEST(RecorderSync, SlotsALatePictureMissedShowThePreviousPicture)
{
    constexpr qint64 iv = 16666;
    struct Case {
        char const* what;
        int count;
        qint64 firstSlot;  // of the new picture
        qint64 captured;   // when the new picture arrived
        bool sameSize;
        char const* shows; // per slot
    } const cases[] = {
        {"on time", 1, 1000000 + iv, 1000000 + iv, true, "n"},
        {"two slots late", 3, 1000000 + iv, 1000000 + 3 * iv, true, "ppn"},
        {"one slot late, captured near the second slot", 2, 1000000 + iv, 1000000 + 2 * iv - 1000, true, "pn"},
        {"two slots, the first one nearest", 2, 1000000 + iv, 1000000 + iv + iv / 2 - 1, true, "nn"},
        {"a new slot grid (after a stall the pacing starts again)", 3, 1000000 + 5 * iv + 3000,
         1000000 + 7 * iv + 3000, true, "ppn"},
        {"slots before the previous picture's own (not the same run)", 2, 1000000 - iv, 1000000 + iv / 2, true,
         "nn"},
        {"another size", 3, 1000000 + iv, 1000000 + 3 * iv, false, "nnn"},
    };
    for (Case const& c : cases) {
        exportcap::SlotFiller filler;
        AVFrame* const first = picture();
        std::uint8_t const* const previous = first->data[0];
        auto pushed = filler.fill(first, 1, 1000000, iv, 1000000);
        ASSERT_EQ(pushed.size(), 1u);
        av_frame_free(&pushed[0].first); // the previous picture lives on in the filler
        AVFrame* const next = c.sameSize ? picture() : picture(128, 72);
        std::uint8_t const* const nextId = next->data[0];
        auto out = filler.fill(next, c.count, c.firstSlot, iv, c.captured);
        std::vector<qint64> times;
        EXPECT_EQ(shown(out, previous, nextId, &times), c.shows) << c.what;
        for (std::size_t k = 0; k < times.size(); ++k)
            EXPECT_EQ(times[k], c.firstSlot + qint64(k) * iv) << c.what;
    }
}

TEST(RecorderSync, SoundHeldUpWhileSilenceWentOnIsBroughtBackInStep)
{
    // The source was held up for 300 ms: the timeline went on with silence
    // meanwhile (100 ms behind the clock), and now the held-up sound arrives
    // at once. The part the silence already covers is dropped; what follows
    // lands in step again and stays there.
    Timeline t;
    t.timeline.samplesWritten = 48000;
    t.timeline.lastGameChunkUs = 1000000;
    qint64 const heldUp = 14400; // 300 ms of sound, belonging at 48000..62400
    t.timeline.checkGameMissing(qint64(62400) * 1000000 / 48000);
    ASSERT_EQ(t.timeline.samplesWritten, 62400 - 4800);
    std::vector<AudioChunk> burst;
    qint64 const at = arrivalFor(48000 + heldUp - 480, 480);
    for (qint64 f = 0; f < heldUp; f += 480)
        burst.push_back(gameChunk(at, 480));
    t.timeline.processBatch(burst);
    // The sound written last belongs just before now: in step, with the lead.
    EXPECT_EQ(t.timeline.samplesWritten, 48000 + heldUp - DasminAudioTimeline::kGapLead);
    // Sound that follows goes on contiguously.
    t.timeline.processBatch({gameChunk(arrivalFor(48000 + heldUp, 480), 480)});
    EXPECT_EQ(t.timeline.samplesWritten, 48000 + heldUp + 480 - DasminAudioTimeline::kGapLead);
    EXPECT_EQ(t.counters.gapFills.load(), 0);
}
