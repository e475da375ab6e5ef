// The controller and its game presets over the recording window system: the
// constant "presets", the overlay callbacks (the six mirrored switches
// through the controller's setters), the launch hook, and the presets called
// inside attach and detach.
#include "controller_fixture.h"

#include "app/gamepresets.h"
#include "capture/exportcapture.h"

#include <QSettings>
#include <QSignalSpy>

namespace {

class ControllerPresets : public ControllerFixture {
protected:
    GamePresets* presets() const { return controller->gamePresets(); }
    void attachGame()
    {
        state->windows = {makeTarget("1", "The Game", "Game.EXE", 300, true),
                          makeTarget("2", "Other", "other.exe", 301, true)};
        controller->refreshWindows();
        ASSERT_TRUE(controller->attach(QStringLiteral("1")));
    }
};

} // namespace

TEST_F(ControllerPresets, PresetsAreAConstantComponentMadeWithTheCapture)
{
    int const index = controller->metaObject()->indexOfProperty("presets");
    ASSERT_GE(index, 0);
    EXPECT_TRUE(controller->metaObject()->property(index).isConstant());
    ASSERT_NE(presets(), nullptr);
    EXPECT_EQ(controller->property("presets").value<QObject*>(), presets());
    AppController bare(nullptr);
    EXPECT_EQ(bare.gamePresets(), nullptr);
    EXPECT_EQ(bare.property("presets").value<QObject*>(), nullptr);
}

TEST_F(ControllerPresets, ThePresetIsAppliedInsideAttachAndRestoredInsideDetach)
{
    controller->setOverlayValue(QStringLiteral("clock_x"), 0.25);
    attachGame();
    presets()->saveCurrent(controller->attachedExe(), controller->attachedTitle());
    controller->detach();
    controller->setOverlayValue(QStringLiteral("clock_x"), 0.75);

    // Applied before attachedChanged; restored while the game is still known.
    QString valueAtAttached;
    bool attachedWhenRestored = false;
    QObject context;
    QObject::connect(controller.get(), &AppController::attachedChanged, &context, [&] {
        if (controller->attached())
            valueAtAttached = controller->overlayValue(QStringLiteral("clock_x"), {}).toString();
    });
    QObject::connect(presets(), &GamePresets::activeChanged, &context, [&] {
        if (presets()->activeExe().isEmpty())
            attachedWhenRestored = controller->attached() && controller->attachedExe() == QStringLiteral("Game.EXE");
    });
    ASSERT_TRUE(controller->attach(QStringLiteral("1")));
    EXPECT_EQ(valueAtAttached, QStringLiteral("0.25"));
    EXPECT_EQ(presets()->activeExe(), QStringLiteral("game.exe"));
    controller->detach();
    EXPECT_TRUE(attachedWhenRestored);
    EXPECT_EQ(controller->overlayValue(QStringLiteral("clock_x"), {}).toDouble(), 0.75);

    // Switching to another game restores the first preset.
    ASSERT_TRUE(controller->attach(QStringLiteral("1")));
    ASSERT_TRUE(controller->attach(QStringLiteral("2")));
    EXPECT_EQ(presets()->activeExe(), QString());
    EXPECT_EQ(controller->overlayValue(QStringLiteral("clock_x"), {}).toDouble(), 0.75);
}

TEST_F(ControllerPresets, MirroredSwitchesGoThroughTheSetters)
{
    struct Case {
        char const* key;
        char const* property;
        bool fallback;
    };
    Case const cases[] = {
        {"enabled", "overlayEnabled", true},
        {"bar_on", "statusBarOn", true},
        {"bar_pinned", "barPinned", false},
        {"click_through", "clickThrough", false},
        {"hide_unfocused", "hideWhenUnfocused", false},
        {"hide_from_capture", "hideOverlayFromCapture", false},
    };
    attachGame();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.key);
        QString const key = QString::fromLatin1(c.key);
        clearSettings();
        controller->detach();
        // Saved with the switch turned from its default.
        controller->setProperty(c.property, !c.fallback);
        ASSERT_TRUE(controller->attach(QStringLiteral("1")));
        presets()->saveCurrent(QStringLiteral("game.exe"), QStringLiteral("Game"));
        controller->detach();
        controller->setProperty(c.property, c.fallback);

        QSignalSpy values(controller.get(), &AppController::overlayValueChanged);
        ASSERT_TRUE(controller->attach(QStringLiteral("1")));
        EXPECT_EQ(controller->property(c.property).toBool(), !c.fallback);
        EXPECT_EQ(QSettings().value(QStringLiteral("overlay/") + key).toBool(), !c.fallback);
        bool announced = false;
        for (QList<QVariant> const& args : values)
            announced = announced || args.at(0).toString() == key;
        EXPECT_TRUE(announced);
        controller->detach();
        EXPECT_EQ(controller->property(c.property).toBool(), c.fallback);
        EXPECT_EQ(QSettings().value(QStringLiteral("overlay/") + key).toBool(), c.fallback);
        presets()->remove(QStringLiteral("game.exe"));
    }

    // A switch the preset added falls back to its default and is removed.
    clearSettings();
    QSettings().setValue(QStringLiteral("presets/games"),
                         QStringLiteral("[{\"exe\":\"game.exe\",\"name\":\"G\",\"overlay\":{\"enabled\":\"false\"}}]"));
    AppController fresh(std::make_unique<RecordingWindowSystem>(state));
    fresh.initCapture(nullptr);
    fresh.refreshWindows();
    ASSERT_TRUE(fresh.attach(QStringLiteral("1")));
    EXPECT_FALSE(fresh.overlayEnabled());
    fresh.detach();
    EXPECT_TRUE(fresh.overlayEnabled());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("overlay/enabled")));
}

