// The keyboard-and-mouse mapper and the virtual pad against input backends
// of the test's own (input_doubles.h), fed through a real session bridge the
// way the Link feeds it; the reserved-chord filter by its table.
#include "input_doubles.h"
#include "log_capture.h"
#include "qt_print.h"
#include "wait.h"

#include "link/linkinput.h"
#include "link/linkpad.h"
#include "link/linksession.h"
#include "link/reservedchords.h"
#include "platform/backend_registry.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

using korvel::test::InputLog;
using korvel::test::LogCapture;
using korvel::test::PadBus;

namespace {

std::vector<korvel::link::ReservedHotkey> programHotkeys()
{
    std::vector<korvel::link::ReservedHotkey> out;
    for (char c : std::string("GUBKRSHOC"))
        out.push_back({korvel::HotkeyControl | korvel::HotkeyShift, c});
    return out;
}

LinkPadState pad(std::uint32_t buttons = 0)
{
    LinkPadState s;
    s.buttons = buttons;
    return s;
}

class LinkInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().remove(QStringLiteral("link"));
        log = std::make_shared<InputLog>();
        bus = std::make_shared<PadBus>();
        korvel::test::addRecordingInputs(registry, log, bus);
    }

    std::unique_ptr<LinkKeyboardMouse> makeMapper()
    {
        auto m = std::make_unique<LinkKeyboardMouse>(&registry, &session);
        m->setReservedHotkeys(programHotkeys());
        return m;
    }

    void raw(QList<QString> keys, int buttons = 0, int dx = 0, int dy = 0, int wheel = 0)
    {
        session.DasminSetLinkRawInput(QStringLiteral("friend"), keys, buttons, dx, dy, wheel);
    }

    korvel::BackendRegistry registry;
    std::shared_ptr<InputLog> log;
    std::shared_ptr<PadBus> bus;
    StreamSession session;
};

// ---------------------------------------------------------------------------
// The filter's table

struct ChordCase {
    char const* name;
    std::set<std::string> wanted;
    int held;
    std::set<std::string> left;
    std::string entries;
};

