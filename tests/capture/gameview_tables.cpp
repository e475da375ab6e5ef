// The game view with the capture double: properties, states and their
// texts, the frame hand-over and the scene graph's life.
#include "gameview_test_util.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace gameviewtest;

namespace {

QString const kStarting = QStringLiteral("Starting…");
QString const kWaiting = QStringLiteral("Waiting for the game…");
QString const kClosed = QStringLiteral("The game window was closed.");
QString const kUnavailable =
    QStringLiteral("Window capture isn't available on this PC (needs an X server with the Composite extension).");
QString const kRefused = QStringLiteral("Couldn't capture the game window.");

class GameViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        hub = std::make_shared<DoubleHub>();
        registerDouble(registry, hub);
        GameView::setRegistry(&registry);
        clearLog();
    }
    void TearDown() override { GameView::setRegistry(nullptr); }

    // A shown window whose view is capturing "1a2b" and waiting for frames.
    std::unique_ptr<ViewWindow> capturing(int w = 1000, int h = 1000)
    {
        auto win = std::make_unique<ViewWindow>(w, h);
        EXPECT_TRUE(win->showAndExpose());
        // The render thread takes the device and queues a restart: let that
        // pass first, so the source made below is the one that stays.
        EXPECT_TRUE(waitFor([&] { return GameViewInspector::hasDevice(*win->view); }));
        QCoreApplication::processEvents();
        win->view->setTargetId(QStringLiteral("1a2b"));
        win->view->setActive(true);
        EXPECT_TRUE(waitFor([&] { return win->view->status() == kWaiting; })) << win->view->status().toStdString();
        return win;
    }

    CaptureDouble* only()
    {
        auto doubles = hub->doubles();
        return doubles.size() == 1 ? doubles.front() : nullptr;
    }

    korvel::BackendRegistry registry;
    std::shared_ptr<DoubleHub> hub;
};

} // namespace

TEST(GameViewRects, SourceRectIsNormalisedAndClipped)
{
    struct Case {
        QRectF in;
        QRectF out;
    } const cases[] = {
        {{0.2, 0.2, 0.0005, 0.5}, {0, 0, 1, 1}},
        {{-0.5, -0.5, 1, 1}, {0, 0, 0.5, 0.5}},
        {{0.75, 0.75, -0.5, -0.25}, {0.25, 0.5, 0.5, 0.25}},
        {{0.5, 0.5, 1, 1}, {0.5, 0.5, 0.5, 0.5}},
        {{2, 2, 1, 1}, {0, 0, 1, 1}},
        {{0.25, 0.25, 0.5, 0.5}, {0.25, 0.25, 0.5, 0.5}},
    };
    for (Case const& c : cases) {
        GameView view;
        view.setSourceRect(QRectF(0.1, 0.1, 0.1, 0.1));
        view.setSourceRect(c.in);
        EXPECT_EQ(view.sourceRect(), c.out) << c.in.x() << "," << c.in.y() << " " << c.in.width() << "x" << c.in.height();
    }
    GameView view;
    QSignalSpy spy(&view, &GameView::sourceRectChanged);
    view.setSourceRect(QRectF(0, 0, 1, 1));
    view.setSourceRect(QRectF(0.2, 0.2, 0.0005, 0.5)); // falls back to the whole picture: no change
    EXPECT_EQ(spy.count(), 0);
    view.setSourceRect(QRectF(0, 0, 0.5, 0.5));
    EXPECT_EQ(spy.count(), 1);
}

