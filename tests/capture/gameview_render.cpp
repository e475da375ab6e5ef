// What the game view draws: pictures from the capture double and from the
// capture tests' game through the real window capture, grabbed from the
// window (and saved to the build's test-shots/ for a look).
#include "capture_test_game.h"
#include "gameview_test_util.h"

#include "capture/dasminrecorder.h"
#include "tree_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QSGRendererInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace gameviewtest;

namespace {

QString const kWaiting = QStringLiteral("Waiting for the game…");

QColor cell(int i) { return QColor(QRgb(capture_game::kCells[i])); }

#ifdef KORVEL_GAMEVIEW_TEST_GLES
char const kShotPrefix[] = "gles-";
#else
char const kShotPrefix[] = "";
#endif

void save(QImage const& image, char const* name)
{
    QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    image.save(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR "/") + QLatin1String(kShotPrefix) + QLatin1String(name)
               + QStringLiteral(".png"));
}

// Colours equal within a small tolerance (linear filtering at cell edges is
// avoided by sampling cell centres, so this covers rounding only).
::testing::AssertionResult near(QColor a, QColor b, int tolerance = 3)
{
    if (std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.name().toStdString() << " vs " << b.name().toStdString();
}

// Checks the 4x4 grid (cells first..first+span of each axis) fills the
// content rectangle of the shot and the bars are the window's black.
void expectGrid(QImage const& shot, QRectF content, int first, int span)
{
    for (int r = 0; r < span; ++r) {
        for (int c = 0; c < span; ++c) {
            QPointF const p(content.x() + (c + 0.5) * content.width() / span,
                            content.y() + (r + 0.5) * content.height() / span);
            EXPECT_TRUE(near(shot.pixelColor(p.toPoint()), cell((first / 4 + r) * 4 + first % 4 + c)))
                << "cell " << r << "," << c;
        }
    }
    if (content.y() > 4) {
        EXPECT_EQ(shot.pixelColor(int(content.center().x()), int(content.y() / 2)), QColor(Qt::black));
        EXPECT_EQ(shot.pixelColor(int(content.center().x()), int(content.bottom() + content.y() / 2)),
                  QColor(Qt::black));
    }
}

class GameViewRender : public testing::Test {
protected:
    void SetUp() override
    {
        hub = std::make_shared<DoubleHub>();
        registerDouble(registry, hub);
        GameView::setRegistry(&registry);
    }
    void TearDown() override { GameView::setRegistry(nullptr); }

    korvel::BackendRegistry registry;
    std::shared_ptr<DoubleHub> hub;
};

} // namespace

// The build that draws on OpenGL ES really runs there (and desktop OpenGL
// elsewhere), so the pictures below are checked on both.
TEST_F(GameViewRender, SceneGraphContextIsOfTheBuildsKind)
{
    ViewWindow win(200, 200);
    ASSERT_TRUE(win.showAndExpose());
    ASSERT_TRUE(waitFor([&] { return GameViewInspector::hasDevice(*win.view); }));
    QSGRendererInterface* rif = win.window.rendererInterface();
    ASSERT_NE(rif, nullptr);
    auto* context = static_cast<QOpenGLContext*>(
        rif->getResource(&win.window, QSGRendererInterface::OpenGLContextResource));
    ASSERT_NE(context, nullptr);
#ifdef KORVEL_GAMEVIEW_TEST_GLES
    EXPECT_TRUE(context->isOpenGLES());
#else
    EXPECT_FALSE(context->isOpenGLES());
#endif
}

