// The hotkey groups: when each is registered and released, the log lines of
// refused keys, the actions, and the controller's use of them.
#include "app/appcontroller.h"
#include "app/hotkeys.h"

#include "call_window_system.h"
#include "capture_rig.h"
#include "qt_print.h"
#include "support.h"

#include "capture/capturecrop.h"
#include "capture/dasminrecorder.h"

#include <QSettings>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;
using C = GlobalHotkeys::CaptureConditions;

struct Groups {
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    CallWindowSystem ws{log};
    std::unique_ptr<GlobalHotkeys> keys = std::make_unique<GlobalHotkeys>();
    std::vector<int> fired;
    Groups()
    {
        keys->onHotkey = [this](int id) { fired.push_back(id); };
    }
    Calls step(C const& c)
    {
        log->clear();
        keys->updateCapture(&ws, c);
        return log->calls;
    }
};

Calls const kMainSet = {"register 5 R", "register 6 S", "register 7 H", "register 8 O", "register 9 C"};
Calls const kMainRelease = {"unregister 5", "unregister 6", "unregister 7", "unregister 8", "unregister 9"};
Calls const kPair = {"register 3 B", "register 4 K"};
Calls const kPairRelease = {"unregister 3", "unregister 4"};

Calls join(Calls a, Calls const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(Hotkeys, GroupsFollowTheirConditions)
{
    Groups g;
    // hotkeys/on, attached, nothing recording: the main set only.
    EXPECT_EQ(g.step(C{true, false, true}), kMainSet);
    EXPECT_TRUE(g.keys->mainSetRegistered());
    EXPECT_FALSE(g.keys->replayPairRegistered());
    // The same again asks for nothing.
    EXPECT_EQ(g.step(C{true, false, true}), Calls{});
    // A recording starts: the replay pair joins.
    EXPECT_EQ(g.step(C{true, true, true}), kPair);
    // Detach: the main set goes, the pair stays while the recording runs.
    EXPECT_EQ(g.step(C{true, true, false}), kMainRelease);
    EXPECT_TRUE(g.keys->replayPairRegistered());
    // Recording stops while the replay buffer is off: the pair goes too.
    EXPECT_EQ(g.step(C{true, false, false}), kPairRelease);
    // hotkeys/on off releases all seven.
    EXPECT_EQ(g.step(C{true, true, true}), join(kPair, kMainSet));
    EXPECT_EQ(g.step(C{false, true, true}), join(kPairRelease, kMainRelease));
    EXPECT_EQ(g.step(C{false, true, true}), Calls{});
    EXPECT_FALSE(g.keys->mainSetRegistered());
    EXPECT_FALSE(g.keys->replayPairRegistered());
    // Every key is Ctrl+Shift (the double refuses anything else).
    g.step(C{true, true, true});
    for (int id = 3; id <= 9; ++id)
        EXPECT_EQ(g.log->hotkeys.count(id), 1u) << id;
}

TEST(Hotkeys, ActionsReachTheOwner)
{
    Groups g;
    g.step(C{true, true, true});
    for (int id : {5, 6, 7, 8, 9, 3, 4})
        EXPECT_TRUE(g.log->press(id));
    EXPECT_EQ(g.fired, (std::vector<int>{5, 6, 7, 8, 9, 3, 4}));
    EXPECT_FALSE(g.log->press(1)) << "the Link keys are not registered";
}

TEST(Hotkeys, RefusedKeysAreLoggedAndSkipped)
{
    struct Case {
        std::set<char> held;
        QStringList lines;
    };
    std::vector<Case> const cases = {
        {{},
         {QStringLiteral("capture hotkeys: Ctrl+Shift+B (save replay) / Ctrl+Shift+K (marker) registered"),
          QStringLiteral("shortcuts: Ctrl+Shift+H (cards) / Ctrl+Shift+O (status bar) registered"),
          QStringLiteral("shortcuts: Ctrl+Shift+R (record) / Ctrl+Shift+S (screenshot) registered")}},
        {{'H', 'O'},
         {QStringLiteral("capture hotkeys: Ctrl+Shift+B (save replay) / Ctrl+Shift+K (marker) registered"),
          QStringLiteral("shortcuts: Ctrl+Shift+H/O taken by another program (cards 0, bar 0)"),
          QStringLiteral("shortcuts: Ctrl+Shift+R (record) / Ctrl+Shift+S (screenshot) registered")}},
        {{'K', 'C', 'S', 'O'},
         {QStringLiteral("capture hotkeys: Ctrl+Shift+B ok · Ctrl+Shift+K FAILED (another app holds the key)"),
          QStringLiteral("shortcuts: Ctrl+Shift+C (edit crop) taken by another program"),
          QStringLiteral("shortcuts: Ctrl+Shift+H/O taken by another program (cards 1, bar 0)"),
          QStringLiteral("shortcuts: Ctrl+Shift+R ok · Ctrl+Shift+S FAILED (another app holds the key)")}},
        {{'B', 'R'},
         {QStringLiteral("capture hotkeys: Ctrl+Shift+B FAILED · Ctrl+Shift+K ok (another app holds the key)"),
          QStringLiteral("shortcuts: Ctrl+Shift+H (cards) / Ctrl+Shift+O (status bar) registered"),
          QStringLiteral("shortcuts: Ctrl+Shift+R FAILED · Ctrl+Shift+S ok (another app holds the key)")}},
    };
    for (Case const& c : cases) {
        Groups g;
        g.log->refused = c.held;
        LogCapture lines;
        g.step(C{true, true, true});
        EXPECT_EQ(lines.lines(), c.lines);
        // The keys that were accepted work; the refused ones stay with the
        // other program.
        for (int id = 3; id <= 9; ++id)
            EXPECT_EQ(g.log->hotkeys.count(id), c.held.count(GlobalHotkeys::key(id)) ? 0u : 1u) << id;
        // A refused key is not asked for again while its group stays up.
        lines.clear();
        EXPECT_EQ(g.step(C{true, true, true}), Calls{});
        EXPECT_TRUE(lines.lines().isEmpty());
    }
}

TEST(Hotkeys, RefusedKeysAreAskedForAgainAfterARelease)
{
    Groups g;
    g.log->refused = {'H'};
    g.step(C{true, false, true});
    EXPECT_EQ(g.log->hotkeys.count(7), 0u);
    g.log->refused.clear(); // the other program let go
    g.step(C{true, false, false});
    EXPECT_EQ(g.step(C{true, false, true}), kMainSet);
    EXPECT_EQ(g.log->hotkeys.count(7), 1u);
}

TEST(Hotkeys, LinkKeys)
{
    Groups g;
    LogCapture lines;
    g.keys->setLink(&g.ws, true);
    EXPECT_EQ(g.log->calls, (Calls{"register 1 G", "register 2 U"}));
    EXPECT_EQ(lines.lines(), QStringList{"link hotkeys: Ctrl+Shift+G / Ctrl+Shift+U registered"});
    g.log->clear();
    g.keys->setLink(&g.ws, true);
    EXPECT_EQ(g.log->calls, Calls{});
    // hotkeys/on does not touch them.
    g.step(C{false, false, false});
    EXPECT_EQ(g.log->hotkeys.count(1), 1u);
    EXPECT_TRUE(g.log->press(1));
    EXPECT_TRUE(g.log->press(2));
    EXPECT_EQ(g.fired, (std::vector<int>{1, 2}));
    g.log->clear();
    g.keys->setLink(&g.ws, false);
    EXPECT_EQ(g.log->calls, (Calls{"unregister 1", "unregister 2"}));

    Groups held;
    held.log->refused = {'U'};
    LogCapture heldLines;
    held.keys->setLink(&held.ws, true);
    EXPECT_EQ(heldLines.lines(),
              QStringList{QStringLiteral("link hotkeys: Ctrl+Shift+G ok · Ctrl+Shift+U FAILED (another app holds the key)")});
    EXPECT_TRUE(held.keys->linkKeysRegistered());
}

TEST(Hotkeys, NoWindowSystemNothingRegistered)
{
    GlobalHotkeys keys;
    keys.updateCapture(nullptr, C{true, true, true});
    keys.setLink(nullptr, true);
    EXPECT_FALSE(keys.mainSetRegistered());
    EXPECT_FALSE(keys.replayPairRegistered());
    EXPECT_FALSE(keys.linkKeysRegistered());
}

TEST(Hotkeys, ReleasedWhenTheOwnerGoes)
{
    Groups g;
    g.step(C{true, true, true});
    g.keys->setLink(&g.ws, true);
    g.log->clear();
    g.keys.reset();
    EXPECT_EQ(g.log->calls, join(join(Calls{"unregister 1", "unregister 2"}, kPairRelease), kMainRelease));
    EXPECT_TRUE(g.log->hotkeys.empty());
}

TEST(Hotkeys, FirstRequester)
{
    auto f = [](QString peer, QVariant wants) {
        return QVariantMap{{QStringLiteral("peer"), peer}, {QStringLiteral("wantsController"), wants}};
    };
    using korvel::hotkeys::firstRequester;
    EXPECT_FALSE(firstRequester({}).has_value());
    EXPECT_FALSE(firstRequester({f("a", false), f("b", QVariant())}).has_value());
    EXPECT_EQ(firstRequester({f("a", false), f("b", true), f("c", true)}).value_or(QString()), "b");
    EXPECT_EQ(firstRequester({f("x", QStringLiteral("true")), f("y", true)}).value_or(QString()), "x");
}

// ---------------------------------------------------------------------------
// The controller

namespace {

class ControllerHotkeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        log = std::make_shared<CallLog>();
        log->windows = {korvel::CaptureTarget{0, "1a", "Hollow Peak", "peak.exe", "/games/peak.exe", 42, 0, true, ""}};
        controller = std::make_unique<AppController>(std::make_unique<CallWindowSystem>(log));
        controller->initCapture(nullptr);
    }
    void TearDown() override
    {
        controller.reset();
        clearSettings();
    }
    std::shared_ptr<CallLog> log;
    std::unique_ptr<AppController> controller;
};

} // namespace

