// The input monitor fed through the raw-input listener of the controller
// tests' window system double, on a clock of the test's.
#include "inputs/inputmonitor.h"
#include "inputs/inputmonitor_inspector.h"

#include "log_capture.h"
#include "recording_window_system.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using korvel::RawInputEvent;
using korvel::test::LogCapture;

namespace {

RawInputEvent keyEvent(char const* name, bool down)
{
    RawInputEvent e;
    e.kind = RawInputEvent::KeyKind;
    e.name = name;
    e.down = down;
    return e;
}

RawInputEvent buttonEvent(char const* name, bool down)
{
    RawInputEvent e;
    e.kind = RawInputEvent::MouseButton;
    e.name = name;
    e.down = down;
    return e;
}

RawInputEvent wheelEvent(int dy)
{
    RawInputEvent e;
    e.kind = RawInputEvent::MouseWheel;
    e.dy = dy;
    return e;
}

RawInputEvent moveEvent(int dx, int dy)
{
    RawInputEvent e;
    e.kind = RawInputEvent::MouseMove;
    e.dx = dx;
    e.dy = dy;
    return e;
}

class InputMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = std::make_shared<WindowSystemState>();
        windows = std::make_unique<RecordingWindowSystem>(state);
        monitor = std::make_unique<InputMonitor>(windows.get());
        inspect = std::make_unique<InputMonitorInspector>(*monitor);
        inspect->setClock([this] { return clock; });
    }
    void TearDown() override
    {
        inspect.reset();
        monitor.reset();
        windows.reset();
    }

    // Switched on with the game in front, first tick at 0.
    void listen()
    {
        monitor->setEnabled(true);
        monitor->setGameFront(true);
        at(0);
    }
    // The clock at `ms`, then one tick.
    void at(qint64 ms)
    {
        clock = ms;
        inspect->tick();
    }
    void key(char const* name, bool down) { state->raw(keyEvent(name, down)); }
    void tap(char const* name)
    {
        key(name, true);
        key(name, false);
    }
    void button(char const* name, bool down) { state->raw(buttonEvent(name, down)); }
    void wheel(int dy) { state->raw(wheelEvent(dy)); }
    void move(int dx, int dy) { state->raw(moveEvent(dx, dy)); }
    QStringList pressedNames() const { return monitor->pressed().keys(); }
    static QList<QPointF> pts(QVariantList const& list)
    {
        QList<QPointF> out;
        for (QVariant const& v : list)
            out.append(v.toPointF());
        return out;
    }

    qint64 clock = 0;
    std::shared_ptr<WindowSystemState> state;
    std::unique_ptr<RecordingWindowSystem> windows;
    std::unique_ptr<InputMonitor> monitor;
    std::unique_ptr<InputMonitorInspector> inspect;
};

} // namespace

TEST_F(InputMonitorTest, ListensOnlyWhileEnabled)
{
    EXPECT_FALSE(monitor->enabled());
    EXPECT_FALSE(state->rawListener);
    EXPECT_FALSE(inspect->ticking());

    LogCapture log;
    QSignalSpy enabled(monitor.get(), &InputMonitor::enabledChanged);
    monitor->setEnabled(true);
    EXPECT_TRUE(monitor->enabled());
    EXPECT_TRUE(monitor->available());
    EXPECT_TRUE(state->rawListener);
    EXPECT_TRUE(inspect->ticking());
    EXPECT_TRUE(log.contains(QStringLiteral("keys: listening")));
    monitor->setEnabled(true);
    EXPECT_EQ(enabled.count(), 1);

    QSignalSpy stateSpy(monitor.get(), &InputMonitor::stateChanged);
    QSignalSpy aim(monitor.get(), &InputMonitor::aimChanged);
    monitor->setEnabled(false);
    EXPECT_FALSE(state->rawListener);
    EXPECT_FALSE(inspect->ticking());
    EXPECT_TRUE(log.contains(QStringLiteral("keys: stopped")));
    EXPECT_EQ(stateSpy.count(), 1);
    EXPECT_EQ(aim.count(), 1);
    EXPECT_EQ(enabled.count(), 2);
    EXPECT_EQ(state->log.count("raw listener on"), 1);
    EXPECT_EQ(state->log.count("raw listener off"), 1);
}