TEST_F(GameViewRender, PicturesFillTheContentRectAndFollowTheFrames)
{
    ViewWindow win(1000, 1000);
    ASSERT_TRUE(win.showAndExpose());
    ASSERT_TRUE(waitFor([&] { return GameViewInspector::hasDevice(*win.view); }));
    QCoreApplication::processEvents();
    win.view->setTargetId(QStringLiteral("1a2b"));
    win.view->setActive(true);
    ASSERT_TRUE(waitFor([&] { return hub->aliveCount() == 1; }));
    CaptureDouble* source = hub->doubles().front();

    QColor cells[16];
    for (int i = 0; i < 16; ++i)
        cells[i] = cell(i);
    // The content rectangle of a bigger picture: a 1920x1080 grid inside a
    // frame with a border of another colour.
    QImage framed(2000, 1200, QImage::Format_ARGB32);
    framed.fill(Qt::white);
    QImage const grid = gridPicture(1920, 1080, cells);
    for (int y = 0; y < 1080; ++y)
        std::memcpy(framed.scanLine(y + 60) + 40 * 4, grid.constScanLine(y), 1920 * 4);
    source->deliver({framed, QRect(40, 60, 1920, 1080)});
    ASSERT_TRUE(waitFor([&] { return win.view->status().isEmpty(); }));
    EXPECT_EQ(win.view->contentRect(), QRectF(0, 218.75, 1000, 562.5));
    QTest::qWait(100);
    QImage shot = win.grab();
    save(shot, "gameview-double-grid");
    expectGrid(shot, win.view->contentRect(), 0, 4);

    // The centre, magnified: cells (1,1) to (2,2).
    win.view->setSourceRect(QRectF(0.25, 0.25, 0.5, 0.5));
    QTest::qWait(100);
    shot = win.grab();
    save(shot, "gameview-double-centre");
    expectGrid(shot, win.view->contentRect(), 5, 2);

    // A new picture replaces the old one on screen.
    win.view->setSourceRect(QRectF(0, 0, 1, 1));
    source->deliver({solidPicture(1920, 1080, QColor(0x30, 0x90, 0x60))});
    QTest::qWait(100);
    EXPECT_TRUE(near(win.grab().pixelColor(500, 500), QColor(0x30, 0x90, 0x60)));

    // Half floats are drawn as they are (no tone-mapping here).
    source->deliver({halfFloatPicture(1920, 1080, 0.5f, 0.25f, 1.0f), {}, 200.0f});
    ASSERT_TRUE(waitFor([&] { return win.view->hdr(); }));
    QTest::qWait(100);
    shot = win.grab();
    save(shot, "gameview-double-hdr");
    EXPECT_TRUE(near(shot.pixelColor(500, 500), QColor(128, 64, 255), 2));
}

// A capture of the view's window learns which game picture each of the
// window's frames shows: that of the window's largest view, as it arrived.
TEST_F(GameViewRender, ItsWindowsFramesTellWhichPictureTheyShow)
{
    ViewWindow win(400, 300);
    // A small view in a corner (a zoom card's) that shows the game as well.
    GameView corner(win.window.contentItem());
    corner.setSize(QSizeF(80, 60));
    ASSERT_TRUE(win.showAndExpose());
    ASSERT_TRUE(waitFor([&] { return GameViewInspector::hasDevice(*win.view) && GameViewInspector::hasDevice(corner); }));
    std::shared_ptr<gameview::ShownPictures> const shown = GameView::shownPictures(&win.window);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(GameView::shownPictures(&win.window), shown); // one record while it is followed

    // Only the small view shows a picture: the window's frames show none of
    // the game as the large view has it.
    corner.setTargetId(QStringLiteral("1a2b"));
    corner.setActive(true);
    ASSERT_TRUE(waitFor([&] { return hub->aliveCount() == 1; }));
    hub->doubles().front()->deliver({solidPicture(320, 180, QColor(0x20, 0x40, 0x60))});
    ASSERT_TRUE(waitFor([&] { return corner.status().isEmpty(); }));
    QTest::qWait(100);
    win.window.update();
    QTest::qWait(100);
    EXPECT_EQ(shown->pictureAt(DasminRecorder::nowUs()), 0);

    win.view->setTargetId(QStringLiteral("1a2b"));
    win.view->setActive(true);
    ASSERT_TRUE(waitFor([&] { return hub->aliveCount() == 2; }));
    CaptureDouble* source = hub->doubles().back();
    std::int64_t const firstFrom = DasminRecorder::nowUs();
    source->deliver({solidPicture(320, 180, QColor(0x30, 0x90, 0x60))});
    std::int64_t const firstTo = DasminRecorder::nowUs();
    ASSERT_TRUE(waitFor([&] { return shown->pictureAt(DasminRecorder::nowUs()) != 0; }));
    std::int64_t const first = shown->pictureAt(DasminRecorder::nowUs());
    EXPECT_GE(first, firstFrom);
    EXPECT_LE(first, firstTo);

    std::int64_t const secondFrom = DasminRecorder::nowUs();
    source->deliver({solidPicture(320, 180, QColor(0x90, 0x30, 0x60))});
    std::int64_t const secondTo = DasminRecorder::nowUs();
    ASSERT_TRUE(waitFor([&] { return shown->pictureAt(DasminRecorder::nowUs()) != first; }));
    std::int64_t const second = shown->pictureAt(DasminRecorder::nowUs());
    EXPECT_GE(second, secondFrom);
    EXPECT_LE(second, secondTo);
    // A picture taken of the window before the second picture came shows
    // the first.
    EXPECT_EQ(shown->pictureAt(secondFrom), first);
    EXPECT_EQ(shown->pictureAt(firstFrom), 0);
    // Whether the game had a newer picture than the one shown: the views'
    // arrivals are noted as they come.
    EXPECT_TRUE(shown->supersededBy(first, secondTo));
    EXPECT_FALSE(shown->supersededBy(first, secondFrom));
    EXPECT_FALSE(shown->supersededBy(second, DasminRecorder::nowUs()));
}

