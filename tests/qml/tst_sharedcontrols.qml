import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtTest
import Korvel

// The shared controls of the settings pages and the preview stage: they show
// what their properties say and report the user's action by a signal.
TestCase {
    id: testCase
    name: "SharedControls"
    when: windowShown
    visible: true
    width: 780
    height: 900

    TestShots { id: shots }

    Rectangle {
        id: page
        width: 780
        height: 900
        color: Theme.bg
        Material.theme: Material.Dark
        Material.accent: Theme.accent

        ColumnLayout {
            id: column
            x: 36
            width: page.width - 72
            spacing: 18
        }
    }

    SignalSpy { id: spy }

    function init() {
        app.reset()
        spy.clear()
        spy.target = null
        spy.signalName = ""
    }

    function make(qml) {
        const item = createTemporaryQmlObject("import QtQuick; import QtQuick.Controls; import QtQuick.Layouts; import Korvel; " + qml, column)
        verify(item, qml)
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        item.Window.window.update()
        frameWait.waitForRendering(item)
        return item
    }

    function pills(seg) {
        const row = seg.children[0]
        const out = []
        for (let i = 0; i < row.children.length; ++i)
            if (row.children[i].selected !== undefined)
                out.push(row.children[i])
        return out
    }

    function test_segmentedReportsPicksAndNeverMovesItself() {
        const seg = make("Segmented { options: ['Low', 'Medium', 'High']; current: 1; disabledIndexes: [2] }")
        spy.target = seg
        spy.signalName = "picked"
        const p = pills(seg)
        compare(p.length, 3)
        compare(seg.implicitHeight, 42)
        let sum = 8 + 4 * 2
        for (let i = 0; i < 3; ++i)
            sum += p[i].width
        compare(seg.implicitWidth, sum)
        compare(p[0].width, p[0].children[0].implicitWidth + 32)

        // The selected one again: picked with its index; nothing moves.
        mouseClick(p[1])
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], 1)
        mouseClick(p[0])
        compare(spy.count, 2)
        compare(spy.signalArguments[1][0], 0)
        compare(seg.current, 1)
        verify(Qt.colorEqual(p[1].children[0].color, Theme.accentText))
        verify(Qt.colorEqual(p[0].children[0].color, Theme.text))

        // Disabled: dimmed, no pick by click or press action, still a radio button.
        compare(p[2].opacity, 0.35)
        mouseClick(p[2])
        p[2].Accessible.pressAction()
        compare(spy.count, 2)
        compare(p[2].Accessible.role, Accessible.RadioButton)
        compare(p[2].Accessible.name, "High")
        compare(p[2].children[1].cursorShape, Qt.ArrowCursor)
        compare(p[0].children[1].cursorShape, Qt.PointingHandCursor)
        verify(p[1].Accessible.checked)
        verify(!p[0].Accessible.checked)

        // The press action of an enabled option picks it.
        p[0].Accessible.pressAction()
        compare(spy.count, 3)

        // Disabled and current: accent fill at 0.35.
        seg.current = 2
        tryVerify(function () { return Qt.colorEqual(p[2].color, Theme.accent) })
        compare(p[2].opacity, 0.35)

        // Out of range: nothing selected.
        seg.current = -1
        for (let j = 0; j < 3; ++j)
            verify(!p[j].selected)
        seg.current = 3
        for (let k = 0; k < 3; ++k)
            verify(!p[k].selected)

        // Disabled as a whole: no picks.
        seg.enabled = false
        mouseClick(p[0])
        compare(spy.count, 3)
    }

    function test_segmentedWithoutOptions() {
        const seg = make("Segmented {}")
        compare(seg.implicitWidth, 8)
        compare(seg.implicitHeight, 42)
        compare(pills(seg).length, 0)
    }

    // Given less room than its options ask for, the control takes the room:
    // first the options lose padding (down to 12 px), then they wrap onto
    // more lines; every option stays inside the control.
    function test_segmentedInLessRoom_data() {
        const options = "['Game size', 'SD 480p', 'HD 720p', 'Full HD 1080p', 'QHD 1440p', '4K 2160p']"
        return [
            { tag: "no limit", options: options, room: 0, lines: 1, padding: 32 },
            { tag: "more than it asks", options: options, room: 2000, lines: 1, padding: 32 },
            { tag: "a little less", options: options, room: -40, lines: 1, padding: -1 },
            { tag: "far less", options: options, room: 400, lines: 2, padding: 32 },
            { tag: "less than one option", options: "['Whole + frame', 'Cropped only']", room: 60, lines: 2,
              padding: 32 },
        ]
    }
    function test_segmentedInLessRoom(data) {
        const natural = make("Segmented { options: " + data.options + " }").implicitWidth
        const room = data.room < 0 ? natural + data.room : data.room
        const seg = make("Segmented { options: " + data.options + "; availableWidth: " + room + " }")
        seg.Window.window.update()
        frameWait.waitForRendering(seg)
        // The column's layout sizes it in whole pixels.
        fuzzyCompare(seg.width, room > 0 ? Math.min(room, natural) : natural, 1)
        const p = pills(seg)
        const rows = {}
        for (const pill of p) {
            const at = pill.mapToItem(seg, 0, 0)
            rows[at.y] = true
            if (data.lines === 1 || pill.width <= seg.width - 8) {
                verify(at.x >= 3.5, pill.children[0].text + " at " + at.x)
                verify(at.x + pill.width <= seg.width - 3.5, pill.children[0].text + " ends at " + (at.x + pill.width))
            }
            verify(at.y + pill.height <= seg.height - 3.5)
        }
        compare(Object.keys(rows).length, data.lines)
        compare(seg.implicitHeight, 8 + 34 * data.lines + 4 * (data.lines - 1))
        if (data.padding > 0) {
            compare(p[0].width, p[0].children[0].implicitWidth + data.padding)
        } else {
            const padding = p[0].width - p[0].children[0].implicitWidth
            verify(padding >= 12 && padding < 32, "padding " + padding)
            // The options fill the line.
            fuzzyCompare(p[p.length - 1].mapToItem(seg, p[p.length - 1].width, 0).x, seg.width - 4, 1)
        }
    }

    function test_segmentedHoverSkipsDisabled() {
        const seg = make("Segmented { options: ['A', 'B', 'C']; current: 0; disabledIndexes: [2, 7] }")
        const p = pills(seg)
        mouseMove(p[1], p[1].width / 2, p[1].height / 2)
        tryVerify(function () { return Qt.colorEqual(p[1].color, Theme.surfaceHover) })
        mouseMove(p[2], p[2].width / 2, p[2].height / 2)
        // The hover fill leaves the enabled option and none comes on the
        // disabled one.
        tryVerify(function () { return Qt.colorEqual(p[1].color, "transparent") })
        verify(Qt.colorEqual(p[2].color, "transparent"), String(p[2].color))
    }

    function test_bigActionLooks() {
        const tile = make("BigAction { icon: 'res/icons/record.svg'; title: 'Start recording'; detail: 'Ctrl+Shift+R'; tint: Theme.danger }")
        spy.target = tile
        spy.signalName = "clicked"
        compare(tile.implicitHeight, 92)
        compare(tile.Accessible.role, Accessible.Button)
        compare(tile.Accessible.name, "Start recording")
        mouseClick(tile)
        compare(spy.count, 1)
        tile.Accessible.pressAction()
        compare(spy.count, 2)

        // Running: the tint wash and a 2 px border, also under the pointer.
        tile.on = true
        mouseMove(tile, 20, 20)
        wait(Theme.durFast + 50)
        compare(tile.border.width, 2)
        verify(Qt.colorEqual(tile.border.color, Theme.danger))
        tryVerify(function () { return Qt.colorEqual(tile.color, Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.16)) })

        // Not active: dimmed, no hover, no clicks.
        tile.on = false
        tile.active = false
        wait(Theme.durFast + 50)
        compare(tile.opacity, 0.45)
        tryVerify(function () { return Qt.colorEqual(tile.color, Theme.surfaceRaised) })
        mouseClick(tile)
        tile.Accessible.pressAction()
        compare(spy.count, 2)
    }

    // A tile lays itself out once at any width, also without room at all
    // (on a page that is not shown yet) and with a detail that wraps: a
    // layout that keeps laying itself out fails the test (loop_warnings.h).
    function test_bigActionLaysOutOnceAtAnyWidth() {
        const holder = createTemporaryQmlObject("import QtQuick.Layouts; import Korvel; ColumnLayout { width: 500; "
                                                + "BigAction { title: 'Open sharing window'; detail: 'Attach to a game first' } }", page)
        verify(holder)
        const tile = holder.children[0]
        const wraps = "Then pick \"KORVEL — A game with a really long title that does not fit anywhere at all\" in Discord"
        for (const w of [500, 300, 120, 40, 1, 0, 260]) {
            holder.width = w
            tile.detail = tile.detail === wraps ? "Attach to a game first" : wraps
            holder.Window.window.update()
            frameWait.waitForRendering(holder)
        }
        compare(tile.width, 260)
        // The texts fill what is left beside the icon disc, the detail under
        // the title.
        const title = findChild(tile, "tileTitle")
        const detail = findChild(tile, "tileDetail")
        compare(title.width, 260 - 18 - 52 - 16 - 18)
        compare(detail.width, title.width)
        verify(detail.y >= title.y + title.height)
    }

    function test_valueSliderReportsOnlyTheUsersMoves() {
        const vs = make("ValueSlider { from: -12; to: 24; stepSize: 0.5; value: 0; valueText: '0.0 dB' }")
        spy.target = vs
        spy.signalName = "moved"
        compare(vs.implicitWidth, 320)
        const slider = vs.children[0]
        vs.value = 6
        compare(slider.value, 6)
        compare(spy.count, 0)
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], 6.5)
        compare(vs.children[1].text, "0.0 dB")
        // Outside the range: the handle at the nearest end.
        vs.value = 99
        compare(slider.value, 24)
    }

    function test_phoneChip() {
        const chip = make("PhoneChip { label: 'GAME SOUND'; value: 'Off' }")
        const lamp = findChild(chip, "lamp")
        const halo = findChild(chip, "halo")
        compare(chip.implicitHeight, 50)
        verify(!halo.visible)
        compare(lamp.opacity, 0.5)
        chip.onColor = Theme.accent
        verify(Qt.colorEqual(lamp.color, Theme.textMuted))
        chip.on = true
        chip.value = "Playing on this PC through the speakers and every other output device at once, ".repeat(3)
        verify(halo.visible)
        verify(Qt.colorEqual(lamp.color, Theme.accent))
        verify(Qt.colorEqual(halo.border.color, Theme.accent))
        const valueLabel = chip.children[0].children[1].children[1]
        tryVerify(function () { return valueLabel.truncated })
    }

    // A blink runs only while it can be seen: in a hidden window (the
    // settings window closed) it stops, so that it keeps no shown window of
    // the program drawing at the screen's rate.
    function test_blinksStopInAHiddenWindow_data() {
        return [
            { tag: "preview stage", qml: "PreviewStage { anchors.fill: parent; live: true }", blink: "liveBlink" },
            { tag: "recording pill", qml: "RecordingPill { width: 200 }", blink: "recBlink" },
        ]
    }
    function test_blinksStopInAHiddenWindow(data) {
        app.capture.recording = true
        const w = createTemporaryQmlObject("import QtQuick; import QtQuick.Window; import Korvel; "
                                           + "Window { width: 400; height: 300; visible: false; " + data.qml + " }",
                                           testCase)
        verify(w)
        const blink = findChild(w.contentItem.children[0], data.blink)
        verify(blink, data.blink)
        verify(!blink.running, "hidden window")
        w.show()
        tryVerify(function () { return blink.running }, 5000, "shown window")
        w.hide()
        tryVerify(function () { return !blink.running }, 5000, "hidden again")
        app.capture.recording = false
    }

    function test_previewStage() {
        const stage = make("PreviewStage { implicitHeight: 220; Rectangle { objectName: 'previewCard'; anchors.centerIn: parent; width: 100; height: 60 } }")
        const slot = findChild(stage, "stageSlot")
        const note = findChild(stage, "stageNote")
        const dot = findChild(stage, "liveDot")
        const card = findChild(stage, "previewCard")
        verify(card.parent === slot)
        verify(!note.visible)
        compare(slot.height, stage.height - 48 - 16)
        const centreBefore = card.mapToItem(stage, 0, 0).y
        stage.note = "Microphone is on"
        verify(note.visible)
        compare(slot.height, stage.height - 48 - 36)
        tryVerify(function () { return card.mapToItem(stage, 0, 0).y < centreBefore }, 2000,
                  "the card moves up with the slot's bottom edge")
        stage.note = ""
        compare(slot.height, stage.height - 48 - 16)

        // The blink follows `live`; stopped, the grey dot keeps its opacity.
        tryVerify(function () { return dot.opacity < 0.8 })
        stage.live = false
        verify(Qt.colorEqual(dot.color, Theme.textMuted))
        const kept = dot.opacity
        wait(300)
        compare(dot.opacity, kept)
        stage.live = true
        verify(Qt.colorEqual(dot.color, Theme.accent))
        tryVerify(function () { return dot.opacity !== kept })

        // A long note stays on one line.
        stage.note = "A very long note that is much wider than the stage itself and keeps going on and on and on and on and on, ".repeat(3)
        compare(note.lineCount, 1)
        verify(note.width > stage.width)
    }

    function test_picture() {
        make("RowLayout { Layout.fillWidth: true; spacing: 14; "
             + "BigAction { icon: 'res/icons/record.svg'; title: 'Stop recording'; detail: '0:42'; tint: Theme.danger; on: true } "
             + "BigAction { icon: 'res/icons/screenshot.svg'; title: 'Screenshot'; detail: 'Saved as PNG'; active: false } }")
        make("Segmented { options: ['720p', '1080p', '1440p', '4K']; current: 1; disabledIndexes: [3] }")
        make("ValueSlider { from: 0; to: 1; value: 0.7; valueText: '70%' }")
        make("RowLayout { Layout.fillWidth: true; spacing: 10; "
             + "PhoneChip { label: 'GAME SOUND'; value: 'Playing'; on: true } "
             + "PhoneChip { label: 'PHONE MIC'; value: 'On'; on: true; onColor: Theme.accent } "
             + "PhoneChip { label: 'PC SPEAKERS'; value: 'Off' } }")
        make("PreviewStage { implicitHeight: 220; note: 'Microphone: Default input'; "
             + "Rectangle { anchors.centerIn: parent; width: 200; height: 100; radius: 16; color: '#cc141a22' } }")
        wait(300)
        const shot = shots.save(page, "settings-controls")
        tryVerify(function () { return shot.done })
        verify(shot.ok)
    }
}