TEST_F(InputMonitorTest, WithoutRawInputStaysEnabledAtRest)
{
    state->rawAvailable = false;
    LogCapture log;
    monitor->setEnabled(true);
    EXPECT_TRUE(monitor->enabled());
    EXPECT_FALSE(monitor->available());
    EXPECT_TRUE(log.contains(QStringLiteral("keys: listening (raw input unavailable)")));

    // Without any window system nothing is installed and the monitor still ticks.
    InputMonitor alone(nullptr);
    alone.setEnabled(true);
    EXPECT_FALSE(alone.available());
    EXPECT_TRUE(InputMonitorInspector(alone).ticking());
    EXPECT_EQ(log.count(QStringLiteral("keys: listening (raw input unavailable)")), 2);
}

TEST_F(InputMonitorTest, DropsEventsWhileOffOrNotInFront)
{
    monitor->setEnabled(true);
    at(0);
    tap("W"); // not in front
    monitor->setGameFront(true);
    monitor->setEnabled(false);
    key("A", true); // no listener any more
    monitor->setEnabled(true);
    key("S", true);
    at(16);
    EXPECT_EQ(monitor->total(), 1);
    EXPECT_EQ(pressedNames(), QStringList {QStringLiteral("S")});
}

TEST_F(InputMonitorTest, EventsEmitNothingUntilTheTick)
{
    listen();
    QSignalSpy stateSpy(monitor.get(), &InputMonitor::stateChanged);
    QSignalSpy aim(monitor.get(), &InputMonitor::aimChanged);
    key("W", true);
    button("LMB", true);
    move(3, 4);
    EXPECT_EQ(stateSpy.count(), 0);
    EXPECT_EQ(aim.count(), 0);
    at(16);
    EXPECT_EQ(stateSpy.count(), 1);
    EXPECT_EQ(aim.count(), 1);
}

TEST_F(InputMonitorTest, HeldKeyWithAutoRepeatCountsOnce)
{
    listen();
    key("W", true);
    for (int t = 30; t <= 600; t += 30) {
        clock = t;
        key("W", true);
        inspect->tick();
    }
    EXPECT_EQ(monitor->total(), 1);
    EXPECT_EQ(monitor->kps(), 1);
    at(999);
    EXPECT_EQ(monitor->kps(), 1);
    at(1000);
    EXPECT_EQ(monitor->kps(), 0);
    EXPECT_EQ(monitor->peak(), 1);
    EXPECT_EQ(pressedNames(), QStringList {QStringLiteral("W")});
    key("W", false);
    at(1016);
    EXPECT_TRUE(monitor->pressed().isEmpty());
}