// The capture tests' game through the platform's window capture.
TEST(GameViewGame, ShowsTheGameWindow)
{
    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    GameView::setRegistry(&registry);

    QProcess game;
    game.setProgram(korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME));
    game.setArguments({"--size", "640x360", "--fps", "30", "--freq", "0", "--title", "KORVEL Game View Game"});
    game.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    game.start();
    ASSERT_TRUE(game.waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(waitFor(
        [&] {
            out += game.readAllStandardOutput();
            return out.contains('\n');
        },
        20000));
    QRegularExpressionMatch const m =
        QRegularExpression(QStringLiteral("ready 0x([0-9a-f]+)")).match(QString::fromLatin1(out));
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();

    ViewWindow win(1000, 1000);
    win.window.setPosition(900, 40);
    ASSERT_TRUE(win.showAndExpose());
    win.view->setCaptureCursor(false); // the pointer could sit on a sampled cell
    win.view->setTargetId(m.captured(1));
    win.view->setActive(true);
    QElapsedTimer started;
    started.start();
    ASSERT_TRUE(waitFor([&] { return win.view->sourceSize() == QSize(640, 360); }, 10000))
        << win.view->status().toStdString();
    EXPECT_TRUE(win.view->status().isEmpty());
    EXPECT_EQ(win.view->contentRect(), QRectF(0, 218.75, 1000, 562.5));
    QTest::qWait(200);
    QImage shot = win.grab();
    save(shot, "gameview-game");
    expectGrid(shot, win.view->contentRect(), 0, 4);

    // The game's blinking corner (8x8 pixels) goes black and white, a colour
    // a frame. Looked at more often than the game draws: every 50 ms (with
    // the grab's own frame) can fall in step with its two frames and see one
    // colour only.
    std::set<QRgb> corner;
    QPoint const inCorner(3, int(win.view->contentRect().y()) + 3);
    QElapsedTimer sampling;
    sampling.start();
    while (sampling.elapsed() < 3000 && corner.size() < 2) {
        corner.insert(win.grab().pixelColor(inCorner).rgb());
        QTest::qWait(5);
    }
    EXPECT_EQ(corner, std::set<QRgb>({QColor(Qt::black).rgb(), QColor(Qt::white).rgb()}));

    win.view->setSourceRect(QRectF(0.25, 0.25, 0.5, 0.5));
    QTest::qWait(200);
    shot = win.grab();
    save(shot, "gameview-game-centre");
    expectGrid(shot, win.view->contentRect(), 5, 2);

    // Frames handed over per second: some, and not more than the game draws
    // (30; one more for the timer's phase). The first second also holds the
    // first whole picture, so a later one is read.
    ASSERT_TRUE(waitFor([&] { return started.elapsed() > 2500; }, 5000));
    EXPECT_GT(win.view->fps(), 0);
    EXPECT_LE(win.view->fps(), 31);

    game.kill();
    game.waitForFinished(5000);
    EXPECT_TRUE(waitFor([&] { return win.view->status() == QStringLiteral("The game window was closed."); }, 5000))
        << win.view->status().toStdString();
    GameView::setRegistry(nullptr);
}
