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
}
