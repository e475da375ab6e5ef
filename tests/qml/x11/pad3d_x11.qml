import QtQuick
import QtQuick3D
import QtTest
import Korvel
import ".."

// The 3D controller view drawn by the X server's OpenGL path, following its
// own frames: at rest, pitched and rolled, with buttons held and triggers
// pulled, with both sets of the axes sphere in its slots, and the three
// angle dials in the Controller page's colours. Saved to the build folder's
// test-shots/.
TestCase {
    id: testCase
    name: "Pad3DX11"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: backdropC; Rectangle { width: 680; height: 440; color: "#3a5a78" } }
    Component { id: viewC; ControllerOverlay3D { x: 20; y: 20; width: 640; height: 400 } }
    Component { id: padSetC; PadCompass3D {} }
    Component { id: worldSetC; PadCompass3D { world: true } }
    Component {
        id: dialsC
        Rectangle {
            property alias pitch: pitchDial
            property alias roll: rollDial
            property alias yaw: yawDial
            color: "#141a22"
            width: row.implicitWidth + 40
            height: row.implicitHeight + 40
            Row {
                id: row
                x: 20
                y: 20
                spacing: 12
                PadDial { id: pitchDial; label: "Pitch"; hint: "nose up +"; color: "#ff5a6e" }
                PadDial { id: rollDial; label: "Roll"; hint: "right side down +"; color: "#4da3ff" }
                PadDial { id: yawDial; label: "Yaw"; hint: "turn right + · recentres"; color: "#53e0a1" }
            }
        }
    }

    TestShots { id: shots }

    function init() {
        compare(Qt.platform.pluginName, "xcb")
    }

    function save(item, name) {
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        item.Window.window.update()
        frameWait.waitForRendering(item)
        const shot = shots.save(item, name)
        tryVerify(function () { return shot.done })
        verify(shot.ok, shot.path)
    }

    function about(axis, degrees) {
        const h = degrees * Math.PI / 360
        const s = Math.sin(h)
        return Qt.quaternion(Math.cos(h), axis.x * s, axis.y * s, axis.z * s)
    }
    function angleOf(q) {
        return 2 * Math.acos(Math.min(1, Math.abs(q.scalar))) * 180 / Math.PI
    }

    function show(props) {
        const back = createTemporaryObject(backdropC, testCase)
        const view = createTemporaryObject(viewC, back, props || {})
        return { back: back, view: view }
    }

    function test_poses_data() {
        return [
            { tag: "rest", q: Qt.quaternion(1, 0, 0, 0), shown: 0 },
            { tag: "pitch30", q: about(Qt.vector3d(1, 0, 0), 30), shown: 30 },
            { tag: "roll30", q: about(Qt.vector3d(0, 0, 1), -30), shown: 30 },
            { tag: "roll90", q: about(Qt.vector3d(0, 0, 1), 90), shown: 80.7 },
        ]
    }
    // The view runs its own frames while shown: the tilt settles there.
    function test_poses(data) {
        const v = show({ orientation: data.q })
        tryVerify(function () { return Math.abs(angleOf(v.view.tilt) - data.shown) < 0.3 }, 3000,
            "settles at " + data.shown)
        save(v.back, "pad3d-" + data.tag)
    }

    function test_pressed() {
        const v = show({ buttons: 0x4000 | 0x1 | 0x8 | 0x40 | 0x100 | 0x200 | 0x400, l2: 1, r2: 0.5, ly: -1,
            rx: 1, lightColor: "#3d8bff", orientation: about(Qt.vector3d(1, 0, 0), 25) })
        tryVerify(function () { return Math.abs(angleOf(v.view.tilt) - 25) < 0.3 })
        save(v.back, "pad3d-pressed")
    }

    // Presses and releases while the view is drawn swap the parts' materials
    // between frames.
    function test_pressWhileShown() {
        const v = show()
        v.back.Window.window.update()
        frameWait.waitForRendering(v.back)
        for (const bits of [0x1 | 0x2, 0, 0x4000 | 0x400, 0xffff, 0]) {
            v.view.buttons = bits
            v.back.Window.window.update()
            frameWait.waitForRendering(v.back)
        }
        v.view.buttons = 0x3
        save(v.back, "pad3d-press-while-shown")
    }

    // Hiding the view stops its frames: the tilt stays where it was.
    function test_hiddenViewStopsFollowing() {
        const v = show({ orientation: about(Qt.vector3d(1, 0, 0), 40) })
        tryVerify(function () { return Math.abs(angleOf(v.view.tilt) - 40) < 0.3 })
        v.back.visible = false
        v.view.orientation = Qt.quaternion(1, 0, 0, 0)
        wait(200)
        fuzzyCompare(angleOf(v.view.tilt), 40, 0.3)
        v.back.visible = true
        tryVerify(function () { return angleOf(v.view.tilt) < 0.3 })
    }

    function test_compassInTheSlots_data() {
        return [
            { tag: "rest", q: Qt.quaternion(1, 0, 0, 0), shown: 0 },
            { tag: "pitch30", q: about(Qt.vector3d(1, 0, 0), 30), shown: 30 },
            { tag: "roll30", q: about(Qt.vector3d(0, 0, 1), -30), shown: 30 },
        ]
    }
    function test_compassInTheSlots(data) {
        const v = show({ orientation: data.q, padExtras: padSetC, worldExtras: worldSetC })
        tryVerify(function () { return Math.abs(angleOf(v.view.tilt) - data.shown) < 0.3 }, 3000)
        save(v.back, "pad3d-compass-" + data.tag)
    }

    function test_dials() {
        const d = createTemporaryObject(dialsC, testCase)
        d.pitch.angle = 30
        d.roll.angle = -45.4
        d.yaw.angle = 0
        save(d, "paddial-set")
        d.pitch.angle = 200
        d.roll.angle = -90
        d.yaw.angle = 0.4
        save(d, "paddial-set-wide")
    }
}
