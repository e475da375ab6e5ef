#include "capture/dasminrecorder_engine.h"

#include <algorithm>
#include <cmath>

float dasminSoftClip(float x)
{
    const float knee = 0.8f;
    const float room = 1.0f - knee;  // single precision on purpose
    const float a = std::fabs(x);
    if (a <= knee)
        return x;
    const float e = a - knee;
    const float y = knee + room * e / (e + room);
    return x < 0 ? -y : y;
}

void dasminToStereoFloat(const int16_t* samples, quint64 frames, unsigned channels, std::vector<float>* out)
{
    const float scale = 1.0f / 32768.0f;
    out->resize(size_t(frames) * 2);
    float* d = out->data();
    if (channels == 1) {
        for (quint64 i = 0; i < frames; ++i) {
            const float v = samples[i] * scale;
            d[2 * i] = v;
            d[2 * i + 1] = v;
        }
        return;
    }
    for (quint64 i = 0; i < frames; ++i) {
        d[2 * i] = samples[i * channels] * scale;
        d[2 * i + 1] = samples[i * channels + 1] * scale;
    }
}

void dasminMasteringDisplay(const DasminRecConfig& config, AVMasteringDisplayMetadata* out)
{
    auto q = [](float v, int den) { return av_make_q(int(std::lround(double(v) * den)), den); };
    const float* p = config.masteringPrimaries;
    for (int i = 0; i < 3; ++i) {
        out->display_primaries[i][0] = q(p[2 * i], 50000);
        out->display_primaries[i][1] = q(p[2 * i + 1], 50000);
    }
    out->white_point[0] = q(p[6], 50000);
    out->white_point[1] = q(p[7], 50000);
    out->min_luminance = q(config.minLuminance, 10000);
    out->max_luminance = q(config.maxLuminance, 10000);
    out->has_primaries = 1;
    out->has_luminance = 1;
}

bool dasminContentLight(const DasminRecConfig& config, AVContentLightMetadata* out)
{
    if (!(config.maxCll > 0))
        return false;
    out->MaxCLL = unsigned(config.maxCll);
    out->MaxFALL = config.maxFall > 0 ? unsigned(config.maxFall) : 0u;
    return true;
}

// ---------------------------------------------------------------------------
// Pacing

bool DasminFramePacer::wants(qint64 now)
{
    if (now + 3000 < dueUs)
        return false;
    dueUs += intervalUs;
    if (now - dueUs > intervalUs)
        dueUs = now + intervalUs;
    return true;
}

bool DasminFramePacer::wantsNear(qint64 now, qint64 span, qint64* slot)
{
    if (now + tolerance(span) < dueUs)
        return false;
    qint64 s = dueUs;
    dueUs += intervalUs;
    if (now - dueUs > intervalUs) {
        s = now;
        dueUs = now + intervalUs;
    }
    if (slot)
        *slot = s;
    return true;
}

int DasminFramePacer::wantsMany(qint64 now, qint64 span, qint64* firstSlot, int maxCount, qint64 before)
{
    const qint64 tol = tolerance(span);
    if (now + tol < dueUs)
        return 0;
    // The slot stays for the newer picture (or, when none comes, for the one
    // after it, which repeats this picture where it is nearer).
    if (before > 0 && dueUs >= before)
        return 0;
    qint64 first = dueUs;
    int n = 1;
    dueUs += intervalUs;
    // How far the frame is past the next slot. Its picture takes the slot
    // nearest to it: while a later one is nearer than the last taken, that
    // one is taken too (the slots before it show the previous picture). A
    // frame more than half an interval past its slot would otherwise show
    // its picture up to an interval and a half early.
    qint64 lag = now - dueUs;
    while (lag > -intervalUs / 2 && n < maxCount && (before <= 0 || dueUs < before)) {
        ++n;
        dueUs += intervalUs;
        lag -= intervalUs;
    }
    if (n == maxCount && lag > -intervalUs / 2) {
        // The slot nearest to the picture lies past the ones a call may fill
        // (a source that went quiet for a few intervals, or a program held
        // up for longer): the earliest are left empty instead, or the
        // picture would show up to two intervals before its time, with its
        // own slot left to the next one. Whole intervals are skipped, however
        // long the gap: every slot stays on the stream's constant-rate grid,
        // so that the file's frames keep their rate's places (a schedule
        // begun anew at the picture's time would put the frames after it
        // off those places, and players then see a file of a far higher rate).
        qint64 skipped = 0;
        if (before <= 0)
            skipped = (lag + intervalUs / 2 + intervalUs - 1) / intervalUs;
        else
            while (lag - skipped * intervalUs > -intervalUs / 2 && dueUs + skipped * intervalUs < before)
                ++skipped;
        dueUs += skipped * intervalUs;
        first += skipped * intervalUs;
    }
    if (firstSlot)
        *firstSlot = first;
    return n;
}