TEST(ReservedChords, HoldsBackWhatWouldCompleteAChord)
{
    using namespace korvel;
    int const ctrlShift = HotkeyControl | HotkeyShift;
    ChordCase const cases[] = {
        {"Alt+Tab", {"AltLeft", "Tab"}, 0, {"AltLeft"}, "Alt+Tab (Tab)"},
        {"AltRight counts", {"AltRight", "F4"}, 0, {"AltRight"}, "Alt+F4 (F4)"},
        {"Alt+Enter, NumpadEnter passes", {"AltLeft", "Enter", "NumpadEnter"}, 0, {"AltLeft", "NumpadEnter"},
         "Alt+Enter (Enter)"},
        {"Alt+Space", {"AltLeft", "Space"}, 0, {"AltLeft"}, "Alt+Space (Space)"},
        {"Win and menu keys always", {"MetaLeft", "MetaRight", "ContextMenu", "KeyA"}, 0, {"KeyA"},
         "Win key (MetaLeft), Win key (MetaRight), menu key (ContextMenu)"},
        {"Escape alone", {"Escape"}, 0, {"Escape"}, ""},
        {"Ctrl+Shift+Escape", {"ControlLeft", "ShiftLeft", "Escape"}, 0, {"ControlLeft", "ShiftLeft"},
         "Ctrl+Esc / Ctrl+Shift+Esc (Escape)"},
        {"Alt row takes Escape first", {"ControlLeft", "AltLeft", "Escape"}, 0, {"ControlLeft", "AltLeft"},
         "Alt+Esc (Escape)"},
        {"Ctrl+Alt+Delete", {"ControlRight", "AltLeft", "Delete"}, 0, {"ControlRight", "AltLeft"},
         "Ctrl+Alt+Delete (Delete)"},
        {"Ctrl+Alt+Backspace", {"ControlLeft", "AltLeft", "Backspace"}, 0, {"ControlLeft", "AltLeft"},
         "Ctrl+Alt+Backspace (Backspace)"},
        {"Ctrl+Alt+F2", {"ControlLeft", "AltLeft", "F2"}, 0, {"ControlLeft", "AltLeft"}, "Ctrl+Alt+F2 (F2)"},
        {"Ctrl+Alt+F4 is Alt+F4 first", {"ControlLeft", "AltLeft", "F4"}, 0, {"ControlLeft", "AltLeft"},
         "Alt+F4 (F4)"},
        {"Ctrl+F2 passes", {"ControlLeft", "F2"}, 0, {"ControlLeft", "F2"}, ""},
        {"Delete with Ctrl only", {"ControlLeft", "Delete"}, 0, {"ControlLeft", "Delete"}, ""},
        {"the program's Ctrl+Shift+R", {"ControlLeft", "ShiftRight", "KeyR"}, 0, {"ControlLeft", "ShiftRight"},
         "KORVEL hotkey Ctrl+Shift+R (KeyR)"},
        {"Ctrl+Shift+G and U", {"ControlLeft", "ShiftLeft", "KeyG", "KeyU", "KeyW"}, 0,
         {"ControlLeft", "ShiftLeft", "KeyW"}, "KORVEL hotkey Ctrl+Shift+G (KeyG), KORVEL hotkey Ctrl+Shift+U (KeyU)"},
        {"with Alt as well", {"ControlLeft", "ShiftLeft", "AltLeft", "KeyS"}, 0, {"ControlLeft", "ShiftLeft", "AltLeft"},
         "KORVEL hotkey Ctrl+Shift+S (KeyS)"},
        {"Ctrl+R alone passes", {"ControlLeft", "KeyR"}, 0, {"ControlLeft", "KeyR"}, ""},
        {"Shift+R alone passes", {"ShiftLeft", "KeyR"}, 0, {"ShiftLeft", "KeyR"}, ""},
        {"the PC holds Ctrl and Shift", {"KeyR"}, ctrlShift, {}, "KORVEL hotkey Ctrl+Shift+R (KeyR)"},
        {"the PC holds Shift, the friend Ctrl", {"ControlLeft", "KeyB"}, HotkeyShift, {"ControlLeft"},
         "KORVEL hotkey Ctrl+Shift+B (KeyB)"},
        {"the PC holds Alt", {"Tab"}, HotkeyAlt, {}, "Alt+Tab (Tab)"},
        {"the PC's Ctrl+Shift and a key of no hotkey", {"KeyW"}, ctrlShift, {"KeyW"}, ""},
        {"modifiers alone", {"ControlLeft", "ShiftLeft", "AltLeft"}, ctrlShift, {"ControlLeft", "ShiftLeft", "AltLeft"},
         ""},
    };
    for (ChordCase const& c : cases) {
        std::set<std::string> wanted = c.wanted;
        auto const entries = korvel::link::hold_back_reserved(wanted, c.held, programHotkeys());
        EXPECT_EQ(wanted, c.left) << c.name;
        EXPECT_EQ(korvel::link::describe(entries), c.entries) << c.name;
    }
}

TEST(ReservedChords, KeyCodesOfTheMappedKeys)
{
    using korvel::Key;
    std::pair<Key, char const*> const cases[] = {
        {Key::A, "KeyA"},       {Key::Z, "KeyZ"},          {Key::D0, "Digit0"},   {Key::D9, "Digit9"},
        {Key::F1, "F1"},        {Key::F12, "F12"},         {Key::Ctrl, "ControlLeft"}, {Key::Shift, "ShiftLeft"},
        {Key::Alt, "AltLeft"},  {Key::Up, "ArrowUp"},      {Key::Backspace, "Backspace"}, {Key::MouseLeft, ""},
        {Key::NoKey, ""},
    };
    for (auto const& [key, code] : cases)
        EXPECT_EQ(korvel::link::key_code_of(key), code) << korvel::key_name(key);
}

// ---------------------------------------------------------------------------
// Mapped mode

struct MappedStep {
    LinkPadState state;
    QStringList events;
};

struct MappedCase {
    char const* name;
    std::vector<std::pair<char const*, char const*>> keys; // setting overrides
    std::vector<MappedStep> steps;
};

LinkPadState sticks(int lx, int ly, int l2 = 0, int r2 = 0)
{
    LinkPadState s;
    s.lx = static_cast<std::int16_t>(lx);
    s.ly = static_cast<std::int16_t>(ly);
    s.l2 = static_cast<std::uint8_t>(l2);
    s.r2 = static_cast<std::uint8_t>(r2);
    return s;
}

