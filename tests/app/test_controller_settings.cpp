// The controller's settings-backed properties, facts and simple requests.
#include "app/appcontroller.h"

#include "support.h"

#include <QSettings>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<AppController> makeController()
{
    auto c = std::make_unique<AppController>(nullptr);
    c->initCapture(nullptr);
    return c;
}

QVariant stored(char const* key) { return QSettings().value(QString::fromLatin1(key)); }

class ControllerSettings : public ::testing::Test {
protected:
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }
};

} // namespace

TEST_F(ControllerSettings, DefaultsWithNothingStored)
{
    auto c = makeController();
    EXPECT_TRUE(c->overlayEnabled());
    EXPECT_TRUE(c->statusBarOn());
    EXPECT_FALSE(c->barPinned());
    EXPECT_FALSE(c->clickThrough());
    EXPECT_FALSE(c->hideWhenUnfocused());
    EXPECT_FALSE(c->hideOverlayFromCapture());
    EXPECT_FALSE(c->windowsCapturable());
    EXPECT_EQ(c->accent(), "#e954b5");
    EXPECT_TRUE(c->pickerGamesOnly());
    EXPECT_TRUE(c->phoneAutoAttach());
    EXPECT_EQ(c->phoneFit(), "blur");
    EXPECT_EQ(c->phoneUpscale(), "sharpen");
    EXPECT_FALSE(c->phoneFramegen());
    EXPECT_TRUE(c->outputShowCursor());
    EXPECT_EQ(c->linkPlayMode(), "kbm"); // no virtual pad here
    EXPECT_TRUE(c->linkShowCursor());
    EXPECT_EQ(c->linkCaptureSource(), "window");
    EXPECT_EQ(c->linkFps(), 60);
    EXPECT_TRUE(c->linkShareCards());
    EXPECT_TRUE(c->hotkeysEnabled());
    EXPECT_TRUE(c->discordEnabled());
    EXPECT_TRUE(c->discordShowGame());
    EXPECT_EQ(c->discordAppId(), "");
    // Loading writes nothing back.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST_F(ControllerSettings, StoredValuesAreNormalisedAtLoadAndNotWrittenBack)
{
    struct Case {
        char const* key;
        QVariant value;
        char const* property;
        QVariant expected;
    } const cases[] = {
        // Booleans may come back as text.
        {"overlay/enabled", QStringLiteral("false"), "overlayEnabled", false},
        {"overlay/bar_on", QStringLiteral("false"), "statusBarOn", false},
        {"overlay/click_through", QStringLiteral("true"), "clickThrough", true},
        {"ui/capturable", QStringLiteral("true"), "windowsCapturable", true},
        {"hotkeys/on", QStringLiteral("false"), "hotkeysEnabled", false},
        {"link/cards", false, "linkShareCards", false},
        {"ui/picker_games_only", QStringLiteral("false"), "pickerGamesOnly", false},
        {"phone/fit", QStringLiteral("tall"), "phoneFit", QStringLiteral("tall")},
        {"phone/fit", QStringLiteral("Tall"), "phoneFit", QStringLiteral("blur")},
        {"phone/upscale", QStringLiteral("1.5"), "phoneUpscale", QStringLiteral("1.5")},
        {"phone/upscale", QStringLiteral("3"), "phoneUpscale", QStringLiteral("sharpen")},
        {"ui/accent", QStringLiteral("#3DDC84"), "accent", QStringLiteral("#3ddc84")},
        {"ui/accent", QStringLiteral("red"), "accent", QStringLiteral("#ff0000")},
        {"ui/accent", QStringLiteral("not a colour"), "accent", QStringLiteral("#e954b5")},
        {"link/fps", 119, "linkFps", 60},
        {"link/fps", QStringLiteral("120"), "linkFps", 120},
        {"link/fps", 240, "linkFps", 120},
        {"link/fps", QStringLiteral("fast"), "linkFps", 60},
        // Taken as stored, except "pad" without a virtual pad.
        {"link/play_mode", QStringLiteral("pad"), "linkPlayMode", QStringLiteral("kbm")},
        {"link/play_mode", QStringLiteral("direct"), "linkPlayMode", QStringLiteral("direct")},
        {"link/capture_source", QStringLiteral("screen"), "linkCaptureSource", QStringLiteral("screen")},
        {"discord/app_id", QStringLiteral("  1234  "), "discordAppId", QStringLiteral("1234")},
    };
    for (auto const& c : cases) {
        clearSettings();
        QSettings().setValue(QString::fromLatin1(c.key), c.value);
        auto controller = makeController();
        EXPECT_EQ(controller->property(c.property), c.expected) << c.key << " = " << c.value.toString().toStdString();
        EXPECT_EQ(stored(c.key), c.value) << c.key;
    }
}

TEST_F(ControllerSettings, StartLinesAreLogged)
{
    QSettings().setValue(QStringLiteral("overlay/bar_on"), false);
    {
        LogCapture log;
        makeController();
        EXPECT_TRUE(log.contains(QStringLiteral("overlay: start with cards shown, status bar off")));
        EXPECT_TRUE(log.contains(QStringLiteral("discord presence: no app id (Settings \u203a About)")));
    }
    clearSettings();
    QSettings().setValue(QStringLiteral("discord/app_id"), QStringLiteral("42"));
    QSettings().setValue(QStringLiteral("discord/on"), false);
    {
        LogCapture log;
        makeController();
        EXPECT_TRUE(log.contains(QStringLiteral("discord presence: off")));
        for (QString const& line : log.lines())
            EXPECT_FALSE(line.startsWith(QStringLiteral("overlay: start with"))) << line.toStdString();
    }
}

// One row per setter: a value that changes the property, what is stored and
// logged, and the signal.
TEST_F(ControllerSettings, SettersStoreLogAndSignalOnceAndIgnoreUnchangedValues)
{
    struct Case {
        char const* property;
        QVariant value;
        char const* key;
        QVariant storedValue;
        char const* signal;
        char const* logLine; // null: no line
    } const cases[] = {
        {"overlayEnabled", false, "overlay/enabled", false, "overlayEnabledChanged", "overlay: cards hidden"},
        {"statusBarOn", false, "overlay/bar_on", false, "statusBarOnChanged", "overlay: status bar off"},
        {"barPinned", true, "overlay/bar_pinned", true, "barPinnedChanged", nullptr},
        {"clickThrough", true, "overlay/click_through", true, "clickThroughChanged", nullptr},
        {"hideWhenUnfocused", true, "overlay/hide_unfocused", true, "hideWhenUnfocusedChanged", nullptr},
        {"hideOverlayFromCapture", true, "overlay/hide_from_capture", true, "hideOverlayFromCaptureChanged", nullptr},
        {"windowsCapturable", true, "ui/capturable", true, "windowsCapturableChanged",
         "windows capturable: on (Settings/picker appear in screenshots and screen sharing)"},
        {"accent", QStringLiteral("#3DDC84"), "ui/accent", QStringLiteral("#3ddc84"), "accentChanged", nullptr},
        {"accent", QStringLiteral("blue"), "ui/accent", QStringLiteral("#0000ff"), "accentChanged", nullptr},
        {"pickerGamesOnly", false, "ui/picker_games_only", false, "pickerGamesOnlyChanged", "picker: games only off"},
        {"phoneAutoAttach", false, "phone/auto_attach", false, "phoneSettingsChanged", "phone screen: auto attach off"},
        {"phoneFit", QStringLiteral("black"), "phone/fit", QStringLiteral("black"), "phoneSettingsChanged",
         "phone screen: fit black"},
        {"phoneUpscale", QStringLiteral("2"), "phone/upscale", QStringLiteral("2"), "phoneSettingsChanged",
         "phone screen: upscale 2"},
        {"phoneFramegen", true, "phone/framegen", true, "phoneSettingsChanged", "phone screen: framegen on"},
        {"outputShowCursor", false, "output/cursor", false, "outputShowCursorChanged",
         "output window: show cursor off"},
        {"linkPlayMode", QStringLiteral("off"), "link/play_mode", QStringLiteral("off"), "linkPlayModeChanged",
         "link play mode: off"},
        {"linkShowCursor", false, "link/cursor", false, "linkShowCursorChanged", "link: show cursor to friends off"},
        {"linkCaptureSource", QStringLiteral("screen"), "link/capture_source", QStringLiteral("screen"),
         "linkCaptureSourceChanged", "link capture source: screen (applies on the next Start Link)"},
        {"linkFps", 121, "link/fps", 120, "linkFpsChanged", "link fps: 120 (applies on the next Start Link)"},
        {"linkShareCards", false, "link/cards", false, "linkShareCardsChanged", "link: cards to friends private"},
        {"hotkeysEnabled", false, "hotkeys/on", false, "hotkeysEnabledChanged", nullptr},
        {"discordEnabled", false, "discord/on", false, "discordChanged", "discord presence: off"},
        {"discordShowGame", false, "discord/show_game", false, "discordChanged", nullptr},
        {"discordAppId", QStringLiteral("  987 "), "discord/app_id", QStringLiteral("987"), "discordChanged",
         "discord presence: app id set"},
    };
    for (auto const& c : cases) {
        clearSettings();
        auto controller = makeController();
        SignalLog emitted(controller.get());
        LogCapture log;
        ASSERT_TRUE(controller->setProperty(c.property, c.value)) << c.property;
        EXPECT_EQ(emitted.names, QStringList{QString::fromLatin1(c.signal)}) << c.property;
        EXPECT_EQ(stored(c.key), c.storedValue) << c.property;
        // The phone screen takes the frame generation setting at once: what
        // the generator then logs of itself is its own line, not the setter's.
        QStringList lines = log.lines();
        // The Link's keyboard-and-mouse mapper logs its own switching by the
        // play mode.
        lines.removeIf([](QString const& l) {
            return l.startsWith(QLatin1String("framegen: ")) || l.startsWith(QLatin1String("friend input "));
        });
        if (c.logLine)
            EXPECT_EQ(lines, QStringList{QString::fromLatin1(c.logLine)}) << c.property;
        else
            EXPECT_TRUE(lines.isEmpty()) << c.property << ": " << lines.join('|').toStdString();

        // The same value again (also in a form that normalises to it)
        // changes nothing.
        emitted.clear();
        log.clear();
        QSettings().remove(QString::fromLatin1(c.key));
        controller->setProperty(c.property, c.value);
        controller->setProperty(c.property, controller->property(c.property));
        EXPECT_TRUE(emitted.names.isEmpty()) << c.property;
        EXPECT_TRUE(log.lines().isEmpty()) << c.property;
        EXPECT_FALSE(QSettings().contains(QString::fromLatin1(c.key))) << c.property;
    }
}

TEST_F(ControllerSettings, RejectedValuesChangeNothing)
{
    struct Case {
        char const* property;
        QVariant value;
    } const cases[] = {
        {"linkPlayMode", QStringLiteral("Pad")},      {"linkPlayMode", QStringLiteral("")},
        {"linkPlayMode", QStringLiteral("gamepad")},  {"linkCaptureSource", QStringLiteral("Screen")},
        {"linkCaptureSource", QStringLiteral("all")}, {"phoneFit", QStringLiteral("Blur")},
        {"phoneFit", QStringLiteral("wide")},         {"phoneUpscale", QStringLiteral("1.50")},
        {"phoneUpscale", QStringLiteral("4")},        {"accent", QStringLiteral("no colour")},
        {"accent", QStringLiteral("")},               {"accent", QStringLiteral("#12345")},
        // Normalised to the current value.
        {"linkFps", 60},                               {"linkFps", 119},
        {"linkFps", -5},                               {"accent", QStringLiteral("#E954B5")},
        {"discordAppId", QStringLiteral("   ")},
    };
    for (auto const& c : cases) {
        clearSettings();
        auto controller = makeController();
        QVariant const before = controller->property(c.property);
        SignalLog emitted(controller.get());
        LogCapture log;
        controller->setProperty(c.property, c.value);
        EXPECT_EQ(controller->property(c.property), before) << c.property << " " << c.value.toString().toStdString();
        EXPECT_TRUE(emitted.names.isEmpty()) << c.property << " " << c.value.toString().toStdString();
        EXPECT_TRUE(log.lines().isEmpty()) << c.property;
        EXPECT_TRUE(QSettings().allKeys().isEmpty()) << c.property;
    }
}

TEST_F(ControllerSettings, DiscordLogLinesFollowTheAppId)
{
    auto c = makeController();
    LogCapture log;
    c->setDiscordEnabled(false);
    c->setDiscordEnabled(true); // no app id
    c->setDiscordAppId(QStringLiteral(" 55 "));
    c->setDiscordAppId(QStringLiteral("55")); // the same after trimming
    c->setDiscordEnabled(false);
    c->setDiscordEnabled(true);
    c->setDiscordAppId(QString());
    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("discord presence: off"),
                               QStringLiteral("discord presence: enabled but no app id"),
                               QStringLiteral("discord presence: app id set"),
                               QStringLiteral("discord presence: off"),
                               QStringLiteral("discord presence: enabled"),
                               QStringLiteral("discord presence: app id cleared"),
                           }));
}