// ---------------------------------------------------------------------------
// Microphone clock follower

double MicClockFollower::ratioFor(size_t buffered)
{
    const double r = 1.0 + (double(buffered) - double(kTarget)) / double(kTarget) * 0.01;
    return std::clamp(r, 1.0 - 0.003, 1.0 + 0.003);
}

size_t MicClockFollower::frames() const
{
    const size_t stored = fifo.size() / 2;
    const size_t read = std::min(stored, size_t(readPos));
    return stored - read;
}

bool MicClockFollower::append(const float* interleaved, size_t count)
{
    fifo.insert(fifo.end(), interleaved, interleaved + count * 2);
    repeatsUnfed = 0;
    if (frames() <= kMaxFrames)
        return false;
    const size_t drop = fifo.size() / 2 - kTarget;
    fifo.erase(fifo.begin(), fifo.begin() + std::ptrdiff_t(drop * 2));
    readPos = 0.0;
    ++trims;
    return true;
}

float MicClockFollower::at(double pos, int channel) const
{
    const size_t f = size_t(pos);
    const float t = float(pos - double(f));
    return fifo[2 * (f + 1) + size_t(channel)] * t + fifo[2 * f + size_t(channel)] * (1.0f - t);
}

void MicClockFollower::pull(float* left, float* right, size_t n)
{
    const size_t c = fifo.size() / 2;
    const size_t level = frames();
    if (!primed) {
        if (level < (started ? kPrime : kTarget)) {
            std::fill(left, left + n, 0.0f);
            std::fill(right, right + n, 0.0f);
            return;
        }
        primed = true;
        started = true;
    }
    const double ratio = ratioFor(level);
    // At most one correction per call: the read position jumps by `jump`
    // frames, crossfaded over kFade frames from the first one on.
    double jump = 0.0;
    if (level > kHigh) {
        jump = double(kStep);
        ++skips;
    } else if (level < kLow && repeatsUnfed < kMaxUnfedRepeats && readPos >= double(kStep)) {
        jump = -double(kStep);
        ++repeats;
        ++repeatsUnfed;
    }
    size_t faded = jump != 0.0 ? 0 : kFade;
    size_t i = 0;
    for (; i < n; ++i) {
        if (size_t(readPos) + 1 >= c)
            break;
        float l = at(readPos, 0);
        float r = at(readPos, 1);
        if (faded < kFade) {
            const double other = readPos + jump;
            if (size_t(other) + 1 < c) {
                const float w = float(faded + 1) / float(kFade);
                l = l * (1.0f - w) + at(other, 0) * w;
                r = r * (1.0f - w) + at(other, 1) * w;
                if (++faded == kFade)
                    readPos = other;
            } else {
                faded = kFade;  // the other side ran out: no jump
            }
        }
        left[i] = l;
        right[i] = r;
        readPos += ratio;
    }
    if (i < n) {
        std::fill(left + i, left + n, 0.0f);
        std::fill(right + i, right + n, 0.0f);
        primed = false;
    }
    // Frames read long enough ago go; the last kHistory stay for a repeat.
    const size_t read = std::min(size_t(readPos), c);
    const size_t used = read > kHistory ? read - kHistory : 0;
    fifo.erase(fifo.begin(), fifo.begin() + std::ptrdiff_t(used * 2));
    readPos -= double(used);
}

// ---------------------------------------------------------------------------
// Sound timeline

DasminAudioTimeline::DasminAudioTimeline(qint64 start, DasminRecCounters* counters, BlockFn block)
    : startUs(start), counters_(counters), block_(std::move(block))
{
}

float* const* DasminAudioTimeline::planes(size_t frames)
{
    if (scratch_.size() < frames * 6) {
        scratch_.resize(frames * 6);
    }
    const size_t stride = scratch_.size() / 6;
    for (int p = 0; p < 6; ++p)
        planes_[p] = scratch_.data() + p * stride;
    return planes_;
}

bool DasminAudioTimeline::deliver(qint64 frames)
{
    if (!block_(planes_, frames, samplesWritten)) {
        stopped = true;
        return false;
    }
    samplesWritten += frames;
    return true;
}

void DasminAudioTimeline::process(const AudioChunk& chunk)
{
    if (stopped)
        return;
    if (chunk.microphone) {
        for (float v : chunk.samples)
            micPeak = std::max(micPeak, std::fabs(v));
        if (mic.append(chunk.samples.data(), chunk.samples.size() / 2) && counters_)
            counters_->micTrims.fetch_add(1);
        return;
    }
    if (chunk.samples.size() < 2)
        return;
    place(chunk, expectedStart(chunk));
}

