// The friends Link in the controller: the `link` property, the reactions to
// its state (diagnostics, the capture's screen cursor, a resize undone, the
// Link keys' guard, the friends' voices played), the host key reloaded after
// a save, and the shutdown. The Link
// talks to the test rendezvous on this machine's loopback, over TLS with a
// certificate of a test CA.
#include "input_doubles.h"
#include "link_rig.h"
#include "recording_channel.h"

#include "capture/dasminrecorder.h"

#include "accounts/dasminsecrets.h"
#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "link/linkinput.h"
#include "link/linkpad.h"
#include "link/linksession.h"
#include "log_capture.h"
#include "rendezvous/test_rendezvous.h"
#include "sound_monitor.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QMetaProperty>
#include <QQuickWindow>

#include <climits>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using korvel::test::waitFor;

class ControllerLink : public LinkRendezvousTest {
protected:
    void SetUp() override
    {
        LinkRendezvousTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(rig->attach());
    }
    void TearDown() override
    {
        LinkRendezvousTest::TearDown();
        EXPECT_EQ(lines.countWith(hostKey()), 0);
    }

    void startLink()
    {
        link->start();
        ASSERT_TRUE(link->active());
        ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();
    }
    QString diagnosticsLine() const
    {
        for (QString const& l : rig->controller->diagnostics().split('\n'))
            if (l.startsWith("Link: "))
                return l;
        return QString();
    }

    korvel::test::LogCapture lines {korvel::test::LogCapture::Options {true, false}};
};

TEST_F(ControllerLink, ConstantPropertyHotkeysAndDiagnosticsFollowTheLink)
{
    QMetaObject const* meta = rig->controller->metaObject();
    QMetaProperty const property = meta->property(meta->indexOfProperty("link"));
    ASSERT_TRUE(property.isValid());
    EXPECT_TRUE(property.isConstant());
    EXPECT_EQ(rig->controller->property("link").value<QObject*>(), link);

    EXPECT_EQ(diagnosticsLine(), "Link: off · play mode kbm · relay screen");
    EXPECT_TRUE(rig->log->with("register 1").empty());

    // Ctrl+Shift+G and U can be registered only while the Link is active.
    rig->controller->setLinkHotkeys(true);
    EXPECT_TRUE(rig->log->with("register 1").empty());

    // The Link's start takes them, even with hotkeys/on off, once.
    rig->controller->setHotkeysEnabled(false);
    startLink();
    EXPECT_EQ(diagnosticsLine(), "Link: on (0 friends) · play mode kbm · relay screen");
    EXPECT_EQ(rig->log->with("register 1").size(), 1u);
    EXPECT_EQ(rig->log->with("register 2").size(), 1u);
    rig->controller->setLinkHotkeys(true);
    EXPECT_EQ(rig->log->with("register 1").size(), 1u);

    // Its stop releases them.
    link->stop();
    EXPECT_EQ(rig->log->with("unregister 1").size(), 1u);
    EXPECT_EQ(rig->log->with("unregister 2").size(), 1u);
    EXPECT_EQ(diagnosticsLine(), "Link: off · play mode kbm · relay screen");
}

TEST_F(ControllerLink, LinkKeysGiveToTheFirstWhoAskedAndTakeBack)
{
    startLink();
    DasminLinkInspector inspector(link);
    auto const add = [&](QString const& id, bool wants) {
        auto peer = std::make_shared<DasminLink::Peer>();
        peer->id = id;
        peer->name = id;
        peer->wantsController = wants;
        inspector.addPeer(peer);
    };
    // Ctrl+Shift+G with nobody asking does nothing.
    add("a", false);
    ASSERT_TRUE(rig->log->press(1));
    EXPECT_EQ(link->controllerPeer(), "");
    // Two asking: the first in the list's order gets it; Ctrl+Shift+U takes
    // it back.
    add("c", true);
    add("b", true);
    ASSERT_TRUE(rig->log->press(1));
    EXPECT_EQ(link->controllerPeer(), "b");
    ASSERT_TRUE(rig->log->press(2));
    EXPECT_EQ(link->controllerPeer(), "");
}

