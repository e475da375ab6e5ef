import QtQuick
import QtTest
import Korvel

TestCase {
    id: testCase
    name: "OverlaySteps"

    Component { id: userComp; QtObject {} }
    Component { id: spyComp; SignalSpy {} }

    function cleanup() {
        compare(OverlaySteps.users.length, 0, "every user left")
    }

    // The clock runs while anyone has joined; joining twice counts once, and
    // leaving without having joined changes nothing.
    function test_runsWhileJoined() {
        const a = createTemporaryObject(userComp, testCase)
        const b = createTemporaryObject(userComp, testCase)
        verify(!OverlaySteps.running)
        OverlaySteps.leave(a)
        verify(!OverlaySteps.running)
        OverlaySteps.join(a)
        OverlaySteps.join(a)
        OverlaySteps.join(b)
        compare(OverlaySteps.users.length, 2)
        verify(OverlaySteps.running)
        OverlaySteps.leave(a)
        verify(OverlaySteps.running, "b is still there")
        OverlaySteps.leave(b)
        verify(!OverlaySteps.running)
    }

    // Steps come at the shared interval while someone has joined and stop
    // when the last one leaves.
    function test_stepsWhileJoined() {
        const a = createTemporaryObject(userComp, testCase)
        const spy = createTemporaryObject(spyComp, testCase, { target: OverlaySteps, signalName: "step" })
        OverlaySteps.join(a)
        tryVerify(function () { return spy.count >= 3 }, 2000)
        verify(spy.count <= 1 + Math.ceil(2000 / OverlaySteps.interval))
        OverlaySteps.leave(a)
        verify(!OverlaySteps.clock.running)
    }

    // The clock ticks as fast as the finest spacing of those joined; joining
    // again changes a spacing, and none given (or one finer than the finest)
    // is the finest.
    function test_intervalIsTheFinestJoined() {
        const a = createTemporaryObject(userComp, testCase)
        const b = createTemporaryObject(userComp, testCase)
        const steps = [
            [function () { OverlaySteps.join(a, 100) }, 100, "one at 100"],
            [function () { OverlaySteps.join(b, 50) }, 50, "one at 50 beside it"],
            [function () { OverlaySteps.join(b, 100) }, 100, "that one at 100 now"],
            [function () { OverlaySteps.join(a, 10) }, OverlaySteps.finest, "finer than the finest"],
            [function () { OverlaySteps.join(a) }, OverlaySteps.finest, "none given"],
            [function () { OverlaySteps.leave(a) }, 100, "the finer one left"],
            [function () { OverlaySteps.leave(b) }, OverlaySteps.finest, "all left"],
        ]
        for (const [act, interval, what] of steps) {
            act()
            compare(OverlaySteps.interval, interval, what)
            compare(OverlaySteps.clock.interval, interval, what + ": the clock")
        }
        compare(OverlaySteps.users.length, OverlaySteps.spacings.length)
        verify(!OverlaySteps.running)
    }
}
