// The window list, attach and detach, resize and restore, against a window
// system that records every call.
#include "app/appcontroller.h"

#include "recording_window_system.h"
#include "support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace {

void pump()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class ControllerAttach : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        state = std::make_shared<WindowSystemState>();
        state->windows = {
            makeTarget("1a2b", "Desktop notes", "notes.exe", 100),
            makeTarget("3c4d", "Space Game", "SpaceGame.exe", 200, true, "Unity"),
            makeTarget("5e6f", "Space Game Launcher", "spacegame.exe", 300, true, "Steam"),
            makeTarget("7a8b", "Racer", "racer.exe", 400, true, "Unreal"),
        };
        state->sizes["3c4d"] = korvel::ScreenRect{0, 0, 1920, 1080};
        state->sizes["7a8b"] = korvel::ScreenRect{0, 0, 1600, 900};
        controller = std::make_unique<AppController>(std::make_unique<RecordingWindowSystem>(state));
        controller->initCapture(nullptr);
        emitted = std::make_unique<SignalLog>(controller.get());
    }
    void TearDown() override
    {
        emitted.reset();
        controller.reset();
        clearSettings();
    }
    // Fires the closed callback of the window's watch (as the window system
    // does when the window goes away).
    void closeWindow(std::string const& id) { state->callbacks.at(id).closed(); }

    std::shared_ptr<WindowSystemState> state;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<SignalLog> emitted;
};

} // namespace

TEST_F(ControllerAttach, RefreshPublishesTheListInOrder)
{
    LogCapture log;
    controller->refreshWindows();
    EXPECT_EQ(emitted->names, QStringList{"windowsChanged"});
    EXPECT_EQ(log.lines(), QStringList{"picker: 4 windows, 3 look like games"});
    QVariantList const windows = controller->windows();
    ASSERT_EQ(windows.size(), 4);
    QVariantMap const game = windows[1].toMap();
    EXPECT_EQ(game.keys(), (QStringList{"exe", "game", "hint", "id", "pid", "title"}));
    EXPECT_EQ(game["id"].toString(), "3c4d");
    EXPECT_EQ(game["title"].toString(), "Space Game");
    EXPECT_EQ(game["exe"].toString(), "SpaceGame.exe");
    EXPECT_EQ(game["pid"].toUInt(), 200u);
    EXPECT_EQ(game["game"].toBool(), true);
    EXPECT_EQ(game["hint"].toString(), "Unity");
    EXPECT_EQ(windows[0].toMap()["game"].toBool(), false);
    EXPECT_EQ(windows[3].toMap()["id"].toString(), "7a8b");

    // The next refresh replaces the list as a whole.
    state->windows.pop_back();
    controller->refreshWindows();
    EXPECT_EQ(controller->windows().size(), 3);
}

TEST_F(ControllerAttach, AttachByIdNeedsTheLastListAndTheExactId)
{
    EXPECT_FALSE(controller->attach(QStringLiteral("3c4d"))); // no list yet
    EXPECT_EQ(state->log.count("enumerate"), 0);              // attach never enumerates
    controller->refreshWindows();
    EXPECT_FALSE(controller->attach(QStringLiteral("3C4D")));
    EXPECT_FALSE(controller->attach(QStringLiteral("ffff")));
    EXPECT_FALSE(controller->attached());

    emitted->clear();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    EXPECT_TRUE(controller->attached());
    EXPECT_EQ(controller->attachedId(), "3c4d");
    EXPECT_EQ(controller->attachedTitle(), "Space Game");
    EXPECT_EQ(controller->attachedExe(), "SpaceGame.exe");
    EXPECT_EQ(controller->attachedStartMs(), double(1700000000000LL + 200));
    EXPECT_EQ(controller->attachedTarget().path, "/games/SpaceGame.exe");
    EXPECT_EQ(emitted->names, (QStringList{"attachedChanged", "gameSizeStateChanged"}));

    // The window is gone from a newer list: its id no longer attaches.
    state->windows.erase(state->windows.begin() + 3);
    controller->refreshWindows();
    EXPECT_FALSE(controller->attach(QStringLiteral("7a8b")));
    EXPECT_EQ(controller->attachedId(), "3c4d");
}

