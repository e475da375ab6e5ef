import QtQuick
import QtTest
import Korvel
import "cards"

// The zoom card alone in the card test host: its options as the store hands
// them back, the part of the game it crops, its geometry in both shapes,
// the accent, the status without a game and its log lines; and its place
// in the product's card set.
TestCase {
    id: testCase
    name: "ZoomCard"
    when: windowShown
    width: 640
    height: 480
    visible: true

    Component { id: hostComp; CardHost { content: zoomC } }
    Component { id: zoomC; ZoomCard {} }
    Component { id: areaComp; Item {} }
    Component { id: setComp; OverlayCards { width: 1280; height: 720 } }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function makeCard(values, props) {
        app.seedOverlayValues(values || {})
        const host = createTemporaryObject(hostComp, testCase, props || {})
        verify(host && host.body)
        return host
    }
    function area(w, h) {
        return createTemporaryObject(areaComp, testCase, { width: w, height: h })
    }
    function item(card, name) {
        const found = findChild(card, name)
        verify(found, name)
        return found
    }

    // Every value as the settings store hands it back (text), and as a
    // typed value where that differs.
    function test_level_data() {
        return [
            { tag: "text 2.5", value: "2.5", zoom: 2.5, label: "2.5×" },
            { tag: "1.5", value: "1.5", zoom: 1.5, label: "1.5×" },
            { tag: "8", value: "8", zoom: 8, label: "8×" },
            { tag: "number 6", value: 6, zoom: 6, label: "6×" },
            { tag: "1.4", value: "1.4", zoom: 3, label: "3×" },
            { tag: "9", value: "9", zoom: 3, label: "3×" },
            { tag: "no number", value: "big", zoom: 3, label: "3×" },
            { tag: "empty text", value: "", zoom: 3, label: "3×" },
            { tag: "missing", zoom: 3, label: "3×" },
        ]
    }
    function test_level(data) {
        const values = data.value !== undefined ? { zoom_level: data.value } : {}
        const card = makeCard(values).body
        compare(card.zoom, data.zoom)
        compare(item(card, "zoomLabel").text, data.label)
    }

    function test_shape_data() {
        return [
            { tag: "square", value: "square", shape: "square" },
            { tag: "Square", value: "Square", shape: "round" },
            { tag: "round", value: "round", shape: "round" },
            { tag: "other", value: "hexagon", shape: "round" },
            { tag: "missing", shape: "round" },
        ]
    }
    function test_shape(data) {
        const values = data.value !== undefined ? { zoom_shape: data.value } : {}
        const card = makeCard(values).body
        compare(card.shape, data.shape)
        compare(card.round, data.shape === "round")
    }

    function test_reticle_data() {
        return [
            { tag: "text false", value: "false", on: false },
            { tag: "text 0", value: "0", on: false },
            { tag: "number 0", value: 0, on: false },
            { tag: "number 1", value: 1, on: false },
            { tag: "true", value: true, on: true },
            { tag: "text true", value: "true", on: true },
            { tag: "missing", on: true },
        ]
    }
    function test_reticle(data) {
        const values = data.value !== undefined ? { zoom_reticle: data.value } : {}
        const card = makeCard(values).body
        compare(card.reticle, data.on)
        compare(item(card, "reticle").visible, data.on)
    }

    // Only a "zoom_" change reloads, and a reload reads every option.
    function test_reloadOnItsOwnKeys() {
        const card = makeCard({ zoom_level: "2" }).body
        compare(card.zoom, 2)
        app.seedOverlayValues({ zoom_level: "4", zoom_reticle: "false" })
        app.setOverlayValue("keys_layout", "full")
        app.setOverlayValue("zoomlevel", "5")
        compare(card.zoom, 2)
        compare(card.reticle, true)
        app.setOverlayValue("zoom_shape", "square")
        compare(card.zoom, 4)
        compare(card.reticle, false)
        compare(card.shape, "square")
        app.setOverlayValue("zoom_level", 6)
        compare(card.zoom, 6)
        compare(item(card, "zoomLabel").text, "6×")
    }

    function test_crop_data() {
        return [
            { tag: "1280x720 at 0.9", area: [1280, 720], scale: 0.9, zoom: "3", w: 0.054375, h: 232 * 0.9 / (720 * 3) },
            { tag: "1920x1080 at 1.5 zoom 2", area: [1920, 1080], scale: 1.5, zoom: "2", w: 232 * 1.5 / 3840,
              h: 232 * 1.5 / 2160 },
            { tag: "no area zoom 3", area: null, scale: 0.9, zoom: "3", w: 1 / 3, h: 1 / 3 },
            { tag: "no area zoom 4", area: null, scale: 2, zoom: "4", w: 0.25, h: 0.25 },
            { tag: "area of width 0", area: [0, 720], scale: 1, zoom: "2", w: 0.5, h: 232 / 1440 },
            { tag: "area of height 0", area: [1280, 0], scale: 1, zoom: "2", w: 232 / 2560, h: 0.5 },
            // 232 x 2 / (300 x 1.5) > 1 across, 464 / (180 x 1.5) > 1 down.
            { tag: "card larger than the game", area: [300, 180], scale: 2, zoom: "1.5", w: 1, h: 1 },
            { tag: "just below the full width", area: [320, 180], scale: 2, zoom: "1.5", w: 464 / 480, h: 1 },
            { tag: "full width only", area: [640, 1200], scale: 2, zoom: "1.5", w: 464 / 960, h: 464 / 1800 },
        ]
    }
    function test_crop(data) {
        const a = data.area ? area(data.area[0], data.area[1]) : null
        const card = makeCard({ zoom_level: data.zoom }, { displayScale: data.scale, area: a }).body
        compare(card.area, a)
        compare(card.displayScale, data.scale)
        fuzzyCompare(card.cropW, Math.min(1, data.w), 1e-6)
        fuzzyCompare(card.cropH, Math.min(1, data.h), 1e-6)
        const r = item(card, "zoomView").sourceRect
        fuzzyCompare(r.x, 0.5 - card.cropW / 2, 1e-6)
        fuzzyCompare(r.y, 0.5 - card.cropH / 2, 1e-6)
        fuzzyCompare(r.width, card.cropW, 1e-6)
        fuzzyCompare(r.height, card.cropH, 1e-6)
    }

    // Resizing the card grows the crop with the lens: the game is shown
    // as many times larger as before.
    function test_resizeKeepsTheMagnification() {
        const a = area(1280, 720)
        const host = makeCard({ zoom_level: "4" }, { displayScale: 0.9, area: a })
        const card = host.body
        const lens = item(card, "lens")
        compare(lens.width, 232)
        compare(lens.height, 232)
        for (const s of [0.9, 1.35, 2.2]) {
            host.displayScale = s
            compare(card.displayScale, s)
            // Set units of the lens over set units of game it shows.
            fuzzyCompare(lens.width * s / (card.cropW * a.width), 4, 1e-9)
            fuzzyCompare(lens.height * s / (card.cropH * a.height), 4, 1e-9)
        }
        fuzzyCompare(card.cropW, 232 * 2.2 / (1280 * 4), 1e-9)
        a.width = 2560
        fuzzyCompare(card.cropW, 232 * 2.2 / (2560 * 4), 1e-9)
    }

    function test_geometry_data() {
        return [
            { tag: "round", shape: "round", radius: 120, badgeGap: 14, layer: true, clip: false },
            { tag: "square", shape: "square", radius: 6, badgeGap: 10, layer: false, clip: true },
        ]
    }
    function test_geometry(data) {
        const card = makeCard({ zoom_shape: data.shape }).body
        compare(card.implicitWidth, 240)
        compare(card.implicitHeight, 240)
        compare(card.frameRadius, data.radius)
        const lens = item(card, "lens")
        compare([lens.x, lens.y, lens.width, lens.height], [4, 4, 232, 232])
        compare(lens.layer.enabled, data.layer)
        compare(lens.clip, data.clip)
        compare(item(card, "zoomRing").radius, data.radius)
        compare(item(card, "zoomRing").border.width, 3)
        compare(item(card, "zoomHairline").radius, data.radius - 3)
        compare(item(card, "zoomBackground").radius, data.radius)
        const badge = item(card, "zoomBadge")
        compare(240 - (badge.y + badge.height), data.badgeGap)
        compare(badge.height, 20)
        compare(badge.radius, 10)
        compare(badge.width, item(card, "zoomLabel").implicitWidth + 16)
        compare(badge.x + badge.width / 2, 120)
        const label = item(card, "zoomLabel")
        compare(label.font.family, "Consolas")
        compare(label.font.pixelSize, 12)
        verify(label.font.bold)
        const mask = item(card, "lensMask")
        compare([mask.width, mask.height, mask.visible], [232, 232, false])
        compare(mask.children[0].radius, 116)
        // The round cut: the lens layer through a threshold mask whose
        // spread softens the circle's edge.
        const cut = findChild(card, "lensMaskEffect")
        if (data.layer) {
            verify(cut)
            compare(cut.maskSource, mask)
            compare(cut.threshold, 0.5)
            compare(cut.spread, 1.0)
        } else {
            verify(!cut || !cut.visible)
        }
    }

    // Strokes, ticks and dot in lens coordinates at design size.
    function test_reticleGeometry() {
        const card = makeCard({}).body
        const r = item(card, "reticle")
        const strokes = ["top", "bottom", "left", "right"].map(function (n) { return item(r, "stroke:" + n) })
        const spans = strokes.map(function (c) { return [c.x, c.y, c.width, c.height] })
        compare(spans, [[115.25, 18, 1.5, 88], [115.25, 126, 1.5, 88], [18, 115.25, 88, 1.5],
                        [126, 115.25, 88, 1.5]])
        const ticks = [0, 1, 2].map(function (i) { const t = item(r, "tick" + i); return [t.x, t.y, t.width, t.height] })
        compare(ticks, [[110, 142, 12, 1.5], [111, 160, 10, 1.5], [112, 178, 8, 1.5]])
        const dot = item(r, "reticleDot")
        compare([dot.x, dot.y, dot.width, dot.height, dot.radius], [114.5, 114.5, 3, 3, 1.5])
        compare(dot.color, Theme.accent)
        compare(strokes[0].color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.85))
    }

    function test_accent_data() {
        return [
            { tag: "default", accent: "#e954b5", onAccent: "#ffffff" },
            { tag: "light", accent: "#ffe680", onAccent: "#12060d" },
            { tag: "dark blue", accent: "#2040a0", onAccent: "#ffffff" },
        ]
    }
    function test_accent(data) {
        const card = makeCard({}).body
        Theme.accent = data.accent
        compare(card.accent, Theme.accent)
        compare(card.onAccent, data.onAccent)
        compare(item(card, "zoomLabel").color, data.onAccent)
        compare(item(card, "zoomBadge").color, Theme.accent)
        compare(item(card, "zoomRing").border.color, Theme.accent)
        compare(item(card, "reticleDot").color, Theme.accent)
    }

    // Without a game the lens asks for one and the view does not run; a
    // hidden card's view does not run either.
    function test_viewRunsOnlyShownOnAGame() {
        const host = makeCard({})
        const card = host.body
        const view = item(card, "zoomView")
        const status = item(card, "zoomStatus")
        compare(status.text, "Attach a game to zoom")
        verify(status.visible)
        compare(status.width, 192)
        compare(status.font.pixelSize, 13)
        compare(status.wrapMode, Text.WordWrap)
        compare(status.horizontalAlignment, Text.AlignHCenter)
        compare(view.active, false)
        compare(view.captureCursor, false)
        app.attachedId = "0x2a"
        app.attached = true
        compare(view.targetId, "0x2a")
        compare(view.active, true)
        verify(status.text !== "Attach a game to zoom")
        host.active = false
        compare(view.active, false)
        host.active = true
        app.attached = false
        compare(view.active, false)
        compare(status.text, "Attach a game to zoom")
    }

    function test_logLines() {
        testLog.start()
        const host = makeCard({ zoom_level: "2.5" }, { active: false })
        const card = host.body
        app.setOverlayValue("zoom_level", "4")
        host.active = true
        app.setOverlayValue("zoom_level", "2.5")
        app.setOverlayValue("zoom_shape", "square")
        host.active = false
        app.setOverlayValue("zoom_level", "3")
        testLog.stop()
        const lines = testLog.lines().filter(function (l) { return l.startsWith("zoom card:") })
        compare(lines, ["zoom card: on 4x round", "zoom card: 2.5x", "zoom card: off"])
    }

    // In the product's set the card is the "zoom" content, with the whole
    // game as its area and the frame's scale as its display scale.
    function test_inTheCardSet() {
        app.seedOverlayValues({ zoom_on: true })
        const set = createTemporaryObject(setComp, testCase, { baseScale: 1.5 })
        let frame = null
        for (const row of set.cardList) {
            if (row.card.cardId === "zoom")
                frame = row.card
        }
        verify(frame)
        const card = frame.body
        verify(card)
        verify("cropW" in card)
        compare(card.area, set.gameArea)
        compare(card.displayScale, frame.s)
        compare(frame.s, 1.5 * 0.9)
        verify(card.active)
        compare(frame.width, Math.round(240 * frame.s))
        app.setOverlayValue("zoom_on", false)
        verify(!card.active)
    }
}
