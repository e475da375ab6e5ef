import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Korvel
import ".."

// The Share & record page of the settings window on the real controller's
// capture path, crop and 9:16 capture (no game can be attached here): the
// crop fields and ratios, the quality, frame rate and replay choices as the
// components store and clamp them, the 9:16 card's controls and preview
// editing, the folder dialog, the switches' keys, and the page without a
// game.
TestCase {
    id: testCase
    name: "SharePage"
    when: windowShown
    width: 1040
    height: 720
    visible: true

    Component { id: winComp; ConfigWindow {} }
    // The on-game overlay window as the 9:16 preview reads it: its size and
    // the facecam view it mirrors (the facecam card is not part of the
    // program yet, so the real overlay has none).
    Component {
        id: overlayComp
        Window {
            width: 1280
            height: 720
            property Item camView: Item {}
        }
    }
    SignalSpy { id: folderSpy; signalName: "folderChanged" }
    SignalSpy { id: outputSpy; signalName: "showOutputRequested" }
    TestShots { id: shots }

    property var win: null
    property var page: null

    function init() {
        settingsStore.clear()
        const cr = app.crop
        cr.enabled = false
        cr.ratio = "16:9"
        cr.reset()
        cr.enabled = false
        const cap = app.capture
        cap.quality = 0
        cap.fps = 60
        cap.replayEnabled = false
        cap.replaySeconds = 60
        const v = app.vertical
        v.layout = 1
        v.cropX = 0.5
        v.showCam = true
        v.chat = false
        app.hotkeysEnabled = true
        app.outputShowCursor = true
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.page = 1
        win.show()
        tryCompare(win, "visible", true)
        page = objectTree.child(win.contentItem, "sharePage")
        verify(page, "no Share & record page")
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }

    function cleanup() {
        if (win)
            win.hide()
        win = null
        page = null
    }

    function child(name) {
        const item = objectTree.child(page, name)
        verify(item, "no " + name)
        return item
    }
    function rowDescription(row) { return row.children[0].children[1].text }
    function fields() {
        return ["cropX", "cropY", "cropW", "cropH"].map(function (n) { return Number(child(n).text) })
    }
    function savedRect() {
        const s = app.crop.savedRect
        return [s.x, s.y, s.width, s.height]
    }
    // Types into a number field and leaves it, as Return or Tab does: only
    // text the field's validator takes is committed.
    function type(name, text) {
        const field = child(name)
        field.forceActiveFocus()
        field.text = text
        if (field.acceptableInput)
            field.editingFinished()
        child("cropReset").forceActiveFocus()
    }
    // Scrolls the page so that `item` is in view.
    function reveal(item) {
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        const flick = page.contentItem
        const at = item.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(at.y - 40, flick.contentHeight - flick.height))
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }
    function click(item) {
        reveal(item)
        mouseClick(item)
    }
    function prefs() {
        const settings = objectTree.child(page, "cropPrefs")
        verify(settings, "no preview settings")
        return settings
    }
    function folderDialog() {
        const column = child("pageColumn")
        for (const list of [column.data, column.resources]) {
            for (let i = 0; i < list.length; ++i)
                if (list[i] && list[i].objectName === "folderDialog")
                    return list[i]
        }
        fail("no folder dialog")
    }

    function test_defaultCropFields() {
        child("cropChoice").picked(1)
        verify(app.crop.enabled)
        compare(fields(), [240, 135, 1440, 810])
        verify(child("previewModePicker").visible)
        compare(child("cropPreview").width, 384)
        compare(child("cropPreview").height, 216)
        compare(child("cropGameCaption").text, "Kept as a share of the game, so it follows when the game window is resized.")
    }

    // From the default crop with "16:9": one field typed at a time.
    function test_typedField_data() {
        return [
            { tag: "width 1000", field: "cropW", text: "1000", ratio: "free", index: 2, want: 1000 / 1920, shown: 1000 },
            { tag: "x 5000", field: "cropX", text: "5000", ratio: "16:9", index: 0, want: 0.25, shown: 480 },
            // 8 % of the game, in whole even pixels.
            { tag: "width 0", field: "cropW", text: "0", ratio: "free", index: 2, want: 154 / 1920, shown: 154 },
            { tag: "not a whole number", field: "cropY", text: "12.5", ratio: "16:9", index: 1, want: 0.125, shown: 135 },
            { tag: "past 16384", field: "cropH", text: "20000", ratio: "16:9", index: 3, want: 0.75, shown: 810 },
        ]
    }
    function test_typedField(data) {
        child("cropChoice").picked(1)
        type(data.field, data.text)
        compare(app.crop.ratio, data.ratio)
        fuzzyCompare(savedRect()[data.index], data.want, 1e-4)
        compare(Number(child(data.field).text), data.shown, "the field shows what is stored")
        // And follows later changes again.
        app.crop.reset()
        compare(fields(), [240, 135, 1440, 810])
    }

    function test_squareRatioFromTheDefault() {
        child("cropChoice").picked(1)
        const square = child("ratio_1:1")
        compare(square.text, "1:1")
        compare(child("ratio_free").text, "Free")
        click(square)
        compare(app.crop.ratio, "1:1")
        compare(fields(), [420, 0, 1080, 1080])
        verify(square.highlighted)
        verify(!child("ratio_16:9").highlighted)
        compare(child("cropPreview").height, 216, "mode 2 of a square crop fits the width")
    }

    function test_cropOffLeavesTheSwitchesUsable() {
        verify(!app.crop.enabled)
        verify(!child("previewModePicker").visible)
        compare(child("cropRow").opacity, 0.4)
        verify(!child("cropControls").enabled)
        verify(!child("frameLayer").visible)
        const s = child("cardsInsideSwitch")
        verify(s.checked && s.enabled)
        click(s)
        verify(!app.crop.cardsInside)
        compare(String(settingsStore.fileValue("overlay/crop_cards")), "false")
        click(child("outputCropSwitch"))
        verify(!app.crop.output)
    }

    // The stored mode, what the preview shows, and which segment is lit.
    function test_previewMode_data() {
        return [
            { tag: "whole + frame", mode: 0, current: 0, frame: true, onlyCrop: false },
            { tag: "cropped only", mode: 1, current: 1, frame: false, onlyCrop: true },
            { tag: "cropped + overlay", mode: 2, current: 2, frame: false, onlyCrop: true },
            { tag: "unknown", mode: 7, current: 7, frame: false, onlyCrop: true },
            { tag: "negative", mode: -1, current: -1, frame: true, onlyCrop: false },
        ]
    }
    function test_previewMode(data) {
        app.crop.enabled = true
        app.crop.ratio = "9:16"
        const picker = child("previewModePicker")
        picker.picked(1)
        compare(prefs().cropPreviewMode, 1)
        tryVerify(function () { return String(settingsStore.fileValue("ui/cropPreviewMode")) === "1" }, 5000)
        // Also a value outside the choice, as an older profile could hold.
        prefs().cropPreviewMode = data.mode
        compare(picker.current, data.current)
        compare(child("frameLayer").visible, data.frame)
        compare(child("cropView").sourceRect.width < 1, data.onlyCrop)
        // A 9:16 crop fills the height of the square box when cropped.
        tryCompare(child("cropPreview"), "height", data.onlyCrop ? 384 : 216)
    }

    // The quality choice's on-screen order is not the order of the stored
    // values.
    function test_quality_data() {
        return [
            { tag: "game size", stored: 0, current: 0 },
            { tag: "1080p", stored: 3, current: 3 },
            { tag: "2160p", stored: 4, current: 5 },
            { tag: "1440p", stored: 5, current: 4 },
        ]
    }
    function test_quality(data) {
        app.capture.quality = data.stored
        compare(child("qualityPicker").current, data.current)
        child("qualityPicker").picked(data.current === 4 ? 5 : 4)
        child("qualityPicker").picked(data.current)
        compare(app.capture.quality, data.stored)
        compare(String(settingsStore.fileValue("capture/quality")), String(data.stored))
    }

    function test_qhdStoresFive() {
        child("qualityPicker").picked(4)
        compare(app.capture.quality, 5)
        compare(String(settingsStore.fileValue("capture/quality")), "5")
        compare(rowDescription(child("qualityRow")), "Attach to a game to see the recording size.")
    }

    function test_frameRate_data() {
        return [
            { tag: "auto", fps: 0, current: 0, text: "Auto: records at the rate the X server hands over frames, so every frame lands on the beat — the smoothest option." },
            { tag: "45 reads 30", fps: 45, current: 1, text: "A fixed rate repeats or skips frames to keep the beat. Pick Auto if the video stutters." },
            { tag: "60", fps: 60, current: 2 },
            { tag: "500 reads 120", fps: 500, current: 3 },
        ]
    }
    function test_frameRate(data) {
        app.capture.fps = data.fps
        compare(child("fpsPicker").current, data.current)
        if (data.text)
            compare(rowDescription(child("fpsRow")), data.text)
        child("fpsPicker").picked(data.current === 2 ? 3 : 2)
        child("fpsPicker").picked(data.current)
        compare(String(settingsStore.fileValue("capture/fps")), String([0, 30, 60, 120][data.current]))
    }

    // A length none of the four offered stays in force and lights no
    // segment.
    function test_replayLength_data() {
        return [
            { tag: "30", seconds: 30, current: 0 },
            { tag: "120", seconds: 120, current: 3 },
            { tag: "45", seconds: 45, current: -1 },
        ]
    }
    function test_replayLength(data) {
        verify(!child("replayLengthRow").visible)
        verify(!child("saveReplay").visible)
        click(child("replaySwitch"))
        verify(app.capture.replayEnabled)
        compare(String(settingsStore.fileValue("capture/replay_on")), "true")
        verify(child("replayLengthRow").visible)
        verify(!child("saveReplay").enabled, "no buffer without a game")
        compare(rowDescription(child("replayRow")),
                "Starts a few seconds after a game is attached. Same picture and sound as a recording.")
        app.capture.replaySeconds = data.seconds
        compare(app.capture.replaySeconds, data.seconds)
        compare(child("replayLength").current, data.current)
        child("replayLength").picked(1)
        compare(app.capture.replaySeconds, 60)
        click(child("replaySwitch"))
        verify(!child("replayLengthRow").visible, "turning it off hides the length at once")
    }

    function test_cropPositionText_data() {
        return [
            { tag: "0.2", x: 0.2, text: "Left" },
            { tag: "0.34", x: 0.34, text: "Center" },
            { tag: "0.5", x: 0.5, text: "Center" },
            { tag: "0.66", x: 0.66, text: "Center" },
            { tag: "0.7", x: 0.7, text: "Right" },
        ]
    }
    function test_cropPositionText(data) {
        child("cropPositionSlider").moved(data.x)
        fuzzyCompare(app.vertical.cropX, data.x, 1e-9)
        compare(child("cropPositionSlider").valueText, data.text)
    }

    // Layouts from the tiles and as stored; the caption and "Crop position"
    // follow.
    function test_layouts_data() {
        return [
            { tag: "tile 0", tile: 0, layout: 0, position: true },
            { tag: "tile 2", tile: 2, layout: 2, position: false },
            { tag: "tile 4", tile: 4, layout: 4, position: true },
            { tag: "tile 6", tile: 6, layout: 6, position: false },
            { tag: "stored 9", set: 9, layout: 6, position: false },
            { tag: "stored -1", set: -1, layout: 0, position: true },
        ]
    }
    function test_layouts(data) {
        if (data.tile !== undefined)
            click(child("layoutTile" + data.tile))
        else
            app.vertical.layout = data.set
        compare(app.vertical.layout, data.layout)
        for (let i = 0; i < 7; ++i)
            compare(child("layoutTile" + i).Accessible.checked, i === data.layout)
        compare(child("layoutCaption").text, page.layouts[data.layout].caption)
        compare(child("cropPositionRow").visible, data.position)
        compare(String(settingsStore.fileValue("vertical/layout")), String(data.layout))
    }

    function test_showCamHidesTheSketches() {
        const sketch = objectTree.child(child("layoutTile3"), "camSketch")
        verify(sketch.visible)
        click(child("showCamSwitch"))
        verify(!app.vertical.showCam)
        verify(!sketch.visible)
        click(child("showChatSwitch"))
        verify(app.vertical.chat)
        compare(String(settingsStore.fileValue("vertical/chat")), "true")
    }

    // The wheel over a box of the preview, step by step, to its limits.
    function test_wheelOverTheBoxes_data() {
        return [
            { tag: "facecam up", kind: "cam", dy: 120, steps: 40, width: 1 },
            { tag: "facecam down", kind: "cam", dy: -120, steps: 40, width: 0.08 },
            { tag: "chat up", kind: "chat", dy: 120, steps: 40, width: 1, height: 0.9 },
            { tag: "chat down", kind: "chat", dy: -120, steps: 40, width: 0.15, height: 0.1 },
        ]
    }
    function test_wheelOverTheBoxes(data) {
        const ov = createTemporaryObject(overlayComp, testCase)
        win.overlayWindow = ov
        const v = app.vertical
        v.layout = 5
        v.showCam = data.kind === "cam"
        v.chat = data.kind === "chat"
        if (data.kind === "cam")
            v.setCam(0.35, 0.3, 0.3)
        else
            v.setChatArea(0.25, 0.4, 0.5, 0.3)
        const stage = child("verticalStage")
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        reveal(stage)
        const edit = objectTree.child(stage, "verticalEdit")
        verify(edit, "the preview takes edits")
        for (let i = 0; i < data.steps; ++i) {
            const box = data.kind === "cam" ? stage.camBox : stage.chatBox
            mouseWheel(edit, (box.x + box.w / 2) * edit.width, (box.y + box.h / 2) * edit.height, 0, data.dy)
        }
        if (data.kind === "cam") {
            fuzzyCompare(v.camRect.width, data.width, 1e-4)
        } else {
            fuzzyCompare(v.chatRect.width, data.width, 1e-4)
            fuzzyCompare(v.chatRect.height, data.height, 1e-4)
        }
        verify(!child("camWarning").visible, "the overlay has a facecam view")
        v.setCam(0, 0, 0)
        v.setChatArea(0, 0, 0, 0)
        win.overlayWindow = null
    }

    function test_resetLayoutKeepsOtherLayouts() {
        const v = app.vertical
        v.layout = 0
        v.setCam(0.1, 0.2, 0.4)
        v.setChatArea(0.1, 0.5, 0.5, 0.3)
        v.layout = 4
        v.setCam(0.2, 0.1, 0.3)
        v.setChatArea(0.2, 0.6, 0.6, 0.2)
        v.cropX = 0.8
        click(child("verticalReset"))
        compare(v.camRect.width, 0)
        compare(v.chatRect.width, 0)
        compare(v.cropX, 0.5)
        verify(settingsStore.fileValue("vertical/cam_4") === undefined)
        v.layout = 0
        fuzzyCompare(v.camRect.width, 0.4, 1e-4)
        fuzzyCompare(v.chatRect.height, 0.3, 1e-4)
        compare(String(settingsStore.fileValue("vertical/cam_0")), "0.1000,0.2000,0.4000")
        v.setCam(0, 0, 0)
        v.setChatArea(0, 0, 0, 0)
    }

    function test_noGame() {
        verify(!app.attached)
        const rec = child("recordTile")
        const shot = child("screenshotTile")
        const share = child("sharingTile")
        for (const tile of [rec, shot, share]) {
            verify(!tile.active)
            compare(tile.opacity, 0.45)
        }
        compare(rec.title, "Start recording")
        compare(share.detail, "Attach to a game first")
        verify(child("cropNoGame").visible)
        compare(child("cropNoGame").text, "Attach to a game to see it here")
        verify(!child("cropView").active)
        verify(!child("cropEdit").enabled)
        verify(!child("verticalRecord").enabled)
        compare(child("verticalRecord").text, "Record 9:16")
        verify(!child("addMarker").enabled)
        verify(child("camWarning").visible, "no overlay window")
        outputSpy.target = app
        outputSpy.clear()
        click(share)
        click(rec)
        compare(outputSpy.count, 0, "the sharing tile is inert")
        verify(!app.capture.recording)
    }

    function test_switchesWriteTheirKeys_data() {
        return [
            { tag: "shortcuts", name: "hotkeysSwitch", key: "hotkeys/on", stored: "false" },
            { tag: "pointer", name: "cursorSwitch", key: "output/cursor", stored: "false" },
            { tag: "upscale", name: "upscaleSwitch", key: "capture/upscale", stored: "false" },
            { tag: "game sound", name: "gameAudioSwitch", key: "capture/game_audio", stored: "false" },
            { tag: "microphone", name: "micAudioSwitch", key: "capture/mic_audio", stored: "false" },
        ]
    }
    function test_switchesWriteTheirKeys(data) {
        const s = child(data.name)
        if (!s.checked) {
            click(s)
            verify(s.checked)
        }
        click(s)
        verify(!s.checked)
        compare(String(settingsStore.fileValue(data.key)), data.stored)
        click(s)
        verify(s.checked)
    }

    function test_upscaleDescriptionFollows() {
        app.capture.upscale = true
        const row = child("upscaleSwitch").parent.parent
        compare(rowDescription(row), "Sharp bicubic upscaling of the game; your cards are drawn at the full size.")
        app.capture.upscale = false
        compare(rowDescription(row), "Off: never records bigger than the game.")
        app.capture.upscale = true
    }

    function test_folderDialog() {
        const dialog = folderDialog()
        compare(dialog.title, "Folder for screenshots and recordings")
        const before = app.capture.folder
        folderSpy.target = app.capture
        folderSpy.clear()
        // The folder in use: nothing stored.
        dialog.open()
        dialog.selectedFolder = "file://" + before
        dialog.accept()
        compare(folderSpy.count, 0)
        // Cancelled: nothing changes.
        dialog.open()
        dialog.selectedFolder = "file://" + testShotsDir
        dialog.reject()
        compare(folderSpy.count, 0)
        compare(app.capture.folder, before)
        // A new one, stored as a path.
        dialog.open()
        dialog.selectedFolder = "file://" + testShotsDir
        dialog.accept()
        compare(folderSpy.count, 1)
        compare(app.capture.folder, testShotsDir)
        compare(rowDescription(child("saveToRow")), app.capture.folderShown)
        app.capture.folder = before
    }

    // The sharing window's sound: the rows follow the monitor, and the
    // phone rows are there with the phone screen session.
    function test_sharingSoundRows() {
        const out = app.outputAudio
        verify(out, "the controller builds the output monitor")
        verify(child("outputSoundRow").visible)
        verify(app.phoneScreen, "the controller builds the phone screen session")
        verify(child("phoneSoundRow").visible)
        compare(child("phoneDeviceRow").visible, app.phoneSpeaker.enabled === true)
        out.enabled = false
        verify(!child("outputDeviceRow").visible)
        verify(!child("outputVolumeRow").visible)
        if (out.available) {
            click(child("outputSoundSwitch"))
            verify(out.enabled)
            compare(String(settingsStore.fileValue("output/audio_on")), "true")
            verify(child("outputDeviceRow").visible)
            compare(child("outputDeviceBox").textAt(0), "System default")
            child("outputVolume").moved(0.456)
            fuzzyCompare(out.volume, 0.456, 1e-9)
            compare(child("outputVolume").valueText, "46%")
            out.enabled = false
        } else {
            verify(!child("outputSoundSwitch").enabled)
            compare(rowDescription(child("outputSoundRow")), "Needs a PulseAudio sound server.")
        }
    }

    // Every control of every card lies inside its card, at the window's
    // default width and at its narrowest (what a clipping view holds may
    // reach past it and is left out, and so are shadows), and the settings'
    // controls are centred against their rows.
    function test_everyControlInsideItsCard_data() {
        return [{ tag: "default", w: 1040 }, { tag: "narrowest", w: 860 }]
    }
    function test_everyControlInsideItsCard(data) {
        app.crop.enabled = true
        win.width = data.w
        tryCompare(win, "width", data.w)
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        const outside = []
        const offCentre = []
        const walk = function (card, item) {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                // The Material style's drop shadows reach past what casts them.
                if (!c.visible || c.width <= 0 || c.height <= 0 || String(c).startsWith("ElevationEffect"))
                    continue
                const left = c.mapToItem(card, 0, 0).x
                if (left < -0.5 || left + c.width > card.width + 0.5)
                    outside.push(card.objectName + ": " + (c.objectName || String(c)) + " at " + left.toFixed(1)
                                 + ".." + (left + c.width).toFixed(1) + " of " + card.width.toFixed(1))
                else if (!c.clip)
                    walk(card, c)
                // A setting's control is centred against its row.
                if (String(c).startsWith("SettingRow")) {
                    const slot = c.children[1]
                    if (slot.height > 0 && Math.abs(slot.y + slot.height / 2 - c.height / 2) > 1)
                        offCentre.push(card.objectName + ": " + (c.objectName || c.label) + " control at " + slot.y
                                       + " of " + c.height)
                }
            }
        }
        const cards = ["cropCard", "verticalCard", "recordingsCard", "replayCard", "markersCard", "shortcutsCard",
                       "sharingCard"]
        for (const name of cards)
            walk(child(name), child(name))
        compare(outside, [])
        compare(offCentre, [])
        const saved = shots.save(child("pageColumn"), "sharepage-width-" + data.w)
        tryVerify(function () { return saved.done })
        verify(saved.ok)
    }

    function test_grabs() {
        app.crop.enabled = true
        wait(300)
        const saved = shots.save(child("pageColumn"), "sharepage-nogame")
        tryVerify(function () { return saved.done })
        verify(saved.ok)
    }
}