TEST_F(LinkInputTest, MappedModePressesTheMappedKeys)
{
    MappedCase const cases[] = {
        {"cross is Space", {}, {{pad(0x1), {"key Space down"}}, {pad(), {"key Space up"}}}},
        {"a row set to nothing", {{"cross", ""}, {"circle", "\u2014"}}, {{pad(0x3), {}}, {pad(), {}}}},
        {"two buttons on one key",
         {{"circle", "Space"}},
         {{pad(0x1), {"key Space down"}}, {pad(0x3), {}}, {pad(0x2), {}}, {pad(), {"key Space up"}}}},
        {"left stick thresholds",
         {},
         {{sticks(0, -15999), {}}, {sticks(0, -16000), {"key W down"}}, {sticks(16000, 0), {"key W up", "key D down"}},
          {sticks(0, 0), {"key D up"}}}},
        {"trigger thresholds",
         {},
         {{sticks(0, 0, 127, 127), {}}, {sticks(0, 0, 128, 0), {"key Mouse right down"}},
          {sticks(0, 0, 128, 200), {"key Mouse left down"}}, {sticks(0, 0), {"key Mouse left up", "key Mouse right up"}}}},
        {"modifiers down first and up last",
         {{"l1", "Alt"}, {"r1", "Ctrl"}, {"cross", "X"}},
         {{pad(0x301), {"key Ctrl down", "key Alt down", "key X down"}},
          {pad(), {"key X up", "key Ctrl up", "key Alt up"}}}},
        {"a mapping that makes the program's Ctrl+Shift+R",
         {{"l1", "Ctrl"}, {"r1", "Shift"}, {"cross", "R"}},
         {{pad(0x301), {"key Shift down", "key Ctrl down"}}, {pad(0x1), {"key Shift up", "key Ctrl up", "key R down"}},
          {pad(), {"key R up"}}}},
        {"a mapping that makes Alt+F4",
         {{"l1", "Alt"}, {"r1", "F4"}},
         {{pad(0x100), {"key Alt down"}}, {pad(0x300), {}}, {pad(0x200), {"key Alt up", "key F4 down"}},
          {pad(), {"key F4 up"}}}},
    };
    for (MappedCase const& c : cases) {
        QSettings().remove(QStringLiteral("link"));
        for (auto const& [id, key] : c.keys)
            QSettings().setValue(LinkKeyboardMouse::settingKey(QLatin1String(id)), QString::fromUtf8(key));
        auto mapper = makeMapper();
        mapper->setEnabled(true);
        mapper->setGameForeground(true);
        log->take();
        int i = 0;
        for (MappedStep const& step : c.steps) {
            session.DasminSetLinkState(step.state);
            EXPECT_EQ(log->take(), step.events) << c.name << ", step " << i;
            ++i;
        }
    }
}

TEST_F(LinkInputTest, MappedModeLogsHeldBackChords)
{
    QSettings().setValue(LinkKeyboardMouse::settingKey(QStringLiteral("l1")), QStringLiteral("Ctrl"));
    QSettings().setValue(LinkKeyboardMouse::settingKey(QStringLiteral("r1")), QStringLiteral("Shift"));
    auto mapper = makeMapper();
    mapper->setEnabled(true);
    mapper->setGameForeground(true);
    LogCapture logs;
    session.DasminSetLinkState(pad(0x305)); // L1, R1, cross and square (R)
    EXPECT_EQ(log->take(), (QStringList {"key Shift down", "key Ctrl down", "key Space down"}));
    EXPECT_TRUE(logs.contains(QStringLiteral("blocked system key combo from friend: KORVEL hotkey Ctrl+Shift+R (KeyR)")))
        << logs.lines().join('\n').toStdString();
    // Within 2 s the next one is held back without a line.
    session.DasminSetLinkState(pad(0x304));
    EXPECT_EQ(logs.countWith(QStringLiteral("blocked system key combo")), 1);
}

TEST_F(LinkInputTest, MappedModeCountsTheOwnersModifiers)
{
    auto mapper = makeMapper();
    mapper->setEnabled(true);
    mapper->setGameForeground(true);
    log->take();
    log->heldModifiers = korvel::HotkeyControl | korvel::HotkeyShift; // the owner holds them
    session.DasminSetLinkState(pad(0x4)); // square: R
    EXPECT_EQ(log->take(), QStringList {});
    log->heldModifiers = 0;
    session.DasminSetLinkState(pad(0x4));
    EXPECT_EQ(log->take(), QStringList {"key R down"});
    session.DasminSetLinkState(pad());
    log->take();

    // Ctrl and Shift that the system reports because the mapper itself
    // still holds them are not the owner's: R, pressed as they go up, passes.
    QSettings().setValue(LinkKeyboardMouse::settingKey(QStringLiteral("l1")), QStringLiteral("Ctrl"));
    QSettings().setValue(LinkKeyboardMouse::settingKey(QStringLiteral("r1")), QStringLiteral("Shift"));
    session.DasminSetLinkState(pad(0x300));
    EXPECT_EQ(log->take(), (QStringList {"key Shift down", "key Ctrl down"}));
    log->heldModifiers = korvel::HotkeyControl | korvel::HotkeyShift;
    session.DasminSetLinkState(pad(0x4));
    EXPECT_EQ(log->take(), (QStringList {"key Shift up", "key Ctrl up", "key R down"}));
}

