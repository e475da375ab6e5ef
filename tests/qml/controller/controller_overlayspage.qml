import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// The Overlays page of the settings window on the real controller and the
// product's card set: the tile grid, the tiles and their cards, the switches
// of the controller, and the crosshair, keys, aim and zoom values as the
// overlay store holds them, also as text after the settings file.
TestCase {
    id: testCase
    name: "OverlaysPage"
    when: windowShown
    width: 1280
    height: 720
    visible: true

    // The card set on the game (interactive) and a display-only copy, as
    // the Output window holds one.
    Component { id: gameSetComp; OverlayCards { width: 1280; height: 720 } }
    Component { id: outputSetComp; OverlayCards { width: 1280; height: 720; interactive: false } }
    Component { id: winComp; ConfigWindow {} }
    Component { id: crosshairComp; CrosshairView {} }

    property var gameSet: null
    property var win: null
    property var page: null

    function init() {
        settingsStore.clear()
        app.overlayEnabled = true
        app.clickThrough = false
        app.hideOverlayFromCapture = false
        gameSet = createTemporaryObject(gameSetComp, testCase)
        openWindow()
    }

    function cleanup() {
        if (win) {
            win.hide()
            win.overlayCards = []
        }
        win = null
        page = null
        app.overlayEnabled = true
        app.clickThrough = false
        app.hideOverlayFromCapture = false
    }

    // A settings window on the Overlays page, made afresh (so that it reads
    // the store as it is now).
    function openWindow() {
        if (win) {
            win.overlayCards = []
            win.destroy()
        }
        win = createTemporaryObject(winComp, testCase, { overlayCards: gameSet.cardList })
        verify(win, "ConfigWindow did not load")
        win.page = 0
        win.show()
        tryCompare(win, "visible", true)
        page = findChild(win.contentItem, "overlaysPage")
        verify(page, "no Overlays page")
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }

    function child(name, under) {
        const item = findChild(under || page, name)
        verify(item, "no " + name)
        return item
    }
    function frame(set, id) {
        for (let i = 0; i < set.children.length; ++i) {
            if (set.children[i].cardId === id)
                return set.children[i]
        }
        return null
    }
    function rowDescription(row) { return row.children[0].children[1].text }
    // Scrolls the page so that `item` is in its view.
    function reveal(item) {
        const flick = page.contentItem
        const at = item.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(at.y - 40, flick.contentHeight - flick.height))
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }
    function clickItem(item, x, y) {
        reveal(item)
        mouseClick(item, x === undefined ? item.width / 2 : x, y === undefined ? item.height / 2 : y)
    }
    function accentAt(alpha) {
        return Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, alpha)
    }
    // Colours within one step of eight bits on every channel.
    function near(a, b) {
        return Math.abs(a.r - b.r) < 0.005 && Math.abs(a.g - b.g) < 0.005 && Math.abs(a.b - b.b) < 0.005
            && Math.abs(a.a - b.a) < 0.005
    }
    function chosenStyles() {
        const out = []
        for (let i = 0; i < 7; ++i)
            if (child("style:" + i).border.width === 2)
                out.push(i)
        return out
    }
    function ringedSwatches() {
        const out = []
        for (const c of page.crosshairColours)
            if (child("swatch:" + c).border.width === 3)
                out.push(c)
        return out
    }

    function test_columnsFollowTheGridWidth() {
        const grid = child("tileGrid")
        // The grid is as wide as the window less a fixed amount.
        const rest = win.width - grid.width
        win.width = 999 + rest
        tryCompare(grid, "width", 999)
        compare(grid.columns, 3)
        win.width = 1000 + rest
        tryCompare(grid, "width", 1000)
        compare(grid.columns, 4)
        win.width = win.minimumWidth
        tryCompare(grid, "width", win.minimumWidth - rest)
        compare(grid.columns, 2)
        // The tiles share the row, 10 px apart.
        const first = child("tile:logo")
        compare(first.width, (grid.width - 10) / 2)
        compare(first.height, 64)
        compare(first.radius, 12)
    }

    function test_tilesFollowTheCardList() {
        const list = gameSet.cardList
        verify(list.length > 0)
        for (let i = 0; i < list.length; ++i) {
            const tile = child("tile:" + list[i].card.cardId)
            compare(child("tileName", tile).text, list[i].name)
            compare(child("tileSwitch", tile).checked, list[i].card.on)
        }
        // No list, no card "Cards on the game".
        win.overlayCards = []
        verify(!child("cardsCard").visible)
    }

    function test_tileBodyTurnsItsCardOn() {
        const stats = frame(gameSet, "stats")
        verify(!stats.on)
        const tile = child("tile:stats")
        compare(tile.border.width, 1)
        compare(tile.border.color, Theme.border)
        // On the name, away from the switch.
        clickItem(child("tileName", tile))
        verify(stats.on)
        compare(app.overlayValue("stats_on", false), true)
        compare(tile.border.width, 2)
        compare(tile.border.color, Theme.accent)
        compare(child("tileSwitch", tile).checked, true)
        compare(child("tileName", tile).color, Theme.text)
        compare(child("tileIcon", tile).opacity, 1)
        tryVerify(function () { return testCase.near(tile.color, testCase.accentAt(0.14)) }, 1000, String(tile.color))
        // The switch alone toggles once.
        clickItem(child("tileSwitch", tile))
        verify(!stats.on)
        compare(app.overlayValue("stats_on", true), false)
        compare(child("tileName", tile).color, Theme.textMuted)
        compare(child("tileIcon", tile).opacity, 0.6)
        // Off under the pointer: the hover fill.
        verify(child("tileArea", tile).containsMouse)
        tryVerify(function () { return testCase.near(tile.color, Theme.surfaceHover) })
        // An off tile away from the pointer.
        verify(testCase.near(child("tile:aim").color, Theme.surfaceRaised))
    }

    // A card switched by another card set (the status bar, the phone) shows
    // on its tile.
    function test_tileFollowsAChangeFromElsewhere() {
        const other = createTemporaryObject(outputSetComp, testCase)
        frame(other, "clock").setOn(false)
        verify(!frame(gameSet, "clock").on)
        compare(child("tileSwitch", child("tile:clock")).checked, false)
        app.setOverlayValue("clock_on", true)
        compare(child("tileSwitch", child("tile:clock")).checked, true)
    }

    function test_showCardsOffKeepsTheChoices() {
        const show = child("showCardsSwitch")
        clickItem(show)
        compare(app.overlayEnabled, false)
        const logo = frame(gameSet, "logo")
        verify(logo.on)
        verify(!logo.shown)
        compare(child("tileSwitch", child("tile:logo")).checked, true)
        // A tile turned on stores its choice; the card waits.
        clickItem(child("tileName", child("tile:keys")))
        const keys = frame(gameSet, "keys")
        verify(keys.on)
        compare(app.overlayValue("keys_on", false), true)
        verify(!keys.shown)
        clickItem(show)
        compare(app.overlayEnabled, true)
        verify(keys.shown)
        verify(logo.shown)
    }

    // The switches follow their properties, whoever sets them, and their
    // toggles set exactly them.
    function test_behaviourSwitches_data() {
        return [
            { tag: "show cards", name: "showCardsSwitch", prop: "overlayEnabled" },
            { tag: "status bar", name: "statusBarSwitch", prop: "statusBarOn" },
            { tag: "click-through", name: "clickThroughSwitch", prop: "clickThrough" },
            { tag: "unfocused", name: "hideUnfocusedSwitch", prop: "hideWhenUnfocused" },
            { tag: "capture", name: "hideFromCaptureSwitch", prop: "hideOverlayFromCapture" },
        ]
    }
    function test_behaviourSwitches(data) {
        const sw = child(data.name)
        const before = app[data.prop]
        compare(sw.checked, before)
        app[data.prop] = !before
        compare(sw.checked, !before)
        clickItem(sw)
        compare(app[data.prop], before)
        compare(sw.checked, before)
        app[data.prop] = before
    }

    function test_descriptionsFollowTheirSwitches() {
        const click = child("clickThroughRow")
        const capture = child("hideFromCaptureRow")
        compare(rowDescription(click), "You can drag cards on the game. Clicks elsewhere still go to the game.")
        compare(rowDescription(capture), "Screenshots and screen sharing can see the cards.")
        clickItem(child("clickThroughSwitch"))
        clickItem(child("hideFromCaptureSwitch"))
        compare(rowDescription(click), "Clicks pass through cards to the game. Use Edit layout to move cards.")
        compare(rowDescription(capture), "Snipping Tool, OBS and Discord won't see the cards. Only you do.")
        compare(child("hideFromCaptureSwitch").Accessible.name, "Hide from screen capture")
        compare(child("clickThroughSwitch").Accessible.name, "Click-through")
    }

    // Without a game the layout button is off and reads "Edit layout";
    // Reset still works.
    function test_layoutWithoutAGame() {
        verify(!app.attached)
        const edit = child("editLayout")
        verify(!edit.enabled)
        compare(edit.text, "Edit layout")
        app.setOverlayValue("clock_x", 0.25)
        app.setOverlayValue("clock_scale", 1.5)
        app.setOverlayValue("crosshair_size", 40)
        app.setOverlayValue("crosshair_on", true)
        app.setOverlayValue("keys_layout", "full")
        clickItem(child("resetLayout"))
        compare(app.overlayValue("clock_x", "gone"), "gone")
        compare(app.overlayValue("clock_scale", "gone"), "gone")
        compare(app.overlayValue("crosshair_size", 0), 40)
        compare(child("sizeRow").description, "40 px")
        compare(child("crosshair_onSwitch").checked, true)
        compare(child("keysLayout").current, 1)
    }

    function test_newProfile() {
        compare(child("crosshair_onSwitch").checked, false)
        compare(child("crosshair_onSwitch").Accessible.name, "Crosshair")
        compare(chosenStyles(), [1])
        compare(ringedSwatches(), ["#39ff7a"])
        compare(child("sizeRow").description, "28 px")
        compare(child("thicknessRow").description, "2 px")
        compare(child("opacityRow").description, "95%")
        compare(child("crosshair_sizeSlider").value, 28)
        compare(child("keysLayout").current, 0)
        compare(child("keysLayoutRow").description, "W A S D, Shift, Ctrl, Space and the mouse.")
        compare(child("keys_mouseSwitch").checked, true)
        compare(child("keys_kpsSwitch").checked, true)
        compare(child("keys_chat_hideSwitch").checked, true)
        compare(child("keys_viewersSwitch").checked, false)
        compare(child("aim_viewersSwitch").checked, false)
        compare(child("zoomLevel").current, 1)
        compare(child("zoomLevel").options[1], "3×")
        compare(child("zoomShape").current, 0)
        compare(child("zoom_reticleSwitch").checked, true)
        compare(child("zoom_viewersSwitch").checked, false)
        // Showing the defaults stored nothing.
        compare(app.overlayValue("crosshair_style", "none"), "none")
    }

    // The sliders write what the user moves them to, at their ends too.
    function test_slidersAtTheirEnds() {
        const size = child("crosshair_sizeSlider")
        clickItem(size, 1)
        compare(app.overlayValue("crosshair_size", 0), 12)
        compare(child("sizeRow").description, "12 px")
        clickItem(size, size.width - 1)
        compare(app.overlayValue("crosshair_size", 0), 90)
        compare(child("sizeRow").description, "90 px")
        const opacity = child("crosshair_opacitySlider")
        clickItem(opacity, 1)
        compare(app.overlayValue("crosshair_opacity", 0), 0.3)
        compare(child("opacityRow").description, "30%")
        clickItem(opacity, opacity.width - 1)
        compare(app.overlayValue("crosshair_opacity", 0), 1)
        compare(child("opacityRow").description, "100%")
        compare(child("crosshair_opacitySlider").Accessible.name, "Crosshair opacity")
    }

    // Each step of a drag is stored at once.
    function test_sliderDragWritesEveryStep() {
        const size = child("crosshair_sizeSlider")
        reveal(size)
        let writes = []
        const seen = function (key) {
            if (key === "crosshair_size")
                writes.push(app.overlayValue(key, 0))
        }
        app.overlayValueChanged.connect(seen)
        const x0 = size.leftPadding + size.visualPosition * size.availableWidth
        const y = size.height / 2
        mousePress(size, x0, y)
        for (let dx = 10; dx <= 60; dx += 10)
            mouseMove(size, x0 + dx, y, -1, Qt.LeftButton)
        mouseRelease(size, x0 + 60, y)
        app.overlayValueChanged.disconnect(seen)
        verify(writes.length >= 3, "writes: " + writes)
        compare(app.overlayValue("crosshair_size", 0), size.value)
        verify(size.value > 28)
        compare(child("sizeRow").description, Math.round(size.value) + " px")
    }

    function test_swatches_data() {
        return [
            { tag: "upper case", stored: "#39FF7A", ringed: ["#39ff7a"] },
            { tag: "other", stored: "#123456", ringed: [] },
            { tag: "white", stored: "#ffffff", ringed: ["#ffffff"] },
        ]
    }
    function test_swatches(data) {
        app.setOverlayValue("crosshair_color", data.stored)
        compare(ringedSwatches(), data.ringed)
        for (let i = 0; i < 7; ++i)
            verify(Qt.colorEqual(child("styleDrawing", child("style:" + i)).color, data.stored))
    }

    function test_styleTilesAndSwatchesWrite() {
        clickItem(child("style:4"))
        compare(app.overlayValue("crosshair_style", 1), 4)
        compare(chosenStyles(), [4])
        clickItem(child("swatch:#ff3d8b"))
        compare(app.overlayValue("crosshair_color", ""), "#ff3d8b")
        compare(ringedSwatches(), ["#ff3d8b"])
        // The tiles draw their own style at the fixed size, in the chosen
        // thickness and opacity.
        app.setOverlayValue("crosshair_thickness", 4)
        app.setOverlayValue("crosshair_opacity", 0.5)
        app.setOverlayValue("crosshair_size", 80)
        for (let i = 0; i < 7; ++i) {
            const drawing = child("styleDrawing", child("style:" + i))
            compare(drawing.style, i)
            compare(drawing.size, 30)
            compare(drawing.thickness, 4)
            compare(drawing.alpha, 0.5)
        }
        compare(child("style:2").Accessible.name, "Crosshair style 2")
        compare(child("swatch:#ffd23b").Accessible.name, "Crosshair colour #ffd23b")
    }

    function test_keysLayout_data() {
        return [
            { tag: "full", stored: "full", index: 1,
              text: "1–4, Tab Q W E R, A S D F, Shift C, Ctrl Space, side mouse buttons and the wheel." },
            { tag: "minimal", stored: "minimal", index: 2,
              text: "A slim strip: W A S D, Shift, Ctrl, Space and the mouse buttons." },
            { tag: "other", stored: "x", index: 0, text: "W A S D, Shift, Ctrl, Space and the mouse." },
        ]
    }
    function test_keysLayout(data) {
        app.setOverlayValue("keys_layout", data.stored)
        compare(child("keysLayout").current, data.index)
        compare(child("keysLayoutRow").description, data.text)
    }

    // Picking a segment writes the store, and the highlight is the echo.
    function test_segmentsWrite() {
        const layout = child("keysLayout")
        layout.picked(2)
        compare(app.overlayValue("keys_layout", ""), "minimal")
        compare(layout.current, 2)
        const level = child("zoomLevel")
        level.picked(4)
        compare(app.overlayValue("zoom_level", 0), 8)
        compare(level.current, 4)
        child("zoomShape").picked(1)
        compare(app.overlayValue("zoom_shape", ""), "square")
        compare(child("zoomShape").current, 1)
    }

    function test_zoomLevel_data() {
        return [
            { tag: "4", stored: 4, index: 2 },
            { tag: "5 (used, not offered)", stored: 5, index: -1 },
            { tag: "1.5 (used, not offered)", stored: 1.5, index: -1 },
            { tag: "20 (not used)", stored: 20, index: 1 },
            { tag: "1 (not used)", stored: 1, index: 1 },
            { tag: "text", stored: "6", index: 3 },
            { tag: "not a number", stored: "big", index: 1 },
        ]
    }
    function test_zoomLevel(data) {
        app.setOverlayValue("zoom_level", data.stored)
        compare(child("zoomLevel").current, data.index)
    }

    function test_zoomShapeOther() {
        app.setOverlayValue("zoom_shape", "square")
        compare(child("zoomShape").current, 1)
        app.setOverlayValue("zoom_shape", "oval")
        compare(child("zoomShape").current, 0)
    }

    function test_storedBooleans_data() {
        return [
            { tag: "text true", stored: "true", on: true },
            { tag: "1", stored: "1", on: false },
            { tag: "yes", stored: "yes", on: false },
            { tag: "number 1", stored: 1, on: false },
        ]
    }
    function test_storedBooleans(data) {
        for (const key of ["crosshair_on", "keys_mouse", "aim_viewers", "zoom_reticle"]) {
            app.setOverlayValue(key, data.stored)
            compare(child(key + "Switch").checked, data.on, key)
        }
    }

    // Values that come back from the settings file as text read as what was
    // stored when the page is made.
    function test_valuesAfterTheSettingsFile() {
        app.setOverlayValue("crosshair_size", 40)
        app.setOverlayValue("crosshair_opacity", 0.6)
        app.setOverlayValue("crosshair_style", 5)
        app.setOverlayValue("crosshair_on", true)
        app.setOverlayValue("keys_kps", false)
        app.setOverlayValue("zoom_level", 6)
        verify(settingsStore.readBack())
        compare(typeof app.overlayValue("crosshair_size", 0), "string")
        openWindow()
        compare(child("sizeRow").description, "40 px")
        compare(child("crosshair_sizeSlider").value, 40)
        compare(child("opacityRow").description, "60%")
        compare(chosenStyles(), [5])
        compare(child("crosshair_onSwitch").checked, true)
        compare(child("keys_kpsSwitch").checked, false)
        compare(child("zoomLevel").current, 3)
    }

    // The phone's route: a value written through the store shows at once.
    function test_crosshairSwitchFollowsTheStore() {
        const sw = child("crosshair_onSwitch")
        compare(sw.checked, false)
        app.setOverlayValue("crosshair_on", true)
        compare(sw.checked, true)
        clickItem(sw)
        compare(app.overlayValue("crosshair_on", true), false)
        compare(sw.checked, false)
    }

    function test_crosshairSetWhileOff() {
        const view = createTemporaryObject(crosshairComp, testCase)
        verify(!view.on)
        clickItem(child("style:3"))
        clickItem(child("swatch:#3bd7ff"))
        const size = child("crosshair_sizeSlider")
        clickItem(size, size.width - 1)
        compare(app.overlayValue("crosshair_style", 0), 3)
        compare(app.overlayValue("crosshair_color", ""), "#3bd7ff")
        compare(app.overlayValue("crosshair_size", 0), 90)
        verify(!view.on)
        clickItem(child("crosshair_onSwitch"))
        verify(view.on)
        verify(view.visible)
        compare(view.style, 3)
        verify(Qt.colorEqual(view.color, "#3bd7ff"))
        compare(view.size, 90)
    }

    // A viewers-only keys card leaves the game, stays in the Output
    // window's copy, and its tile still shows it on.
    function test_keysForViewersOnly() {
        const output = createTemporaryObject(outputSetComp, testCase)
        clickItem(child("tileName", child("tile:keys")))
        const onGame = frame(gameSet, "keys")
        const inOutput = frame(output, "keys")
        verify(onGame.shown)
        verify(inOutput.shown)
        clickItem(child("keys_viewersSwitch"))
        compare(app.overlayValue("keys_viewers", false), true)
        verify(!onGame.shown)
        verify(!onGame.visible)
        verify(inOutput.shown)
        verify(inOutput.visible)
        verify(onGame.on)
        compare(child("tileSwitch", child("tile:keys")).checked, true)
        compare(child("tile:keys").border.width, 2)
        // The aim card's switch is the aim frame's flag.
        clickItem(child("tileName", child("tile:aim")))
        verify(frame(gameSet, "aim").shown)
        clickItem(child("aim_viewersSwitch"))
        verify(!frame(gameSet, "aim").shown)
        verify(frame(output, "aim").shown)
    }
}
