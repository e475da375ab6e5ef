import QtQuick
import QtQuick.Controls
import QtTest
import Korvel
import "cards"

// The Controller page in the settings window on the controller double, with
// a double of the gamepad reader and of the controller card on the game:
// the stage note, the dials' attitude, the vibration test's pills, meters
// and settings, the haptics row and the card's two switches, and a page
// without a reader. The page with the real reader and its test pad is tried
// by the config pages' tests.
TestCase {
    id: testCase
    name: "PadPage"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: padComp; GamepadDouble {} }
    Component {
        id: padCardComp
        QtObject {
            property string cardId: "pad"
            property bool on: false
            property var setOnCalls: []
            function setOn(v) { setOnCalls = setOnCalls.concat([v]); on = v }
        }
    }
    // A controller card that shows its 3D scene, whose tilt the test sets.
    Component {
        id: card3dType
        Item {
            property bool active: false
            property real overlayOpacity: 0.9
            property Component padExtras: null
            property Component worldExtras: null
            readonly property Item pad3d: scene
            height: width * 765 / 1138
            Item {
                id: scene
                property quaternion tilt: Qt.quaternion(1, 0, 0, 0)
            }
        }
    }
    Component {
        id: dialType
        Item {
            property string label: ""
            property string hint: ""
            property real angle: 0
            property color color: "black"
            implicitWidth: 90
            implicitHeight: 110
        }
    }
    Component { id: compassType; QtObject { property bool world: false } }
    TestShots { id: shots }

    property var win: null
    property var pad: null

    function init() {
        app.reset()
        pad = createTemporaryObject(padComp, testCase)
        app.gamepad = pad
        openWindow()
    }

    function openWindow() {
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.width = 1040
        win.height = 720
        win.page = 4
        win.show()
        tryCompare(win, "visible", true)
        tryVerify(function () { return page().live }, 3000, "the page did not come live")
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }

    function cleanup() {
        if (win)
            win.hide()
        win = null
        app.reset()
    }

    // Items of this page (other pages use the same names).
    function child(name, under) {
        const item = findChild(under || page(), name)
        verify(item, "no " + name)
        return item
    }
    function page() {
        const p = findChild(win.contentItem, "controllerPage")
        verify(p, "no Controller page")
        return p
    }
    function rowLabel(row) { return row.children[0].children[0].text }
    function rowDescription(row) { return row.children[0].children[1].text }
    function reveal(name) {
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        const target = child(name)
        const flick = page().contentItem
        const at = target.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(at.y - 40, flick.contentHeight - flick.height))
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }
    function connect(props) {
        pad.name = "Wireless Controller"
        pad.motion = true
        pad.canRumble = true
        pad.canTriggerRumble = true
        for (const k in (props || {}))
            pad[k] = props[k]
        pad.connected = true
    }
    function pillKeys() {
        const flow = child("pills")
        const keys = []
        for (let i = 0; i < flow.children.length; ++i) {
            const name = flow.children[i].objectName
            if (name.startsWith("pill:"))
                keys.push(name.substring(5))
        }
        return keys
    }
    // A quaternion turning by `deg` degrees about the axis (x, y, z).
    function turn(deg, x, y, z) {
        const h = deg * Math.PI / 360
        return Qt.quaternion(Math.cos(h), x * Math.sin(h), y * Math.sin(h), z * Math.sin(h))
    }
    // Quaternions hold single-precision numbers.
    function near(a, b) { return Math.abs(a - b) < 0.05 }

    function test_frameAndCardsInOrder() {
        const column = child("pageColumn")
        compare(column.x, 36)
        compare(column.width, page().availableWidth - 72)
        compare(column.spacing, 18)
        let lastY = -1
        for (const name of ["previewCard", "vibrationCard", "padCardCard"]) {
            const card = child(name)
            verify(card.visible, name)
            verify(card.y > lastY, name + " out of order")
            lastY = card.y
        }
        compare(child("padStage").height, 400)
    }

    function test_stageNote_data() {
        return [
            { tag: "motion", connected: true, motion: true, note: "Wireless Controller · motion sensors on", live: true },
            { tag: "no motion", connected: true, motion: false, note: "Wireless Controller · no motion sensors", live: true },
            { tag: "not connected", connected: false, motion: true,
              note: "No controller connected — plug one in or pair it by Bluetooth", live: false },
        ]
    }
    function test_stageNote(data) {
        pad.name = "Wireless Controller"
        pad.motion = data.motion
        pad.connected = data.connected
        compare(child("padStage").note, data.note)
        compare(child("padStage").live, data.live)
        compare(child("dialRow").visible, data.connected)
    }

    function test_attitude_data() {
        return [
            { tag: "identity", q: Qt.quaternion(1, 0, 0, 0), pitch: 0, roll: 0, yaw: 0 },
            { tag: "nose up 30", q: turn(30, 1, 0, 0), pitch: 30, roll: 0, yaw: 0 },
            { tag: "right side down 20", q: turn(-20, 0, 0, 1), pitch: 0, roll: 20, yaw: 0 },
            { tag: "turn right 45", q: turn(-45, 0, 1, 0), pitch: 0, roll: 0, yaw: 45 },
            { tag: "nose down 60", q: turn(-60, 1, 0, 0), pitch: -60, roll: 0, yaw: 0 },
            { tag: "straight up", q: turn(90, 1, 0, 0), pitch: 90, roll: 0, yaw: 0 },
        ]
    }
    function test_attitude(data) {
        connect()
        pad.orientation = data.q
        const p = page()
        verify(near(p.pitch, data.pitch), "pitch " + p.pitch)
        verify(near(p.roll, data.roll), "roll " + p.roll)
        verify(near(p.yaw, data.yaw), "yaw " + p.yaw)
    }

    function test_attitudeOfThe3dScene() {
        page().padCardType = card3dType
        const preview = child("padPreview")
        tryVerify(function () { return preview.item !== null && preview.item.pad3d !== null })
        connect()
        pad.orientation = turn(30, 1, 0, 0)
        verify(near(page().pitch, 0), "the scene's tilt, not the sensors'")
        // The 3D model's card is twice as wide as high, clipped by the stage.
        const stage = child("padStage")
        compare(preview.item.width, Math.min(stage.width - 32, 632))
        preview.item.pad3d.tilt = turn(-45, 0, 1, 0)
        verify(near(page().yaw, 45), "yaw " + page().yaw)
        verify(near(page().pitch, 0))
    }

    function test_dials() {
        page().padDialType = dialType
        connect()
        pad.orientation = turn(30, 1, 0, 0)
        const want = [
            ["pitch", "Pitch", "nose up +", "#ff5a6e", 30],
            ["roll", "Roll", "right side down +", "#4da3ff", 0],
            ["yaw", "Yaw", "turn right + · recentres", "#53e0a1", 0],
        ]
        for (const w of want) {
            const dial = child("dial:" + w[0]).item
            verify(dial, w[0])
            compare(dial.label, w[1])
            compare(dial.hint, w[2])
            verify(Qt.colorEqual(dial.color, w[3]), w[0])
            verify(near(dial.angle, w[4]), w[0] + " " + dial.angle)
        }
        pad.orientation = turn(-20, 0, 0, 1)
        verify(near(child("dial:roll").item.angle, 20))
    }

    // The program's page: the angle dials and the axes sphere of its own.
    function test_programDialsAndSphere() {
        connect()
        for (const which of ["pitch", "roll", "yaw"]) {
            const dial = child("dial:" + which).item
            verify(dial, which)
            verify(String(dial).indexOf("PadDial") === 0, String(dial))
        }
        verify(String(page().padCompassType.createObject(null)).indexOf("PadCompass3D") === 0)
    }

    function test_noDialsWithoutTheirType() {
        page().padDialType = null
        connect()
        for (const which of ["pitch", "roll", "yaw"]) {
            const loader = child("dial:" + which)
            compare(loader.item, null)
            verify(!loader.visible)
        }
        verify(child("axesSwitch").visible)
    }

    function test_previewCard() {
        const preview = child("padPreview")
        const card = preview.item
        verify(card, "the controller card loads")
        verify(card.active)
        verify(pad.enabled, "the page's card uses the reader")
        compare(card.overlayOpacity, 1)
        const stage = child("padStage")
        pad.view3d = false
        compare(card.width, Math.min(stage.width - 32, 316 * 1138 / 765))
        // The 3D view does not load here: the flat picture still fits.
        pad.view3d = true
        compare(card.pad3d, null)
        compare(card.width, Math.min(stage.width - 32, 316 * 1138 / 765))
        win.page = 0
        verify(!card.active)
        verify(!pad.enabled)
        win.page = 4
        verify(pad.enabled)
    }

    function test_axesSwitch() {
        page().padCompassType = compassType
        const card = child("padPreview").item
        connect({ view3d: true })
        const sw = child("axesSwitch")
        compare(sw.Accessible.name, "Axes sphere")
        verify(sw.enabled)
        verify(sw.checked)
        compare(card.padExtras, compassType)
        verify(card.worldExtras !== null)
        reveal("axesSwitch")
        mouseClick(sw)
        verify(!page().axes)
        compare(card.padExtras, null)
        compare(card.worldExtras, null)
        // Flat picture: disabled, keeps its state both ways.
        pad.view3d = false
        verify(!sw.enabled)
        verify(!sw.checked)
        mouseClick(sw)
        verify(!page().axes)
        pad.view3d = true
        mouseClick(sw)
        verify(page().axes)
        pad.view3d = false
        verify(sw.checked)
        verify(!sw.enabled)
        pad.view3d = true
        compare(card.padExtras, compassType, "the sphere comes back")
    }

    function test_noSphereWithoutItsType() {
        page().padCompassType = null
        connect({ view3d: true })
        const card = child("padPreview").item
        verify(page().axes)
        compare(card.padExtras, null)
        compare(card.worldExtras, null)
    }

    function test_vibrationByController_data() {
        return [
            { tag: "not connected", connected: false, rumble: true, triggers: true,
              caption: "Connect a controller to test its vibration.", pills: [], meters: false },
            { tag: "no rumble", connected: true, rumble: false, triggers: true,
              caption: "This controller can't vibrate, or the system didn't let KORVEL use it.", pills: [], meters: false },
            { tag: "no trigger motors", connected: true, rumble: true, triggers: false,
              caption: "Pick a pattern — your controller and the preview above shake together.",
              pills: ["heavy", "light", "both", "pulse", "ramp"], meters: true },
            { tag: "everything", connected: true, rumble: true, triggers: true,
              caption: "Pick a pattern — your controller and the preview above shake together.",
              pills: ["heavy", "light", "both", "pulse", "ramp", "triggers"], meters: true },
        ]
    }
    function test_vibrationByController(data) {
        pad.canRumble = data.rumble
        pad.canTriggerRumble = data.triggers
        pad.connected = data.connected
        compare(child("vibrationCaption").text, data.caption)
        compare(child("pills").visible, data.pills.length > 0)
        if (data.pills.length > 0)
            compare(pillKeys(), data.pills)
        compare(child("meters").visible, data.meters)
        compare(child("strengthRow").visible, data.meters)
        compare(child("boostRow").visible, data.meters)
        compare(child("leftTriggerMeter").visible, data.meters && data.triggers)
        compare(child("rightTriggerMeter").visible, data.meters && data.triggers)
        verify(child("hapticsRow").visible, "the haptics row always shows")
    }

    function test_pills() {
        connect()
        const names = { heavy: ["Heavy", "big motor"], light: ["Light", "small motor"], both: ["Both", "1 second"],
                        pulse: ["Pulse", "5 beats"], ramp: ["Ramp up", "weak → strong"],
                        triggers: ["Triggers", "left, then right"] }
        for (const key in names) {
            const pill = child("pill:" + key)
            compare(pill.height, 46)
            compare(pill.radius, 12)
            compare(pill.border.width, 1)
            compare(pill.Accessible.name, "Rumble: " + names[key][0])
            const col = pill.children[0]
            compare(col.children[0].text, names[key][0])
            compare(col.children[1].text, names[key][1])
            compare(pill.width, col.implicitWidth + 30)
        }
        reveal("pills")
        const pulse = child("pill:pulse")
        mouseClick(pulse)
        compare(pad.rumbleCalls, ["pulse"])
        tryVerify(function () { return Qt.colorEqual(pulse.color, Theme.accent) }, 1000, "running fill")
        verify(Qt.colorEqual(pulse.border.color, Theme.accent))
        verify(Qt.colorEqual(pulse.children[0].children[0].color, Theme.accentText))
        mouseClick(pulse)
        compare(pad.rumbleCalls, ["pulse", "stop"], "the running pill stops")
        mouseClick(pulse)
        mouseClick(child("pill:ramp"))
        compare(pad.rumbleCalls, ["pulse", "stop", "pulse", "ramp"], "another pill starts its pattern")
        // Pressed through accessibility, the running one starts again.
        child("pill:ramp").Accessible.pressAction()
        compare(pad.rumbleCalls, ["pulse", "stop", "pulse", "ramp", "ramp"])
        pad.rumblePattern = ""
        tryVerify(function () { return Qt.colorEqual(child("pill:ramp").color, Theme.surfaceHover)
                                       || Qt.colorEqual(child("pill:ramp").color, Theme.surfaceRaised) }, 1000)
    }

    function test_meters_data() {
        return [
            { tag: "half", level: 0.5, text: "50%" },
            { tag: "none", level: 0, text: "0%" },
            { tag: "full", level: 1, text: "100%" },
            { tag: "rounded", level: 0.356, text: "36%" },
        ]
    }
    function test_meters(data) {
        connect()
        pad.rumbleLow = data.level
        pad.rumbleRightTrigger = data.level
        for (const name of ["heavyMeter", "rightTriggerMeter"]) {
            const meter = child(name)
            const bar = child("meterBar", meter)
            compare(bar.height, 6)
            compare(bar.radius, 3)
            compare(child("meterValue", meter).text, data.text)
            compare(child("meterFill", meter).width, bar.width * data.level)
        }
        compare(child("meterValue", child("lightMeter")).text, "0%")
        compare(child("meterValue", child("heavyMeter")).width, 38)
        compare(child("heavyMeter").children[0].text, "Heavy motor")
        compare(child("heavyMeter").children[0].width, 96)
        // The motors share the first line, the triggers the second.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        compare(child("heavyMeter").y, child("lightMeter").y)
        compare(child("leftTriggerMeter").y, child("rightTriggerMeter").y)
        verify(child("leftTriggerMeter").y > child("heavyMeter").y)
    }

    function test_strengthSteps() {
        connect()
        const row = child("strengthRow")
        compare(rowDescription(row), "How hard the test patterns shake.")
        const vs = child("strengthSlider")
        compare(vs.valueText, "100%")
        reveal("strengthSlider")
        vs.children[0].forceActiveFocus()
        for (let want = 95; want >= 10; want -= 5) {
            keyClick(Qt.Key_Left)
            compare(vs.valueText, want + "%")
        }
        keyClick(Qt.Key_Left)
        compare(vs.valueText, "10%", "stops at 10")
        compare(pad.strengthWrites.length, 18)
        for (const v of pad.strengthWrites)
            verify(Number.isInteger(v), v)
        compare(pad.rumbleStrength, 10)
        // A fractional move is written rounded.
        vs.moved(47.6)
        compare(pad.rumbleStrength, 48)
    }

    function test_boost() {
        connect()
        const sw = child("boostSwitch")
        compare(sw.Accessible.name, "Rumble boost")
        verify(!sw.checked)
        reveal("boostSwitch")
        mouseClick(sw)
        compare(pad.rumbleBoost, true)
        pad.rumbleBoost = false
        verify(!sw.checked, "follows the reader")
    }

    function test_haptics_data() {
        return [
            { tag: "listening", device: "Wireless Controller",
              text: "Listening to Wireless Controller — the controller card shakes when the game uses DualSense haptics." },
            { tag: "not listening", device: "",
              text: "Connect a DualSense with a USB cable. Games that use DualSense haptics send them as sound to the controller; KORVEL listens and the card shakes along. Older-style rumble and Bluetooth can't be seen." },
        ]
    }
    function test_haptics(data) {
        pad.hapticsDevice = data.device
        compare(rowDescription(child("hapticsRow")), data.text)
        pad.hapticLeft = 0.25
        pad.hapticRight = 1
        for (const [name, level] of [["hapticLeftBar", 0.25], ["hapticRightBar", 1]]) {
            const bar = child(name)
            compare(bar.width, 10)
            compare(bar.height, 34)
            compare(bar.radius, 3)
            const fill = child("hapticFill", bar)
            compare(fill.height, 34 * level)
            compare(fill.y, 34 - 34 * level, "from the bottom")
        }
        verify(child("hapticLeftBar").x < child("hapticRightBar").x)
    }

    function test_showOnTheGame() {
        const sw = child("showOnGameSwitch")
        compare(sw.Accessible.name, "Show controller on the game")
        verify(!sw.enabled)
        verify(!sw.checked)
        const card = createTemporaryObject(padCardComp, testCase)
        win.overlayCards = [{ card: card, icon: "", name: "Controller" }]
        verify(sw.enabled)
        verify(!sw.checked)
        reveal("showOnGameSwitch")
        mouseClick(sw)
        compare(card.setOnCalls, [true])
        verify(sw.checked)
        card.on = false
        verify(!sw.checked, "follows the card")
        card.on = true
        verify(sw.checked)
        mouseClick(sw)
        compare(card.setOnCalls, [true, false])
        win.overlayCards = []
        verify(!sw.enabled)
        verify(!sw.checked)
    }

    function test_view3dSwitch() {
        const sw = child("view3dSwitch")
        compare(sw.Accessible.name, "3D controller")
        compare(rowLabel(child("view3dRow")), "3D controller")
        verify(!sw.checked)
        reveal("view3dSwitch")
        mouseClick(sw)
        compare(pad.view3d, true)
        pad.view3d = false
        verify(!sw.checked)
    }

    function test_withoutReader() {
        win.hide()
        app.gamepad = null
        openWindow()
        app.useCalls = []
        win.page = 0
        win.page = 4
        compare(child("padStage").note, "No controller connected — plug one in or pair it by Bluetooth")
        verify(!child("padStage").live)
        verify(!child("dialRow").visible)
        compare(child("vibrationCaption").text, "Connect a controller to test its vibration.")
        verify(!child("pills").visible)
        verify(!child("meters").visible)
        verify(!child("strengthRow").visible)
        verify(!child("boostRow").visible)
        verify(!child("hapticsRow").visible)
        verify(!child("view3dRow").visible)
        verify(child("showOnGameRow").visible)
        compare(page().pitch, 0)
        compare(app.useCalls.length, 0, "nothing used")
    }

    function shot(name) {
        // Colour changes animate over Theme.durFast.
        wait(3 * Theme.durFast)
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        const saved = shots.save(page(), name)
        tryVerify(function () { return saved.done }, 5000, name)
        verify(saved.ok, name)
    }

    function test_grabs() {
        shot("controller-page-none")
        reveal("padCardCard")
        shot("controller-page-none-end")
        page().contentItem.contentY = 0
        const card = createTemporaryObject(padCardComp, testCase, { on: true })
        win.overlayCards = [{ card: card, icon: "", name: "Controller" }]
        connect({ rumblePattern: "pulse", rumbleLow: 0.5, rumbleHigh: 0.5, hapticsDevice: "Wireless Controller",
                  hapticLeft: 0.4, hapticRight: 0.8 })
        pad.orientation = turn(30, 1, 0, 0)
        shot("controller-page-connected")
        reveal("vibrationCard")
        shot("controller-page-vibration")
    }
}
