import QtQuick
import QtQuick.Controls
import QtTest
import Korvel
import "cards"

// The Audio page in the settings window on the controller double, with
// doubles of the microphone, its meter and the sound radar: the figures a
// test cannot make the real components report on demand (a take's peak, the
// progress of a check, an output device's channel count, a phone camera
// connection), the texts and colours they give, and what the page calls.
// The page on the real components is tried by the config pages' tests.
TestCase {
    id: testCase
    name: "AudioPage"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: micComp; MicDouble {} }
    Component { id: meterComp; MicMeterDouble {} }
    Component { id: radarComp; SoundRadarDouble {} }
    Component {
        id: soundCardComp
        QtObject {
            property string cardId: "sound"
            property bool on: false
            property var setOnCalls: []
            function setOn(v) { setOnCalls = setOnCalls.concat([v]); on = v }
        }
    }
    Component {
        id: phoneComp
        QtObject {
            property string state: "idle"
            property bool mic: false
            property string phone: "Pixel <b>8</b>"
        }
    }
    TestShots { id: shots }

    property var win: null
    property var mic: null
    property var meter: null
    property var radar: null

    function init() {
        app.reset()
        mic = createTemporaryObject(micComp, testCase)
        meter = createTemporaryObject(meterComp, testCase)
        radar = createTemporaryObject(radarComp, testCase)
        app.mic = mic
        app.micMeter = meter
        app.soundRadar = radar
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.width = 1040
        win.height = 720
        win.page = 2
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

    function child(name) {
        const item = findChild(win.contentItem, name)
        verify(item, "no " + name)
        return item
    }
    function page() { return child("audioPage") }
    function rowLabel(row) { return row.children[0].children[0].text }
    function rowDescription(row) { return row.children[0].children[1].text }
    function rowDescriptionShown(row) { return row.children[0].children[1].visible }
    function colour(c, want) { return Qt.colorEqual(c, want) }
    // The output box's refresh timer (a resource of the box, not an item).
    function refreshTimer() {
        const box = child("outputBox")
        for (let i = 0; i < box.resources.length; ++i) {
            if (box.resources[i].objectName === "outputRefresh")
                return box.resources[i]
        }
        fail("no output refresh timer")
    }
    function reveal(name) {
        // Where the layouts put it once what just changed is laid out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        const target = child(name)
        const flick = page().contentItem
        const at = target.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(at.y - 40, flick.contentHeight - flick.height))
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }

    function test_frameHoldsTheFiveCardsInOrder() {
        const column = child("pageColumn")
        const cards = ["previewCard", "micCheckCard", "radarCard", "sourceCard", "levelCard"]
        let lastY = -1
        for (const name of cards) {
            const card = child(name)
            verify(card.visible, name)
            verify(card.y > lastY, name + " out of order")
            lastY = card.y
            compare(card.width, column.width, name)
        }
        compare(column.x, 36)
        compare(column.width, page().availableWidth - 72)
        compare(child("micStage").height, 220)
        compare(child("radarStage").height, 300)
        compare(child("radarStage").width, 280)
        const btn = child("micTestBtn")
        compare(btn.width, 76)
        compare(btn.height, 76)
        compare(child("testDisc").width, 64)
    }

    function test_previewFollowsThePageAndScales() {
        const card = child("micPreview")
        tryVerify(function () { return card.active }, 3000, "the preview runs on the shown page")
        compare(meter.enabled, true)
        compare(card.overlayOpacity, 1)
        const slot = card.parent
        compare(card.scale, Math.min(1.6, 0.85 * slot.width / 320, slot.height / 110))
        compare(slot.height, 220 - 48 - 36)
        compare(card.scale, 136 / 110)
        // Another page, a hidden window, a minimised one: the card lets go.
        win.page = 7
        verify(!card.active)
        compare(meter.enabled, false)
        win.page = 2
        verify(card.active)
        win.showMinimized()
        tryVerify(function () { return !card.active }, 3000, "minimised")
        compare(meter.enabled, false)
        win.showNormal()
        tryVerify(function () { return card.active }, 3000, "restored")
        win.hide()
        tryVerify(function () { return !card.active }, 3000, "hidden")
    }

    function test_previewNote_data() {
        return [
            { tag: "muted with an error", muted: true, error: "Can't open the microphone", live: true, note: "Muted" },
            { tag: "error", muted: false, error: "Can't open the microphone", live: true, note: "Can't open the microphone" },
            { tag: "listening", muted: false, error: "", live: true, note: "Listening — talk or play something" },
            { tag: "starting", muted: false, error: "", live: false, note: "Starting…" },
        ]
    }
    function test_previewNote(data) {
        mic.muted = data.muted
        mic.error = data.error
        meter.live = data.live
        compare(child("micStage").note, data.note)
        compare(child("micStage").live, data.live)
        compare(child("sourceError").visible, data.error !== "")
    }

    function test_countdown_data() {
        return [
            { tag: "0", progress: 0, left: 10 },
            { tag: "0.05", progress: 0.05, left: 10 },
            { tag: "0.5", progress: 0.5, left: 5 },
            { tag: "0.95", progress: 0.95, left: 1 },
            { tag: "1", progress: 1, left: 0 },
        ]
    }
    function test_countdown(data) {
        mic.testState = 1
        mic.testProgress = data.progress
        compare(child("testTitle").text, "Recording… " + data.left + " s left")
    }

    function test_checkByState_data() {
        return [
            { tag: "idle", st: 0, title: "Hear yourself",
              description: "Records 10 seconds with your volume and noise gate, then plays it back on your speakers. Nothing is saved.",
              name: "Record 10-second mic test", shown: true, ring: false, disc: Theme.accent, symbol: 22 },
            { tag: "recording", st: 1, title: "Recording… 10 s left",
              description: "Talk normally, or play something in the app you picked.",
              name: "Stop mic test", shown: false, ring: true, alpha: true, symbol: 18 },
            { tag: "playing", st: 2, title: "Playing back…",
              description: "This is how you sound in recordings, with your volume and noise gate.",
              name: "Stop mic test", shown: false, ring: true, alpha: true, symbol: 18 },
        ]
    }
    function test_checkByState(data) {
        // A take exists and the input is muted: the lines show only idle.
        mic.hasTest = true
        mic.testPeakDb = -20
        mic.muted = true
        mic.testState = data.st
        const btn = child("micTestBtn")
        compare(btn.st, data.st)
        compare(child("testTitle").text, data.title)
        compare(child("testDescription").text, data.description)
        compare(btn.Accessible.name, data.name)
        compare(child("testResult").visible, data.shown)
        compare(child("testMuteLine").visible, data.shown)
        compare(child("testMuteLine").text,
                "The mic is muted for the game and recordings; this test still lets you hear it.")
        compare(child("playAgain").enabled, data.shown)
        compare(child("testRing").visible, data.ring)
        compare(child("testSymbol").width, data.symbol)
        const disc = child("testDisc")
        const want = data.alpha ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22) : Theme.accent
        tryVerify(function () { return colour(disc.color, want) }, 1000, String(disc.color))
    }

    function test_buttonCallsByState() {
        const btn = child("micTestBtn")
        mouseClick(btn)
        compare(mic.startCount, 1)
        compare(mic.stopCount, 0)
        mic.testState = 1
        mouseClick(btn)
        compare(mic.stopCount, 1)
        mic.testState = 2
        btn.Accessible.pressAction()
        compare(mic.stopCount, 2)
        mic.testState = 0
        btn.Accessible.pressAction()
        compare(mic.startCount, 2)
        // "Play again" only with a take.
        const again = child("playAgain")
        compare(again.Accessible.name, "Play mic test again")
        verify(!again.enabled)
        mic.hasTest = true
        verify(again.enabled)
        mouseClick(again)
        compare(mic.playCount, 1)
    }

    function test_resultLine_data() {
        return [
            { tag: "-60.0", peak: -60.0, text: "Last test peak: -60.0 dB", amber: false },
            { tag: "-60.1", peak: -60.1, text: "Last test was almost silent — check the source and the volume.", amber: true },
            { tag: "-20", peak: -20, text: "Last test peak: -20.0 dB", amber: false },
            { tag: "-1.0", peak: -1.0, text: "Last test peak: -1.0 dB", amber: false },
            { tag: "-0.9", peak: -0.9, text: "Last test peak: -0.9 dB — very loud, try lowering the volume.", amber: true },
            { tag: "just under full scale", peak: -0.0003, text: "Last test peak: 0.0 dB — very loud, try lowering the volume.", amber: true },
            { tag: "-120", peak: -120, text: "Last test was almost silent — check the source and the volume.", amber: true },
        ]
    }
    function test_resultLine(data) {
        mic.testPeakDb = data.peak
        mic.hasTest = true
        const line = child("testResult")
        verify(line.visible)
        compare(line.text, data.text)
        verify(colour(line.color, data.amber ? "#ffb454" : Theme.textMuted), String(line.color))
    }

    function test_outputBox_data() {
        return [
            { tag: "8", c: 8, text: "7.1 surround — the card can show front and back (360°).", accent: true },
            { tag: "6", c: 6, text: "5.1 surround — the card can show front and back (360°).", accent: true },
            { tag: "2", c: 2, text: "2 channels — left and right only. For 360°: Sound settings › this device › Properties › Speaker setup / Configure → 7.1, or turn on the device's virtual 7.1 surround (Creative, SteelSeries, Razer…).", accent: false },
            { tag: "0", c: 0, text: "Couldn't read the format.", accent: false },
        ]
    }
    function test_outputBox(data) {
        radar.outputName = data.c > 0 ? "Speakers <i>X</i>" : ""
        radar.outputChannels = data.c
        compare(child("outputName").text, data.c > 0 ? "Default output: Speakers <i>X</i>" : "Default output: unknown")
        compare(child("outputName").textFormat, Text.PlainText)
        compare(child("outputChannels").text, data.text)
        verify(colour(child("outputBox").border.color, data.accent ? Theme.accent : Theme.border))
        verify(colour(child("outputChannels").color, data.accent ? Theme.accent : Theme.textMuted))
    }

    function test_radarStatusAndPreview() {
        const card = child("radarPreview")
        const status = child("radarStatus")
        compare(status.text, "Attach to a game to see it move.")
        verify(!card.active, "no game, no radar preview")
        radar.surround = true
        compare(status.text, "Attach to a game to see it move.")
        app.attached = true
        verify(card.active)
        compare(radar.enabled, true)
        compare(status.text, "360°: your speakers are set to surround, so front and back are shown.")
        radar.surround = false
        verify(status.text.startsWith("L / R: with stereo headphones or speakers"), status.text)
        verify(!child("radarStage").live)
        radar.listening = true
        verify(child("radarStage").live)
        win.page = 0
        verify(!card.active)
        compare(radar.enabled, false)
    }

    function test_outputRefreshRunsOnlyWhileShown() {
        // Fires as the page shows, then every 3 s.
        tryCompare(radar, "refreshCount", 1, 1000)
        const timer = refreshTimer()
        verify(timer.running)
        compare(timer.interval, 3000)
        verify(timer.repeat)
        win.page = 7
        verify(!timer.running)
        const before = radar.refreshCount
        win.page = 2
        tryCompare(radar, "refreshCount", before + 1, 1000)
        win.hide()
        tryVerify(function () { return !timer.running }, 3000, "hidden")
    }

    function test_showOnTheGame() {
        const sw = child("soundOnGame")
        compare(sw.Accessible.name, "Show sound direction on the game")
        // No overlay cards: off and disabled.
        verify(!sw.enabled)
        verify(!sw.checked)
        const card = createTemporaryObject(soundCardComp, testCase)
        win.overlayCards = [{ card: card, icon: "", name: "Sound" }]
        verify(sw.enabled)
        verify(!sw.checked)
        reveal("soundOnGame")
        mouseClick(sw)
        compare(card.setOnCalls, [true])
        verify(sw.checked)
        card.on = false
        verify(!sw.checked, "the switch follows the card")
        card.on = true
        verify(sw.checked)
        win.overlayCards = []
        verify(!sw.enabled)
        verify(!sw.checked)
    }

    function test_sourcePicker() {
        const picker = child("sourcePicker")
        compare(picker.options, ["Microphone", "Sound from an app"])
        compare(picker.current, 0)
        verify(child("micRow").visible)
        verify(!child("appRow").visible)
        verify(!child("phoneRow").visible)
        const before = mic.refreshAppsCount
        picker.picked(1)
        compare(mic.source, 1)
        compare(mic.refreshAppsCount, before + 1)
        compare(mic.refreshSources[mic.refreshSources.length - 1], 0, "refreshed before the source changed")
        verify(child("appRow").visible)
        verify(!child("micRow").visible)
        picker.picked(0)
        compare(mic.source, 0)
        compare(mic.refreshAppsCount, before + 1)
    }

    function test_storedPhoneSourceWithoutPhone() {
        mic.source = 2
        const picker = child("sourcePicker")
        compare(picker.options.length, 2)
        compare(picker.current, 2, "no option highlighted")
        const row = child("phoneRow")
        verify(row.visible)
        compare(rowLabel(row), "Phone mic")
        verify(!rowDescriptionShown(row))
        compare(rowLabel(child("muteRow")), "Mute")
    }

    function test_phoneDescription_data() {
        return [
            { tag: "live with mic", state: "live", mic: true, text: "Your voice from Pixel <b>8</b>, sent with the Phone camera picture." },
            { tag: "live without", state: "live", mic: false, text: "Pixel <b>8</b> is sending without the mic — turn Mic on in KORVEL Deck." },
            { tag: "not live", state: "connecting", mic: true, text: "Start Phone camera in KORVEL Deck (with Send the phone mic on). Until then this source is silent." },
        ]
    }
    function test_phoneDescription(data) {
        const cam = createTemporaryObject(phoneComp, testCase)
        cam.state = data.state
        cam.mic = data.mic
        app.phoneCam = cam
        mic.source = 2
        compare(child("sourcePicker").options, ["Microphone", "Sound from an app", "Phone mic"])
        compare(child("sourcePicker").current, 2)
        const row = child("phoneRow")
        verify(row.visible)
        verify(rowDescriptionShown(row))
        compare(rowDescription(row), data.text)
        compare(row.children[0].children[1].textFormat, Text.PlainText)
    }

    function test_micBoxSelection() {
        const box = child("micBox")
        compare(box.width, 320)
        compare(box.currentIndex, 0)
        compare(box.displayText, "System default")
        mic.devices = [{ id: "", name: "System default" }, { id: "a", name: "Desk mic" }, { id: "b", name: "Headset" }]
        mic.device = "b"
        compare(box.currentIndex, 2)
        // Gone from the list: "System default" shows, the stored id stays.
        mic.devices = [{ id: "", name: "System default" }, { id: "a", name: "Desk mic" }]
        compare(box.currentIndex, 0)
        compare(mic.device, "b")
        mic.devices = [{ id: "", name: "System default" }, { id: "b", name: "Headset" }]
        compare(box.currentIndex, 1)
        // Chosen from the list: the id is written.
        box.activated(0)
        compare(mic.device, "")
    }

    function test_appBox() {
        mic.source = 1
        const box = child("appBox")
        compare(box.width, 260)
        verify(mic.refreshAppsCount >= 1, "the list is read when the page is made")
        compare(box.currentIndex, -1)
        compare(box.displayText, "Choose an app")
        mic.apps = [{ exe: "tone<b>.exe", pid: 4242 }, { exe: "game.exe", pid: 0 }]
        compare(box.currentIndex, -1)
        mic.app = "GAME.EXE"
        compare(box.currentIndex, 1)
        compare(box.displayText, "game.exe")
        compare(child("appIcon").source, "", "no icon for pid 0")
        mic.app = "tone<b>.exe"
        compare(box.currentIndex, 0)
        compare(child("appIcon").source, "image://appicon/pid/4242")
        box.activated(1)
        compare(mic.app, "game.exe")
        const before = mic.refreshAppsCount
        reveal("refreshApps")
        mouseClick(child("refreshApps"))
        compare(mic.refreshAppsCount, before + 1)
        mic.error = "tone<b>.exe isn't open or hasn't played any sound yet"
        compare(child("sourceError").text, "tone<b>.exe isn't open or hasn't played any sound yet")
        compare(child("sourceError").textFormat, Text.PlainText)
        verify(colour(child("sourceError").color, Theme.danger))
    }

    function test_sliderTexts_data() {
        return [
            { tag: "24", gain: 24, text: "+24.0 dB" },
            { tag: "0", gain: 0, text: "0.0 dB" },
            { tag: "-12", gain: -12, text: "-12.0 dB" },
            { tag: "6.5", gain: 6.5, text: "+6.5 dB" },
        ]
    }
    function test_sliderTexts(data) {
        mic.gainDb = data.gain
        compare(child("volumeSlider").valueText, data.text)
    }

    function test_thresholdText_data() {
        return [
            { tag: "-50", v: -50, text: "-50 dB" },
            { tag: "-50.5", v: -50.5, text: "-51 dB" },
            { tag: "-20.5", v: -20.5, text: "-21 dB" },
            { tag: "-79.5", v: -79.5, text: "-80 dB" },
        ]
    }
    function test_thresholdText(data) {
        mic.gateEnabled = true
        mic.gateThresholdDb = data.v
        compare(child("thresholdSlider").valueText, data.text)
    }

    function test_levelRowsBySource_data() {
        return [
            { tag: "mic, gate on", source: 0, gate: true, gateRows: true, threshold: true, mute: "Mute microphone" },
            { tag: "mic, gate off", source: 0, gate: false, gateRows: true, threshold: false, mute: "Mute microphone" },
            { tag: "app", source: 1, gate: true, gateRows: false, threshold: false, mute: "Mute" },
            { tag: "phone", source: 2, gate: true, gateRows: false, threshold: false, mute: "Mute" },
        ]
    }
    function test_levelRowsBySource(data) {
        mic.source = data.source
        mic.gateEnabled = data.gate
        compare(child("gateRow").visible, data.gateRows)
        compare(child("gateDivider").visible, data.gateRows)
        compare(child("thresholdRow").visible, data.threshold)
        compare(rowLabel(child("muteRow")), data.mute)
        verify(child("volumeRow").visible)
    }

    function test_levelControlsWrite() {
        child("volumeSlider").moved(6.5)
        compare(mic.gainDb, 6.5)
        reveal("gateSwitch")
        const g = child("gateSwitch")
        mouseClick(g)
        compare(mic.gateEnabled, true)
        child("thresholdSlider").moved(-42)
        compare(mic.gateThresholdDb, -42)
        reveal("muteSwitch")
        mouseClick(child("muteSwitch"))
        compare(mic.muted, true)
        compare(child("micStage").note, "Muted")
        // Changed elsewhere: the switch follows.
        mic.muted = false
        verify(!child("muteSwitch").checked)
    }

    function test_nullComponentsShowNoCards() {
        win.hide()
        app.mic = null
        app.micMeter = null
        app.soundRadar = null
        win.show()
        tryCompare(win, "visible", true)
        verify(!child("micPreview").visible)
        verify(!child("micPreview").active)
        verify(!child("micCheckCard").visible)
        verify(!child("radarCard").visible)
        verify(!child("sourceCard").visible)
        verify(!child("levelCard").visible)
        verify(child("previewCard").visible)
        verify(!refreshTimer().running)
    }

    function shot(name) {
        const saved = shots.save(page(), name)
        tryVerify(function () { return saved.done }, 5000, name)
        verify(saved.ok, name)
    }

    function test_grabs() {
        shot("audio-page-idle")
        mic.testState = 1
        mic.testProgress = 0.35
        wait(200)
        shot("audio-page-recording")
        mic.testState = 0
        mic.testProgress = 0
        mic.hasTest = true
        mic.testPeakDb = -0.4
        mic.muted = true
        radar.outputName = "Test 7.1"
        radar.outputChannels = 8
        wait(100)
        shot("audio-page-result")
        reveal("levelCard")
        shot("audio-page-end")
    }
}