TEST_F(ControllerLink, AResizeWhileOnIsUndoneWhenTheLinkStops)
{
    // A resize while off stays.
    ASSERT_TRUE(rig->controller->resizeGame(800, 450));
    startLink();
    link->stop();
    EXPECT_EQ(rig->log->with("resize").size(), 1u);
    ASSERT_TRUE(rig->controller->restoreGameSize());
    rig->log->clear();

    startLink();
    ASSERT_TRUE(rig->controller->resizeGame(1280, 720));
    EXPECT_TRUE(rig->controller->gameResized());
    link->stop();
    EXPECT_EQ(rig->log->with("resize"), (std::vector<std::string> {"resize 1280x720", "resize 640x360"}));
    EXPECT_FALSE(rig->controller->gameResized());
    // Once only.
    startLink();
    link->stop();
    EXPECT_EQ(rig->log->with("resize").size(), 2u);
}

TEST_F(ControllerLink, ScreenCursorOnlyWhileTheLinkIsOn)
{
    // The Link alone: its hold keeps the screen's capture running until it
    // stops.
    startLink();
    EXPECT_TRUE(rig->screen->cursor.load());
    link->stop();
    ASSERT_TRUE(waitFor([&] { return rig->screen->running.load() == 0; }, 10000));

    // A recording keeps the capture running while the Link is off: the
    // cursor the friends would see follows the Link and the switch.
    ExportCapture* capture = rig->capture();
    capture->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return capture->recorder()->isRecording(); }, 15000));
    rig->controller->setLinkShowCursor(false);
    rig->controller->setLinkShowCursor(true);
    EXPECT_FALSE(rig->screen->cursor.load());
    startLink();
    EXPECT_TRUE(rig->screen->cursor.load());
    rig->controller->setLinkShowCursor(false);
    EXPECT_FALSE(rig->screen->cursor.load());
    rig->controller->setLinkShowCursor(true);
    EXPECT_TRUE(rig->screen->cursor.load());
    link->stop();
    EXPECT_FALSE(rig->screen->cursor.load());
    EXPECT_GT(rig->screen->running.load(), 0);
    capture->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !capture->recording(); }, 15000));
}

// The friends' voices play on this PC while the Link is on: the voice
// output's stream exists and the Link's mixer answers it; once the Link is
// off neither does.
TEST_F(ControllerLink, VoiceOutputPlaysWhileTheLinkIsOn)
{
    short frames[8] = {};
    EXPECT_EQ(korvel::test::ourSinkInputs(), 0);
    EXPECT_FALSE(StreamSession::mixVoice(frames, 4, 2, 48000));
    startLink();
    EXPECT_TRUE(StreamSession::mixVoice(frames, 4, 2, 48000));
    EXPECT_TRUE(waitFor([] { return korvel::test::ourSinkInputs() == 1; }, 10000)) << korvel::test::ourSinkInputs();
    // Every change of the Link runs the handler: still one stream.
    link->setMode("both");
    link->setMode("direct");
    EXPECT_EQ(korvel::test::ourSinkInputs(), 1);
    link->stop();
    EXPECT_FALSE(StreamSession::mixVoice(frames, 4, 2, 48000));
    EXPECT_TRUE(waitFor([] { return korvel::test::ourSinkInputs() == 0; }, 10000)) << korvel::test::ourSinkInputs();
}

TEST_F(ControllerLink, SavedAndRemovedKeysReachAStoppedLink)
{
    qunsetenv("DASMIN_LINK_HOST_KEY");
    // No built-in key: only the user's own.
    QSettings().setValue("link/beta_key", QString());
    rig->controller->removeLinkKey();
    EXPECT_FALSE(link->available());
    EXPECT_EQ(rig->controller->saveLinkKey("0123456789abcdef0123"), QString());
    EXPECT_TRUE(link->available());
    EXPECT_TRUE(rig->controller->removeLinkKey());
    EXPECT_FALSE(link->available());
}

TEST_F(ControllerLink, DestroyingTheControllerStopsAConnectedLinkFirst)
{
    startLink();
    QElapsedTimer shutdown;
    shutdown.start();
    rig.reset();
    EXPECT_LT(shutdown.elapsed(), 2000);
    EXPECT_TRUE(lines.contains("Link off"));
    ASSERT_TRUE(waitFor([&] { return rendezvous.count("host-closed") == 1; }, 10000));
    for (QJsonObject const& e : rendezvous.events()) {
        if (e.value("t").toString() == "host-closed")
            EXPECT_EQ(e.value("code").toInt(), 1000);
    }
}

