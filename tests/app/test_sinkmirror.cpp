// SinkMirror: frames of one video sink forwarded to another.
#include "app/sinkmirror.h"

#include <QSignalSpy>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <memory>

namespace {

QVideoFrame makeFrame(int w = 8, int h = 4)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(w, h), QVideoFrameFormat::Format_BGRA8888));
    return frame;
}

} // namespace

TEST(SinkMirror, ForwardsEveryFrameWithoutCopying)
{
    QVideoSink source;
    QVideoSink target;
    SinkMirror mirror;
    QSignalSpy sourceChanged(&mirror, &SinkMirror::sourceChanged);
    QSignalSpy targetChanged(&mirror, &SinkMirror::targetChanged);
    mirror.setTarget(&target);
    mirror.setSource(&source);
    mirror.setSource(&source); // once
    EXPECT_EQ(sourceChanged.count(), 1);
    EXPECT_EQ(targetChanged.count(), 1);

    QSignalSpy targetFrames(&target, &QVideoSink::videoFrameChanged);
    QVideoFrame const first = makeFrame();
    ASSERT_TRUE(first.isValid());
    source.setVideoFrame(first);
    EXPECT_EQ(targetFrames.count(), 1); // one connection: one hand-over
    EXPECT_EQ(target.videoFrame(), first); // the same shared frame
    QVideoFrame const second = makeFrame(16, 9);
    source.setVideoFrame(second);
    EXPECT_EQ(targetFrames.count(), 2);
    EXPECT_EQ(target.videoFrame(), second);
}

TEST(SinkMirror, NewTargetShowsTheCurrentFrameAtOnce)
{
    QVideoSink source;
    QVideoSink target;
    SinkMirror mirror;
    mirror.setSource(&source);
    QVideoFrame const frame = makeFrame();
    source.setVideoFrame(frame);
    mirror.setTarget(&target);
    EXPECT_EQ(target.videoFrame(), frame);

    // And a new source with a frame shows it at once too.
    QVideoSink other;
    QVideoFrame const otherFrame = makeFrame(4, 4);
    other.setVideoFrame(otherFrame);
    mirror.setSource(&other);
    EXPECT_EQ(target.videoFrame(), otherFrame);
    // The old source no longer reaches the target.
    source.setVideoFrame(makeFrame(2, 2));
    EXPECT_EQ(target.videoFrame(), otherFrame);
}

TEST(SinkMirror, NullAndGoneSinks)
{
    SinkMirror mirror;
    QSignalSpy sourceChanged(&mirror, &SinkMirror::sourceChanged);
    QSignalSpy targetChanged(&mirror, &SinkMirror::targetChanged);
    mirror.setSource(nullptr);
    mirror.setTarget(nullptr);
    EXPECT_EQ(sourceChanged.count(), 0);
    EXPECT_EQ(targetChanged.count(), 0);

    auto source = std::make_unique<QVideoSink>();
    auto target = std::make_unique<QVideoSink>();
    mirror.setSource(source.get());
    mirror.setTarget(target.get());
    QVideoFrame const kept = makeFrame();
    source->setVideoFrame(kept);

    // A target that goes away reads null; frames are dropped.
    target.reset();
    EXPECT_EQ(mirror.target(), nullptr);
    source->setVideoFrame(makeFrame(3, 3));

    // Clearing the source leaves the new target with what it had.
    QVideoSink second;
    mirror.setTarget(&second);
    EXPECT_EQ(second.videoFrame().size(), QSize(3, 3));
    mirror.setSource(nullptr);
    EXPECT_EQ(mirror.source(), nullptr);
    EXPECT_EQ(second.videoFrame().size(), QSize(3, 3));

    // A source that goes away reads null.
    auto third = std::make_unique<QVideoSink>();
    mirror.setSource(third.get());
    third.reset();
    EXPECT_EQ(mirror.source(), nullptr);
}

TEST(SinkMirror, MirroringLoopsEndAfterOneHandOver)
{
    QVideoSink a;
    QVideoSink b;
    SinkMirror self;
    self.setSource(&a);
    self.setTarget(&a);
    a.setVideoFrame(makeFrame());

    SinkMirror ab;
    SinkMirror ba;
    ab.setSource(&a);
    ab.setTarget(&b);
    ba.setSource(&b);
    ba.setTarget(&a);
    QVideoFrame const frame = makeFrame(5, 5);
    a.setVideoFrame(frame);
    EXPECT_EQ(b.videoFrame(), frame);
}