TEST_F(ControllerSettings, ValuesSurviveARestart)
{
    {
        auto c = makeController();
        c->setLinkFps(120);
        c->setAccent(QStringLiteral("#00FF00"));
        c->setLinkPlayMode(QStringLiteral("direct"));
        c->setPhoneFit(QStringLiteral("tall"));
        c->setOverlayEnabled(false);
        c->setHideOverlayFromCapture(true);
    }
    auto c = makeController();
    EXPECT_EQ(c->linkFps(), 120);
    EXPECT_EQ(c->accent(), "#00ff00");
    EXPECT_EQ(c->linkPlayMode(), "direct");
    EXPECT_EQ(c->phoneFit(), "tall");
    EXPECT_FALSE(c->overlayEnabled());
    EXPECT_TRUE(c->hideOverlayFromCapture());
}

TEST_F(ControllerSettings, FactsAndTestProperties)
{
    auto c = makeController();
    EXPECT_EQ(c->property("version").toString(), "1.4.0");
    EXPECT_EQ(c->property("platformName").toString(), "linux");
    EXPECT_FALSE(c->property("framegenAvailable").toBool());
    EXPECT_FALSE(c->property("logFolder").toString().isEmpty());
    ASSERT_NE(c->property("cam").value<QObject*>(), nullptr);
    EXPECT_EQ(c->property("cam").value<QObject*>(), c->cam());

    // The test switches come from the environment, which changes here only
    // while no controller runs: the capture's threads read it as they start
    // (GStreamer's start on the Link's thread), and a change beside a read
    // can crash the process. A controller of its own for each value.
    c.reset();
    struct Case {
        char const* value; // null: unset
        bool quiet;
    } const cases[] = {{nullptr, false}, {"1", true}, {"true", false}, {"0", false}, {"2", false}, {"", false}};
    for (auto const& q : cases) {
        if (q.value)
            qputenv("KORVEL_TEST_QUIET", q.value);
        else
            qunsetenv("KORVEL_TEST_QUIET");
        AppController const quiet(nullptr);
        EXPECT_EQ(quiet.property("testQuiet").toBool(), q.quiet) << (q.value ? q.value : "(unset)");
    }
    qunsetenv("KORVEL_TEST_QUIET");
    qputenv("KORVEL_TEST_BAR_SNAP", "/tmp/bar");
    {
        AppController const snapping(nullptr);
        EXPECT_EQ(snapping.property("testBarSnapDir").toString(), "/tmp/bar");
    }
    qunsetenv("KORVEL_TEST_BAR_SNAP");
    AppController const plain(nullptr);
    EXPECT_EQ(plain.property("testBarSnapDir").toString(), "");
}

TEST_F(ControllerSettings, RequestsEmitInOrder)
{
    auto c = makeController();
    SignalLog emitted(c.get());
    c->openConfigPage(3);
    c->openConfigPageKey(QStringLiteral("golive"));
    c->openConfig();
    c->openPicker();
    c->openOutput();
    EXPECT_EQ(emitted.names, (QStringList{"showConfigRequested", "configPageRequested", "showConfigRequested",
                                          "configPageKeyRequested", "showConfigRequested", "showPickerRequested",
                                          "showOutputRequested"}));
}

TEST_F(ControllerSettings, OverlayCapturableHookStoresOffForTheNextStart)
{
    // What start-up does when KORVEL_OVERLAY_CAPTURABLE is set: the setter
    // switches hiding off and the stored value stays off afterwards.
    QSettings().setValue(QStringLiteral("overlay/hide_from_capture"), true);
    {
        auto c = makeController();
        EXPECT_TRUE(c->hideOverlayFromCapture());
        c->setHideOverlayFromCapture(false);
    }
    EXPECT_EQ(stored("overlay/hide_from_capture").toBool(), false);
    auto c = makeController();
    EXPECT_FALSE(c->hideOverlayFromCapture());
}