qint64 DasminAudioTimeline::expectedStart(const AudioChunk& chunk) const
{
    return (chunk.arrivalUs - startUs) * 48000 / 1000000 - qint64(chunk.samples.size() / 2);
}

void DasminAudioTimeline::processBatch(const std::vector<AudioChunk>& chunks)
{
    // A source that was held up hands over several blocks at once; only the
    // newest of them ends "now". Each game block therefore starts at the
    // latest where its own arrival puts it and where the game blocks after it
    // in the batch, played back to back, put it.
    std::vector<qint64> latest(chunks.size(), 0);
    bool bounded = false;
    qint64 bound = 0;
    for (size_t i = chunks.size(); i-- > 0;) {
        const AudioChunk& c = chunks[i];
        const qint64 n = qint64(c.samples.size() / 2);
        if (c.microphone || n <= 0)
            continue;
        const qint64 own = expectedStart(c);
        bound = bounded ? std::min(own, bound - n) : own;
        bounded = true;
        latest[i] = bound;
    }
    for (size_t i = 0; i < chunks.size() && !stopped; ++i) {
        const AudioChunk& c = chunks[i];
        if (c.microphone || c.samples.size() < 2)
            process(c);
        else
            place(c, latest[i]);
    }
}

void DasminAudioTimeline::place(const AudioChunk& chunk, qint64 e)
{
    if (stopped)
        return;
    for (float v : chunk.samples)
        gamePeak = std::max(gamePeak, std::fabs(v));
    const qint64 n = qint64(chunk.samples.size() / 2);
    // An empty timeline is anchored at the first game block with the same
    // lead as after a gap: left at 0, a block that arrives soon after the
    // start would put the whole sound up to a gap's width early.
    const qint64 gap = samplesWritten == 0 ? kGapLead : kGapFrames;
    if (e - samplesWritten > gap) {
        writeSilence(e - samplesWritten - kGapLead);
        if (counters_)
            counters_->gapFills.fetch_add(1);
        if (stopped)
            return;
        catchingUp_ = false;
    } else if (samplesWritten - e > kLateFrames || (catchingUp_ && samplesWritten - e + kGapLead > 0)) {
        // The timeline ran ahead of the sound: silence went on while the
        // source was held up, and the held-up sound arrives now. What the
        // timeline already covers is dropped, block after block, until the
        // sound lands in step again, with the gap lead; left where it is,
        // everything after it would stay late.
        catchingUp_ = true;
        const qint64 covered = samplesWritten - e + kGapLead;
        if (counters_)
            counters_->audioLate.fetch_add(1);
        if (covered >= n)
            return;
        catchingUp_ = false;
        writeGame(chunk, covered, n - covered);
        return;
    }
    catchingUp_ = false;
    writeGame(chunk, 0, n);
}

void DasminAudioTimeline::writeGame(const AudioChunk& chunk, qint64 from, qint64 n)
{
    lastGameChunkUs = chunk.arrivalUs;

    float* const* p = planes(size_t(n));
    mic.pull(p[4], p[5], size_t(n));
    const float* s = chunk.samples.data() + size_t(from) * 2;
    for (qint64 i = 0; i < n; ++i) {
        const float gl = s[2 * i];
        const float gr = s[2 * i + 1];
        p[2][i] = gl;
        p[3][i] = gr;
        p[0][i] = dasminSoftClip(gl + p[4][i]);
        p[1][i] = dasminSoftClip(gr + p[5][i]);
    }
    deliver(n);
}

void DasminAudioTimeline::writeSilence(qint64 frames)
{
    while (frames > 0 && !stopped) {
        const qint64 k = std::min<qint64>(frames, 960);
        float* const* p = planes(size_t(k));
        std::fill(p[2], p[2] + k, 0.0f);
        std::fill(p[3], p[3] + k, 0.0f);
        mic.pull(p[4], p[5], size_t(k));
        for (qint64 i = 0; i < k; ++i) {
            p[0][i] = dasminSoftClip(p[4][i]);
            p[1][i] = dasminSoftClip(p[5][i]);
        }
        if (!deliver(k))
            return;
        frames -= k;
    }
}

void DasminAudioTimeline::checkGameMissing(qint64 nowUs)
{
    if (stopped)
        return;
    const qint64 since = lastGameChunkUs ? nowUs - lastGameChunkUs : nowUs - startUs;
    if (since <= kMissingUs)
        return;
    const qint64 target = (nowUs - startUs) * 48000 / 1000000 - kBehindFrames;
    if (samplesWritten < target)
        writeSilence(target - samplesWritten);
}

void DasminAudioTimeline::padToVideo(qint64 lastVideoPts)
{
    if (stopped)
        return;
    const qint64 target = (lastVideoPts + 1) * 48;
    if (samplesWritten < target && target - samplesWritten <= kMaxPadFrames)
        writeSilence(target - samplesWritten);
}
