// The friends Link in the controller: the `link` property, the reactions to
// its state (diagnostics, the capture's screen cursor, a resize undone, the
// Link keys' guard, the friends' voices played), the host key reloaded after
// a save, and the shutdown. The Link
// talks to the test rendezvous on this machine's loopback, over TLS with a
// certificate of a test CA.
#include "link_rig.h"

#include "capture/dasminrecorder.h"

#include "accounts/dasminsecrets.h"
#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "link/linksession.h"
#include "log_capture.h"
#include "rendezvous/test_rendezvous.h"
#include "sound_monitor.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QMetaProperty>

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

} // namespace