TEST_F(LinkInputTest, RightStickMovesThePointerOutsideTheDeadZone)
{
    auto mapper = makeMapper();
    mapper->setEnabled(true);
    mapper->setGameForeground(true);
    LinkPadState s;
    s.rx = 3276;
    session.DasminSetLinkState(s);
    EXPECT_FALSE(mapper->injecting());
    korvel::test::spin(60);
    EXPECT_EQ(log->take(), QStringList {});

    // 3277 is 10 % of the deflection, not rescaled: 120 px/s at 1200 px/s.
    s.rx = 3277;
    QElapsedTimer clock;
    clock.start();
    session.DasminSetLinkState(s);
    EXPECT_TRUE(mapper->injecting());
    int moved = 0;
    ASSERT_TRUE(korvel::test::waitFor(
        [&] {
            for (QString const& e : log->take()) {
                QStringList const parts = e.split(' ');
                EXPECT_EQ(parts.value(0), QStringLiteral("move"));
                EXPECT_EQ(parts.value(2), QStringLiteral("0"));
                moved += parts.value(1).toInt();
            }
            return moved >= 36;
        },
        5000));
    double const rate = moved * 1000.0 / double(clock.elapsed());
    EXPECT_GT(rate, 95.0);
    EXPECT_LT(rate, 125.0);
    s.rx = 0;
    session.DasminSetLinkState(s);
    EXPECT_FALSE(mapper->injecting());
}