// Friends' input on this PC in the controller, on input backends of the
// test's own (a recording injector and a pad bus that answers): the two
// objects, their hooks on the window system, and the play modes as they
// change and as the Link starts and stops.
class ControllerLinkInput : public ControllerLink {
protected:
    void SetUp() override
    {
        ControllerLink::SetUp();
        if (HasFatalFailure())
            return;
        remake();
    }
    void TearDown() override
    {
        ControllerLink::TearDown();
        overlay.reset();
    }
    void remake(std::function<void()> const& settings = {})
    {
        rig.reset();
        rig = std::make_unique<CaptureRig>(settings, [this](korvel::BackendRegistry& registry) {
            korvel::test::addRecordingInputs(registry, input, bus);
        });
        rig->controller->setLinkCaptureSource("screen");
        ASSERT_TRUE(rig->attach());
        link = rig->controller->friendsLink();
        mapper = rig->controller->linkKeyboardMouse();
        vpad = rig->controller->linkVirtualPad();
        ASSERT_NE(mapper, nullptr);
        ASSERT_NE(vpad, nullptr);
        overlay = std::make_unique<QQuickWindow>();
        rig->controller->registerOverlay(overlay.get());
    }
    // The watch reports the game in front or behind.
    void front(bool on)
    {
        rig->log->state.foreground = on;
        rig->log->callbacks.state_changed(rig->log->state);
    }
    std::tuple<bool, bool, bool> modes() const { return {mapper->enabled(), mapper->direct(), vpad->plugged()}; }

    std::shared_ptr<korvel::test::InputLog> input = std::make_shared<korvel::test::InputLog>();
    std::shared_ptr<korvel::test::PadBus> bus = std::make_shared<korvel::test::PadBus>();
    LinkKeyboardMouse* mapper = nullptr;
    LinkVirtualPad* vpad = nullptr;
    std::unique_ptr<QQuickWindow> overlay;
};

TEST_F(ControllerLinkInput, ObjectsAndTheirHooks)
{
    QMetaObject const* meta = rig->controller->metaObject();
    for (char const* name : {"linkInput", "linkPad"}) {
        QMetaProperty const property = meta->property(meta->indexOfProperty(name));
        ASSERT_TRUE(property.isValid()) << name;
        EXPECT_TRUE(property.isConstant()) << name;
    }
    EXPECT_EQ(rig->controller->property("linkInput").value<QObject*>(), mapper);
    EXPECT_EQ(rig->controller->property("linkPad").value<QObject*>(), vpad);
    // With a pad driver nothing stored means "pad".
    EXPECT_EQ(rig->controller->linkPlayMode(), "pad");

    // The idle question was asked once at the start, so the listener runs.
    EXPECT_GE(rig->log->idleQuestions, 1);
    ASSERT_TRUE(mapper->ownerIdleMs);
    rig->log->idleMs = -1;
    EXPECT_EQ(mapper->ownerIdleMs(), ULLONG_MAX);
    rig->log->idleMs = 1234;
    EXPECT_EQ(mapper->ownerIdleMs(), 1234u);

    ASSERT_TRUE(mapper->clipCursor);
    rig->log->clear();
    mapper->clipCursor(true);
    mapper->clipCursor(false);
    emit mapper->focusGameRequested();
    EXPECT_EQ(rig->log->calls, (std::vector<std::string> {"clip 1a", "clip none", "focus 1a"}));

    // The pad's friend input brings the game back once the owner is idle
    // and the first 2 s are over.
    rig->log->idleMs = -1;
    front(false);
    rig->log->clear();
    ASSERT_TRUE(waitFor(
        [&] {
            emit vpad->friendInput();
            return !rig->log->with("focus").empty();
        },
        10000));
    EXPECT_EQ(rig->log->with("focus"), std::vector<std::string> {"focus 1a"});

    // Without a game: the clip is let go, nothing is focused.
    rig->controller->detach();
    rig->log->clear();
    mapper->clipCursor(true);
    emit mapper->focusGameRequested();
    EXPECT_EQ(rig->log->calls, std::vector<std::string> {"clip none"});
}

TEST_F(ControllerLinkInput, TheGameInFrontReachesTheMapper)
{
    rig->controller->setLinkPlayMode("kbm");
    front(true);
    input->take();
    rig->controller->linkSession()->DasminSetLinkState([] {
        LinkPadState s;
        s.buttons = 0x1;
        return s;
    }());
    EXPECT_EQ(input->take(), QStringList {"key Space down"});
    front(false);
    EXPECT_EQ(input->take(), QStringList {"key Space up"});
    front(true);
    EXPECT_EQ(input->take(), QStringList {"key Space down"});
    // Shutdown releases what is held, and lets a confined cursor go while
    // the window system is there.
    mapper->setKeepGameInFront(true);
    mapper->setClipMouse(true);
    LinkPadState stick;
    stick.buttons = 0x1;
    stick.rx = 32767;
    rig->controller->linkSession()->DasminSetLinkState(stick);
    ASSERT_TRUE(waitFor([&] { return !rig->log->with("clip 1a").empty(); }, 10000));
    std::shared_ptr<CallLog> const calls = rig->log;
    calls->clear();
    input->take();
    rig.reset();
    EXPECT_EQ(input->take(), QStringList {"key Space up"});
    EXPECT_EQ(calls->with("clip"), std::vector<std::string> {"clip none"});
}