TEST_F(ControllerAttach, AttachByExecutableIgnoresCaseAndTakesTheFirst)
{
    ASSERT_TRUE(controller->attachByExecutable(QStringLiteral("SPACEGAME.EXE")));
    EXPECT_EQ(controller->attachedId(), "3c4d");
    EXPECT_EQ(state->log.count("enumerate"), 1);

    // No such program: false, and the attachment stays.
    emitted->clear();
    EXPECT_FALSE(controller->attachByExecutable(QStringLiteral("nothing.exe")));
    EXPECT_EQ(controller->attachedId(), "3c4d");
    EXPECT_EQ(emitted->names, QStringList{"windowsChanged"});
}

TEST_F(ControllerAttach, NoWindowSystem)
{
    AppController bare(nullptr);
    bare.initCapture(nullptr);
    SignalLog s(&bare);
    LogCapture log;
    bare.refreshWindows();
    EXPECT_EQ(log.lines(), QStringList{"picker: 0 windows, 0 look like games"});
    EXPECT_EQ(s.names, QStringList{"windowsChanged"});
    EXPECT_FALSE(bare.attach(QStringLiteral("3c4d")));
    EXPECT_FALSE(bare.attachByExecutable(QStringLiteral("racer.exe")));
    EXPECT_FALSE(bare.attachTarget(makeTarget("1", "x", "x.exe", 1)));
    EXPECT_FALSE(bare.resizeGame(1280, 720));
    EXPECT_FALSE(bare.restoreGameSize());
    EXPECT_EQ(bare.gameSizeText(), "");
    EXPECT_EQ(bare.gamePid(), 0u);
}

TEST_F(ControllerAttach, DetachWhileDetachedDoesNothing)
{
    controller->detach();
    EXPECT_TRUE(emitted->names.isEmpty());
    EXPECT_TRUE(state->log.calls.empty());
}

TEST_F(ControllerAttach, DetachDropsTheWatchAndEmptiesTheTarget)
{
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("7a8b")));
    ASSERT_TRUE(controller->resizeGame(1280, 720));
    emitted->clear();
    controller->detach();
    EXPECT_FALSE(controller->attached());
    EXPECT_EQ(state->liveWatches.count("7a8b"), 0u);
    EXPECT_EQ(controller->attachedId(), "");
    EXPECT_EQ(controller->attachedTitle(), "");
    EXPECT_EQ(controller->attachedExe(), "");
    EXPECT_EQ(controller->attachedStartMs(), 0.0);
    EXPECT_EQ(controller->attachedTarget().pid, 0u);
    EXPECT_EQ(controller->attachedTarget().path, "");
    EXPECT_FALSE(controller->gameResized());
    EXPECT_EQ(controller->gameSizeText(), "");
    EXPECT_EQ(emitted->names, (QStringList{"attachedChanged", "gameSizeStateChanged"}));
    // The window list stays.
    EXPECT_EQ(controller->windows().size(), 4);
}

TEST_F(ControllerAttach, ClosedGameDetachesLaterFromTheEventLoop)
{
    controller->setupTray(QIcon());
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    controller->setEditingOverlay(true);
    ASSERT_TRUE(controller->editingOverlay());
    emitted->clear();
    LogCapture log;
    closeWindow("3c4d");
    // Nothing happens inside the callback.
    EXPECT_TRUE(controller->attached());
    EXPECT_EQ(state->liveWatches.count("3c4d"), 1u);
    pump();
    EXPECT_FALSE(controller->attached());
    EXPECT_EQ(state->liveWatches.count("3c4d"), 0u);
    // Editing ends before the detach.
    EXPECT_EQ(emitted->names, (QStringList{"editingOverlayChanged", "attachedChanged", "gameSizeStateChanged"}));
    EXPECT_TRUE(log.contains(QStringLiteral("tray: message \"Space Game was closed. KORVEL is still in the tray.\"")))
        << log.lines().join('\n').toStdString();
}

TEST_F(ControllerAttach, LateCloseOfAGameLeftBeforeDoesNotTouchTheNewOne)
{
    controller->setupTray(QIcon());
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    closeWindow("3c4d"); // queued ...
    ASSERT_TRUE(controller->attach(QStringLiteral("7a8b"))); // ... and the user switches first
    LogCapture log;
    pump();
    EXPECT_TRUE(controller->attached());
    EXPECT_EQ(controller->attachedId(), "7a8b");
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    // The same after a detach: a late close of the old game does nothing.
    closeWindow("7a8b");
    controller->detach();
    emitted->clear();
    pump();
    EXPECT_TRUE(emitted->names.isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());

    // And after attaching the very same window again, only the new watch's
    // close counts.
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    auto oldClosed = state->callbacks.at("3c4d").closed;
    controller->detach();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    oldClosed();
    pump();
    EXPECT_TRUE(controller->attached());
}

