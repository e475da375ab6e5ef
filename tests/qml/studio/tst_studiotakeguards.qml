import QtQuick
import QtMultimedia
import QtTest
import Korvel

// The rules around a take on the studio page, on the real engine and the
// test microphone: where the playhead goes, a countdown ended or cancelled,
// starts that are ignored or refused, what a running take keeps from
// moving the clip, a double press, and leaving the editor, the page or the
// clip while a take counts down or records.
TestCase {
    id: testCase
    name: "StudioTakeGuards"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }

    Rectangle {
        id: standIn
        x: 900
        y: 20
        width: 320
        height: 240
        implicitWidth: 320
        implicitHeight: 240
        color: "#3060c0"
    }

    // The engine's take changes while a case runs.
    property int engineChanges: 0
    Connections {
        target: app.gallery.studio
        function onRecordChanged() { ++testCase.engineChanges }
    }

    function initTestCase() {
        verify(studioMedia.plugMicrophone(), "the test microphone")
    }
    function init() {
        engineChanges = 0
    }
    function cleanup() {
        if (app.gallery.studio.recording)
            app.gallery.studio.recordCancel()
    }

    // The countdown's three steps at 100 ms each (or `countdownMs`): these
    // rules are the same at any pace, and its seconds are tst_studiotakes'
    // voice-over case.
    function openTakePage(name, countdownMs) {
        const page = rig.openPage(name || rig.clip60)
        page.camRec = standIn
        page.countdownTimer.interval = countdownMs || 100
        page.forceActiveFocus()
        return page
    }
    function newFiles(before) { return studioMedia.takeFiles().filter(f => before.indexOf(f) < 0) }
    function startTake(page, withCam) {
        page.startRecord(withCam)
        tryVerify(() => page.recording, 10000, "the take began")
        tryVerify(() => page.playing, 10000, "the clip plays")
    }

    // Where startRecord leaves the playhead: before Start or within 300 ms
    // of End it goes to Start.
    function test_playheadAtStart_data() {
        return [
            { tag: "200 ms before End", at: 7800, to: 2000 },
            { tag: "400 ms before End", at: 7600, to: 7600 },
            { tag: "at End", at: 8000, to: 2000 },
            { tag: "before Start", at: 1000, to: 2000 },
            { tag: "at Start", at: 2000, to: 2000 }
        ]
    }
    function test_playheadAtStart(row) {
        // The countdown still at 3 after the playhead's move: its own pace.
        const page = openTakePage(rig.clip60, 1000)
        page.inMs = 2000
        page.outMs = 8000
        rig.seek(page, row.at)
        page.startRecord(false)
        tryVerify(() => Math.abs(page.gPlayer.position - row.to) < 1, 5000, "the playhead at " + row.to)
        compare(page.countdown, 3)
        page.stopRecord()
    }

    // Space, stopRecord or a click on the stage during the countdown end it:
    // no take, no engine call, no message, the player as it was.
    function test_countdownStopped_data() {
        return [{ tag: "Space", how: "key" }, { tag: "stopRecord", how: "call" }, { tag: "stage click", how: "toggle" }]
    }
    function test_countdownStopped(row) {
        const page = openTakePage()
        rig.seek(page, 3000)
        const before = studioMedia.takeFiles()
        page.startRecord(true)
        compare(page.recMode, "camera")
        if (row.how === "key")
            keyClick(Qt.Key_Space)
        else if (row.how === "call")
            page.stopRecord()
        else
            page.togglePlay()
        compare([page.recMode, page.countdown, page.recording], ["", 0, false])
        verify(!page.countdownTimer.running)
        page.startRecord(false)
        tryVerify(() => page.recording, 10000, "a later take still starts")
        page.cancelRecord()
        compare(engineChanges, 2, "the first countdown never reached the engine")
        compare(page.toast, "")
        compare(page.layers.length, 0)
        compare(newFiles(before), [])
    }

    function test_escDuringTake() {
        const page = openTakePage()
        rig.seek(page, 1000)
        const before = studioMedia.takeFiles()
        startTake(page, true)
        tryVerify(() => newFiles(before).length === 2, 10000, "the voice and camera files are there")
        keyClick(Qt.Key_Escape)
        compare([page.recMode, page.countdown, page.recording], ["", 0, false])
        verify(page.editing, "Esc ends the take, not the edit")
        verify(!page.playing)
        compare(page.layers.length, 0)
        compare(page.toast, "")
        compare(newFiles(before), [], "both files gone")
    }

    // Starts that do nothing: a second one, one during an export or a cut;
    // and the engine's refusal when it records already.
    function test_ignoredStarts() {
        const page = openTakePage()
        page.startRecord(false)
        page.startRecord(true)
        compare([page.recMode, page.countdown], ["voice", 3], "the second start is ignored")
        page.stopRecord()

        page.inMs = 1000
        page.outMs = 3000
        page.startExport()
        verify(page.studioBusy, "the export runs")
        page.startRecord(false)
        compare(page.recMode, "")
        page.studio.cancel()
        tryVerify(() => !page.studioBusy, 30000)
        tryCompare(page, "toast", "Export cancelled")
        page.showToast("")
        compare(engineChanges, 0)

        page.saveClip()
        verify(page.editBusy, "the cut runs")
        page.startRecord(false)
        compare(page.recMode, "")
        compare(page.countdown, 0)
        tryVerify(() => !page.editBusy, 60000)
        compare(engineChanges, 0)
    }

    function test_refusedStart() {
        const page = openTakePage()
        rig.seek(page, 1000)
        verify(page.studio.recordStart(false, 0, 0), "a take of someone else's")
        page.startRecord(false)
        tryCompare(page, "toast", "Couldn't start recording", 10000)
        compare([page.recMode, page.countdown], ["", 0])
        verify(!page.playing, "no playback")
        page.studio.recordCancel()
    }

    // While a take runs, nothing moves or stops the clip under it.
    function test_takeHoldsTheClip() {
        const page = openTakePage()
        page.addCaption()
        page.histCommit()
        compare(page.hist.length, 2)
        const layers = page.layers
        rig.seek(page, 1000)
        startTake(page, false)
        page.scrubTo(10000)
        page.stepFrame(-1)
        page.undo()
        page.redo()
        page.histGo(0)
        page.saveClip()
        page.startExport()
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_M)
        compare(page.layers, layers)
        compare(page.momentsAdded, [])
        compare([page.histPos, page.studioBusy, page.editBusy], [1, false, false])
        verify(page.recording, "the take runs on")
        verify(page.playing, "the clip plays on")
        const at = page.gPlayer.position
        verify(at < 9000, "not moved to 10 s: " + at)
        tryVerify(() => page.gPlayer.position > at + 200, 10000, "the clip goes on playing")
        page.stopRecord()
        compare(page.layers.length, 2)
    }

    // A take stopped right after it began is dropped. The stop has to land
    // within the shortest take: on a busy machine the call after the start
    // can come later than that, and such a take is no double press; the
    // press is then tried again.
    function test_doublePress() {
        const page = openTakePage()
        for (let attempt = 1; ; ++attempt) {
            rig.seek(page, 1000)
            const before = studioMedia.takeFiles()
            const layersBefore = page.layers.length
            let stoppedAt = -1
            const stopSoon = function () {
                if (page.recording)
                    Qt.callLater(function () {
                        stoppedAt = page.studio.recordMs
                        page.stopRecord()
                    })
            }
            page.recordingChanged.connect(stopSoon)
            page.startRecord(true)
            tryVerify(() => stoppedAt >= 0, 10000)
            page.recordingChanged.disconnect(stopSoon)
            if (stoppedAt >= 100) {
                tryVerify(() => !page.editBusy && !page.studioBusy, 10000, "a take of " + stoppedAt + " ms ended")
                verify(attempt < 5, "five double presses, the last stopped at " + stoppedAt + " ms")
                continue
            }
            compare([page.recMode, page.recording], ["", false])
            compare(page.layers.length, layersBefore)
            compare(page.toast, "Nothing was recorded")
            compare(newFiles(before), [], "the files are gone")
            return
        }
    }

    // Leaving the editor, the page or the clip ends a countdown or a take.
    function test_leaving_data() {
        const cases = []
        for (const how of ["close", "hide", "other clip"]) {
            cases.push({ tag: how + " during the countdown", how: how, take: false })
            cases.push({ tag: how + " during the take", how: how, take: true })
        }
        return cases
    }
    function test_leaving(row) {
        const page = openTakePage()
        rig.seek(page, 1000)
        const before = studioMedia.takeFiles()
        if (row.take) {
            startTake(page, true)
            tryVerify(() => newFiles(before).length === 2, 10000)
        } else {
            page.startRecord(true)
        }
        if (row.how === "close")
            page.stopEdit()
        else if (row.how === "hide")
            page.live = false
        else
            page.openClip(rig.idOf(rig.clip20))
        compare([page.recMode, page.countdown, page.recording], ["", 0, false])
        verify(!page.countdownTimer.running && !page.grabTimer.running)
        compare(engineChanges, row.take ? 2 : 0)
        compare(newFiles(before), [], "no file left")
        compare(page.toast, "")
    }
}
