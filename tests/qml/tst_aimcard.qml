import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "AimCard"
    when: windowShown
    width: 640
    height: 480
    visible: true

    Component { id: hostComp; CardHost { content: aimC } }
    Component { id: aimC; AimCard {} }
    Component { id: doubleComp; KeysDouble {} }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function makeCard(props) {
        if (app.keys === null)
            app.keys = createTemporaryObject(doubleComp, testCase, props || {})
        const host = createTemporaryObject(hostComp, testCase)
        verify(host && host.body)
        return host.body
    }

    function value(card, tile) {
        return findChild(findChild(card, tile), "value").text
    }
    function edge(card, tile) {
        return findChild(findChild(card, tile), "edge").color
    }

    // The drawing area's picture once it has painted what the card shows
    // now, from a picture of the whole card (which the host puts at the
    // window's corner).
    function plotImage(card) {
        const plot = findChild(card, "plot")
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        plot.Window.window.update()
        frameWait.waitForRendering(plot)
        const at = plot.mapToItem(card, 0, 0)
        const image = grabImage(card)
        return {
            image: image,
            pixel: function (x, y) { return image.pixel(at.x + x, at.y + y) },
            equals: function (other) { return image.equals(other.image) },
        }
    }
    // Colours drawn at least about two-thirds opaque over the plate (the
    // glows are fainter).
    function accentish(c) {
        return c.r > 0.55 && c.g < 0.5 && c.b > 0.45
    }
    function iceish(c) {
        return c.r < 0.7 && c.g > 0.6 && c.b > 0.7
    }
    // The accent-coloured pixels of a column of the picture, top to bottom.
    function accentRows(image, x) {
        const rows = []
        for (let y = 0; y < 200; ++y) {
            if (accentish(image.pixel(x, y)))
                rows.push(y)
        }
        return rows
    }

    function test_figures_data() {
        return [
            { tag: "rest", v: {}, texts: ["0.0s", "0", "→0", "0/s"] },
            { tag: "spray", v: { sprayMs: 1400, pull: 2345, drift: 1234, speed: 1234567 },
              texts: ["1.4s", "2,345", "→1,234", "1,234,567/s"] },
            { tag: "negative", v: { sprayMs: 149, pull: -80, drift: -1234, speed: 0 },
              texts: ["0.1s", "0", "←1,234", "0/s"] },
            { tag: "rounding", v: { sprayMs: 1960, pull: 1, drift: -1, speed: 999 },
              texts: ["2.0s", "1", "←1", "999/s"] },
        ]
    }
    function test_figures(data) {
        const card = makeCard(data.v)
        compare([value(card, "sprayTile"), value(card, "pullTile"), value(card, "driftTile"),
                 value(card, "speedTile")], data.texts)
    }

    function test_fmt() {
        const card = makeCard()
        compare(card.fmt(1234.6), "1,235")
        compare(card.fmt(0), "0")
        compare(card.fmt(999999), "999,999")
    }

    function test_noMonitor() {
        const host = createTemporaryObject(hostComp, testCase, { active: true })
        const card = host.body
        verify(card)
        compare(card.keys, null)
        compare([value(card, "sprayTile"), value(card, "pullTile"), value(card, "driftTile"),
                 value(card, "speedTile")], ["0.0s", "0", "→0", "0/s"])
        compare(findChild(card, "chipLabel").text, "READY")
        compare(app.useCalls.length, 0)
        // Background, guides and reticle: the same picture as a monitor at
        // rest with a single-point spray and ghost.
        const bare = plotImage(card)
        verify(!accentish(bare.pixel(100, 60)))
        app.keys = createTemporaryObject(doubleComp, testCase,
                                         { spray: [Qt.point(0, 0)], ghost: [Qt.point(0, 0)] })
        host.visible = false
        const other = createTemporaryObject(hostComp, testCase)
        const single = plotImage(other.body)
        verify(single.equals(bare))
        other.visible = false
        host.visible = true
        app.keys.spray = [Qt.point(0, 0), Qt.point(0, 500)]
        verify(!plotImage(card).equals(bare))
    }

    function test_scale_data() {
        return [
            { tag: "1500 down", spray: [[0, 0], [0, 1500]], ghost: [], s: 0.1 },
            { tag: "1000 down 566 aside", spray: [[0, 0], [-566, 400], [300, 1000]], ghost: [], s: 0.15 },
            { tag: "200 down", spray: [[0, 0], [0, 200]], ghost: [], s: 0.15 },
            { tag: "wide drift", spray: [[0, 0], [2000, 100]], ghost: [], s: 85 / 2000 },
            { tag: "ghost sets it", spray: [[0, 0], [0, 200]], ghost: [[0, 0], [0, 3000]], s: 0.05 },
            { tag: "upward", spray: [[0, 0], [0, -400]], ghost: [], s: 0.15 },
            { tag: "empty", spray: [], ghost: [], s: 0.15 },
        ]
    }
    function test_scale(data) {
        const card = makeCard()
        const spray = app.keys.points(data.spray)
        const ghost = app.keys.points(data.ghost)
        compare(card.scaleFor(spray, ghost), data.s)
    }

    // The spray of 1,500 counts straight down ends at y 174, 150 px below
    // its start; 200 counts at the fixed scale end at y 54.
    function test_sprayDrawn_data() {
        return [
            { tag: "1500", down: 1500, end: 174 },
            { tag: "200", down: 200, end: 54 },
        ]
    }
    function test_sprayDrawn(data) {
        const card = makeCard()
        app.keys.spray = [Qt.point(0, 0), Qt.point(0, data.down / 2), Qt.point(0, data.down)]
        const rows = accentRows(plotImage(card), 100)
        // From the start (24) to the end, with the round caps of the line.
        verify(rows.length > 0)
        verify(rows[0] >= 22 && rows[0] <= 24, rows[0])
        const last = rows[rows.length - 1]
        verify(last >= data.end - 1 && last <= data.end + 1, last)
        // Unbroken but for the reticle drawn over it around the centre.
        for (let i = 1; i < rows.length; ++i)
            verify(rows[i] - rows[i - 1] === 1 || (rows[i - 1] >= 92 && rows[i] <= 108), rows.join(","))
    }

    function test_wideDrift() {
        const card = makeCard()
        app.keys.spray = app.keys.points([[0, 0], [-3000, 50], [1500, 100]])
        const image = plotImage(card)
        // 85 px left of the centre line holds the widest point.
        let left = 200
        for (let x = 0; x < 200; ++x) {
            for (let y = 20; y < 40; ++y) {
                if (accentish(image.pixel(x, y)))
                    left = Math.min(left, x)
            }
        }
        verify(left >= 13 && left <= 15, left)
    }

    function test_ghostAndTrail() {
        const card = makeCard()
        app.keys.spray = app.keys.points([[0, 0], [0, 600]])
        app.keys.ghost = app.keys.points([[0, 0], [400, 600]])
        const image = plotImage(card)
        // The ghost is white and dashed along its way, the trail accent.
        const s = card.scaleFor(app.keys.spray, app.keys.ghost)
        compare(s, 0.15)
        let on = 0
        let off = 0
        for (let t = 0.2; t < 0.8; t += 0.01) {
            const c = image.pixel(Math.round(100 + s * 400 * t), Math.round(24 + s * 600 * t))
            verify(Math.abs(c.r - c.g) < 0.08 && Math.abs(c.g - c.b) < 0.08, c)
            if (c.r > 0.3)
                ++on
            else if (c.r < 0.25)
                ++off
        }
        verify(on > 10 && off > 10, on + " " + off)
        verify(accentish(image.pixel(100, 60)))
    }

    function test_arrow_data() {
        return [
            { tag: "40", speed: 40, arrow: false },
            { tag: "41", speed: 41, arrow: true, length: 15.025 },
            { tag: "2640", speed: 2640, arrow: true, length: 80 },
            { tag: "5000", speed: 5000, arrow: true, length: 80 },
            { tag: "firing", speed: 2640, arrow: false, firing: true },
        ]
    }
    function test_arrow(data) {
        const card = makeCard({ speed: data.speed, direction: Qt.point(data.speed, 0), firing: !!data.firing })
        const image = plotImage(card)
        verify(Qt.colorEqual(edge(card, "speedTile"), data.arrow ? card.ice : Qt.rgba(1, 1, 1, 0.18)))
        if (data.arrow) {
            compare(card.arrowLength(data.speed), data.length)
            verify(iceish(image.pixel(Math.round(100 + data.length), 100)))
            verify(iceish(image.pixel(Math.round(100 + data.length / 2), 100)))
            verify(!iceish(image.pixel(Math.round(100 + data.length + 7), 100)))
        } else {
            for (let x = 108; x < 190; x += 4)
                verify(!iceish(image.pixel(x, 100)), x)
        }
    }

    function test_firing() {
        const card = makeCard({ speed: 500, direction: Qt.point(0, 500) })
        const chip = findChild(card, "chip")
        compare(findChild(card, "chipLabel").text, "READY")
        verify(Qt.colorEqual(chip.color, Qt.rgba(1, 1, 1, 0.06)))
        compare(chip.border.width, 1)
        verify(Qt.colorEqual(edge(card, "sprayTile"), Qt.rgba(1, 1, 1, 0.18)))
        verify(Qt.colorEqual(edge(card, "pullTile"), card.accent))
        app.keys.firing = true
        compare(findChild(card, "chipLabel").text, "● FIRING")
        verify(Qt.colorEqual(chip.color, card.accent))
        compare(chip.border.width, 0)
        compare(findChild(card, "chipLabel").color, card.onAccent)
        verify(Qt.colorEqual(edge(card, "sprayTile"), card.accent))
        compare(chip.width, findChild(card, "chipLabel").implicitWidth + 20)
    }

    function test_repaintsOnAccent() {
        const card = makeCard()
        const before = plotImage(card).pixel(4, 10)
        verify(accentish(before))
        Theme.accent = "#3399ff"
        const after = plotImage(card).pixel(4, 10)
        verify(after.b > 0.7 && after.r < 0.4, after)
    }

    function test_size() {
        const card = makeCard()
        compare(card.implicitWidth, 404)
        const body = findChild(card, "body")
        compare(card.implicitHeight, body.implicitHeight + 32)
        compare(findChild(card, "figures").width, 158)
        compare(findChild(card, "mainRow").height, 208)
        const legend = findChild(card, "legend")
        compare(body.implicitHeight, 22 + 12 + 208 + 12 + legend.height)
        compare(findChild(card, "tag").width, findChild(card, "tagLabel").implicitWidth + 24)
    }

    function test_users() {
        const keys = createTemporaryObject(doubleComp, testCase)
        app.keys = keys
        const one = createTemporaryObject(hostComp, testCase, { active: true })
        const two = createTemporaryObject(hostComp, testCase, { active: true })
        verify(keys.enabled)
        one.active = false
        verify(keys.enabled)
        two.active = false
        verify(!keys.enabled)
        two.active = true
        two.destroy()
        tryVerify(function () { return !keys.enabled })
        const last = app.useCalls[app.useCalls.length - 1]
        compare(last[0], keys)
        compare(last[2], false)
    }
}
