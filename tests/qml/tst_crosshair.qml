import QtQuick
import QtTest
import Korvel

TestCase {
    id: testCase
    name: "Crosshair"
    when: windowShown
    width: 400
    height: 300
    visible: true

    Component { id: crossComp; Crosshair {} }
    Component { id: viewComp; CrosshairView {} }
    property Window currentOverlay: null
    Component {
        id: windowComp
        CrosshairWindow { overlay: testCase.currentOverlay }
    }
    Component {
        id: overlayDouble
        Window { x: 100; y: 50; width: 1365; height: 768; visible: false; flags: Qt.Tool | Qt.FramelessWindowHint }
    }

    TestShots { id: shots }

    function init() {
        app.reset()
    }

    function cleanup() {
        testLog.stop()
        currentOverlay = null
    }

    // The canvas's pixel at (x, y) from the item's centre, as [r, g, b, a].
    function pixel(c, dx, dy) {
        const canvas = c.children[0]
        const centre = c.width / 2
        const d = canvas.getContext("2d").getImageData(Math.floor(centre + dx), Math.floor(centre + dy), 1, 1).data
        return [d[0], d[1], d[2], d[3]]
    }
    function coloured(p) { return p[3] > 200 && p[1] > 180 && p[0] < 120 }
    function empty(p) { return p[3] < 20 }
    function painted(c) {
        const canvas = c.children[0]
        tryVerify(function () { return canvas.available })
        // Wait until the colour pass has landed somewhere on the canvas.
        tryVerify(function () {
            const d = canvas.getContext("2d").getImageData(0, 0, c.width, c.height).data
            for (let i = 0; i < d.length; i += 4)
                if (d[i + 3] > 200 && d[i + 1] > 180)
                    return true
            return false
        })
    }

    function test_defaults() {
        const c = createTemporaryObject(crossComp, testCase)
        compare(c.style, 1)
        verify(Qt.colorEqual(c.color, "#39ff7a"))
        compare([c.size, c.thickness, c.gap, c.alpha, c.styleCount], [28, 2, 6, 0.95, 7])
        compare([c.width, c.height], [34, 34])
        compare(c.opacity, 0.95)
        c.size = 27.5
        compare([c.width, c.height], [34, 34])
    }

    function test_shapes_data() {
        // Points from the centre that the colour pass covers, and points it
        // leaves empty, at size 28 (r 14) and thickness 2.
        return [
            { tag: "dot", style: 0, on: [[0, 0]], off: [[10, 0], [0, -10]] },
            { tag: "cross", style: 1, on: [[0, 0], [10, 0], [-10, 0], [0, 10], [0, -10]], off: [[8, 8]] },
            { tag: "cross with gap", style: 2, on: [[10, 0], [-10, 0], [0, 10], [0, -10]], off: [[0, 0], [3, 0]] },
            { tag: "circle", style: 3, on: [[8.4, 0], [-8.6, 0], [0, -8.6]], off: [[0, 0], [12, 0]] },
            { tag: "circle and dot", style: 4, on: [[8.4, 0], [0, 0]], off: [[4.5, 0], [12, 0]] },
            { tag: "T", style: 5, on: [[10, 0], [-10, 0], [0, 10]], off: [[0, -10], [0, 0]] },
            { tag: "chevron", style: 6, on: [[0, -4.5], [-9.5, 4.7], [9.5, 4.7]], off: [[0, 0], [0, 10]] },
            { tag: "7 is the chevron", style: 7, on: [[0, -4.5], [9.5, 4.7]], off: [[0, 10]] },
            { tag: "-1 is the chevron", style: -1, on: [[0, -4.5], [-9.5, 4.7]], off: [[0, 10]] },
        ]
    }

    function test_shapes(data) {
        const c = createTemporaryObject(crossComp, testCase, { style: data.style, alpha: 1 })
        painted(c)
        for (const p of data.on)
            verify(coloured(pixel(c, p[0], p[1])), data.tag + ": no colour at " + p + " " + pixel(c, p[0], p[1]))
        for (const p of data.off)
            verify(empty(pixel(c, p[0], p[1])), data.tag + ": something at " + p + " " + pixel(c, p[0], p[1]))
        // The dark edge lies just outside the line: at thickness 2 the edge
        // pass is 4 wide, so 1.5 px beside the horizontal arm it is dark.
        if (data.style === 1) {
            const edge = pixel(c, 10, 1.6)
            verify(edge[3] > 80 && edge[1] < 120, "no dark edge " + edge)
        }
    }

    function test_gap_data() {
        return [
            // The round caps reach 1 px (the edge 2 px) into the gap.
            { tag: "size 12: gap 3.6", size: 12, inGap: 0, onArm: 3 },
            { tag: "size 28: gap 6", size: 28, inGap: 3, onArm: 7 },
        ]
    }

    function test_gap(data) {
        const c = createTemporaryObject(crossComp, testCase, { style: 2, size: data.size, alpha: 1 })
        painted(c)
        verify(empty(pixel(c, data.inGap, 0)), "colour inside the gap " + pixel(c, data.inGap, 0))
        verify(coloured(pixel(c, data.onArm, 0)), "no arm after the gap " + pixel(c, data.onArm, 0))
    }

    Component {
        id: stripComp
        // Light and dark ground, so the dark edge and the colour both show.
        Rectangle {
            width: 7 * 60
            height: 120
            color: "#d8dde2"
            Rectangle { y: 60; width: parent.width; height: 60; color: "#20242a" }
        }
    }

    function test_sevenStylesPicture() {
        const host = createTemporaryObject(stripComp, testCase)
        const items = []
        for (let s = 0; s < 7; ++s) {
            items.push(createTemporaryObject(crossComp, host, { style: s, x: 60 * s + 13, y: 13 }))
            items.push(createTemporaryObject(crossComp, host, { style: s, x: 60 * s + 13, y: 73 }))
        }
        for (const c of items)
            painted(c)
        const state = shots.save(host, "crosshair-styles")
        tryVerify(function () { return state.done })
        verify(state.ok)
    }

    function test_viewReadsTheStore_data() {
        return [
            { tag: "on as text", on: "true", want: true },
            { tag: "on as boolean", on: true, want: true },
            { tag: "1 as text", on: "1", want: false },
            { tag: "1 as number", on: 1, want: false },
            { tag: "off", on: "false", want: false },
        ]
    }

    function test_viewReadsTheStore(data) {
        app.seedOverlayValues({ crosshair_on: data.on, crosshair_style: "3", crosshair_color: "#ff0000",
                                crosshair_size: "40", crosshair_thickness: "3", crosshair_opacity: "0.5" })
        const v = createTemporaryObject(viewComp, testCase)
        compare(v.on, data.want)
        compare(v.visible, data.want)
        compare([v.style, v.size, v.thickness, v.alpha, v.gap], [3, 40, 3, 0.5, 6])
        verify(Qt.colorEqual(v.color, "#ff0000"))
    }

    function test_viewReloadsOnItsKeysOnly() {
        const v = createTemporaryObject(viewComp, testCase)
        compare(v.style, 1)
        app.seedOverlayValues({ crosshair_style: 4, crosshair_on: true })
        app.setOverlayValue("crop_on", true)
        compare(v.style, 1)
        verify(!v.on)
        // One key written: all six are read again.
        app.setOverlayValue("crosshair_size", 20)
        compare([v.style, v.size, v.on], [4, 20, true])
        app.seedOverlayValues({ crosshair_style: 5 })
        app.resetOverlayLayout()
        compare(v.style, 5)
    }

    function test_handEditedValuesTakeTheDefaults_data() {
        return [
            { tag: "words", values: { crosshair_style: "big", crosshair_size: "huge", crosshair_thickness: "",
                                      crosshair_opacity: "half", crosshair_color: "banana" } },
            { tag: "broken colour", values: { crosshair_color: "#12345" } },
            { tag: "script in the colour", values: { crosshair_color: "red; x" } },
        ]
    }

    function test_handEditedValuesTakeTheDefaults(data) {
        app.seedOverlayValues(data.values)
        const v = createTemporaryObject(viewComp, testCase)
        compare([v.style, v.size, v.thickness, v.alpha], [1, 28, 2, 0.95])
        verify(Qt.colorEqual(v.color, "#39ff7a"), String(v.color))
    }

    function test_sizeIsCut() {
        app.seedOverlayValues({ crosshair_size: "5000", crosshair_color: "orange" })
        const v = createTemporaryObject(viewComp, testCase)
        compare(v.size, 256)
        compare(v.width, 262)
        verify(Qt.colorEqual(v.color, "orange"))
    }

    function test_window() {
        app.seedOverlayValues({ crosshair_on: true })
        const overlay = createTemporaryObject(overlayDouble, testCase)
        testLog.start()
        currentOverlay = overlay
        const win = createTemporaryObject(windowComp, testCase)
        verify(win)
        compare(app.registeredCrosshairs.length, 1)
        verify(app.registeredCrosshairs[0] === win)
        compare(win.title, "KORVEL crosshair")
        const want = Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
                     | Qt.WindowDoesNotAcceptFocus
        compare(win.flags & want, want)
        verify(Qt.colorEqual(win.color, "transparent"))
        compare([win.width, win.height], [34, 34])
        // (1365 − 34) ÷ 2 = 665.5, rounded up; (768 − 34) ÷ 2 = 367.
        compare([win.x, win.y], [100 + 666, 50 + 367])
        verify(!win.visible)

        overlay.show()
        verify(overlay.visible)
        verify(findChild(win, "crosshairView").on)
        tryVerify(function () { return win.visible }, 1000, "not shown with the overlay")
        app.overlayEnabled = false
        verify(!win.visible)
        app.overlayEnabled = true
        verify(win.visible)
        app.setOverlayValue("crosshair_style", 3)
        app.setOverlayValue("crosshair_on", false)
        verify(!win.visible)
        overlay.hide()
        app.setOverlayValue("crosshair_on", true)
        verify(!win.visible)
        compare(testLog.lines().filter(function (l) { return l.startsWith("crosshair: ") }),
                ["crosshair: shown style 1", "crosshair: hidden style 1", "crosshair: shown style 1",
                 "crosshair: hidden style 3"])

        // Bigger crosshair, still centred.
        overlay.show()
        app.setOverlayValue("crosshair_size", 60)
        compare([win.width, win.height], [66, 66])
        tryCompare(win, "x", 100 + 650)
        tryCompare(win, "y", 50 + 351)
    }
}
