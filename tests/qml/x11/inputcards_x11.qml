import QtQuick
import QtTest
import Korvel
import ".."
import "../cards"

// The keys and aim cards drawn by the X server's OpenGL path, in every
// layout with the mouse and the key rate on and off, held and at rest, on a
// light accent too, and in the product's card set; saved to the build
// folder's test-shots/ to be looked at.
TestCase {
    id: testCase
    name: "InputCardsX11"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: hostComp; CardHost {} }
    Component { id: keysC; KeysCard {} }
    Component { id: aimC; AimCard {} }
    Component { id: doubleComp; KeysDouble {} }
    Component { id: setComp; OverlayCards { width: 1280; height: 720 } }
    Component { id: backdropC; Rectangle { width: 1280; height: 720; color: "#3a5a78" } }

    TestShots { id: shots }

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.reset()
        Theme.accent = "#e954b5"
        app.keys = createTemporaryObject(doubleComp, testCase)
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

    function shoot(content, name, scales) {
        for (const scale of scales || [1, 2]) {
            const back = createTemporaryObject(backdropC, testCase)
            const host = createTemporaryObject(hostComp, back, { content: content, displayScale: scale, x: 20, y: 20 })
            verify(host.body)
            back.width = host.width + 40
            back.height = host.height + 40
            save(back, name + "-x" + scale)
        }
    }

    function test_keys_data() {
        const rows = []
        for (const layout of ["compact", "full", "minimal"]) {
            for (const mouse of [true, false]) {
                for (const kps of [true, false])
                    rows.push({ tag: layout + (mouse ? "-mouse" : "-nomouse") + (kps ? "-kps" : "-nokps"),
                                layout: layout, mouse: mouse, kps: kps })
            }
        }
        return rows
    }
    function test_keys(data) {
        app.seedOverlayValues({ keys_layout: data.layout, keys_mouse: data.mouse, keys_kps: data.kps })
        app.keys.pressed = { W: true, Shift: true, LMB: true, WheelUp: true, M5: true, "2": true }
        app.keys.kps = 5
        shoot(keysC, "card-keys-" + data.tag, data.mouse && data.kps ? [1, 2] : [1])
    }

    function test_keysStates_data() {
        return [
            { tag: "rest", layout: "full", down: {}, kps: 0 },
            { tag: "wheeldown", layout: "full", down: { WheelDown: true, RMB: true, M4: true, Ctrl: true, Space: true },
              kps: 123 },
            { tag: "mmb", layout: "compact", down: { MMB: true, A: true, D: true }, kps: 8 },
            { tag: "typing", layout: "compact", down: {}, kps: 3, typing: true },
            { tag: "typing-minimal", layout: "minimal", down: {}, kps: 3, typing: true },
            { tag: "light", layout: "full", down: { W: true, A: true, LMB: true, Tab: true }, kps: 7, accent: "#ffe680" },
            { tag: "light-minimal", layout: "minimal", down: { S: true, RMB: true }, kps: 7, accent: "#ffe680" },
        ]
    }
    function test_keysStates(data) {
        if (data.accent)
            Theme.accent = data.accent
        app.seedOverlayValues({ keys_layout: data.layout })
        app.keys.pressed = data.down
        app.keys.kps = data.kps
        app.keys.typing = !!data.typing
        wait(200) // the body's fade
        shoot(keysC, "card-keys-state-" + data.tag, [1])
    }

    function test_aim_data() {
        const trail = []
        const ghost = []
        for (let i = 0; i <= 60; ++i) {
            trail.push([Math.round(80 * Math.sin(i / 9) - i * 3), i * 22])
            ghost.push([Math.round(-60 * Math.sin(i / 7) + i * 4), i * 19])
        }
        return [
            { tag: "rest", v: {} },
            { tag: "arrow", v: { speed: 1800, direction: Qt.point(1100, -1425) } },
            { tag: "firing", v: { firing: true, trail: trail, ghost: ghost, sprayMs: 1840, pull: 1320, drift: -180,
                                  speed: 900, direction: Qt.point(-200, 877) } },
            { tag: "after", v: { trail: trail, ghost: ghost, sprayMs: 1840, pull: 1320, drift: -180, speed: 60,
                                 direction: Qt.point(0, 60) } },
            { tag: "light-firing", accent: "#ffe680", v: { firing: true, trail: trail, ghost: ghost, sprayMs: 900,
                                                           pull: 800, drift: 1234 } },
        ]
    }
    function test_aim(data) {
        if (data.accent)
            Theme.accent = data.accent
        const v = Object.assign({}, data.v)
        if (v.trail)
            v.spray = app.keys.points(v.trail)
        if (v.ghost)
            v.ghost = app.keys.points(v.ghost)
        delete v.trail
        app.keys = createTemporaryObject(doubleComp, testCase, v)
        shoot(aimC, "card-aim-" + data.tag, data.tag === "firing" ? [1, 2] : [1])
    }

    function test_productSet() {
        app.seedOverlayValues({ keys_on: true, aim_on: true, keys_layout: "full" })
        app.keys.pressed = { W: true, D: true, LMB: true }
        app.keys.kps = 6
        app.keys.spray = app.keys.points([[0, 0], [-20, 200], [-60, 500], [10, 900]])
        const back = createTemporaryObject(backdropC, testCase)
        const set = createTemporaryObject(setComp, back)
        verify(set)
        save(back, "card-set-input")
    }
}
