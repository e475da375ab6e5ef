import QtQuick
import QtMultimedia
import QtTest
import Korvel
import "../../../qml/StudioModel.js" as StudioModel

// Voice-over and camera takes on the studio page, recorded by the real
// engine from the controller's microphone on the test microphone (a 1000 Hz
// tone) and, for camera takes, from a stand-in preview whose colour changes
// every second: the countdown, the files the takes leave, the layers they
// become and their names, the stop at End, and what a take without a camera
// picture keeps.
TestCase {
    id: testCase
    name: "StudioTakes"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }

    // The camera preview's stand-in: 320x240, a colour of the palette for
    // each second.
    readonly property var palette: ["#ff0000", "#00ff00", "#0000ff", "#ffff00"]
    Rectangle {
        id: standIn
        x: 900
        y: 20
        implicitWidth: 320
        implicitHeight: 240
        width: 320
        height: 240
        property int step: 0
        color: testCase.palette[step % testCase.palette.length]
        Timer {
            interval: 1000
            repeat: true
            running: true
            onTriggered: ++standIn.step
        }
    }

    // What the page's countdown read, change by change, and the ticks of
    // its timer.
    property var countdowns: []
    property int ticks: 0
    Connections {
        id: countWatch
        target: null
        function onCountdownChanged() { testCase.countdowns = testCase.countdowns.concat([target.countdown]) }
    }
    Connections {
        id: tickWatch
        target: null
        function onTriggered() { ++testCase.ticks }
    }

    // The preview pictures handed to the take (each grab that ended).
    property int grabs: 0
    Connections {
        id: grabWatch
        target: null
        function onGrabPendingChanged() {
            if (!target.grabPending)
                ++testCase.grabs
        }
    }

    function initTestCase() {
        verify(studioMedia.plugMicrophone(), "the test microphone")
        verify(app.mic, "the controller's microphone")
    }
    function init() {
        countdowns = []
        ticks = 0
    }
    function cleanup() {
        countWatch.target = null
        tickWatch.target = null
        grabWatch.target = null
        studioMedia.hideFfmpeg(false)
    }

    // A page for takes whose countdown counts 100 ms steps: only the
    // voice-over case, which checks the countdown itself, keeps its seconds.
    function openTakePage(name, countdownMs) {
        const page = rig.openPage(name || rig.clip60)
        page.camRec = standIn
        page.countdownTimer.interval = countdownMs || 100
        return page
    }

    // A take from `atMs` that runs until the engine has recorded `ms`.
    function take(page, withCam, atMs, ms) {
        rig.seek(page, atMs)
        grabWatch.target = page
        grabs = 0
        page.startRecord(withCam)
        compare(page.recMode, withCam ? "camera" : "voice")
        tryVerify(() => page.recording, 10000, "the take began")
        tryVerify(() => page.studio.recordMs >= ms, 20000, "the take ran " + ms + " ms")
        // The microphone hands its sound over in blocks, and on a busy
        // machine the first one can come after a short take's length: the
        // take keeps only what reached it before the stop.
        tryVerify(() => page.studio.recordLevel > -90, 20000, "the microphone's tone reached the take")
        // A camera take holds a picture of the preview: on a busy machine
        // the first grab can end after a short take's length.
        if (withCam && page.camRec)
            tryVerify(() => grabs >= 1, 20000, "a picture of the preview reached the take")
        page.stopRecord()
        compare(page.recMode, "")
        verify(!page.recording)
    }

    function test_voiceOver() {
        const page = openTakePage(rig.clip60, 1000)
        countWatch.target = page
        tickWatch.target = page.countdownTimer
        compare(page.countdownTimer.interval, 1000)
        rig.seek(page, 2000)
        const before = studioMedia.takeFiles()
        page.startRecord(false)
        compare([page.recMode, page.countdown, page.recording], ["voice", 3, false], "the countdown")
        verify(page.countdownTimer.running)
        tryVerify(() => page.recording, 10000, "the take began")
        compare(countdowns, [3, 2, 1, 0], "3, 2, 1, one tick each")
        compare(ticks, 3)
        compare(page.recStartMs, 2000)
        tryVerify(() => page.playing, 10000, "the clip plays with the take")
        const files = studioMedia.takeFiles().filter(f => before.indexOf(f) < 0)
        compare(files.length, 1)
        verify(/^voice-.*\.wav$/.test(files[0]), files[0])
        tryVerify(() => page.studio.recordMs >= 4000, 20000)
        // What the take had recorded when it was stopped (a loaded machine
        // may see it well past 4000 ms).
        const ran = page.studio.recordMs
        page.stopRecord()
        verify(!page.playing, "the take's end pauses the clip")

        compare(page.layers.length, 1)
        const l = page.layers[0]
        compare(Object.keys(l), ["type", "name", "path", "start", "end", "volume", "fadeIn", "fadeOut"])
        compare([l.type, l.name, l.start, l.volume, l.fadeIn, l.fadeOut], ["voice", "Voice 1", 2000, 0, 0, 0])
        const length = l.end - l.start
        verify(length >= 4000 && length >= ran && length < ran + 100, "the take's length: " + length + " at " + ran)
        compare(page.selLayer, 0)
        compare(page.toast, "Voiceover added · " + StudioModel.takeSeconds(length) + " s")
        verify(l.path.endsWith("/" + files[0]), l.path)

        const wav = studioMedia.wavFacts(l.path)
        compare([wav.channels, wav.rate, wav.bits], [2, 48000, 16])
        verify(Math.abs(wav.ms - length) < 150, "the file is as long as the take: " + wav.ms)
        // The microphone takes a moment to start; from then on every 100 ms
        // of the file holds the tone, up to what it still had on its way at
        // the stop, for which the file ends with silence (on a busy
        // machine, up to the length's leeway).
        const first = wav.tone.indexOf(true)
        verify(first >= 0 && first <= 10, "the tone within the first second: " + first)
        const last = wav.tone.lastIndexOf(true)
        compare(wav.tone.slice(first, last + 1).indexOf(false), -1, "the tone without a gap: " + JSON.stringify(wav.tone))
        verify(wav.tone.length - 1 - last <= 1, "the tone to the stop: " + JSON.stringify(wav.tone))

        verify(page.histTimer.running, "the take is a change")
        tryVerify(() => !page.histTimer.running, 5000)
        compare(page.hist.length, 2, "one undo step after the opening")
        page.undo()
        compare(page.layers.length, 0)
        verify(studioMedia.takeFiles().indexOf(files[0]) >= 0, "undo keeps the file")
    }

    // Colours of the stand-in's palette in decoded frames: the index of
    // the nearest palette colour.
    function paletteIndex(hex) {
        const c = Qt.color(hex)
        let best = -1
        let bestD = 1e9
        for (let i = 0; i < palette.length; ++i) {
            const p = Qt.color(palette[i])
            const d = Math.abs(p.r - c.r) + Math.abs(p.g - c.g) + Math.abs(p.b - c.b)
            if (d < bestD) {
                bestD = d
                best = i
            }
        }
        return bestD < 0.15 ? best : -1
    }

    function test_cameraTakes() {
        const page = openTakePage()
        take(page, true, 1000, 3500)
        compare(page.layers.map(l => l.name), ["Camera 1", "Voice 1"])
        compare(page.selLayer, 1, "the voice is selected")
        const cam = page.layers[0]
        compare(Object.keys(cam), ["type", "name", "path", "aw", "ah", "w", "cx", "cy", "opacity", "anim", "start",
                                   "end", "keepAudio"])
        compare([cam.type, cam.aw, cam.ah, cam.w, cam.cx, cam.cy, cam.opacity, cam.anim, cam.keepAudio],
                ["camera", 640, 480, 0.24, 0.15, 0.74, 1, "fade", false])
        compare([cam.start, cam.end], [page.layers[1].start, page.layers[1].end])
        compare(cam.start, 1000)
        const length = cam.end - cam.start
        compare(page.toast, "Camera and voice added · " + StudioModel.takeSeconds(length) + " s")
        verify(/\/cam-[^/]*\.mov$/.test(cam.path), cam.path)

        const facts = studioMedia.videoFacts(cam.path)
        compare([facts.codec_name, facts.width, facts.height, facts.r_frame_rate, facts.avg_frame_rate],
                ["qtrle", 640, 480, "30/1", "30/1"])
        const frames = Number(facts.nb_read_frames)
        verify(Math.abs(frames - length * 30 / 1000) <= 2, frames + " frames for " + length + " ms")
        // The stand-in's colours, in their order.
        const colours = studioMedia.frameColors(cam.path)
        compare(colours.length, frames)
        const seen = colours.map(paletteIndex)
        compare(seen.indexOf(-1), -1, "every frame shows the stand-in: " + colours.join(" "))
        // Each frame is the newest picture: a later colour of the stand-in,
        // the next one, or the one after where the window was held up for
        // over a second on a busy machine and no picture of the colour
        // between was drawn; never an older one.
        let changes = 0
        for (let i = 1; i < seen.length; ++i) {
            if (seen[i] !== seen[i - 1]) {
                const step = (seen[i] - seen[i - 1] + palette.length) % palette.length
                verify(step === 1 || step === 2, "a later colour at frame " + i + ": " + seen[i - 1] + " → " + seen[i]
                       + " (every frame: " + seen.join("") + ")")
                ++changes
            }
        }
        verify(changes >= 2, "the colours changed with the stand-in: " + changes)

        // A second camera take counts both layers of the first.
        take(page, true, 6000, 600)
        compare(page.layers.map(l => l.name), ["Camera 1", "Voice 1", "Camera 3", "Voice 3"])
        compare(page.selLayer, 3)
    }

    function test_threeVoiceOvers() {
        const page = openTakePage()
        for (let i = 0; i < 3; ++i)
            take(page, false, 1000 + i * 2000, 400)
        compare(page.layers.map(l => l.name), ["Voice 1", "Voice 2", "Voice 3"])
        compare(page.layers.map(l => l.start), [1000, 3000, 5000])
    }

    // A take stops by itself 30 ms before End; its layers keep its whole
    // length (up to the clip's end).
    function test_runsIntoEnd() {
        const page = openTakePage()
        page.inMs = 1000
        page.outMs = 3000
        rig.seek(page, 1600)
        page.startRecord(false)
        tryVerify(() => page.recording, 10000)
        tryCompare(page, "recMode", "", 20000, "the take ended by itself")
        verify(!page.recording)
        verify(!page.playing)
        // Past End − 30 ms: no loop back to Start (1000).
        verify(page.gPlayer.position >= 2970, "it ran to End − 30 ms: " + page.gPlayer.position)
        compare(page.layers.length, 1)
        const l = page.layers[0]
        compare(l.start, 1600)
        verify(l.end >= 2970 && l.end <= page.selDur, "the layer's end: " + l.end)
        // The clip paused with the take's end (on a busy machine the player's
        // report of End can come late, and the take with it).
        verify(page.gPlayer.position < l.end + 300, "paused at " + page.gPlayer.position + ", the take ended at " + l.end)
    }

    // Without a preview, or without the ffmpeg program, a camera take keeps
    // its voice alone and says so.
    function test_cameraWithoutPicture_data() {
        return [{ tag: "no preview", preview: false, ffmpeg: true }, { tag: "no ffmpeg", preview: true, ffmpeg: false }]
    }
    function test_cameraWithoutPicture(row) {
        const page = openTakePage()
        const before = studioMedia.takeFiles()
        if (!row.preview)
            page.camRec = null
        if (!row.ffmpeg)
            verify(studioMedia.hideFfmpeg(true))
        take(page, true, 1000, 600)
        compare(page.layers.map(l => l.type), ["voice"])
        compare(page.layers[0].name, "Voice 1")
        const length = page.layers[0].end - page.layers[0].start
        compare(page.toast, "Couldn't record the camera · voiceover added · " + StudioModel.takeSeconds(length) + " s")
        const made = studioMedia.takeFiles().filter(f => before.indexOf(f) < 0)
        compare(made.length, 1, "the voice file alone: " + made)
        verify(made[0].indexOf("voice-") === 0)
    }
}