TEST_F(ControllerPresets, TheLaunchHookAndThePlacementWithoutAWindowSystemPlace)
{
    QSettings().setValue(QStringLiteral("presets/games"),
                         QStringLiteral("[{\"exe\":\"game.exe\",\"name\":\"G\",\"overlay\":{},"
                                        "\"window\":{\"x\":1,\"y\":2,\"w\":3,\"h\":4,\"maximized\":false}},"
                                        "{\"exe\":\"gone.exe\",\"name\":\"Gone\"}]"));
    AppController fresh(std::make_unique<RecordingWindowSystem>(state));
    fresh.initCapture(nullptr);
    GamePresets* const p = fresh.gamePresets();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->readWindowPlacement && p->writeWindowPlacement && p->launchPresetGame);
    // Nothing attached: no place, nothing moved.
    EXPECT_TRUE(p->readWindowPlacement().isEmpty());
    EXPECT_FALSE(p->writeWindowPlacement({{QStringLiteral("x"), 1}}));

    state->windows = {makeTarget("1", "The Game", "Game.EXE", 300, true)};
    // Running, not attached: attached through the window list.
    EXPECT_EQ(p->loadWorkspace(QStringLiteral("game.exe")), QString());
    EXPECT_TRUE(fresh.attached());
    EXPECT_EQ(p->activeExe(), QStringLiteral("game.exe"));
    // The window system reads no place for it.
    EXPECT_TRUE(p->readWindowPlacement().isEmpty());
    EXPECT_EQ(p->launchPresetGame(QStringLiteral("GAME.exe")), QStringLiteral("attached_now"));
    // Neither running nor recent.
    QSignalSpy failed(p, &GamePresets::loadFailed);
    EXPECT_EQ(p->loadWorkspace(QStringLiteral("gone.exe")), QStringLiteral("not_found"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("Gone"));
    EXPECT_TRUE(fresh.attached());
}

TEST_F(ControllerPresets, AStoredPresetChangesOnlyWhatAPresetHolds)
{
    // Each preset is read from the store as another profile or a hand edit
    // may have left it; attach and detach must leave the user's settings.
    struct Case {
        char const* name;
        char const* overlay;
        char const* capture;
    };
    Case const cases[] = {
        {"empty overlay key", R"({"":"x"})", "{}"},
        {"separator as key", R"({"/":"x"})", "{}"},
        {"key into a subgroup", R"({"sub/card_x":"0.9","sub":"x"})", "{}"},
        {"values beyond the setters' bounds", "{}", R"({"fps":1000,"quality":99})"},
        {"a frame rate the setter snaps", "{}", R"({"fps":45})"},
        {"a property that is no recording option", "{}", R"({"folder":"/tmp/elsewhere","quality":3})"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        QSettings().setValue(QStringLiteral("overlay/clock_x"), 0.25);
        QSettings().setValue(QStringLiteral("overlay/crop_on"), true);
        QSettings().setValue(QStringLiteral("overlay/sub/card_x"), 0.5);
        QSettings().setValue(QStringLiteral("presets/games"),
                             QStringLiteral(R"([{"exe":"game.exe","name":"G","overlay":%1,"capture":%2}])")
                                 .arg(QLatin1String(c.overlay), QLatin1String(c.capture)));
        AppController fresh(std::make_unique<RecordingWindowSystem>(state));
        fresh.initCapture(nullptr);
        ExportCapture* const capture = fresh.exportCapture();
        ASSERT_NE(capture, nullptr);
        capture->setFps(60);
        capture->setQuality(2);
        QString const folder = capture->folder();
        state->windows = {makeTarget("1", "The Game", "Game.EXE", 300, true)};
        fresh.refreshWindows();

        ASSERT_TRUE(fresh.attach(QStringLiteral("1")));
        EXPECT_EQ(capture->folder(), folder);
        fresh.detach();

        QSettings settings;
        EXPECT_EQ(settings.value(QStringLiteral("overlay/clock_x")).toDouble(), 0.25);
        EXPECT_TRUE(settings.value(QStringLiteral("overlay/crop_on")).toBool());
        EXPECT_EQ(settings.value(QStringLiteral("overlay/sub/card_x")).toDouble(), 0.5);
        EXPECT_EQ(capture->fps(), 60);
        EXPECT_EQ(capture->quality(), 2);
        EXPECT_EQ(capture->folder(), folder);
    }
}