TEST_F(LinkInputTest, AKeyMapChangeReleasesAndPressesAnew)
{
    auto mapper = makeMapper();
    mapper->setEnabled(true);
    mapper->setGameForeground(true);
    session.DasminSetLinkState(pad(0x1));
    log->take();
    LogCapture logs;
    QSignalSpy changed(mapper.get(), &LinkKeyboardMouse::changed);
    mapper->setKey(QStringLiteral("cross"), QStringLiteral("X"));
    EXPECT_EQ(log->take(), (QStringList {"key Space up", "key X down"}));
    EXPECT_TRUE(logs.contains(QStringLiteral("released 1 key(s): key map changed")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(mapper->keys().value(QStringLiteral("cross")).toString(), QStringLiteral("X"));

    // An unknown row changes nothing and says nothing.
    mapper->setKey(QStringLiteral("nothing"), QStringLiteral("Y"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(log->take(), QStringList {});

    mapper->setKey(QStringLiteral("l1"), QStringLiteral("G"));
    mapper->resetKeys();
    QSettings s;
    s.beginGroup(QStringLiteral("link"));
    for (QString const& key : s.childKeys())
        EXPECT_FALSE(key.startsWith(QStringLiteral("kbm_key_"))) << key.toStdString();
    EXPECT_EQ(mapper->keys().value(QStringLiteral("cross")).toString(), QStringLiteral("Space"));
    EXPECT_EQ(mapper->keys().value(QStringLiteral("l1")).toString(), QStringLiteral("Q"));
    EXPECT_EQ(mapper->keys().size(), 22);
}

TEST_F(LinkInputTest, TheGameLeavingTheFrontReleasesAndHoldsBack)
{
    auto mapper = makeMapper();
    mapper->setEnabled(true);
    mapper->setGameForeground(true);
    session.DasminSetLinkState(sticks(0, -20000));
    ASSERT_EQ(log->take(), QStringList {"key W down"});
    LogCapture logs;
    mapper->setGameForeground(false);
    EXPECT_EQ(log->take(), QStringList {"key W up"});
    EXPECT_TRUE(logs.contains(QStringLiteral("released 1 key(s): game not in front")));
    session.DasminSetLinkState(sticks(0, -20000));
    session.DasminSetLinkState(sticks(0, -20000));
    EXPECT_EQ(log->take(), QStringList {});
    EXPECT_EQ(logs.count(QStringLiteral("friend input held back: game is not in front")), 1);
    mapper->setGameForeground(true);
    EXPECT_EQ(log->take(), QStringList {"key W down"});
}

TEST_F(LinkInputTest, SpeedAndScaleAreClamped)
{
    QSettings().setValue(QStringLiteral("link/kbm_mouse_speed"), 50);
    auto mapper = makeMapper();
    EXPECT_EQ(mapper->mouseSpeed(), 50);
    struct {
        int in;
        int stored;
    } const speeds[] = {{50, 100}, {9000, 6000}, {3000, 3000}};
    for (auto const& c : speeds) {
        mapper->setMouseSpeed(c.in);
        EXPECT_EQ(mapper->mouseSpeed(), c.stored);
        EXPECT_EQ(QSettings().value(QStringLiteral("link/kbm_mouse_speed")).toInt(), c.stored);
    }
    mapper->setMouseScale(0);
    EXPECT_DOUBLE_EQ(mapper->mouseScale(), 0.1);
    mapper->setMouseScale(9);
    EXPECT_DOUBLE_EQ(QSettings().value(QStringLiteral("link/kbm_mouse_scale")).toDouble(), 5.0);
}

// ---------------------------------------------------------------------------
// Direct mode

struct DirectStep {
    QList<QString> keys;
    QStringList events;
};

TEST_F(LinkInputTest, DirectModeInjectsAllButTheReservedChords)
{
    struct {
        char const* name;
        std::vector<DirectStep> steps;
    } const cases[] = {
        {"Alt+Tab", {{{"AltLeft", "Tab"}, {"code AltLeft down"}}, {{}, {"code AltLeft up"}}}},
        {"Tab before Alt", {{{"Tab"}, {"code Tab down"}}, {{"Tab", "AltLeft"}, {"code Tab up", "code AltLeft down"}}}},
        {"Win and menu keys", {{{"MetaLeft", "MetaRight", "ContextMenu"}, {}}}},
        {"Escape alone", {{{"Escape"}, {"code Escape down"}}, {{}, {"code Escape up"}}}},
        {"NumpadEnter with Alt", {{{"AltRight", "NumpadEnter"}, {"code AltRight down", "code NumpadEnter down"}}}},
        {"Ctrl+Shift+Escape", {{{"ControlLeft", "ShiftLeft", "Escape"}, {"code ControlLeft down", "code ShiftLeft down"}}}},
        {"Ctrl+Alt+Delete", {{{"ControlLeft", "AltLeft", "Delete"}, {"code AltLeft down", "code ControlLeft down"}}}},
        {"Ctrl+Alt+F2", {{{"ControlLeft", "AltLeft", "F2"}, {"code AltLeft down", "code ControlLeft down"}}}},
        {"Ctrl+Shift+R",
         {{{"ControlLeft", "ShiftLeft", "KeyR"}, {"code ControlLeft down", "code ShiftLeft down"}},
          {{"KeyR"}, {"code ControlLeft up", "code ShiftLeft up", "code KeyR down"}}}},
        {"Shift+K: the modifier goes first and comes up last",
         {{{"ShiftLeft", "KeyK"}, {"code ShiftLeft down", "code KeyK down"}},
          {{}, {"code KeyK up", "code ShiftLeft up"}}}},
    };
    for (auto const& c : cases) {
        auto mapper = makeMapper();
        mapper->setDirect(true);
        mapper->setGameForeground(true);
        log->take();
        int i = 0;
        for (DirectStep const& step : c.steps) {
            raw(step.keys);
            EXPECT_EQ(log->take(), step.events) << c.name << ", step " << i;
            ++i;
        }
        raw({});
        mapper.reset();
        log->take();
    }
}

TEST_F(LinkInputTest, DirectModeLogsBlockedChordsOncePerTwoSeconds)
{
    auto mapper = makeMapper();
    mapper->setDirect(true);
    mapper->setGameForeground(true);
    LogCapture logs;
    raw({"AltLeft", "Tab"});
    raw({"AltLeft", "F4"});
    EXPECT_EQ(logs.linesWith(QStringLiteral("blocked system key combo")),
              QStringList {"blocked system key combo from friend: Alt+Tab (Tab)"});
    // The owner's own Ctrl and Shift with the friend's R.
    raw({});
    log->heldModifiers = korvel::HotkeyControl | korvel::HotkeyShift;
    log->take();
    raw({"KeyR"});
    EXPECT_EQ(log->take(), QStringList {});
    // The mapper's own Ctrl does not count as the owner's.
    log->heldModifiers = korvel::HotkeyControl;
    raw({"ControlLeft"});
    raw({"ControlLeft", "KeyR"});
    EXPECT_EQ(log->take(), (QStringList {"code ControlLeft down", "code KeyR down"}));
}

TEST_F(LinkInputTest, DirectModeScalesMotionAndTurnsTheWheel)
{
    auto mapper = makeMapper();
    mapper->setDirect(true);
    mapper->setGameForeground(true);
    mapper->setMouseScale(0.25);
    QStringList moves;
    for (int i = 0; i < 4; ++i) {
        raw({}, 0, 1, 0);
        moves << log->take().join(',');
    }
    EXPECT_EQ(moves, (QStringList {"", "", "", "move 1 0"}));

    struct {
        int wheel;
        char const* event;
    } const wheels[] = {{100, "wheel -120"}, {53, "wheel -63"}, {-100, "wheel 120"}};
    for (auto const& w : wheels) {
        raw({}, 0, 0, 0, w.wheel);
        EXPECT_EQ(log->take(), QStringList {w.event});
    }

    // Wheel only: injecting without the injecting line, cleared by the
    // next call without input.
    raw({}, 0, 0, 0, 0);
    ASSERT_FALSE(mapper->injecting());
    LogCapture logs;
    raw({}, 0, 0, 0, 100);
    EXPECT_TRUE(mapper->injecting());
    EXPECT_EQ(logs.countWith(QStringLiteral("injecting friend input")), 0);
    raw({}, 0, 0, 0, 0);
    EXPECT_FALSE(mapper->injecting());
    log->take();

    // Mouse buttons: left, middle, right by bit.
    raw({}, 0x5);
    EXPECT_EQ(log->take(), (QStringList {"key Mouse left down", "key Mouse right down"}));
    EXPECT_TRUE(mapper->injecting());
    EXPECT_EQ(logs.countWith(QStringLiteral("injecting friend input into the game (direct keys/mouse)")), 1);
    raw({}, 0x2);
    EXPECT_EQ(log->take(), (QStringList {"key Mouse left up", "key Mouse middle down", "key Mouse right up"}));
}

TEST_F(LinkInputTest, UnknownCodesAreNeverHeld)
{
    log->unknownCodes = {"Lang1"};
    auto mapper = makeMapper();
    mapper->setDirect(true);
    mapper->setGameForeground(true);
    raw({"Lang1", "KeyA"});
    EXPECT_EQ(log->take(), QStringList {"code KeyA down"});
    LogCapture logs;
    mapper->setDirect(false);
    EXPECT_EQ(log->take(), QStringList {"code KeyA up"});
    EXPECT_TRUE(logs.contains(QStringLiteral("released 1 key(s): direct off")));
}

// ---------------------------------------------------------------------------
// Clip and focus

TEST_F(LinkInputTest, TheClipFollowsTheOwner)
{
    auto mapper = makeMapper();
    unsigned long long idle = 100;
    QList<bool> clips;
    mapper->ownerIdleMs = [&] { return idle; };
    mapper->clipCursor = [&](bool on) { clips << on; };
    mapper->setDirect(true);
    mapper->setGameForeground(true);
    LogCapture logs;

    raw({}, 0, 5, 0);
    EXPECT_EQ(clips, QList<bool> {});
    idle = 1500;
    raw({}, 0, 5, 0);
    raw({}, 0, 5, 0);
    EXPECT_EQ(clips, (QList<bool> {true, true}));
    EXPECT_EQ(logs.count(QStringLiteral("cursor clipped to the game window")), 1);
    idle = 1499;
    raw({}, 0, 5, 0);
    EXPECT_EQ(clips, (QList<bool> {true, true, false}));
    EXPECT_TRUE(logs.contains(QStringLiteral("cursor clip released: owner is using the mouse/keyboard")));
    idle = 1500;
    raw({}, 0, 5, 0);
    EXPECT_EQ(clips.last(), true);
    clips.clear();
    mapper->setClipMouse(false);
    EXPECT_EQ(clips, QList<bool> {false});
    raw({}, 0, 5, 0);
    EXPECT_EQ(clips, QList<bool> {false});
}

TEST_F(LinkInputTest, TheGameIsBroughtToTheFrontOnceTheOwnerIsIdle)
{
    auto mapper = makeMapper();
    unsigned long long idle = 2999;
    mapper->ownerIdleMs = [&] { return idle; };
    mapper->setDirect(true);
    QSignalSpy focus(mapper.get(), &LinkKeyboardMouse::focusGameRequested);
    LogCapture logs;
    // The owner idle 2999 ms: nothing, also once 2000 ms have gone since
    // construction.
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 2200) {
        raw({"KeyA"});
        korvel::test::spin(20);
    }
    EXPECT_EQ(focus.count(), 0);
    EXPECT_EQ(logs.count(QStringLiteral("friend input held back: game is not in front")), 1);
    idle = 3000;
    raw({"KeyA"});
    EXPECT_EQ(focus.count(), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("bringing the game to front for the friend (owner idle 3 s)")));
    // The next request waits 2000 ms.
    raw({"KeyA"});
    EXPECT_EQ(focus.count(), 1);
    // Keep game in front off: never.
    mapper->setKeepGameInFront(false);
    EXPECT_FALSE(QSettings().value(QStringLiteral("link/kbm_keep_front")).toBool());
    EXPECT_EQ(log->take(), QStringList {});
}

// ---------------------------------------------------------------------------
// The virtual pad

TEST(LinkPadReport, TurnsTheYAxesAndMapsTheButtons)
{
    LinkPadState s;
    s.ly = -32768;
    s.ry = 100;
    s.lx = -32768;
    s.rx = 32767;
    s.l2 = 7;
    s.r2 = 255;
    s.buttons = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000
        | 0x8000;
    korvel::GamepadState const r = korvel::link::padReport(s);
    EXPECT_EQ(r.left_y, 32767);
    EXPECT_EQ(r.right_y, -100);
    EXPECT_EQ(r.left_x, -32768);
    EXPECT_EQ(r.right_x, 32767);
    EXPECT_EQ(r.left_trigger, 7);
    EXPECT_EQ(r.right_trigger, 255);
    EXPECT_EQ(r.buttons, 0xf7ff); // every button but the one the report lacks (0x0800)

    std::pair<std::uint32_t, std::uint16_t> const bits[] = {
        {0x1, korvel::PadA},           {0x2, korvel::PadB},           {0x4, korvel::PadX},
        {0x8, korvel::PadY},           {0x40, korvel::PadUp},         {0x80, korvel::PadDown},
        {0x10, korvel::PadLeft},       {0x20, korvel::PadRight},      {0x1000, korvel::PadStart},
        {0x2000, korvel::PadBack},     {0x400, korvel::PadLeftThumb}, {0x800, korvel::PadRightThumb},
        {0x100, korvel::PadLeftShoulder}, {0x200, korvel::PadRightShoulder}, {0x8000, korvel::PadGuide},
        {0x4000, 0},
    };
    for (auto const& [link, report] : bits)
        EXPECT_EQ(korvel::link::padReport(pad(link)).buttons, report) << std::hex << link;
}

TEST_F(LinkInputTest, ThePadReportsActivityAndPlugsOnce)
{
    LinkVirtualPad vpad(&registry, &session);
    EXPECT_TRUE(vpad.supported());
    EXPECT_TRUE(vpad.available());
    QSignalSpy changed(&vpad, &LinkVirtualPad::changed);
    QSignalSpy input(&vpad, &LinkVirtualPad::friendInput);
    vpad.setPlugged(false);
    EXPECT_EQ(changed.count(), 0);
    vpad.setPlugged(true);
    vpad.setPlugged(true);
    EXPECT_EQ(bus->plugs, 1);
    EXPECT_EQ(bus->live, 1);
    EXPECT_TRUE(vpad.plugged());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(bus->reports.size(), 1u); // the state at the plug

    struct {
        char const* name;
        LinkPadState state;
        bool active;
    } cases[] = {
        {"stick at 4000", sticks(4000, 0), false},   {"stick at 4001", sticks(4001, 0), true},
        {"stick up 4001", sticks(0, -4001), true},   {"trigger at 1", sticks(0, 0, 1, 0), true},
        {"touchpad alone", pad(0x4000), false},      {"cross", pad(0x1), true},
    };
    for (auto const& c : cases) {
        session.DasminSetLinkState(pad());
        input.clear();
        session.DasminSetLinkState(c.state);
        EXPECT_EQ(input.count(), c.active ? 1 : 0) << c.name;
        EXPECT_EQ(vpad.injecting(), c.active) << c.name;
    }
    EXPECT_EQ(bus->reports.back().buttons, korvel::PadA);

    vpad.setPlugged(false);
    EXPECT_EQ(bus->live, 0);
    EXPECT_FALSE(vpad.injecting());
}

namespace rumble {
std::atomic<int> calls {0};
std::atomic<int> large {0};
std::atomic<int> small {0};
void sink(void*, unsigned char l, unsigned char s, bool haptic)
{
    if (haptic)
        return;
    large = l;
    small = s;
    ++calls;
}
} // namespace rumble

TEST_F(LinkInputTest, RumbleFromTheDriversThreadReachesTheBridge)
{
    rumble::calls = 0;
    StreamSession::DasminSetRumbleSink(&rumble::sink, nullptr);
    auto vpad = std::make_unique<LinkVirtualPad>(&registry, &session);
    korvel::test::PadDriver driver(bus);
    // Unplugged, the game's rumble goes nowhere.
    driver.rumble(9, 9);
    ASSERT_TRUE(driver.waitReported(10000));
    EXPECT_EQ(rumble::calls.load(), 0);

    vpad->setPlugged(true);
    driver.rumble(200, 40);
    ASSERT_TRUE(driver.waitReported(10000));
    EXPECT_EQ(rumble::calls.load(), 1);
    EXPECT_EQ(rumble::large.load(), 200);
    EXPECT_EQ(rumble::small.load(), 40);
    {
        std::lock_guard lock(bus->mutex);
        EXPECT_EQ(bus->rumbleThread, driver.id());
    }

    // Unplugged and plugged again while the driver reports: every report
    // the pad took reaches the bridge, none goes to a pad that is gone.
    for (int i = 0; i < 200; ++i) {
        driver.rumble(static_cast<unsigned char>(i), 1);
        vpad->setPlugged(i % 2 != 0);
    }
    ASSERT_TRUE(driver.waitReported(10000));
    {
        std::lock_guard lock(bus->mutex);
        EXPECT_EQ(rumble::calls.load(), bus->rumbles);
    }
    EXPECT_TRUE(vpad->plugged());

    // Going while plugged unplugs, says so and tells.
    LogCapture logs;
    QSignalSpy changed(vpad.get(), &LinkVirtualPad::changed);
    int changedBeforeGone = -1;
    QObject::connect(vpad.get(), &QObject::destroyed, [&] { changedBeforeGone = int(changed.count()); });
    vpad.reset();
    EXPECT_EQ(changedBeforeGone, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("virtual controller unplugged")));
    EXPECT_EQ(bus->live, 0);
    int const before = rumble::calls.load();
    driver.rumble(1, 1);
    ASSERT_TRUE(driver.waitReported(10000));
    EXPECT_EQ(rumble::calls.load(), before);
    StreamSession::DasminSetRumbleSink(nullptr, nullptr);
}

TEST_F(LinkInputTest, WithoutTheDriverThePadStaysUnplugged)
{
    bus->available = false;
    LogCapture logs;
    LinkVirtualPad vpad(&registry, &session);
    EXPECT_TRUE(vpad.supported());
    EXPECT_FALSE(vpad.available());
    EXPECT_TRUE(logs.contains(QStringLiteral("virtual controller (uinput): not installed")));
    logs.clear();
    QSignalSpy changed(&vpad, &LinkVirtualPad::changed);
    vpad.setPlugged(true);
    EXPECT_FALSE(vpad.plugged());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(logs.lines(), QStringList {});

    // A refused plug warns and is tried again next time.
    bus->available = true;
    bus->refusePlug = true;
    LinkVirtualPad refused(&registry, &session);
    refused.setPlugged(true);
    EXPECT_TRUE(logs.contains(QStringLiteral("virtual controller plug failed")));
    bus->refusePlug = false;
    refused.setPlugged(true);
    EXPECT_TRUE(refused.plugged());

    LinkVirtualPad none(nullptr, &session);
    EXPECT_FALSE(none.supported());
    EXPECT_FALSE(none.available());
}

TEST_F(LinkInputTest, WithoutAnInjectorNothingIsInjected)
{
    korvel::BackendRegistry empty;
    LogCapture logs;
    LinkKeyboardMouse mapper(&empty, &session);
    EXPECT_FALSE(mapper.available());
    EXPECT_TRUE(logs.contains(QStringLiteral("keyboard/mouse backend: unavailable \u00b7 mouse 1200 px/s")));
    QSignalSpy changed(&mapper, &LinkKeyboardMouse::changed);
    mapper.setMouseSpeed(2000);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(QSettings().value(QStringLiteral("link/kbm_mouse_speed")).toInt(), 2000);
}

} // namespace