TEST_F(ControllerHotkeys, CaptureKeysFollowTheGameAndTheSwitch)
{
    // The capture-to-file path exists: its main set is registered while a
    // game is attached and hotkeys/on holds; the replay pair waits for a
    // recording or Instant Replay.
    controller->refreshWindows();
    log->clear();
    ASSERT_TRUE(controller->attach(QStringLiteral("1a")));
    EXPECT_EQ(log->with("register"), kMainSet);
    log->clear();
    controller->setHotkeysEnabled(false);
    EXPECT_EQ(log->with("unregister"), kMainRelease);
    log->clear();
    controller->setHotkeysEnabled(true);
    EXPECT_EQ(log->with("register"), kMainSet);
    log->clear();
    controller->detach();
    EXPECT_EQ(log->with("unregister"), kMainRelease);
    EXPECT_TRUE(log->with("register").empty());
}

TEST_F(ControllerHotkeys, LinkKeysNeedTheLink)
{
    // While the Link is off, Ctrl+Shift+G and Ctrl+Shift+U have nothing to
    // act on: they are not taken from other programs, and the give action
    // does nothing.
    LogCapture lines;
    ASSERT_NE(controller->friendsLink(), nullptr);
    controller->setLinkHotkeys(true);
    EXPECT_TRUE(log->with("register").empty());
    EXPECT_FALSE(log->press(1));
    EXPECT_FALSE(log->press(2));
    EXPECT_TRUE(lines.contains(QStringLiteral("link hotkeys: not registered, the Link is not active")))
        << lines.lines().join('\n').toStdString();
    lines.clear();
    SignalLog signals_(controller.get());
    controller->linkGiveToRequester();
    EXPECT_TRUE(signals_.names.isEmpty());
    EXPECT_TRUE(lines.lines().isEmpty()) << lines.lines().join('\n').toStdString();
    controller->setLinkHotkeys(false);
    EXPECT_TRUE(log->with("unregister").empty());
}

