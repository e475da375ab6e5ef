import QtQuick
import QtTest
import Korvel
import ".."
import "../cards"

// The zoom card drawn by the X server's OpenGL path on pictures of the
// stand-in game's colour grid, delivered through the capture double behind
// its view: what the lens shows at each zoom and shape, the reticle, the
// status as the view starts, stops and loses the window, the tone map of
// half-float pictures, and the shader on its own. Pictures go to the build
// folder's test-shots/ to be looked at.
TestCase {
    id: testCase
    name: "ZoomCardX11"
    when: windowShown
    width: 640
    height: 400
    visible: true

    // The game's picture, and the whole game in the set's units: the same
    // size, so that one set unit is one picture pixel.
    readonly property int gameW: 320
    readonly property int gameH: 180
    // Where the host puts the card (window pixels; the card at scale 1).
    readonly property int hostX: 20
    readonly property int hostY: 20

    Component { id: hostComp; CardHost { content: zoomC; x: testCase.hostX; y: testCase.hostY } }
    Component { id: zoomC; ZoomCard {} }
    Component { id: areaComp; Item { width: testCase.gameW; height: testCase.gameH } }
    Component { id: backdropC; Rectangle { anchors.fill: parent; color: "#3a5a78" } }
    Component { id: setComp; OverlayCards { width: 640; height: 360 } }

    // The tone map on its own: a row of known greys through the shader.
    Component {
        id: shaderComp
        Item {
            id: strip
            property var greys: []
            property real sdrScale: 4
            x: 20
            y: 300
            width: greys.length * 20
            height: 20
            Row {
                id: row
                layer.enabled: true
                Repeater {
                    model: strip.greys
                    Rectangle {
                        required property int modelData
                        width: 20
                        height: 20
                        color: Qt.rgba(modelData / 255, modelData / 255, modelData / 255, 1)
                    }
                }
            }
            ShaderEffect {
                width: strip.width
                height: 20
                property var source: row
                property real sdrScale: strip.sdrScale
                fragmentShader: "qrc:/qt/qml/Korvel/res/shaders/tonemap.frag.qsb"
            }
        }
    }

    property Item backdrop: null

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.reset()
        Theme.accent = "#e954b5"
        backdrop = createTemporaryObject(backdropC, testCase)
        // The views of the test before are gone.
        tryVerify(function () { return gameFeed.running() === 0 }, 5000)
    }

    // A shown card on the attached stand-in game, its view running.
    function makeCard(values, props) {
        app.seedOverlayValues(values || {})
        app.attachedId = "0x5a"
        app.attached = true
        const p = Object.assign({ area: createTemporaryObject(areaComp, testCase) }, props || {})
        const host = createTemporaryObject(hostComp, backdrop, p)
        verify(host && host.body)
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        compare(gameFeed.targets(), ["0x5a"])
        return host
    }
    function item(card, name) {
        const found = findChild(card, name)
        verify(found, name)
        return found
    }
    // Delivers the grid until the lens has drawn it.
    function showGrid(card) {
        const view = item(card, "zoomView")
        tryVerify(function () {
            gameFeed.grid(testCase.gameW, testCase.gameH)
            return view.sourceSize.width === testCase.gameW && view.status === ""
        }, 5000)
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        card.Window.window.update()
        frameWait.waitForRendering(card)
    }
    function shot(name) {
        testCase.Window.window.update()
        frameWait.waitForRendering(testCase)
        const size = gameFeed.saveGrab(testCase.Window.window, name)
        verify(size.width >= testCase.width, name)
    }
    function near(c, want, tolerance) {
        return Math.abs(c.r - want.r) * 255 <= tolerance && Math.abs(c.g - want.g) * 255 <= tolerance
            && Math.abs(c.b - want.b) * 255 <= tolerance
    }
    function text(c) {
        return "rgb(" + Math.round(c.r * 255) + "," + Math.round(c.g * 255) + "," + Math.round(c.b * 255) + ")"
    }
    // The window pixel of a lens point (design units; the card at scale 1).
    function lensPixel(lx, ly) {
        return gameFeed.shotPixel(hostX + 4 + lx, hostY + 4 + ly)
    }
    // The point of the game picture under the centre of a lens pixel: the
    // lens shows the middle of the game `zoom` times larger than the game
    // is drawn in the set (one unit per picture pixel here).
    function gamePoint(lx, ly, zoom) {
        return [gameW / 2 + (lx + 0.5 - 116) / zoom, gameH / 2 + (ly + 0.5 - 116) / zoom]
    }
    function nearCellEdge(p) {
        const cw = gameW / 4
        const ch = gameH / 4
        const dx = Math.abs(p[0] / cw - Math.round(p[0] / cw)) * cw
        const dy = Math.abs(p[1] / ch - Math.round(p[1] / ch)) * ch
        return dx < 2 || dy < 2
    }

    // The middle of the grid, magnified: every sampled lens point inside
    // the lens shape shows the colour of the cell under it.
    function test_magnifies_data() {
        return [
            { tag: "round-x2", shape: "round", zoom: 2 },
            { tag: "round-x4", shape: "round", zoom: 4 },
            { tag: "square-x2", shape: "square", zoom: 2 },
            { tag: "square-x4", shape: "square", zoom: 4 },
        ]
    }
    function test_magnifies(data) {
        const host = makeCard({ zoom_level: String(data.zoom), zoom_shape: data.shape, zoom_reticle: false })
        const card = host.body
        showGrid(card)
        fuzzyCompare(card.cropW * gameW, 232 / data.zoom, 1e-6)
        fuzzyCompare(card.cropH * gameH, 232 / data.zoom, 1e-6)
        shot("card-zoom-" + data.tag)
        let checked = 0
        const seen = {}
        for (let ly = 6; ly < 232; ly += 11) {
            for (let lx = 6; lx < 232; lx += 11) {
                // Clear of the ring, the hairline and the badge.
                const r = Math.hypot(lx + 0.5 - 116, ly + 0.5 - 116)
                if (data.shape === "round" ? r > 104 : (lx < 4 || ly < 4 || lx > 227 || ly > 227))
                    continue
                if (ly > 190 && Math.abs(lx - 116) < 30)
                    continue
                const p = gamePoint(lx, ly, data.zoom)
                if (nearCellEdge(p))
                    continue
                const want = gameFeed.gridColour(p[0], p[1], gameW, gameH)
                const got = lensPixel(lx, ly)
                verify(near(got, want, 6), "lens " + lx + "," + ly + " game " + p + ": " + text(got)
                       + " for " + text(want))
                seen[text(want)] = true
                ++checked
            }
        }
        verify(checked > 200, checked)
        // At zoom 2 the lens reaches into the top and bottom rows of the
        // two middle columns, at 4 it sees only the four middle cells.
        if (data.zoom === 2)
            verify(Object.keys(seen).length > 4, Object.keys(seen))
        else
            compare(Object.keys(seen).length, 4)
        // Outside the circle the round card shows what lies behind it; the
        // square one shows the game up to its corners.
        const corner = lensPixel(2, 2)
        if (data.shape === "round")
            verify(near(corner, Qt.color("#3a5a78"), 3), text(corner))
        else
            verify(near(corner, gameFeed.gridColour.apply(null, gamePoint(2, 2, data.zoom).concat([gameW, gameH])), 6),
                   text(corner))
    }

    // The reticle in the accent over the picture, and gone when off; on a
    // light accent the badge's text is dark.
    function test_reticle_data() {
        return [
            { tag: "on", reticle: true, shape: "round" },
            { tag: "off", reticle: false, shape: "round" },
            { tag: "square-on", reticle: true, shape: "square" },
            { tag: "light", reticle: true, shape: "round", accent: "#ffe680" },
            { tag: "light-square", reticle: true, shape: "square", accent: "#ffe680", zoom: "2.5" },
        ]
    }
    function test_reticle(data) {
        if (data.accent)
            Theme.accent = data.accent
        const zoom = Number(data.zoom || "3")
        const host = makeCard({ zoom_reticle: data.reticle, zoom_shape: data.shape, zoom_level: String(zoom) })
        showGrid(host.body)
        shot("card-zoom-reticle-" + data.tag)
        // The first range tick (x 110 .. 122, y 142 .. 143.5), over the
        // grid cell left of and below the middle.
        const stroke = lensPixel(111, 142)
        const under = gameFeed.gridColour.apply(null, gamePoint(111, 142, zoom).concat([gameW, gameH]))
        const ink = Qt.rgba(Theme.accent.r * 0.85 + under.r * 0.15, Theme.accent.g * 0.85 + under.g * 0.15,
                            Theme.accent.b * 0.85 + under.b * 0.15, 1)
        verify(near(stroke, data.reticle ? ink : under, 8), text(stroke) + " for " + text(data.reticle ? ink : under))
        const dot = lensPixel(116, 116)
        if (data.reticle)
            verify(near(dot, Theme.accent, 30), text(dot))
        // The badge: its fill in the accent, its text in the ink on it.
        const badge = item(host.body, "zoomBadge")
        const fill = gameFeed.shotPixel(hostX + badge.x + 4, hostY + badge.y + 10)
        verify(near(fill, Theme.accent, 4), text(fill))
        const label = item(host.body, "zoomLabel")
        let darkest = 1
        for (let x = 0; x < label.width; ++x) {
            const c = gameFeed.shotPixel(hostX + badge.x + label.x + x, hostY + badge.y + 10)
            darkest = Math.min(darkest, 0.299 * c.r + 0.587 * c.g + 0.114 * c.b)
        }
        if (data.accent)
            verify(darkest < 0.3, darkest)
        else
            verify(darkest > 0.4, darkest)
    }

    // The status as the view starts, gets pictures, is hidden and shown
    // again, and loses the window.
    function test_status() {
        const host = makeCard({})
        const card = host.body
        const view = item(card, "zoomView")
        const status = item(card, "zoomStatus")
        tryCompare(view, "status", "Waiting for the game…", 5000)
        compare(status.text, "Waiting for the game…")
        verify(status.visible)
        shot("card-zoom-waiting")
        showGrid(card)
        verify(!status.visible)

        // Hidden: the capture stops, the last picture and status stay.
        host.active = false
        tryVerify(function () { return gameFeed.running() === 0 }, 5000)
        verify(!status.visible)
        // Shown again: a new capture, and the view's status until a picture.
        host.active = true
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        tryCompare(status, "text", "Waiting for the game…", 5000)
        verify(status.visible)
        showGrid(card)
        verify(!status.visible)

        gameFeed.closeWindow()
        tryCompare(status, "text", "The game window was closed.", 5000)
        verify(status.visible)
        shot("card-zoom-closed")

        // Detached: the card asks for a game and captures nothing.
        app.attached = false
        app.attachedId = ""
        compare(status.text, "Attach a game to zoom")
        tryVerify(function () { return gameFeed.running() === 0 }, 5000)
        shot("card-zoom-detached")
    }

    // Round to square at run time: the mask layer goes, the corners show
    // the game, the badge sits lower; and back.
    function test_shapeAtRunTime() {
        const host = makeCard({ zoom_reticle: false })
        const card = host.body
        const lens = item(card, "lens")
        showGrid(card)
        verify(lens.layer.enabled)
        shot("card-zoom-switch-round")
        verify(near(lensPixel(2, 2), Qt.color("#3a5a78"), 3), text(lensPixel(2, 2)))
        app.setOverlayValue("zoom_shape", "square")
        verify(!lens.layer.enabled)
        verify(lens.clip)
        compare(card.frameRadius, 6)
        const badge = item(card, "zoomBadge")
        compare(240 - badge.y - badge.height, 10)
        showGrid(card)
        shot("card-zoom-switch-square")
        const want = gameFeed.gridColour.apply(null, gamePoint(2, 2, 3).concat([gameW, gameH]))
        verify(near(lensPixel(2, 2), want, 6), text(lensPixel(2, 2)))
        app.setOverlayValue("zoom_shape", "round")
        verify(lens.layer.enabled)
    }

    // Half-float pictures go through the tone map before the round cut:
    // with an SDR white of 20 nits every value is scaled by 4.
    function test_hdrToneMap_data() {
        return [
            { tag: "0.02", value: 0.02 },
            { tag: "0.1", value: 0.1 },
            { tag: "knee", value: 0.2375 },
            { tag: "0.3", value: 0.3 },
            { tag: "2", value: 2 },
        ]
    }
    function test_hdrToneMap(data) {
        const host = makeCard({ zoom_reticle: false })
        const card = host.body
        const view = item(card, "zoomView")
        tryVerify(function () {
            gameFeed.hdr(gameW, gameH, data.value, 20)
            return view.hdr && view.sourceSize.width === gameW && view.status === ""
        }, 5000)
        compare(view.sdrWhite, 20)
        const fx = item(card, "zoomTonemap")
        compare(fx.sdrScale, 4)
        const want = gameFeed.toneMap(data.value, 4) * 255
        let got = null
        tryVerify(function () {
            card.Window.window.update()
            frameWait.waitForRendering(card)
            gameFeed.saveGrab(testCase.Window.window, "card-zoom-hdr-" + data.tag)
            got = lensPixel(146, 86)
            return Math.abs(got.r * 255 - want) <= 1 && Math.abs(got.g - got.r) * 255 <= 1
                && Math.abs(got.b - got.r) * 255 <= 1
        }, 5000, (got ? text(got) : "-") + " for " + want)
    }

    // The shader itself over known greys, scaled by 4: below the knee
    // plain sRGB, above it the soft shoulder, within 1/255.
    function test_toneMapShader() {
        const greys = [0, 1, 5, 25, 51, 59, 60, 61, 64, 80, 128, 255]
        const strip = createTemporaryObject(shaderComp, testCase, { greys: greys })
        strip.Window.window.update()
        frameWait.waitForRendering(strip)
        gameFeed.saveGrab(testCase.Window.window, "tonemap-greys-x4")
        for (let i = 0; i < greys.length; ++i) {
            const c = gameFeed.shotPixel(strip.x + 20 * i + 10, strip.y + 10)
            const want = gameFeed.toneMap(greys[i] / 255, 4) * 255
            verify(Math.abs(c.r * 255 - want) <= 1 && Math.abs(c.g * 255 - want) <= 1 && Math.abs(c.b * 255 - want) <= 1,
                   greys[i] + ": " + text(c) + " for " + want)
        }
        // The knee: 0.95 after the scale is where the shoulder starts.
        fuzzyCompare(gameFeed.toneMap(0.2375, 4), 1.055 * Math.pow(0.95, 1 / 2.4) - 0.055, 1e-9)
        fuzzyCompare(gameFeed.toneMap(0.3, 4), 1.055 * Math.pow(0.95 + 0.05 * 0.25 / 0.3, 1 / 2.4) - 0.055, 1e-9)
        fuzzyCompare(gameFeed.toneMap(0.0005, 4), 12.92 * 0.002, 1e-12)
    }

    // In the product's set on the game's whole area: the card takes the
    // set's area and scale, and shows the middle of the grid.
    function test_inTheCardSet() {
        app.seedOverlayValues({ zoom_on: true, zoom_x: 0, zoom_y: 0, zoom_level: "2", zoom_reticle: true })
        app.attachedId = "0x5a"
        app.attached = true
        const set = createTemporaryObject(setComp, backdrop, { baseScale: 0.5 })
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        let frame = null
        for (const row of set.cardList) {
            if (row.card.cardId === "zoom")
                frame = row.card
        }
        verify(frame && frame.body)
        const card = frame.body
        compare(card.area, set)
        fuzzyCompare(card.cropW, 232 * frame.s / (640 * 2), 1e-9)
        tryVerify(function () {
            gameFeed.grid(640, 360)
            return item(card, "zoomView").status === ""
        }, 5000)
        set.Window.window.update()
        frameWait.waitForRendering(set)
        shot("card-zoom-set")
        // 30 design units right of and above the lens centre: the game
        // point as far from the middle, in set units over the zoom.
        const c = card.mapToItem(testCase, 120 + 30, 120 - 30)
        const got = gameFeed.shotPixel(Math.floor(c.x), Math.floor(c.y))
        const want = gameFeed.gridColour(320 + 30 * frame.s / 2, 180 - 30 * frame.s / 2, 640, 360)
        verify(near(got, want, 6), text(got) + " for " + text(want))
        app.setOverlayValue("zoom_on", false)
        tryVerify(function () { return gameFeed.running() === 0 }, 5000)
    }
}
