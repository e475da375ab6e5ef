import QtQuick
import QtTest
import Korvel
import ".."
import "../cards"

// The controller card with the 3D controller on the real gamepad reader,
// whose virtual test pad lies tilted by KORVEL_TEST_PAD_TILT (30°) about its
// Z axis, drawn on the test session's X server: the 3D view replaces the flat
// picture, shows the pad's roll, and goes when the 3D switch goes off.
TestCase {
    id: testCase
    name: "ControllerCard3D"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: hostComp; CardHost { content: cardC } }
    Component { id: cardC; ControllerCard {} }
    Component { id: backdropC; Rectangle { color: "#3a5a78" } }
    TestShots { id: shots }

    function angleOf(q) {
        return 2 * Math.acos(Math.min(1, Math.abs(q.scalar))) * 180 / Math.PI
    }

    function test_tiltedTestPadIn3D() {
        compare(Qt.platform.pluginName, "xcb")
        app.gamepad.view3d = true
        const back = createTemporaryObject(backdropC, testCase, { width: 700, height: 460 })
        const host = createTemporaryObject(hostComp, back, { x: 20, y: 20 })
        const card = host.body
        verify(card)
        back.width = host.width + 40
        back.height = host.height + 40
        tryVerify(function () { return app.gamepad.connected }, 10000, "the test pad is connected")
        tryVerify(function () { return card.pad3d !== null }, 10000, "the 3D view is up")
        const view = card.pad3d
        verify(view.recenter !== undefined, "the product's 3D controller view")
        verify(!findChild(card, "flat").visible)
        // The roll of the test pad, read through the real reader's fusion.
        tryVerify(function () {
            const t = view.tilt
            return Math.abs(angleOf(t) - 30) < 1.5 && Math.abs(t.z) > 5 * Math.max(Math.abs(t.x), Math.abs(t.y))
        }, 15000, "settles at a 30° roll")
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        back.Window.window.update()
        frameWait.waitForRendering(back)
        const shot = shots.save(back, "controllercard-3d-tilt30")
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)

        app.gamepad.view3d = false
        compare(card.pad3d, null)
        tryVerify(function () { return findChild(card, "view3d").item === null })
        verify(findChild(card, "flat").visible)
    }
}
