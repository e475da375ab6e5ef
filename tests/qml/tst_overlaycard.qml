import QtQuick
import QtQuick.Window
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "OverlayCard"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    Component { id: frameComp; OverlayCard {} }
    Component { id: designComp; DesignCard {} }
    Component { id: frameRadiusComp; FrameRadiusCard {} }
    Component { id: radiusComp; RadiusCard {} }
    Component { id: emptyComp; EmptyCard {} }
    Component { id: areaComp; Item { width: 1280; height: 720 } }
    // A card set's area that lets the cards stand apart, and a content that
    // redraws on steps of its own.
    Component { id: apartAreaComp; Item { property bool ownWindows: true; width: 1280; height: 720 } }
    Component {
        id: ownWindowComp
        Rectangle {
            property bool active: false
            readonly property bool ownWindow: true
            implicitWidth: 200
            implicitHeight: 100
            color: "#b0ff00ff"
        }
    }
    Component {
        id: windowComp
        Window {
            property alias area: windowArea
            width: 640
            height: 360
            visible: false
            Item { id: windowArea; anchors.fill: parent }
        }
    }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function makeArea(props) {
        const a = createTemporaryObject(areaComp, testCase, props || {})
        verify(a)
        return a
    }

    // A 200 x 100 card "mic" at the centre of a 1280 x 720 area, unless told.
    function makeFrame(area, props) {
        const all = { cardId: "mic", area: area, content: designComp, defaultX: 0.5, defaultY: 0.5 }
        for (const k in props)
            all[k] = props[k]
        const f = createTemporaryObject(frameComp, area, all)
        verify(f)
        return f
    }

    function rectOf(name) {
        return app.inputRects[name]
    }

    function writesOf(prefix) {
        return app.overlayWrites.filter(function (w) { return w[0].startsWith(prefix) })
    }

    function test_grid_data() {
        return [
            { tag: "1", dpr: 1, grid: 1 }, { tag: "2", dpr: 2, grid: 1 }, { tag: "1.25", dpr: 1.25, grid: 4 },
            { tag: "1.5", dpr: 1.5, grid: 2 }, { tag: "1.75", dpr: 1.75, grid: 4 }, { tag: "1.2", dpr: 1.2, grid: 5 },
            { tag: "1.1", dpr: 1.1, grid: 1 }, { tag: "0", dpr: 0, grid: 1 },
        ]
    }
    function test_grid(data) {
        const f = makeFrame(makeArea())
        f.dpr = data.dpr
        compare(f.grid, data.grid)
    }

    function test_snap_data() {
        return [
            { tag: "-0.2", v: -0.2, r: 0 }, { tag: "0.015", v: 0.015, r: 0 }, { tag: "0.5", v: 0.5, r: 0.5 },
            { tag: "0.985", v: 0.985, r: 1 }, { tag: "1.3", v: 1.3, r: 1 },
        ]
    }
    function test_snap(data) {
        compare(makeFrame(makeArea()).snap(data.v), data.r)
    }

    function test_geometryOnTheGrid() {
        const area = makeArea({ width: 1283, height: 721 })
        const f = makeFrame(area, { baseScale: 1.13, defaultScale: 0.87, defaultX: 0.37, defaultY: 0.61 })
        f.dpr = 1.25
        for (const v of [f.x, f.y, f.width, f.height])
            compare(v % 4, 0, "not on the grid of 4: " + v)
        // The content is stretched to exactly the card's size.
        const t = f.body.parent.transform[0]
        compare(f.body.implicitWidth * t.xScale, f.width)
        compare(f.body.implicitHeight * t.yScale, f.height)
    }

    function test_placementAndDefaults() {
        const f = makeFrame(makeArea(), { defaultX: 1, defaultY: 0, defaultScale: 0.8 })
        compare(f.width, 160)
        compare(f.height, 80)
        compare(f.margin, 16)
        compare(f.x, 1280 - 16 - 160)
        compare(f.y, 16)
        compare(rectOf("card:mic"), { x: 1104, y: 16, width: 160, height: 80 })
    }

    function test_storedValuesInTheirStoredForm() {
        app.seedOverlayValues({ mic_x: 0.25, mic_y: "0.75", mic_scale: 1.5, mic_on: "false", mic_viewers: "false" })
        const f = makeFrame(makeArea())
        compare(f.fx, 0.25)
        compare(f.fy, 0.75)
        compare(f.userScale, 1.5)
        compare(f.on, false)
        compare(f.viewersOnly, false)
        compare(f.shown, false)
        app.seedOverlayValues({ mic_on: "true", mic_viewers: "true" })
        app.overlayValueChanged("mic_on")
        compare(f.on, true)
        compare(f.viewersOnly, true)
        compare(f.shown, false, "a viewers-only card shows on the game")
    }

    // Values edited by hand: a position that is no number gives the default,
    // a scale is kept within what a resize can give.
    function test_unreadableValues_data() {
        return [
            { tag: "text position", values: { mic_x: "left", mic_y: "NaN" }, fx: 0.5, fy: 0.5, scale: 1 },
            { tag: "infinite", values: { mic_x: "Infinity", mic_scale: "-Infinity" }, fx: 0.5, fy: 0.5, scale: 1 },
            { tag: "scale too large", values: { mic_scale: 9 }, fx: 0.5, fy: 0.5, scale: 3 },
            { tag: "scale too small", values: { mic_scale: "0.1" }, fx: 0.5, fy: 0.5, scale: 0.4 },
            { tag: "written elsewhere", values: { mic_x: 0.01 }, fx: 0.01, fy: 0.5, scale: 1 },
        ]
    }
    function test_unreadableValues(data) {
        app.seedOverlayValues(data.values)
        const f = makeFrame(makeArea())
        compare(f.fx, data.fx)
        compare(f.fy, data.fy)
        compare(f.userScale, data.scale)
    }

    function test_shapeRadius_data() {
        return [
            { tag: "frameRadius", content: frameRadiusComp, radius: 4 },
            { tag: "radius", content: radiusComp, radius: 12 },
            { tag: "neither", content: designComp, radius: 16 },
            { tag: "no content", content: null, radius: 16 },
        ]
    }
    function test_shapeRadius(data) {
        const f = makeFrame(makeArea(), { content: data.content, defaultScale: 1.5 })
        compare(f.shapeRadius, data.radius)
        const h = findChild(f, "highlight")
        compare(h.radius, data.radius * 1.5 + 2)
    }

    function test_activeFollowsShown() {
        const f = makeFrame(makeArea())
        compare(f.body.active, true)
        f.setOn(false)
        compare(f.body.active, false)
        compare(app.overlayStore.mic_on, "false")
        f.setOn(true)
        app.overlayEnabled = false
        compare(f.body.active, false)
        verify(!f.visible)
        compare(rectOf("card:mic"), undefined)
        app.overlayEnabled = true
        compare(f.body.active, true)
        verify(rectOf("card:mic") !== undefined)
        // A content without the flag gets nothing.
        const g = makeFrame(makeArea(), { cardId: "logo", content: radiusComp })
        verify(!("active" in g.body))
    }

    // A copy of the set in a hidden window (a capture scene nothing captures
    // from, a closed Output or settings window) keeps its contents inactive,
    // so they hold no data source; the content follows the window's showing
    // and hiding, and a hidden parent item counts as hidden too.
    function test_activeNeedsTheFrameOnScreen() {
        const w = createTemporaryObject(windowComp, testCase)
        verify(w)
        const f = makeFrame(w.area, { interactive: false })
        verify(f.shown)
        compare(f.body.active, false)
        w.show()
        tryCompare(f.body, "active", true)
        w.area.visible = false
        compare(f.body.active, false)
        w.area.visible = true
        compare(f.body.active, true)
        w.hide()
        tryCompare(f.body, "active", false)
        // The switch still counts on screen.
        w.show()
        tryCompare(f.body, "active", true)
        app.overlayEnabled = false
        compare(f.body.active, false)
    }

    function test_dragPastTheRightEdgeStopsOnTheMargin() {
        const area = makeArea()
        const f = makeFrame(area)
        compare(f.x, 540)
        mousePress(area, 550, 320)
        mouseMove(area, 1270, 320, -1, Qt.LeftButton)
        compare(f.x, 1280 - 16 - 200)
        mouseRelease(area, 1270, 320)
        compare(app.overlayStore.mic_x, 1)
        compare(f.x, 1064)
    }

    function test_releaseSnaps_data() {
        return [
            // (x - 16) / 1048 = 0.015 at x = 31.7, on the grid 32 -> 0.0153
            { tag: "0.015", from: 0.5, toX: 32, stored: 0, x: 16 },
            { tag: "0.5", from: 0, toX: 540, stored: 0.5, x: 540 },
        ]
    }
    function test_releaseSnaps(data) {
        const area = makeArea()
        const f = makeFrame(area, { defaultX: data.from })
        const startX = f.x
        mousePress(area, startX + 10, 320)
        mouseMove(area, data.toX + 10, 320, -1, Qt.LeftButton)
        compare(f.x, data.toX)
        mouseRelease(area, data.toX + 10, 320)
        compare(f.fx, data.stored)
        compare(Number(app.overlayStore.mic_x), data.stored)
        compare(f.x, data.x)
    }

    function test_dragWritesOnceAtTheRelease() {
        const area = makeArea()
        const mirrorArea = makeArea({ x: 0, y: 0 })
        const f = makeFrame(area)
        const mirror = makeFrame(mirrorArea, { interactive: false })
        mousePress(area, 550, 320)
        mouseMove(area, 553, 321, -1, Qt.LeftButton)
        compare(f.x, 543, "the first step did not move the card")
        compare(f.y, 311)
        mouseMove(area, 750, 520, -1, Qt.LeftButton)
        compare(f.x, 740)
        compare(f.y, 510)
        compare(app.overlayWrites.length, 0, "written during the drag")
        compare(mirror.x, 540)
        mouseRelease(area, 750, 520)
        // "_x" then "_y", once each, and the "_x" write did not bring the
        // old y back before "_y" was written.
        compare(app.overlayWrites, [["mic_x", (740 - 16) / 1048], ["mic_y", (510 - 16) / 588]])
        compare(f.y, 510)
        compare(mirror.x, 740)
        compare(mirror.y, 510)
    }

    function test_pressWithoutMovementWritesNothing() {
        const area = makeArea()
        makeFrame(area)
        mousePress(area, 550, 320)
        mouseRelease(area, 550, 320)
        compare(app.overlayWrites, [])
    }

    function test_displayOnlyFrame() {
        const area = makeArea()
        const f = makeFrame(area, { interactive: false })
        app.attached = true
        app.editingOverlay = true
        verify(app.editingOverlay)
        compare(app.inputRectCalls, [])
        verify(!findChild(f, "highlight").visible)
        verify(!findChild(f, "resizeHandle").visible)
        mousePress(area, 550, 320)
        mouseMove(area, 750, 400, -1, Qt.LeftButton)
        mouseRelease(area, 750, 400)
        compare(f.x, 540)
        compare(app.overlayWrites, [])
        // It still follows the store.
        app.setOverlayValue("mic_x", 1)
        compare(f.x, 1064)
    }

    function test_clickThroughAndLayoutMode() {
        const area = makeArea()
        const f = makeFrame(area)
        const border = findChild(f, "highlight")
        app.clickThrough = true
        mouseMove(area, 560, 310)
        compare(border.border.width, 0)
        mousePress(area, 550, 320)
        mouseMove(area, 750, 400, -1, Qt.LeftButton)
        mouseRelease(area, 750, 400)
        compare(f.x, 540)
        verify(!findChild(f, "resizeHandle").visible)
        // Without a game layout mode is refused.
        app.editingOverlay = true
        verify(!app.editingOverlay)
        app.attached = true
        app.editingOverlay = true
        compare(border.border.width, 2)
        compare(Qt.colorEqual(border.color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)), true)
        verify(findChild(f, "resizeHandle").visible)
        mousePress(area, 550, 320)
        mouseMove(area, 750, 400, -1, Qt.LeftButton)
        mouseRelease(area, 750, 400)
        compare(f.x, 740)
    }

    function test_hoverBorder() {
        const area = makeArea()
        const f = makeFrame(area)
        const border = findChild(f, "highlight")
        mouseMove(area, 5, 5)
        compare(border.border.width, 0)
        compare(border.color, Qt.rgba(0, 0, 0, 0))
        mouseMove(area, 560, 310)
        compare(border.border.width, 2)
    }

    function test_doubleClickEntersLayoutMode() {
        const area = makeArea()
        makeFrame(area)
        app.attached = true
        mouseDoubleClickSequence(area, 560, 310)
        verify(app.editingOverlay)
    }

    function handleCentre(area, f) {
        const h = findChild(f, "resizeHandle")
        verify(h.visible)
        return h.mapToItem(area, 11, 11)
    }

    function test_resize_data() {
        return [
            { tag: "+100", dx: 100, scale: 1.5 },
            { tag: "-500", dx: -500, scale: 0.4 },
            { tag: "no movement", dx: 0, scale: 1 },
        ]
    }
    function test_resize(data) {
        const area = makeArea()
        const f = makeFrame(area, { defaultX: 1, defaultY: 1 })
        app.attached = true
        app.editingOverlay = true
        const p = handleCentre(area, f)
        mousePress(area, p.x, p.y)
        if (data.dx !== 0)
            mouseMove(area, p.x + data.dx, p.y, -1, Qt.LeftButton)
        compare(f.userScale, data.scale)
        // At fraction 1 the card grows towards the left.
        compare(f.x + f.width, 1280 - 16)
        mouseRelease(area, p.x + data.dx, p.y)
        compare(app.overlayWrites.map(function (w) { return w[0] }), ["mic_scale", "mic_x", "mic_y"])
        compare(app.overlayWrites[0][1], data.scale)
        compare(app.overlayWrites[1][1], 1)
    }

    function test_zeroSizeCard() {
        const area = makeArea()
        const f = makeFrame(area, { content: emptyComp })
        app.attached = true
        app.editingOverlay = true
        verify(f.shown)
        compare(f.width, 0)
        compare(rectOf("card:mic"), undefined)
        verify(!findChild(f, "resizeHandle").visible)
        verify(!findChild(f, "highlight").visible)
        // A press where its handle would be starts nothing.
        mousePress(area, f.x, f.y)
        mouseMove(area, f.x + 100, f.y, -1, Qt.LeftButton)
        mouseRelease(area, f.x + 100, f.y)
        compare(f.userScale, 1)
        compare(app.overlayWrites, [])
    }

    // On an axis without free range the stored fraction stays.
    function test_noFreeRangeKeepsTheFraction() {
        const area = makeArea({ width: 220, height: 720 })
        app.seedOverlayValues({ mic_x: 0.3 })
        const f = makeFrame(area)
        compare(f.rangeX, 0)
        compare(f.x, 16)
        mousePress(area, 30, 320)
        mouseMove(area, 30, 420, -1, Qt.LeftButton)
        mouseRelease(area, 30, 420)
        compare(app.overlayWrites[0], ["mic_x", 0.3])
        compare(app.overlayWrites[1][0], "mic_y")
    }

    function test_areaOffsetInTheRectangle() {
        const area = makeArea({ x: 200, y: 100, width: 880, height: 520 })
        makeFrame(area, { defaultX: 0, defaultY: 0 })
        compare(rectOf("card:mic"), { x: 216, y: 116, width: 200, height: 100 })
        area.x = 150
        compare(rectOf("card:mic").x, 166)
    }

    function test_layoutResetAndOtherKeys() {
        app.seedOverlayValues({ mic_x: 0, mic_y: 0, mic_scale: 2, mic_on: true })
        const f = makeFrame(makeArea())
        compare(f.userScale, 2)
        app.resetOverlayLayout()
        compare(f.fx, 0.5)
        compare(f.userScale, 1)
        compare(f.on, true)
        compare(app.overlayStore.mic_on, "true")
        // Keys of another card leave it alone.
        app.seedOverlayValues({ mic_x: 0 })
        app.setOverlayValue("micro_x", 1)
        compare(f.fx, 0.5)
    }

    // Only the copy on the game draws a content that asks for it in a window
    // of its own, made the first time the card is shown, over the frame; the
    // content goes back into the frame while the set does not allow it (the
    // layout or the crop edited) and hides the window.
    function test_ownWindow_data() {
        return [
            { tag: "on the game", interactive: true, content: ownWindowComp, made: true },
            { tag: "display-only copy", interactive: false, content: ownWindowComp, made: false },
            { tag: "content without it", interactive: true, content: designComp, made: false },
        ]
    }
    function test_ownWindow(data) {
        app.seedOverlayValues({ mic_on: false })
        const area = createTemporaryObject(apartAreaComp, testCase, { x: 40, y: 20 })
        const f = makeFrame(area, { interactive: data.interactive, content: data.content })
        compare(f.shown, false)
        compare(app.registeredCardWindows.length, 0, "no window for a card not shown")
        app.setOverlayValue("mic_on", true)
        compare(f.shown, true)
        compare(app.registeredCardWindows.length, data.made ? 1 : 0)
        compare(f.inOwnWindow, data.made)
        if (!data.made) {
            compare(f.body.Window.window, testCase.Window.window)
            return
        }
        const w = app.registeredCardWindows[0]
        compare(f.body.Window.window, w)
        tryCompare(w, "visible", true)
        compare(w.x, testCase.Window.window.x + 40 + f.x)
        compare(w.y, testCase.Window.window.y + 20 + f.y)
        compare(w.width, f.width)
        compare(w.height, f.height)
        area.ownWindows = false
        compare(f.body.Window.window, testCase.Window.window)
        compare(w.visible, false)
        area.ownWindows = true
        compare(f.body.Window.window, w)
        compare(w.visible, true)
        // Switched off: hidden, and the same window again when on.
        app.setOverlayValue("mic_on", false)
        compare(w.visible, false)
        app.setOverlayValue("mic_on", true)
        compare(w.visible, true)
        compare(app.registeredCardWindows.length, 1)
    }
}