TEST(GameViewRects, ContentRectFitsTheCroppedPicture)
{
    struct Case {
        QSize picture;
        QSizeF item;
        QRectF source;
        QRectF content;
    } const cases[] = {
        {{1920, 1080}, {1000, 1000}, {0, 0, 1, 1}, {0, 218.75, 1000, 562.5}},
        {{1920, 1080}, {1000, 1000}, {0.25, 0.25, 0.5, 0.5}, {0, 218.75, 1000, 562.5}},
        {{1080, 1920}, {1000, 1000}, {0, 0, 1, 1}, {218.75, 0, 562.5, 1000}},
        {{1920, 1080}, {1000, 1000}, {0, 0, 0.25, 1}, {(1000 - 480 * 1000 / 1080.0) / 2, 0, 480 * 1000 / 1080.0, 1000}},
        {{-1, -1}, {1000, 1000}, {0, 0, 1, 1}, {0, 0, 0, 0}},
        {{1920, 1080}, {0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        GameView view;
        view.setSize(c.item);
        view.setSourceRect(c.source);
        GameViewInspector::setSourceSize(view, c.picture);
        EXPECT_EQ(view.contentRect(), c.content)
            << c.picture.width() << "x" << c.picture.height() << " got " << view.contentRect().x() << ","
            << view.contentRect().y() << " " << view.contentRect().width() << "x" << view.contentRect().height();
    }
    // The item's size counts as well.
    GameView view;
    GameViewInspector::setSourceSize(view, {1920, 1080});
    QSignalSpy spy(&view, &GameView::contentRectChanged);
    view.setSize({1920, 1080});
    EXPECT_EQ(view.contentRect(), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(spy.count(), 1);
}

// Which game picture a window's picture shows, and whether the game had a
// newer one by then: frames count from when they reached the screen.
TEST(ShownPictures, PictureOnTheScreenAndNewerArrivals)
{
    gameview::ShownPictures shown;
    EXPECT_EQ(shown.pictureAt(5000), 0);
    EXPECT_FALSE(shown.supersededBy(1000, 5000));
    shown.arrived(1000);
    shown.drawn(3000, 1000);
    shown.arrived(4000);
    shown.arrived(6000);
    shown.drawn(9000, 6000); // the picture of 4000 was never drawn
    struct Case {
        std::int64_t at;
        std::int64_t picture;
        bool supersededFrom1000;
        bool supersededFrom6000;
    } const cases[] = {
        {2999, 0, false, false},    // before the first frame reached the screen
        {3000, 1000, false, false}, //
        {3999, 1000, false, false}, // the next picture not there yet
        {4000, 1000, true, false},  // a newer one arrived, not drawn yet
        {8999, 1000, true, false},  //
        {9000, 6000, true, false},  //
        {20000, 6000, true, false}, // still the newest
    };
    for (Case const& c : cases) {
        EXPECT_EQ(shown.pictureAt(c.at), c.picture) << c.at;
        EXPECT_EQ(shown.supersededBy(1000, c.at), c.supersededFrom1000) << c.at;
        EXPECT_EQ(shown.supersededBy(6000, c.at), c.supersededFrom6000) << c.at;
    }
    // The game's next picture: the one right after, drawn or not.
    EXPECT_EQ(shown.successor(1000), 4000);
    EXPECT_EQ(shown.successor(4000), 6000);
    EXPECT_EQ(shown.successor(6000), 0) << "none came yet";
    EXPECT_EQ(shown.successor(5000), 6000) << "a time between two pictures";
    // Only the newest frames and arrivals are kept: with those, the answers
    // about older ones stay right.
    for (int i = 1; i <= 200; ++i) {
        shown.arrived(20000 + i * 1000);
        shown.drawn(20500 + i * 1000, 20000 + i * 1000);
    }
    EXPECT_EQ(shown.pictureAt(220600), 220000);
    EXPECT_EQ(shown.pictureAt(1000), 0);
    EXPECT_TRUE(shown.supersededBy(6000, 220000));
    EXPECT_FALSE(shown.supersededBy(220000, 300000));
    EXPECT_EQ(shown.successor(219000), 220000);
    EXPECT_EQ(shown.successor(1000), 157000) << "the oldest kept";
}

TEST_F(GameViewTest, InactiveViewStartsNothing)
{
    ViewWindow win(400, 300);
    win.view->setTargetId(QStringLiteral("1a2b"));
    ASSERT_TRUE(win.showAndExpose());
    QTest::qWait(300);
    EXPECT_EQ(hub->made, 0);
    EXPECT_TRUE(win.view->status().isEmpty());
}

TEST_F(GameViewTest, ActiveBeforeTheFirstRenderPassStartsAfterIt)
{
    ViewWindow win(400, 300);
    win.view->setTargetId(QStringLiteral("1a2b"));
    win.view->setActive(true);
    EXPECT_EQ(win.view->status(), kStarting);
    EXPECT_EQ(hub->made, 0);
    ASSERT_TRUE(win.showAndExpose());
    ASSERT_TRUE(waitFor([&] { return win.view->status() == kWaiting; })) << win.view->status().toStdString();
    EXPECT_EQ(hub->starts, 1);
    ASSERT_NE(only(), nullptr);
    EXPECT_EQ(only()->targetId(), "1a2b");
}

TEST_F(GameViewTest, PropertyChangesRestartTheSource)
{
    auto win = capturing();
    win->view->setCaptureCursor(false);
    EXPECT_EQ(hub->starts, 2);
    EXPECT_EQ(hub->stops, 1);
    EXPECT_EQ(hub->aliveCount(), 1); // the old source was deleted
    win->view->setTargetId(QStringLiteral("ffee"));
    EXPECT_EQ(hub->starts, 3);
    ASSERT_NE(only(), nullptr);
    EXPECT_EQ(only()->targetId(), "ffee");
    win->view->setTargetId(QString());
    EXPECT_EQ(hub->aliveCount(), 0);
    EXPECT_EQ(win->view->status(), kWaiting); // an idle view keeps its text
}

TEST_F(GameViewTest, UnavailableAndRefusedSources)
{
    {
        korvel::BackendRegistry empty;
        GameView::setRegistry(&empty);
        ViewWindow win(400, 300);
        ASSERT_TRUE(win.showAndExpose());
        win.view->setTargetId(QStringLiteral("1a2b"));
        win.view->setActive(true);
        EXPECT_TRUE(waitFor([&] { return win.view->status() == kUnavailable; })) << win.view->status().toStdString();
        GameView::setRegistry(nullptr);
        win.view->setTargetId(QStringLiteral("1a2c"));
        EXPECT_EQ(win.view->status(), kUnavailable);
    }
    GameView::setRegistry(&registry);
    hub->refuse = true;
    ViewWindow win(400, 300);
    ASSERT_TRUE(win.showAndExpose());
    win.view->setTargetId(QStringLiteral("1a2b"));
    win.view->setActive(true);
    EXPECT_TRUE(waitFor([&] { return win.view->status() == kRefused; })) << win.view->status().toStdString();
    EXPECT_EQ(hub->aliveCount(), 0);
    EXPECT_EQ(win.view->fps(), 0);
}

TEST_F(GameViewTest, HdrFollowsTheFramesWithOneLogLinePerChange)
{
    auto win = capturing();
    QSignalSpy spy(win->view.get(), &GameView::hdrChanged);
    CaptureDouble* source = only();
    ASSERT_NE(source, nullptr);
    source->deliver({solidPicture(64, 36, Qt::red)});
    ASSERT_TRUE(waitFor([&] { return win->view->status().isEmpty(); }));
    EXPECT_FALSE(win->view->hdr());
    EXPECT_EQ(spy.count(), 0);
    source->deliver({halfFloatPicture(64, 36, 1, 0, 0), {}, 240.0f});
    source->deliver({halfFloatPicture(64, 36, 1, 0, 0), {}, 240.0f});
    ASSERT_TRUE(waitFor([&] { return win->view->hdr(); }));
    QTest::qWait(50);
    EXPECT_EQ(win->view->sdrWhite(), 240.0);
    EXPECT_EQ(spy.count(), 1);
    source->deliver({halfFloatPicture(64, 36, 1, 0, 0), {}, 300.0f});
    ASSERT_TRUE(waitFor([&] { return win->view->sdrWhite() == 300.0; }));
    source->deliver({solidPicture(64, 36, Qt::red), {}, 0.0f});
    ASSERT_TRUE(waitFor([&] { return !win->view->hdr(); }));
    EXPECT_EQ(win->view->sdrWhite(), 0.0);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(viewLog(), QStringList({QStringLiteral("game view: HDR scRGB FP16 — tone-mapping (SDR white 240 nits)"),
                                      QStringLiteral("game view: HDR scRGB FP16 — tone-mapping (SDR white 300 nits)"),
                                      QStringLiteral("game view: SDR BGRA8 (SDR white 0 nits)")}));
}

TEST_F(GameViewTest, SizeChangeRemakesOneSlotAtATime)
{
    auto win = capturing();
    QSignalSpy spy(win->view.get(), &GameView::sourceSizeChanged);
    CaptureDouble* source = only();
    ASSERT_NE(source, nullptr);
    // The content rectangle is what counts, not the whole picture.
    Picture small{solidPicture(200, 120, Qt::green), QRect(10, 10, 160, 90)};
    for (int i = 0; i < 4; ++i)
        source->deliver(small);
    ASSERT_TRUE(waitFor([&] { return win->view->sourceSize() == QSize(160, 90); }));
    EXPECT_EQ(spy.count(), 1);
    // Two or three slots took pictures (a slot being drawn is skipped), each
    // made once for that size.
    unsigned before = GameViewInspector::generations(*win->view);
    EXPECT_GE(before, 2u);
    EXPECT_LE(before, 3u);
    unsigned const small3 = before;
    Picture large{solidPicture(320, 180, Qt::green)};
    for (int i = 0; i < 5; ++i) {
        source->deliver(large);
        unsigned const now = GameViewInspector::generations(*win->view);
        EXPECT_LE(now - before, 1u) << "frame " << i;
        before = now;
    }
    ASSERT_TRUE(waitFor([&] { return win->view->sourceSize() == QSize(320, 180); }));
    QTest::qWait(50);
    EXPECT_EQ(spy.count(), 2);
    unsigned const remade = GameViewInspector::generations(*win->view) - small3;
    EXPECT_GE(remade, 2u);
    EXPECT_LE(remade, 3u);
    EXPECT_EQ(win->view->contentRect(), QRectF(0, 218.75, 1000, 562.5));
}

TEST_F(GameViewTest, ClosedWindowSaysSoAndFpsFallsToZero)
{
    auto win = capturing();
    CaptureDouble* source = only();
    ASSERT_NE(source, nullptr);
    std::atomic<bool> run{true};
    std::thread feeder([&] {
        Picture const picture{solidPicture(64, 36, Qt::blue)};
        while (run) {
            source->deliver(picture);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    bool const counted = waitFor([&] { return win->view->fps() > 0; }, 3000);
    run = false;
    feeder.join();
    ASSERT_TRUE(counted);
    EXPECT_LE(win->view->fps(), 51);
    source->close();
    ASSERT_TRUE(waitFor([&] { return win->view->status() == kClosed; }));
    EXPECT_TRUE(waitFor([&] { return win->view->fps() == 0; }, 2500));
}

TEST_F(GameViewTest, DeactivatingStopsAndKeepsThePicture)
{
    auto win = capturing();
    CaptureDouble* source = only();
    ASSERT_NE(source, nullptr);
    for (int i = 0; i < 30; ++i) {
        source->deliver({solidPicture(64, 36, Qt::blue)});
        QTest::qWait(10);
    }
    ASSERT_TRUE(waitFor([&] { return win->view->fps() > 0; }, 3000));
    win->view->setActive(false);
    EXPECT_EQ(win->view->fps(), 0);
    EXPECT_EQ(hub->aliveCount(), 0);
    QTest::qWait(100);
    QImage const shot = win->grab();
    EXPECT_EQ(shot.pixelColor(500, 500), QColor(Qt::blue));
}

TEST_F(GameViewTest, TwoViewsOnOneTargetHaveTheirOwnSources)
{
    auto first = capturing(400, 300);
    auto second = capturing(400, 300);
    auto doubles = hub->doubles();
    ASSERT_EQ(doubles.size(), 2u);
    EXPECT_EQ(doubles[0]->targetId(), doubles[1]->targetId());
    doubles[1]->deliver({solidPicture(80, 40, Qt::red)});
    ASSERT_TRUE(waitFor([&] { return second->view->sourceSize() == QSize(80, 40); }));
    EXPECT_EQ(first->view->sourceSize(), QSize(-1, -1));
    EXPECT_EQ(first->view->status(), kWaiting);
    first->view->setActive(false);
    EXPECT_TRUE(doubles.size() == 2 && hub->aliveCount() == 1 && hub->doubles().front() == doubles[1]);
}

TEST_F(GameViewTest, ViewDestroyedWhileFramesArrive)
{
    auto win = capturing();
    std::atomic<bool> run{true};
    std::atomic<int> delivered{0};
    std::thread feeder([&] {
        Picture const picture{solidPicture(320, 180, Qt::blue)};
        while (run) {
            hub->deliverAll(picture);
            ++delivered;
        }
    });
    // Frames keep coming while the view goes, some of them queued to it.
    ASSERT_TRUE(waitFor([&] { return delivered > 20; }));
    win->view.reset();
    int const after = delivered;
    ASSERT_TRUE(waitFor([&] { return delivered > after + 20; }));
    run = false;
    feeder.join();
    EXPECT_EQ(hub->aliveCount(), 0);
    QTest::qWait(100);
}

TEST_F(GameViewTest, SceneGraphInvalidatedRestartsTheCapture)
{
    auto win = capturing(400, 300);
    only()->deliver({solidPicture(64, 36, Qt::red)});
    ASSERT_TRUE(waitFor([&] { return win->view->status().isEmpty(); }));
    int const starts = hub->starts;
    QSignalSpy invalidated(&win->window, &QQuickWindow::sceneGraphInvalidated);
    win->window.setPersistentSceneGraph(false);
    win->window.setPersistentGraphics(false);
    win->window.hide();
    win->window.releaseResources();
    ASSERT_TRUE(waitFor([&] { return invalidated.count() > 0; }, 3000));
    EXPECT_FALSE(only()->running());
    EXPECT_EQ(GameViewInspector::latest(*win->view), -1);
    ASSERT_TRUE(win->showAndExpose());
    ASSERT_TRUE(waitFor([&] { return hub->starts > starts; }, 3000));
    EXPECT_EQ(win->view->status(), kWaiting);
    only()->deliver({solidPicture(64, 36, Qt::green)});
    ASSERT_TRUE(waitFor([&] { return win->view->status().isEmpty(); }));
    QTest::qWait(100);
    EXPECT_EQ(win->grab().pixelColor(200, 150), QColor(Qt::green));
}

TEST_F(GameViewTest, LeavingTheWindowStopsAndTheViewDrawsAgainInIt)
{
    auto win = capturing(400, 300);
    only()->deliver({solidPicture(64, 36, Qt::red)});
    ASSERT_TRUE(waitFor([&] { return win->view->status().isEmpty(); }));
    QTest::qWait(100);
    EXPECT_EQ(win->grab().pixelColor(200, 150), QColor(Qt::red));
    // Out of the window: the capture stops and the scene-graph textures go.
    win->view->setParentItem(nullptr);
    EXPECT_EQ(hub->aliveCount(), 0);
    QTest::qWait(100);
    EXPECT_EQ(win->grab().pixelColor(200, 150), QColor(Qt::black));
    // Back in it, the kept picture gets a texture again; a restart captures.
    win->view->setParentItem(win->window.contentItem());
    win->view->update();
    QTest::qWait(100);
    EXPECT_EQ(win->grab().pixelColor(200, 150), QColor(Qt::red));
    win->view->setActive(false);
    win->view->setActive(true);
    ASSERT_EQ(hub->aliveCount(), 1);
    only()->deliver({solidPicture(64, 36, Qt::green)});
    QTest::qWait(100);
    EXPECT_EQ(win->grab().pixelColor(200, 150), QColor(Qt::green));
}