TEST_F(ControllerHotkeys, KeysGoWithTheController)
{
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("1a")));
    log->clear();
    controller.reset();
    EXPECT_EQ(log->calls, kMainRelease);
}

TEST(ControllerHotkeyActions, EachKeyRunsItsAction)
{
    CaptureRig rig;
    ExportCapture* capture = rig.capture();
    AppController* app = rig.controller.get();
    ASSERT_TRUE(rig.attach());
    QSignalSpy shots(capture, &ExportCapture::screenshotSaved);
    QSignalSpy saved(capture, &ExportCapture::recordingSaved);
    QSignalSpy markers(capture, &ExportCapture::markerAdded);
    QSignalSpy failures(capture, &ExportCapture::failed);
    SignalLog signals_(app);

    // Ctrl+Shift+S: a screenshot, and nothing else.
    ASSERT_TRUE(rig.log->press(GlobalHotkeys::Screenshot));
    ASSERT_TRUE(exporttest::waitFor([&] { return shots.count() == 1; }, 15000));
    EXPECT_FALSE(capture->recording());

    // Ctrl+Shift+R: the recording starts, and with it the replay pair.
    ASSERT_TRUE(rig.log->press(GlobalHotkeys::Record));
    ASSERT_TRUE(exporttest::waitFor([&] { return capture->recorder()->isRecording(); }, 15000));
    EXPECT_EQ(shots.count(), 1);
    ASSERT_TRUE(rig.framesArrive(20));

    // Ctrl+Shift+K: a marker in the recording.
    ASSERT_TRUE(rig.log->press(GlobalHotkeys::Marker));
    ASSERT_TRUE(exporttest::waitFor([&] { return markers.count() == 1; }, 5000));
    // Ctrl+Shift+B: save the replay, which is off here.
    failures.clear();
    ASSERT_TRUE(rig.log->press(GlobalHotkeys::SaveReplay));
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(),
              QStringLiteral("Instant Replay is off \u2014 turn it on in Settings \u203a Share & record."));
    EXPECT_TRUE(capture->recorder()->isRecording());

    // Ctrl+Shift+H, O and C: cards, status bar and crop editor.
    signals_.clear();
    bool const cards = app->overlayEnabled();
    ASSERT_TRUE(rig.log->press(GlobalHotkeys::Cards));
    EXPECT_EQ(app->overlayEnabled(), !cards);
    EXPECT_EQ(signals_.count("overlayEnabledChanged"), 1);
    EXPECT_EQ(signals_.count("statusBarOnChanged"), 0);
    bool const bar = app->statusBarOn();
    ASSERT_TRUE(rig.log->press(GlobalHotkeys::StatusBar));
    EXPECT_EQ(app->statusBarOn(), !bar);
    EXPECT_EQ(signals_.count("statusBarOnChanged"), 1);
    EXPECT_EQ(signals_.count("overlayEnabledChanged"), 1);
    ASSERT_NE(app->captureCrop(), nullptr);
    EXPECT_FALSE(app->captureCrop()->editing());
    ASSERT_TRUE(rig.log->press(GlobalHotkeys::CropEditor));
    EXPECT_TRUE(app->captureCrop()->editing());
    ASSERT_TRUE(rig.log->press(GlobalHotkeys::CropEditor));
    EXPECT_FALSE(app->captureCrop()->editing());
    EXPECT_TRUE(capture->recorder()->isRecording()) << "none of them touched the recording";

    // Ctrl+Shift+R again: the recording stops and is saved.
    ASSERT_TRUE(rig.log->press(GlobalHotkeys::Record));
    ASSERT_TRUE(exporttest::waitFor([&] { return saved.count() == 1; }, 30000));
    EXPECT_FALSE(capture->recorder()->isRecording());
    EXPECT_EQ(shots.count(), 1);
}