TEST_F(ControllerLinkInput, PlayModesFollowTheTableAndTheLink)
{
    struct Row {
        char const* mode;
        bool mapped;
        bool direct;
        bool padWhileOn;
    };
    Row const table[] = {
        {"kbm", true, false, false},
        {"pad", false, false, true},
        {"direct", false, true, true},
        {"off", false, false, false},
    };
    for (Row const& row : table) {
        rig->controller->setLinkPlayMode(row.mode);
        EXPECT_EQ(modes(), std::make_tuple(row.mapped, row.direct, false)) << row.mode << ", Link stopped";
    }
    EXPECT_EQ(bus->plugs, 0);

    // "direct" with the Link stopped: the friends' keys on, no pad until the
    // Link starts.
    rig->controller->setLinkPlayMode("direct");
    startLink();
    EXPECT_EQ(modes(), std::make_tuple(false, true, true));
    EXPECT_EQ(bus->plugs, 1);
    for (Row const& row : table) {
        rig->controller->setLinkPlayMode(row.mode);
        EXPECT_EQ(modes(), std::make_tuple(row.mapped, row.direct, row.padWhileOn)) << row.mode << ", Link on";
    }
    rig->controller->setLinkPlayMode("pad");
    ASSERT_TRUE(vpad->plugged());
    link->stop();
    EXPECT_FALSE(vpad->plugged());
    EXPECT_EQ(bus->live, 0);
}

// The game's rumble on the controller's own virtual pad, reported from the
// pad driver's thread, reaches the friend who holds the controller on its
// "input" channel, not another friend, and nobody once it is taken back.
TEST_F(ControllerLinkInput, TheGamesRumbleOnThePadReachesTheHolder)
{
    rig->controller->setLinkPlayMode("pad");
    startLink();
    ASSERT_TRUE(vpad->plugged());
    std::vector<korvel::test::Sent> sent;
    // The friends go with the Link before what they write into does.
    auto const stopLink = qScopeGuard([&] { link->stop(); });
    DasminLinkInspector inspector(link);
    for (QString const id : {"a", "b"}) {
        auto peer = std::make_shared<DasminLink::Peer>();
        peer->id = id;
        peer->name = id;
        peer->control = std::make_shared<korvel::test::RecordingChannel>(id, "control", &sent);
        peer->input = std::make_shared<korvel::test::RecordingChannel>(id, "input", &sent);
        inspector.addPeer(peer);
    }
    auto const rumbles = [&](QString const& id) {
        std::vector<QJsonObject> out;
        for (korvel::test::Sent const& s : sent)
            if (s.peer == id && s.channel == "input" && s.message.value("type") == "rumble")
                out.push_back(s.message);
        return out;
    };
    link->giveController("a");
    korvel::test::PadDriver driver(bus);
    driver.rumble(220, 33);
    ASSERT_TRUE(driver.waitReported(10000));
    // The Link's own forwarding tick sends it.
    ASSERT_TRUE(waitFor([&] { return !rumbles("a").empty(); }, 10000));
    EXPECT_EQ(rumbles("a").front(), (QJsonObject {{"type", "rumble"}, {"l", 220}, {"r", 33}}));
    EXPECT_TRUE(rumbles("b").empty());

    link->takeController();
    std::size_t const taken = rumbles("a").size();
    driver.rumble(255, 255);
    ASSERT_TRUE(driver.waitReported(10000));
    inspector.forwardRumble();
    inspector.forwardRumble();
    EXPECT_EQ(rumbles("a").size(), taken);
    EXPECT_TRUE(rumbles("b").empty());
}

TEST_F(ControllerLinkInput, AStoredPadModeWithoutTheDriverLoadsAsKbm)
{
    bus->available = false;
    remake([] { QSettings().setValue("link/play_mode", "pad"); });
    EXPECT_EQ(rig->controller->linkPlayMode(), "kbm");
    EXPECT_EQ(QSettings().value("link/play_mode").toString(), "pad");
    EXPECT_EQ(modes(), std::make_tuple(true, false, false));
}

} // namespace