TEST_F(ControllerAttach, SwitchingGamesRunsTheOldGamesDetachFirst)
{
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    ASSERT_TRUE(controller->resizeGame(1280, 720));
    controller->setEditingOverlay(true);
    state->log.calls.clear();
    emitted->clear();
    ASSERT_TRUE(controller->attach(QStringLiteral("7a8b")));
    // The old game's size goes back, its watch goes, then the new watch.
    EXPECT_EQ(state->log.calls,
              (std::vector<std::string>{"resize 3c4d 1920x1080", "unwatch 3c4d", "watch 7a8b"}));
    EXPECT_EQ(emitted->names, (QStringList{"gameSizeStateChanged", "editingOverlayChanged", "attachedChanged",
                                           "gameSizeStateChanged", "attachedChanged", "gameSizeStateChanged"}));
    EXPECT_FALSE(controller->gameResized());
    EXPECT_FALSE(controller->editingOverlay());
    EXPECT_EQ(controller->attachedId(), "7a8b");
}

TEST_F(ControllerAttach, FailedReattachLeavesACleanDetachedState)
{
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    state->unwatchable = {"7a8b"};
    emitted->clear();
    EXPECT_FALSE(controller->attach(QStringLiteral("7a8b")));
    EXPECT_FALSE(controller->attached());
    EXPECT_TRUE(state->liveWatches.empty());
    EXPECT_EQ(controller->attachedId(), "");
    EXPECT_EQ(controller->attachedTarget().pid, 0u);
    // Everybody was told the old game is gone.
    EXPECT_EQ(emitted->names, (QStringList{"attachedChanged", "gameSizeStateChanged"}));

    // A first attach that fails changes nothing.
    emitted->clear();
    EXPECT_FALSE(controller->attach(QStringLiteral("7a8b")));
    EXPECT_TRUE(emitted->names.isEmpty());
}

TEST_F(ControllerAttach, AttachTargetKeepsItsOwnCopy)
{
    auto target = std::make_unique<korvel::CaptureTarget>(state->windows[3]);
    ASSERT_TRUE(controller->attachTarget(*target));
    target.reset();
    state->windows.clear();
    controller->refreshWindows(); // the list element is gone
    EXPECT_EQ(controller->attachedTitle(), "Racer");
    ASSERT_NE(controller->currentTarget(), nullptr);
    EXPECT_EQ(controller->currentTarget()->exe, "racer.exe");
}

TEST_F(ControllerAttach, GameSizeResizeAndRestore)
{
    controller->setupTray(QIcon());
    controller->refreshWindows();
    EXPECT_EQ(controller->gameSizeText(), "");
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    EXPECT_EQ(controller->gameSizeText(), QStringLiteral("1920\u00d71080"));

    LogCapture log;
    emitted->clear();
    ASSERT_TRUE(controller->resizeGame(1280, 720));
    EXPECT_TRUE(controller->gameResized());
    EXPECT_EQ(controller->gameSizeText(), QStringLiteral("1280\u00d7720"));
    ASSERT_TRUE(controller->resizeGame(1024, 576));
    EXPECT_TRUE(controller->restoreGameSize());
    // The restore asks for the size from before the first resize.
    EXPECT_EQ(state->log.calls.back(), "resize 3c4d 1920x1080");
    EXPECT_FALSE(controller->gameResized());
    EXPECT_EQ(log.lines(), (QStringList{"game window: resized to 1280x720 (was 1920x1080)",
                                        "game window: resized to 1024x576 (was 1920x1080)",
                                        "game window: restored to 1920x1080"}));
    EXPECT_EQ(emitted->names,
              (QStringList{"gameSizeStateChanged", "gameSizeStateChanged", "gameSizeStateChanged"}));

    // Nothing to restore any more.
    emitted->clear();
    size_t const calls = state->log.calls.size();
    EXPECT_FALSE(controller->restoreGameSize());
    EXPECT_EQ(state->log.calls.size(), calls);
    EXPECT_TRUE(emitted->names.isEmpty());
}

