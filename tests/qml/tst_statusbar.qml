import QtQuick
import QtTest
import Korvel
import "statusbar"

TestCase {
    id: testCase
    name: "StatusBar"
    when: windowShown
    width: 1900
    height: 400
    visible: true

    Component { id: barComp; StatusBar { x: 20; y: 300 } }
    Component { id: chipComp; StatusBar.Chip {} }
    Component { id: cardComp; CardDouble {} }
    Component { id: captureComp; RecorderDouble {} }
    Component { id: verticalComp; VerticalDouble {} }
    Component { id: cropComp; CropStateDouble {} }
    Component { id: micComp; MicDouble {} }
    Component { id: goLiveComp; GoLiveDouble {} }
    Component { id: linkComp; LinkServiceDouble {} }

    SignalSpy { id: startedSpy; signalName: "dragStarted" }
    SignalSpy { id: movedSpy; signalName: "dragMoved" }
    SignalSpy { id: finishedSpy; signalName: "dragFinished" }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
        startedSpy.clear()
        movedSpy.clear()
        finishedSpy.clear()
    }

    function makeBar(props) {
        const bar = createTemporaryObject(barComp, testCase, props || {})
        verify(bar)
        startedSpy.target = bar
        movedSpy.target = bar
        finishedSpy.target = bar
        return bar
    }

    function makeCards(states) {
        return states.map(function (on, i) {
            const card = createTemporaryObject(cardComp, testCase, { on: on })
            return { card: card, icon: "qrc:/qt/qml/Korvel/res/icons/layers.svg", name: "Card " + (i + 1) }
        })
    }

    // A game in front with the pointer in the band: an unpinned bar shows.
    function showGame() {
        app.attached = true
        app.gameForeground = true
        app.pointerNearBar = true
    }

    function giveServices() {
        app.capture = createTemporaryObject(captureComp, testCase)
        app.vertical = createTemporaryObject(verticalComp, testCase)
        app.crop = createTemporaryObject(cropComp, testCase)
        app.mic = createTemporaryObject(micComp, testCase)
        app.goLive = createTemporaryObject(goLiveComp, testCase)
        app.link = createTemporaryObject(linkComp, testCase)
    }

    function sameColor(a, b) {
        return Qt.colorEqual(a, b)
    }

    function list(children) {
        const out = []
        for (let i = 0; i < children.length; ++i)
            out.push(children[i])
        return out
    }

    // --- visibility

    function test_visibility_data() {
        return [
            { tag: "not attached: pinned, layout mode asked, pointer near", attached: false, on: true,
              editing: true, fg: true, pinned: true, near: true, shown: false },
            { tag: "layout mode: bar off, game behind, pointer far", attached: true, on: false, editing: true,
              fg: false, pinned: false, near: false, shown: true },
            { tag: "pinned, game behind", attached: true, on: true, editing: false, fg: false, pinned: true,
              near: false, shown: true },
            { tag: "unpinned, game behind, pointer in band", attached: true, on: true, editing: false, fg: false,
              pinned: false, near: true, shown: false },
            { tag: "bar off, pinned, game in front", attached: true, on: false, editing: false, fg: true,
              pinned: true, near: true, shown: false },
            { tag: "unpinned, game in front, pointer in band", attached: true, on: true, editing: false, fg: true,
              pinned: false, near: true, shown: true },
            { tag: "unpinned, game in front, pointer far", attached: true, on: true, editing: false, fg: true,
              pinned: false, near: false, shown: false },
        ]
    }

    function test_visibility(data) {
        app.attached = data.attached
        app.statusBarOn = data.on
        app.editingOverlay = data.editing
        app.gameForeground = data.fg
        app.barPinned = data.pinned
        app.pointerNearBar = data.near
        const bar = makeBar()
        compare(bar.shown, data.shown)
        // The state at creation applies without a fade.
        compare(bar.opacity, data.shown ? 1 : 0)
        compare(bar.visible, data.shown)
    }

    function test_embedded() {
        const bar = makeBar({ embedded: true, menuBelow: true, cards: makeCards([true]) })
        verify(bar.shown)
        compare(bar.opacity, 1)
        verify(!findChild(bar, "grip").visible)
        // Background presses start no drag.
        mousePress(bar, 3, 26)
        mouseMove(bar, 40, 20, -1, Qt.LeftButton)
        mouseRelease(bar, 40, 20)
        compare(startedSpy.count, 0)
        compare(movedSpy.count, 0)
        verify(!bar.dragging)
        // The chips still act, and the menu opens below the pill.
        mouseClick(findChild(bar, "settingsChip"))
        compare(app.configCalls, [["config"]])
        mouseClick(findChild(bar, "overlaysChip"))
        verify(bar.menuOpen)
        compare(findChild(bar, "cardMenu").y, 60)
    }

    // --- hide delay, fade and menu auto-close

    function test_hideDelayThenFade() {
        showGame()
        const bar = makeBar()
        compare(bar.opacity, 1)
        const hideDelay = findChild(bar, "hideDelay")
        compare(hideDelay.interval, 900)
        let hiddenAt = 0
        let goneAt = 0
        bar.shownChanged.connect(function () { if (!bar.shown) hiddenAt = Date.now() })
        bar.visibleChanged.connect(function () { if (!bar.visible) goneAt = Date.now() })
        const left = Date.now()
        app.pointerNearBar = false
        verify(hideDelay.running)
        verify(bar.shown)
        tryVerify(function () { return goneAt > 0 }, 5000)
        compare(bar.opacity, 0)
        // Neither the delay (a coarse timer, up to 5 % early) nor the fade
        // ends early.
        verify(hiddenAt - left >= 855, "hidden " + (hiddenAt - left) + " ms after the pointer left")
        verify(goneAt - hiddenAt >= 150, "faded in " + (goneAt - hiddenAt) + " ms")
    }

    function test_pointerBackWithinDelay() {
        showGame()
        const bar = makeBar()
        const hideDelay = findChild(bar, "hideDelay")
        app.pointerNearBar = false
        verify(hideDelay.running)
        app.pointerNearBar = true
        tryCompare(hideDelay, "running", false, 5000)
        verify(bar.shown)
        compare(bar.opacity, 1)
    }

    function test_menuAutoClose() {
        showGame()
        const bar = makeBar({ cards: makeCards([true, false]) })
        const autoClose = findChild(bar, "menuAutoClose")
        compare(autoClose.interval, 1500)
        bar.menuOpen = true
        verify(autoClose.running)
        // The pointer over the host stops it; leaving starts it anew.
        bar.hovered = true
        verify(!autoClose.running)
        bar.hovered = false
        verify(autoClose.running)
        // The pointer leaves the band too: the open menu keeps the bar.
        app.pointerNearBar = false
        let shownAtClose = null
        bar.menuOpenChanged.connect(function () { if (!bar.menuOpen && shownAtClose === null) shownAtClose = bar.shown })
        tryCompare(findChild(bar, "hideDelay"), "running", false, 5000)
        verify(bar.shown)
        verify(bar.menuOpen)
        tryCompare(bar, "menuOpen", false, 5000)
        // The band was left long before: the bar fades at once.
        compare(shownAtClose, false)
        tryCompare(bar, "visible", false, 5000)
    }

    function test_hidingClosesMenu() {
        showGame()
        app.barPinned = true
        const bar = makeBar()
        bar.menuOpen = true
        app.gameForeground = false
        app.barPinned = false
        verify(!bar.shown)
        verify(!bar.menuOpen)
        app.gameForeground = true
        app.barPinned = true
        verify(bar.shown)
        verify(!bar.menuOpen)
    }

    // --- drags

    function test_drag_data() {
        return [
            { tag: "grip, released", area: "gripDrag", cancel: false },
            { tag: "grip, cancelled", area: "gripDrag", cancel: true },
            { tag: "pill background, released", area: "pillDrag", cancel: false },
        ]
    }

    function test_drag(data) {
        showGame()
        const bar = makeBar({ cards: makeCards([true]) })
        bar.menuOpen = true
        const area = findChild(bar, data.area)
        // A press on the pill's margin lies on the pill's drag area.
        const at = data.area === "gripDrag" ? Qt.point(area.width / 2, area.height / 2) : Qt.point(4, 26)
        app.cursor = Qt.point(700, 900)
        mousePress(area, at.x, at.y)
        verify(!bar.menuOpen)
        verify(bar.dragging)
        compare(startedSpy.count, 1)
        compare(area.cursorShape, Qt.ClosedHandCursor)
        // The travel comes from the global cursor, whatever the local
        // position says.
        app.cursor = Qt.point(715, 905)
        mouseMove(area, at.x + 1, at.y, -1, Qt.LeftButton)
        app.cursor = Qt.point(730, 890)
        mouseMove(area, at.x + 2, at.y, -1, Qt.LeftButton)
        compare(movedSpy.count, 2)
        compare(Array.from(movedSpy.signalArguments[0]), [15, 5])
        compare(Array.from(movedSpy.signalArguments[1]), [30, -10])
        if (data.cancel) {
            // Taking the press away ends the drag as a release does.
            area.visible = false
        } else {
            mouseRelease(area, at.x + 2, at.y)
        }
        verify(!bar.dragging)
        compare(finishedSpy.count, 1)
        compare(startedSpy.count, 1)
        // The end of a drag keeps the bar for the hide delay.
        verify(findChild(bar, "hideDelay").running)
        if (!data.cancel)
            compare(area.cursorShape, Qt.OpenHandCursor)
    }

    function test_gripHover() {
        showGame()
        const bar = makeBar()
        const grip = findChild(bar, "gripDrag")
        const dot = findChild(bar, "gripDot")
        verify(sameColor(dot.color, Theme.textMuted))
        mouseMove(grip, 5, 5)
        mouseMove(grip, 8, 9)
        verify(sameColor(dot.color, Theme.accent))
        compare(movedSpy.count, 0)
        compare(startedSpy.count, 0)
        const name = findChild(bar, "grip").Accessible.name
        compare(name, "Drag to move the status bar")
    }

    // --- the chips of the row

    // What a click can change, for comparing before and after.
    function snapshot(bar) {
        return {
            overlayEnabled: app.overlayEnabled,
            linkShareCards: app.linkShareCards,
            editingOverlay: app.editingOverlay,
            clickThrough: app.clickThrough,
            barPinned: app.barPinned,
            statusBarOn: app.statusBarOn,
            menuOpen: bar.menuOpen,
            config: JSON.stringify(app.configCalls),
            capture: app.capture ? JSON.stringify(app.capture.calls) : "",
            vertical: app.vertical ? JSON.stringify(app.vertical.calls) : "",
            goLive: app.goLive ? JSON.stringify(app.goLive.calls) : "",
            muted: app.mic ? app.mic.muted : null,
            cropEditing: app.crop ? app.crop.editing : null,
        }
    }

    function changes(before, after) {
        const out = {}
        for (const k in after) {
            if (after[k] !== before[k])
                out[k] = after[k]
        }
        return out
    }

    readonly property string icons: "res/icons/"
    readonly property var noChange: ({})

    function test_chips_data() {
        const a = app
        return [
            { tag: "settings", chip: "settingsChip", icon: "menu.svg", text: "", tip: "KORVEL settings",
              change: { config: '[["config"]]' } },
            { tag: "title", chip: "titleChip", setup: function () { a.attachedTitle = "Space Game" },
              icon: "", text: "Space Game", tip: "", name: "Space Game", change: noChange },
            { tag: "title, none", chip: "titleChip", visible: false },
            { tag: "cards shown", chip: "cardsChip", icon: "eye.svg", tint: "transparent", dot: false,
              text: "Cards", tip: "Hide all cards (Ctrl+Shift+H)", change: { overlayEnabled: false } },
            { tag: "cards hidden", chip: "cardsChip", setup: function () { a.overlayEnabled = false },
              icon: "eye-off.svg", tint: "accent", dot: true, dotColor: "accent", text: "Cards hidden",
              tip: "Show all cards (Ctrl+Shift+H)", change: { overlayEnabled: true } },
            { tag: "overlays 2 of 3", chip: "overlaysChip", icon: "layers.svg", active: true, dot: false,
              caret: true, text: "Overlays 2/3", tip: "Show or hide overlays", change: { menuOpen: true } },
            { tag: "overlays 0 of 3, menu open", chip: "overlaysChip", cards: [false, false, false],
              menuOpen: true, active: false, dot: true, dotColor: "accent", text: "Overlays 0/3",
              change: { menuOpen: false } },
            { tag: "overlays, no cards", chip: "overlaysChip", cards: [], active: false, text: "Overlays 0/0" },
            { tag: "link, none", chip: "linkChip", setup: function () { a.link = null }, visible: false },
            { tag: "link separator, none", chip: "linkSeparator", setup: function () { a.link = null },
              visible: false },
            { tag: "link separator, link off", chip: "linkSeparator", visible: true },
            { tag: "link off", chip: "linkChip", icon: "link.svg", active: false, dot: false, text: "Link",
              tip: "Invite friends (Link)", change: { config: '[["page",5]]' } },
            { tag: "link connecting", chip: "linkChip",
              setup: function () { a.link.active = true; a.link.state = "connecting" },
              active: true, dot: true, dotColor: "warning", text: "Link 0", change: { config: '[["page",5]]' } },
            { tag: "link ready, 2 friends", chip: "linkChip",
              setup: function () { a.link.active = true; a.link.state = "ready"; a.link.friendCount = 2 },
              active: true, dot: true, dotColor: "success", text: "Link 2", tip: "Invite friends (Link)" },
            { tag: "sharing, link off", chip: "shareChip", visible: false },
            { tag: "sharing, cards shared", chip: "shareChip", setup: function () { a.link.active = true },
              icon: "", active: true, dot: true, dotColor: "success", text: "Cards shared",
              tip: "Friends see your cards. Click to keep them to yourself", change: { linkShareCards: false } },
            { tag: "sharing, cards private", chip: "shareChip",
              setup: function () { a.link.active = true; a.linkShareCards = false },
              active: false, dot: true, dotColor: "textMuted", text: "Cards private",
              tip: "Friends get the bare game. Click to share your cards", change: { linkShareCards: true } },
            { tag: "mic, none", chip: "micChip", setup: function () { a.mic = null }, visible: false },
            { tag: "mic on", chip: "micChip", icon: "mic.svg", active: true, dot: true, dotColor: "success",
              text: "Mic on", tip: "Microphone on: click to mute", change: { muted: true } },
            { tag: "mic muted", chip: "micChip", setup: function () { a.mic.muted = true }, active: false,
              dot: true, text: "Muted", tip: "Microphone muted: click to unmute", change: { muted: false } },
            { tag: "record idle", chip: "recordChip", icon: "record.svg", active: false, dot: false, text: "",
              tip: "Start recording", change: { capture: '["toggleRecording"]' } },
            { tag: "record idle, busy", chip: "recordChip", setup: function () { a.capture.busy = true },
              active: false, text: "", tip: "Start recording", change: noChange },
            { tag: "record at 75 s, busy", chip: "recordChip",
              setup: function () { a.capture.recording = true; a.capture.seconds = 75; a.capture.busy = true },
              active: true, dot: true, dotColor: "danger", text: "1:15", tip: "Stop recording",
              change: { capture: '["toggleRecording"]' } },
            { tag: "record, no capture", chip: "recordChip", setup: function () { a.capture = null },
              active: false, text: "", tip: "Start recording", change: noChange },
            { tag: "screenshot", chip: "screenshotChip", icon: "screenshot.svg", text: "",
              tip: "Take a screenshot", change: { capture: '["takeScreenshot"]' } },
            { tag: "screenshot, no capture", chip: "screenshotChip", setup: function () { a.capture = null },
              change: noChange },
            { tag: "9:16, none", chip: "verticalChip", setup: function () { a.vertical = null }, visible: false },
            { tag: "9:16 idle", chip: "verticalChip", icon: "phone.svg", active: false, dot: false, text: "",
              tip: "Record vertical 9:16", change: { vertical: '["toggleRecording"]' } },
            { tag: "9:16 idle, busy", chip: "verticalChip", setup: function () { a.vertical.busy = true },
              change: noChange },
            { tag: "9:16 at 5 s", chip: "verticalChip",
              setup: function () { a.vertical.recording = true; a.vertical.seconds = 5 },
              active: true, dot: true, dotColor: "danger", text: "9:16 0:05", tip: "Stop 9:16 recording",
              change: { vertical: '["toggleRecording"]' } },
            { tag: "replay off", chip: "replayChip", visible: false },
            { tag: "replay on, buffer not running", chip: "replayChip",
              setup: function () { a.capture.replayEnabled = true }, icon: "replay.svg", active: false,
              dot: false, tip: "Save replay", change: { capture: '["saveReplay"]' } },
            { tag: "replay running", chip: "replayChip",
              setup: function () { a.capture.replayEnabled = true; a.capture.replayActive = true },
              active: true, dot: true, dotColor: "success", change: { capture: '["saveReplay"]' } },
            { tag: "marker, idle", chip: "markerChip", visible: false },
            { tag: "marker, recording", chip: "markerChip", setup: function () { a.capture.recording = true },
              icon: "marker.svg", tip: "Add marker", change: { capture: '["addMarker"]' }, shot: "statusbar-marker-chip" },
            { tag: "marker, replay running", chip: "markerChip",
              setup: function () { a.capture.replayActive = true }, visible: true },
            { tag: "go live, none", chip: "goLiveChip", setup: function () { a.goLive = null }, visible: false },
            { tag: "go live, no destination", chip: "goLiveChip", icon: "bitrate.svg", active: false, dot: false,
              text: "", tip: "Go Live: add a destination in Settings", change: { config: '[["key","golive"]]' } },
            { tag: "go live, one destination", chip: "goLiveChip", setup: function () { a.goLive.enabledCount = 1 },
              tip: "Go Live", change: { goLive: '["start"]' } },
            { tag: "go live, setting up", chip: "goLiveChip",
              setup: function () { a.goLive.enabledCount = 1; a.goLive.state = "connecting";
                                   a.goLive.summary = "Setting up\u2026" },
              active: false, text: "", tip: "Go Live", change: { goLive: '["start"]' } },
            { tag: "live, connecting", chip: "goLiveChip",
              setup: function () { a.goLive.enabledCount = 1; a.goLive.live = true; a.goLive.state = "connecting";
                                   a.goLive.seconds = 3; a.goLive.summary = "Connecting\u2026" },
              active: true, dot: true, dotColor: "warning", text: "LIVE 0:03", tip: "Stop live \u00b7 Connecting\u2026",
              change: { goLive: '["stop"]' } },
            { tag: "live, every destination connected", chip: "goLiveChip",
              setup: function () { a.goLive.live = true; a.goLive.state = "live"; a.goLive.seconds = 754;
                                   a.goLive.summary = "Live on 2 of 2" },
              dot: true, dotColor: "danger", text: "LIVE 12:34", tip: "Stop live \u00b7 Live on 2 of 2",
              change: { goLive: '["stop"]' } },
            { tag: "crop off", chip: "cropChip", icon: "crop.svg", active: false, dot: false, text: "",
              tip: "Crop what you record and share (Ctrl+Shift+C)", change: { cropEditing: true } },
            { tag: "crop on", chip: "cropChip", setup: function () { a.crop.enabled = true }, active: true,
              dot: false, text: "16:9", tip: "Crop 16:9: click to edit (Ctrl+Shift+C)", change: { cropEditing: true } },
            { tag: "crop editing", chip: "cropChip",
              setup: function () { a.crop.enabled = true; a.crop.editing = true }, active: true, dot: true,
              dotColor: "accent", text: "Done", tip: "Finish editing the crop", change: { cropEditing: false } },
            { tag: "layout off", chip: "layoutChip", icon: "move.svg", active: false, dot: false, text: "Layout",
              tip: "Move and resize overlays", change: { editingOverlay: true } },
            { tag: "layout on", chip: "layoutChip", setup: function () { a.editingOverlay = true }, active: true,
              dot: true, dotColor: "accent", text: "Done", tip: "Finish editing the layout",
              change: { editingOverlay: false } },
            { tag: "click-through on", chip: "clickThroughChip", setup: function () { a.clickThrough = true },
              icon: "", active: false, dot: true, text: "Click-through",
              tip: "Clicks on overlays go to the game. Click to make overlays draggable",
              change: { clickThrough: false } },
            { tag: "interactive", chip: "clickThroughChip", active: true, dot: true, dotColor: "accent",
              text: "Interactive", tip: "Overlays can be dragged. Click to let clicks pass through to the game",
              change: { clickThrough: true } },
            { tag: "unpinned", chip: "pinChip", icon: "pin.svg", tint: "transparent", text: "",
              tip: "Pin: keep this bar on screen", change: { barPinned: true } },
            { tag: "pinned", chip: "pinChip", setup: function () { a.barPinned = true }, tint: "accent",
              tip: "Unpin: show only when the mouse is near the bar", change: { barPinned: false } },
            { tag: "close, menu open", chip: "closeChip", menuOpen: true, icon: "close.svg", text: "",
              tip: "Close the status bar (Ctrl+Shift+O brings it back)",
              change: { menuOpen: false, statusBarOn: false } },
        ]
    }

    function themeColor(name) {
        return name === "accent" ? Theme.accent : name === "success" ? Theme.success
             : name === "warning" ? Theme.warning : name === "danger" ? Theme.danger : Theme.textMuted
    }

    function setUpChip(data) {
        showGame()
        giveServices()
        if (data.setup)
            data.setup()
        const bar = makeBar({ cards: makeCards(data.cards !== undefined ? data.cards : [true, true, false]) })
        if (data.menuOpen)
            bar.menuOpen = true
        const chip = findChild(bar, data.chip)
        verify(chip, data.chip)
        return { bar: bar, chip: chip }
    }

    function test_chips(data) {
        const made = setUpChip(data)
        const bar = made.bar
        const chip = made.chip
        compare(chip.visible, data.visible !== undefined ? data.visible : true)
        if (data.visible === false)
            return
        if (data.icon !== undefined)
            compare(chip.iconSource, data.icon === "" ? "" : icons + data.icon)
        if (data.tint !== undefined) {
            verify(data.tint === "transparent" ? chip.iconTint.a === 0 : sameColor(chip.iconTint, themeColor(data.tint)),
                   "tint " + chip.iconTint)
        }
        if (data.active !== undefined)
            compare(chip.active, data.active)
        if (data.dot !== undefined)
            compare(chip.showDot, data.dot)
        if (data.dotColor !== undefined)
            verify(sameColor(chip.dotColor, themeColor(data.dotColor)), "dot " + chip.dotColor)
        if (data.caret !== undefined)
            compare(chip.caret, data.caret)
        if (data.text !== undefined)
            compare(chip.text, data.text)
        if (data.tip !== undefined) {
            compare(chip.tip, data.tip)
            compare(chip.Accessible.name, data.name !== undefined ? data.name : data.tip)
        }
        if (data.shot !== undefined) {
            let saved = false
            chip.grabToImage(function (r) { saved = r.saveToFile(testShotsDir + "/" + data.shot + ".png") })
            tryVerify(function () { return saved }, 5000, "the chip grabbed")
        }
        if (data.change === undefined)
            return

        // A click, then the accessible press action on a fresh bar.
        let before = snapshot(bar)
        mouseClick(chip)
        compare(changes(before, snapshot(bar)), data.change)

        app.reset()
        const again = setUpChip(data)
        before = snapshot(again.bar)
        again.chip.Accessible.pressAction()
        compare(changes(before, snapshot(again.bar)), data.change)
    }

    // The title chip is cut at 200 px; its accessible name is the whole title.
    function test_longTitle() {
        showGame()
        app.attachedTitle = "A Very Long Window Title Of A Game That Goes On And On Forever"
        const bar = makeBar()
        const chip = findChild(bar, "titleChip")
        const label = findChild(chip, "chipLabel")
        compare(label.width, 200)
        verify(label.truncated)
        compare(chip.Accessible.name, app.attachedTitle)
    }

    // With no title, separators 2 and 4 stand side by side with the spacing
    // between them.
    function test_noTitleSeparators() {
        showGame()
        const bar = makeBar()
        const settings = findChild(bar, "settingsChip")
        const cards = findChild(bar, "cardsChip")
        const row = findChild(bar, "row")
        const between = list(row.children).filter(function (c) {
            return c.visible && c.x > settings.x && c.x < cards.x
        })
        compare(between.length, 2)
        compare(between[0].width, 1)
        compare(between[1].x - between[0].x, 1 + 6)
    }

    function test_clock_data() {
        return [
            { tag: "5 s", s: 5, text: "0:05" },
            { tag: "754 s", s: 754, text: "12:34" },
            { tag: "3600 s", s: 3600, text: "60:00" },
            { tag: "5025 s", s: 5025, text: "83:45" },
            { tag: "0 s", s: 0, text: "0:00" },
        ]
    }

    function test_clock(data) {
        showGame()
        giveServices()
        app.capture.recording = true
        app.capture.seconds = data.s
        const bar = makeBar()
        compare(findChild(bar, "recordChip").text, data.text)
        compare(bar.clock(data.s), data.text)
    }

    // --- the card menu

    function menuRows(bar) {
        const column = findChild(bar, "menuColumn")
        return list(column.children).filter(function (c) { return c.objectName === "menuRow" })
    }

    function test_menuRows() {
        showGame()
        const cards = makeCards([true, false])
        cards[1].name = "A card whose name is far wider than two hundred pixels"
        const bar = makeBar({ cards: cards })
        bar.menuOpen = true
        const menu = findChild(bar, "cardMenu")
        verify(menu.visible)
        const rows = menuRows(bar)
        compare(rows.length, 2)
        compare(rows[0].tip, "Card 1: on")
        compare(rows[0].Accessible.name, "Card 1: on")
        compare(rows[0].width, 200)
        verify(rows[1].implicitWidth > 200)
        compare(rows[1].width, rows[1].implicitWidth)
        compare(rows[1].tip, cards[1].name + ": off")
        verify(sameColor(rows[0].dotColor, Theme.accent))
        compare(findChild(rows[0], "chipIcon").opacity, 1)
        // Switching a card off dims it and leaves the menu open.
        mouseClick(rows[0])
        verify(!cards[0].card.on)
        compare(rows[0].tip, "Card 1: off")
        compare(findChild(rows[0], "chipIcon").opacity, 0.45)
        verify(sameColor(findChild(rows[0], "chipDot").color, Theme.textMuted))
        verify(sameColor(findChild(rows[0], "chipLabel").color, Theme.textMuted))
        verify(bar.menuOpen)
        compare(findChild(bar, "overlaysChip").text, "Overlays 0/2")
        // Above the pill, 8 px clear of it.
        compare(menu.y, -menu.height - 8)
        compare(bar.menuHeight, menu.height)
        compare(bar.menuWidth, menu.width)
        bar.menuBelow = true
        compare(menu.y, 60)
    }

    function test_emptyMenu() {
        showGame()
        const bar = makeBar()
        bar.menuOpen = true
        compare(bar.menuWidth, 16)
        compare(bar.menuHeight, 16)
    }

    // --- the chip itself

    function test_chipLook() {
        const chip = createTemporaryObject(chipComp, testCase, { x: 10, y: 10 })
        // No icon, label, dot or caret: an empty pill of 24 × 36.
        compare(chip.width, 24)
        compare(chip.height, 36)
        compare(chip.radius, 18)
        chip.text = "Label"
        compare(chip.Accessible.name, "Label")
        chip.tip = "Does a thing"
        compare(chip.Accessible.name, "Does a thing")
        verify(sameColor(chip.border.color, Theme.border))
        mouseMove(chip, 5, 5)
        verify(sameColor(chip.border.color, Theme.accent))
        tryVerify(function () { return sameColor(chip.color, Theme.surfaceRaised) })
        mouseMove(testCase, 1, 1)
        verify(sameColor(chip.border.color, Theme.border))
        // The clicked signal from a click.
        let clicks = 0
        chip.clicked.connect(function () { ++clicks })
        mouseClick(chip)
        compare(clicks, 1)
        chip.Accessible.pressAction()
        compare(clicks, 2)
    }

    function test_chipTint() {
        const chip = createTemporaryObject(chipComp, testCase, { iconSource: "qrc:/qt/qml/Korvel/res/icons/pin.svg" })
        const tint = findChild(chip, "chipTint")
        // No effect layer while the tint is transparent.
        compare(tint.item, null)
        chip.iconTint = Theme.accent
        verify(tint.item)
        chip.iconTint = "transparent"
        compare(tint.item, null)
    }

    function test_chipTextWidth() {
        const chip = createTemporaryObject(chipComp, testCase, {
            text: "A label that is a good deal longer than two hundred pixels of caption text", maxTextWidth: 200 })
        const label = findChild(chip, "chipLabel")
        compare(label.width, 200)
        verify(label.truncated)
        chip.maxTextWidth = -1
        compare(label.width, label.implicitWidth)
        verify(!label.truncated)
    }

    // The labels' figures are tabular: a ticking clock keeps its width.
    function test_clockKeepsWidth() {
        const chip = createTemporaryObject(chipComp, testCase, { text: "0:00" })
        const w = chip.implicitWidth
        const widths = ["1:11", "4:47", "8:08", "9:59"].map(function (t) { chip.text = t; return chip.implicitWidth })
        compare(widths, [w, w, w, w])
    }
}
