// Windows holding a 3D view prepare and draw their frames in turn on the
// threaded render loop; windows without one are never held up, and a view
// that goes away in the middle of a frame leaves no window waiting.
#include "pad3d/scene3dlock.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

bool spinUntil(std::function<bool()> const& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// What the windows' render threads saw inside their frames.
struct Meeting {
    std::atomic<int> inside{0};
    std::atomic<bool> met{false};
    std::atomic<int> maxHolders{0};
};

// A window that redraws at once after every frame; inside each frame
// (after the window's lock, if any, is taken) its render thread waits up to
// `waitMs` for another window's render thread to be inside a frame too.
struct Probe {
    std::unique_ptr<QQuickWindow> window = std::make_unique<QQuickWindow>();
    std::unique_ptr<Scene3DLock> lock;
    std::atomic<int> frames{0};

    Probe(bool locked, int x, Meeting& meeting, int waitMs)
    {
        window->setGeometry(x, 40, 160, 120);
        window->setColor(Qt::darkCyan);
        if (locked) {
            lock = std::make_unique<Scene3DLock>();
            lock->setParentItem(window->contentItem());
        }
        QObject::connect(
            window.get(), &QQuickWindow::beforeRendering, window.get(),
            [&meeting, waitMs] {
                int const now = meeting.inside.fetch_add(1) + 1;
                int held = Scene3DLock::holders();
                int seen = meeting.maxHolders.load();
                while (held > seen && !meeting.maxHolders.compare_exchange_weak(seen, held)) {
                }
                QElapsedTimer t;
                t.start();
                bool other = now > 1;
                while (!other && t.elapsed() < waitMs) {
                    QThread::yieldCurrentThread();
                    other = meeting.inside.load() > 1;
                }
                if (other)
                    meeting.met = true;
                meeting.inside.fetch_sub(1);
            },
            Qt::DirectConnection);
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] {
            ++frames;
            window->update();
        });
        window->show();
    }
    ~Probe()
    {
        lock.reset();
        window.reset();
    }
};

struct TurnsCase {
    char const* name;
    bool lockA;
    bool lockB;
    bool meet;
};

class Scene3DTurns : public ::testing::TestWithParam<TurnsCase> {};

TEST_P(Scene3DTurns, FramesOfTwoWindows)
{
    TurnsCase const c = GetParam();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs the test session's X server";
    Meeting meeting;
    int const waitMs = 300;
    Probe a(c.lockA, 20, meeting, waitMs);
    Probe b(c.lockB, 220, meeting, waitMs);
    int const frames = 6;
    spinUntil([&] { return meeting.met || (a.frames >= frames && b.frames >= frames); }, 60000);
    EXPECT_GE(a.frames + b.frames, 2) << "the windows drew";
    EXPECT_EQ(meeting.met.load(), c.meet) << c.name;
    EXPECT_LE(meeting.maxHolders.load(), 1) << c.name;
    if (c.lockA && c.lockB) {
        EXPECT_EQ(meeting.maxHolders.load(), 1) << "the locked frames hold the lock";
        EXPECT_GE(a.frames.load(), frames);
        EXPECT_GE(b.frames.load(), frames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Scene3DTurns,
    ::testing::Values(TurnsCase{"two windows without a 3D view draw at the same time", false, false, true},
                      TurnsCase{"two windows with a 3D view take turns", true, true, false},
                      TurnsCase{"a window without a 3D view is not held up by one with it", true, false, true}),
    [](::testing::TestParamInfo<TurnsCase> const& info) {
        return std::string(info.param.lockA ? "Locked" : "Plain") + (info.param.lockB ? "AndLocked" : "AndPlain");
    });

TEST(Scene3DLock, AViewGoingAwayMidFrameLeavesNoWindowWaiting)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs the test session's X server";
    Meeting meeting;
    Probe a(true, 20, meeting, 0);
    Probe b(true, 220, meeting, 0);
    ASSERT_TRUE(spinUntil([&] { return a.frames > 2 && b.frames > 2; }));
    // Locks come and go in the first window while both draw without pause.
    for (int i = 0; i < 40; ++i) {
        auto extra = std::make_unique<Scene3DLock>();
        extra->setParentItem(a.window->contentItem());
        int const at = a.frames;
        spinUntil([&] { return a.frames > at; }, 5000);
        if (i % 2)
            a.lock.reset();
        extra.reset();
        if (!a.lock) {
            a.lock = std::make_unique<Scene3DLock>();
            a.lock->setParentItem(a.window->contentItem());
        }
    }
    // A view moved to another window counts there, and not here any more.
    a.lock->setParentItem(b.window->contentItem());
    int const aAt = a.frames;
    int const bAt = b.frames;
    EXPECT_TRUE(spinUntil([&] { return a.frames > aAt + 5 && b.frames > bAt + 5; }, 20000))
        << "both windows go on drawing: " << a.frames << " " << b.frames;
    a.window->hide();
    b.window->hide();
    EXPECT_TRUE(spinUntil([] { return Scene3DLock::holders() == 0; }, 5000));
}

} // namespace

int main(int argc, char** argv)
{
    // The windows draw on their own render threads, as in the program.
    qputenv("QSG_RENDER_LOOP", "threaded");
    // Listing the tests needs no display; running them checks for it.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