TEST_F(ControllerAttach, RefusedResizeTellsTheUser)
{
    controller->setupTray(QIcon());
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    state->resizeRefused["3c4d"] = true;
    LogCapture log;
    EXPECT_FALSE(controller->resizeGame(1280, 720));
    EXPECT_FALSE(controller->gameResized());
    EXPECT_TRUE(log.contains(QStringLiteral(
        "game window: resize to 1280x720 refused \u2014 game kept 1920x1080 (full screen, locked size, or running "
        "as admin)")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("tray: message \"The game kept 1920\u00d71080. Switch it to windowed or borderless mode first.\"")));

    // A window that reports no size.
    log.clear();
    state->sizes.erase("3c4d");
    EXPECT_FALSE(controller->resizeGame(1280, 720));
    EXPECT_TRUE(log.contains(QStringLiteral("tray: message \"Switch the game to windowed or borderless mode first.\"")));
}

TEST_F(ControllerAttach, RestoreNeedsAUsableRememberedSize)
{
    state->sizes["3c4d"] = korvel::ScreenRect{0, 0, 15, 600};
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    ASSERT_TRUE(controller->resizeGame(1280, 720));
    emitted->clear();
    size_t const calls = state->log.calls.size();
    EXPECT_FALSE(controller->restoreGameSize());
    EXPECT_EQ(state->log.calls.size(), calls);
    EXPECT_TRUE(emitted->names.isEmpty());

    // A size read that failed leaves 0x0: nothing to restore either.
    ASSERT_TRUE(controller->attach(QStringLiteral("7a8b")));
    state->sizes.erase("7a8b");
    ASSERT_TRUE(controller->resizeGame(1280, 720));
    EXPECT_FALSE(controller->restoreGameSize());
}

TEST_F(ControllerAttach, CallbackComputationsFollowTheWatch)
{
    unsigned pid = 77;
    int w = -1;
    int h = -1;
    std::string id = "untouched";
    EXPECT_FALSE(controller->attachedGame(&pid, &w, &h, &id));
    EXPECT_EQ(pid, 77u);
    EXPECT_EQ(id, "untouched");
    EXPECT_EQ(controller->gamePid(), 0u);
    EXPECT_EQ(controller->currentTarget(), nullptr);

    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    korvel::WindowState s;
    s.client = korvel::ScreenRect{10, 20, 1280, 720};
    state->states["3c4d"] = s;
    EXPECT_TRUE(controller->attachedGame(&pid, &w, &h, &id));
    EXPECT_EQ(pid, 200u);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(id, "3c4d");
    EXPECT_EQ(controller->gamePid(), 200u);

    s.minimized = true;
    state->states["3c4d"] = s;
    EXPECT_FALSE(controller->attachedGame(&pid, &w, &h, &id));
    EXPECT_EQ(controller->gamePid(), 0u);
    s.minimized = false;
    s.client.w = 0;
    state->states["3c4d"] = s;
    EXPECT_FALSE(controller->attachedGame(&pid, &w, &h, &id));
    EXPECT_EQ(controller->gamePid(), 200u);
}

TEST_F(ControllerAttach, StateReportsAreFollowedBySizeStateAfterTheBurst)
{
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    emitted->clear();
    korvel::WindowState s;
    for (int i = 0; i < 5; ++i)
        state->callbacks.at("3c4d").state_changed(s);
    EXPECT_TRUE(emitted->names.isEmpty());
    QElapsedTimer t;
    t.start();
    while (emitted->names.isEmpty() && t.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(emitted->names, QStringList{"gameSizeStateChanged"});
}

TEST_F(ControllerAttach, EditingNeedsAnAttachedGame)
{
    controller->setEditingOverlay(true);
    EXPECT_FALSE(controller->editingOverlay());
    EXPECT_TRUE(emitted->names.isEmpty());
}

TEST_F(ControllerAttach, ShutdownWithAGameDropsTheWatchWithoutDetaching)
{
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    int attachedSignals = 0;
    QObject::connect(controller.get(), &AppController::attachedChanged, [&] { ++attachedSignals; });
    emitted.reset();
    state->log.calls.clear();
    controller.reset();
    EXPECT_EQ(attachedSignals, 0);
    // The watch goes before the window system.
    EXPECT_EQ(state->log.calls, (std::vector<std::string>{"unwatch 3c4d", "destroyed"}));
}