TEST_F(InputMonitorTest, WheelNotchesCountAndShowFor180ms)
{
    struct Case {
        int dy;
        char const* name;
    };
    for (Case const c : {Case {+1, "WheelUp"}, Case {-1, "WheelDown"}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        listen();
        int const before = monitor->total();
        for (int i = 0; i < 5; ++i) {
            clock = i * 20;
            wheel(c.dy);
        }
        at(80);
        EXPECT_EQ(monitor->total(), before + 5);
        EXPECT_EQ(monitor->kps(), 5);
        EXPECT_EQ(monitor->wheel(), c.dy);
        EXPECT_EQ(pressedNames(), QStringList {QString::fromLatin1(c.name)});
        at(259);
        EXPECT_EQ(monitor->wheel(), c.dy);
        at(260);
        EXPECT_EQ(monitor->wheel(), 0);
        EXPECT_TRUE(monitor->pressed().isEmpty());
    }
}

TEST_F(InputMonitorTest, OnlyASprayOf150msOrMoreBecomesTheGhost)
{
    struct Case {
        int length;
        bool becomesGhost;
    };
    for (Case const c : {Case {100, false}, Case {149, false}, Case {150, true}, Case {400, true}}) {
        SCOPED_TRACE(c.length);
        TearDown();
        SetUp();
        listen();
        // A first long spray, the ghost of every later one.
        clock = 100;
        button("LMB", true);
        move(0, 50);
        at(120);
        clock = 400;
        button("LMB", false);
        clock = 500;
        button("LMB", true); // the first spray becomes the ghost
        at(500);
        QList<QPointF> const first {QPointF(0, 0), QPointF(0, 50)};
        ASSERT_EQ(pts(monitor->ghost()), first);

        move(10, 20);
        at(516);
        clock = 500 + c.length;
        button("LMB", false);
        EXPECT_EQ(monitor->sprayMs(), c.length);
        QList<QPointF> const second {QPointF(0, 0), QPointF(10, 20)};
        EXPECT_EQ(pts(monitor->spray()), second);

        clock = 2000;
        button("LMB", true);
        at(2000);
        EXPECT_EQ(pts(monitor->ghost()), c.becomesGhost ? second : first);
        EXPECT_EQ(pts(monitor->spray()), QList<QPointF> {QPointF(0, 0)});
    }
}

TEST_F(InputMonitorTest, SprayFollowsTheMouse)
{
    listen();
    LogCapture log;
    clock = 100;
    button("LMB", true);
    at(100);
    EXPECT_TRUE(monitor->firing());
    at(200);
    // Without motion the spray is its origin alone.
    EXPECT_EQ(pts(monitor->spray()), QList<QPointF> {QPointF(0, 0)});
    EXPECT_EQ(monitor->pull(), 0);
    EXPECT_EQ(monitor->drift(), 0);
    EXPECT_EQ(monitor->sprayMs(), 100);

    move(-3, 7);
    move(-2, 5);
    at(216);
    move(1, 10);
    at(232);
    EXPECT_EQ(pts(monitor->spray()), (QList<QPointF> {QPointF(0, 0), QPointF(-5, 12), QPointF(-4, 22)}));
    EXPECT_EQ(monitor->pull(), 22);
    EXPECT_EQ(monitor->drift(), -4);
    clock = 350;
    button("LMB", false);
    EXPECT_FALSE(monitor->firing());
    EXPECT_EQ(monitor->sprayMs(), 250);
    EXPECT_TRUE(log.contains(QStringLiteral("aim: spray 250 ms \u00b7 pull 22 \u00b7 drift -4 \u00b7 3 points")))
        << log.lines().join('\n').toStdString();
    // The finished spray stays with its figures; motion no longer adds.
    move(50, 50);
    at(366);
    EXPECT_EQ(monitor->pull(), 22);
    EXPECT_EQ(monitor->spray().size(), 3);
    EXPECT_EQ(monitor->sprayMs(), 250);
}

TEST_F(InputMonitorTest, LongSprayKeepsTheOriginAndThe599NewestPoints)
{
    listen();
    button("LMB", true);
    for (int i = 1; i <= 700; ++i) {
        move(0, 1);
        at(i * 16);
    }
    QList<QPointF> const trail = pts(monitor->spray());
    ASSERT_EQ(trail.size(), 600);
    EXPECT_EQ(trail.first(), QPointF(0, 0));
    EXPECT_EQ(trail[1], QPointF(0, 102));
    EXPECT_EQ(trail.last(), QPointF(0, 700));
}

TEST_F(InputMonitorTest, ChatTyping)
{
    listen();
    LogCapture log;
    // Esc while not typing does nothing at all.
    tap("Esc");
    at(16);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(monitor->typing());

    key("A", true);
    key("Enter", true);
    EXPECT_TRUE(monitor->typing());
    EXPECT_TRUE(log.contains(QStringLiteral("keys: game chat open \u2014 card dimmed")));
    key("Enter", false);
    tap("W");
    button("RMB", true);
    wheel(1);
    at(32);
    EXPECT_TRUE(monitor->pressed().isEmpty());
    EXPECT_EQ(monitor->total(), 1); // the A before the chat
    key("A", false);                // ignored while typing; the held set was emptied

    key("Esc", true);
    EXPECT_FALSE(monitor->typing());
    EXPECT_TRUE(log.contains(QStringLiteral("keys: game chat closed")));
    key("Enter", true);
    key("Enter", true);
    EXPECT_FALSE(monitor->typing());
    EXPECT_EQ(log.count(QStringLiteral("keys: game chat closed")), 2);
    EXPECT_EQ(monitor->total(), 1);

    // Switching chat detection off ends typing at once.
    key("Enter", true);
    QSignalSpy stateSpy(monitor.get(), &InputMonitor::stateChanged);
    monitor->setChatHide(false);
    EXPECT_FALSE(monitor->typing());
    EXPECT_EQ(stateSpy.count(), 1);
}

TEST_F(InputMonitorTest, WithoutChatHideEnterAndEscAreNothing)
{
    listen();
    monitor->setChatHide(false);
    LogCapture log;
    for (char const* name : {"Enter", "Esc", "Enter"}) {
        key(name, true);
        EXPECT_TRUE(monitor->pressed().isEmpty()) << name;
        key(name, false);
    }
    at(16);
    EXPECT_FALSE(monitor->typing());
    EXPECT_TRUE(monitor->pressed().isEmpty());
    EXPECT_EQ(monitor->total(), 0);
    EXPECT_EQ(monitor->kps(), 0);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(InputMonitorTest, LeftReleaseWhileTypingIsIgnored)
{
    listen();
    button("LMB", true);
    move(0, 5); // motion counts while typing too
    key("Enter", true);
    move(0, 5);
    button("LMB", false);
    at(16);
    EXPECT_TRUE(monitor->firing());
    EXPECT_EQ(monitor->pull(), 10);
    key("Enter", true);
    button("LMB", false);
    EXPECT_FALSE(monitor->firing());
}

TEST_F(InputMonitorTest, LeavingTheFrontReleasesEverything)
{
    listen();
    LogCapture log;
    key("W", true);
    key("Shift", true);
    clock = 10;
    button("LMB", true);
    move(4, 30);
    wheel(-1);
    at(26);
    EXPECT_EQ(monitor->speed(), 302);
    EXPECT_TRUE(monitor->firing());

    QSignalSpy stateSpy(monitor.get(), &InputMonitor::stateChanged);
    QSignalSpy aim(monitor.get(), &InputMonitor::aimChanged);
    clock = 90;
    monitor->setGameFront(false);
    EXPECT_EQ(stateSpy.count(), 1);
    EXPECT_FALSE(monitor->firing());
    EXPECT_EQ(monitor->sprayMs(), 80);
    EXPECT_TRUE(log.contains(QStringLiteral("aim: spray 80 ms \u00b7 pull 30 \u00b7 drift 4 \u00b7 2 points")))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(monitor->pressed().isEmpty());
    EXPECT_EQ(monitor->wheel(), 0);
    EXPECT_EQ(monitor->speed(), 0);
    EXPECT_EQ(monitor->direction(), QPointF());
    EXPECT_EQ(monitor->total(), 4);
    // The next tick sends both signals.
    at(106);
    EXPECT_EQ(stateSpy.count(), 2);
    EXPECT_EQ(aim.count(), 1);
    monitor->setGameFront(false);
    EXPECT_EQ(stateSpy.count(), 2);
}

TEST_F(InputMonitorTest, OffAndOnKeepTheSession)
{
    listen();
    tap("W");
    tap("A");
    at(16);
    button("LMB", true);
    move(0, 40);
    at(32);
    clock = 300;
    button("LMB", false);
    clock = 400;
    button("LMB", true);
    move(0, 7);
    at(416);
    clock = 430;
    button("LMB", false);
    ASSERT_EQ(monitor->peak(), 4);
    QVariantList const trail = monitor->spray();
    QVariantList const ghost = monitor->ghost();
    ASSERT_EQ(ghost.size(), 2);

    monitor->setEnabled(false);
    monitor->setEnabled(true);
    at(2000);
    EXPECT_EQ(monitor->peak(), 4);
    EXPECT_EQ(monitor->total(), 4);
    EXPECT_EQ(monitor->spray(), trail);
    EXPECT_EQ(monitor->ghost(), ghost);
    EXPECT_EQ(monitor->kps(), 0);

    QSignalSpy stateSpy(monitor.get(), &InputMonitor::stateChanged);
    QSignalSpy aim(monitor.get(), &InputMonitor::aimChanged);
    monitor->resetSession();
    EXPECT_EQ(stateSpy.count(), 1);
    EXPECT_EQ(aim.count(), 1);
    EXPECT_EQ(monitor->peak(), 0);
    EXPECT_EQ(monitor->total(), 0);
    EXPECT_TRUE(monitor->spray().isEmpty());
    EXPECT_TRUE(monitor->ghost().isEmpty());
    EXPECT_EQ(monitor->sprayMs(), 0);
    EXPECT_EQ(monitor->pull(), 0);
}

TEST_F(InputMonitorTest, SpeedAndDirectionOverTheLast100ms)
{
    listen();
    QSignalSpy aim(monitor.get(), &InputMonitor::aimChanged);
    clock = 10;
    move(3, 4);
    at(10);
    EXPECT_EQ(monitor->direction(), QPointF(30, 40));
    EXPECT_EQ(monitor->speed(), 50);
    EXPECT_EQ(aim.count(), 1);
    clock = 60;
    move(-1, 0);
    move(1, 1);
    at(60);
    EXPECT_EQ(monitor->direction(), QPointF(30, 50));
    EXPECT_EQ(monitor->speed(), 58); // 58.3 truncated
    at(109);
    EXPECT_EQ(monitor->speed(), 58);
    EXPECT_EQ(aim.count(), 2);
    at(110); // the first sample has left the window
    EXPECT_EQ(monitor->direction(), QPointF(0, 10));
    EXPECT_EQ(monitor->speed(), 10);
    at(160);
    EXPECT_EQ(monitor->direction(), QPointF());
    EXPECT_EQ(monitor->speed(), 0);
    EXPECT_EQ(aim.count(), 4);
}

TEST_F(InputMonitorTest, DestroyedMonitorLeavesNoListener)
{
    listen();
    ASSERT_TRUE(state->rawListener);
    inspect.reset();
    monitor.reset();
    EXPECT_FALSE(state->rawListener);
}
