import QtQuick
import QtTest
import Korvel

TestCase {
    id: testCase
    name: "RecBadgeWindow"
    when: windowShown

    property Window currentOverlay: null
    Component {
        id: badgeComp
        RecBadgeWindow { overlay: testCase.currentOverlay }
    }
    Component {
        id: overlayDouble
        Window { x: 40; y: 30; width: 1280; height: 720; visible: false; flags: Qt.Tool | Qt.FramelessWindowHint }
    }
    // The capture-to-file path as the badge reads it.
    Component {
        id: captureDouble
        QtObject {
            property bool recording: false
            property int seconds: 0
            property size captureSize: Qt.size(1920, 1080)
        }
    }
    // Go Live: its state, time and destinations, and the platforms' names.
    Component {
        id: goLiveDouble
        QtObject {
            property bool live: false
            property string state: "off"
            property int seconds: 0
            property ListModel destinations: ListModel {}
            property var platforms: [
                { id: "youtube", name: "YouTube" }, { id: "twitch", name: "Twitch" }, { id: "kick", name: "Kick" },
                { id: "custom", name: "" }
            ]
            function add(platform, on) {
                destinations.append({ destId: "d" + destinations.count, platform: platform, destEnabled: on })
            }
        }
    }

    TestShots { id: shots }

    function init() {
        app.reset()
    }

    function cleanup() {
        testLog.stop()
        currentOverlay = null
    }

    function make(captureProps, withGoLive) {
        app.capture = createTemporaryObject(captureDouble, testCase, captureProps || {})
        app.goLive = withGoLive === false ? null : createTemporaryObject(goLiveDouble, testCase)
        currentOverlay = createTemporaryObject(overlayDouble, testCase)
        const win = createTemporaryObject(badgeComp, testCase)
        verify(win)
        return win
    }

    function part(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    function badgeLines() {
        return testLog.lines().filter(function (l) { return l.startsWith("rec badge: ") })
    }

    function test_window() {
        const win = make()
        compare(app.registeredOwnerOnly.length, 1)
        verify(app.registeredOwnerOnly[0] === win)
        compare(win.title, "KORVEL rec badge")
        const want = Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
                     | Qt.WindowDoesNotAcceptFocus
        compare(win.flags & want, want)
        verify(Qt.colorEqual(win.color, "transparent"))
        compare([win.x, win.y], [52, 42])
        // Neither badge: never smaller than 1 x 1, and not shown.
        compare([win.width, win.height], [1, 1])
        currentOverlay.show()
        verify(!win.shown)
        verify(!win.visible)
    }

    function test_clock_data() {
        return [
            { tag: "134", s: 134, text: "02:14" },
            { tag: "3922", s: 3922, text: "1:05:22" },
            { tag: "0", s: 0, text: "00:00" },
            { tag: "360000", s: 360000, text: "100:00:00" },
            { tag: "59", s: 59, text: "00:59" },
            { tag: "3600", s: 3600, text: "1:00:00" },
        ]
    }

    function test_clock(data) {
        const win = make()
        compare(win.clock(data.s), data.text)
    }

    function test_quality_data() {
        return [
            { tag: "1920x1080", w: 1920, h: 1080, label: "FHD" },
            { tag: "3840x2160", w: 3840, h: 2160, label: "4K" },
            { tag: "2560x1440", w: 2560, h: 1440, label: "QHD" },
            { tag: "1280x720", w: 1280, h: 720, label: "HD" },
            { tag: "854x480", w: 854, h: 480, label: "SD" },
            { tag: "852x480", w: 852, h: 480, label: "SD" },
            { tag: "856x480", w: 856, h: 480, label: "856×480" },
            { tag: "2560x1080", w: 2560, h: 1080, label: "2560×1080" },
            { tag: "1280x1024", w: 1280, h: 1024, label: "1280×1024" },
            { tag: "0x0", w: 0, h: 0, label: "" },
        ]
    }

    function test_quality(data) {
        const win = make({ recording: true, seconds: 134, captureSize: Qt.size(data.w, data.h) })
        compare(win.quality, data.label)
        compare(win.logText, "REC " + data.label)
        const rec = part(win, "recBadge")
        compare(part(rec, "sub").text, data.label)
        // Without a label the badge shows REC and the time alone.
        compare(part(rec, "sub").visible, data.label !== "")
    }

    function test_noServices() {
        const win = make({ recording: true }, false)
        app.capture = null
        compare([win.rec, win.live], [false, false])
        compare([win.quality, win.platforms, win.liveText, win.logText], ["", "", "", ""])
        currentOverlay.show()
        verify(!win.shown)
    }

    function test_platforms() {
        const win = make()
        const gl = app.goLive
        gl.add("youtube", true)
        gl.add("twitch", true)
        gl.add("kick", false)
        gl.add("youtube", true)
        compare(win.platforms, "", "nothing while not live")
        gl.live = true
        gl.state = "connecting"
        compare(win.platforms, "YouTube + Twitch")
        // Rows follow the model: a row switched on, one removed, one added.
        gl.destinations.setProperty(2, "destEnabled", true)
        compare(win.platforms, "YouTube + Twitch + Kick")
        gl.destinations.remove(0)
        compare(win.platforms, "Twitch + Kick + YouTube")
        // A platform without a name shows its id.
        gl.add("custom", true)
        gl.add("peertube", true)
        compare(win.platforms, "Twitch + Kick + YouTube + custom + peertube")
        gl.destinations.clear()
        compare(win.platforms, "")
    }

    function test_liveText() {
        const win = make()
        const gl = app.goLive
        gl.add("youtube", true)
        gl.add("twitch", true)
        gl.add("twitch", true)
        gl.add("kick", false)
        gl.live = true
        gl.state = "connecting"
        const badge = part(win, "liveBadge")
        verify(badge.visible)
        compare(part(badge, "head").text, "LIVE")
        compare(part(badge, "sub").text, "YouTube + Twitch · connecting…")
        verify(Qt.colorEqual(part(badge, "dot").color, Theme.marker))
        gl.state = "reconnecting"
        compare(part(badge, "sub").text, "YouTube + Twitch · connecting…")
        gl.state = "live"
        compare(part(badge, "sub").text, "YouTube + Twitch")
        verify(Qt.colorEqual(part(badge, "dot").color, Theme.danger))
        gl.seconds = 3922
        compare(part(badge, "time").text, "1:05:22")
        // No enabled destination while connecting: the word alone.
        gl.state = "connecting"
        gl.destinations.clear()
        compare(part(badge, "sub").text, "connecting…")
        compare(win.logText, "LIVE ")
    }

    function test_recordingAndLive() {
        const win = make({ recording: true, seconds: 134 })
        const gl = app.goLive
        gl.add("youtube", true)
        gl.add("twitch", true)
        testLog.start()
        currentOverlay.show()
        tryCompare(win, "visible", true)
        const rec = part(win, "recBadge")
        const live = part(win, "liveBadge")
        verify(rec.visible)
        verify(!live.visible)
        compare([rec.x, rec.y], [0, 0])
        compare(part(rec, "time").text, "02:14")
        compare(part(rec, "sub").text, "FHD")
        // 10 pixels to the dot, 12 after the last label; the window holds
        // the badge, rounded up.
        compare(rec.width, rec.implicitWidth)
        const row = part(rec, "dot").parent
        compare(row.x, 10)
        compare(rec.width, row.implicitWidth + 22)
        tryCompare(win, "height", 30)
        tryCompare(win, "width", Math.ceil(rec.width))

        gl.live = true
        gl.state = "connecting"
        verify(live.visible)
        // REC above LIVE, 6 apart (the column lays out on the next frame).
        tryCompare(live, "y", 36)
        compare(rec.y, 0)
        compare(rec.width, rec.implicitWidth, "each badge is as wide as its content")
        compare(live.width, live.implicitWidth)
        tryCompare(win, "height", 66)
        tryCompare(win, "width", Math.ceil(Math.max(rec.width, live.width)))
        compare([win.x, win.y], [currentOverlay.x + 12, currentOverlay.y + 12])
        compare(win.logText, "REC FHD / LIVE YouTube + Twitch")

        // The recording stops: LIVE moves to the top.
        app.capture.recording = false
        tryCompare(live, "y", 0)
        gl.live = false
        tryCompare(win, "visible", false)
        compare(badgeLines(), ["rec badge: shown REC FHD", "rec badge: REC FHD / LIVE YouTube + Twitch",
                               "rec badge: LIVE YouTube + Twitch", "rec badge: hidden"])
    }

    // A recording that starts or stops changes the visibility and the text
    // through one change; it is logged once.
    function test_startAndStopAreLoggedOnce() {
        const win = make()
        currentOverlay.show()
        testLog.start()
        app.capture.recording = true
        tryCompare(win, "visible", true)
        app.capture.captureSize = Qt.size(1280, 720)
        app.capture.recording = false
        tryCompare(win, "visible", false)
        app.goLive.live = true
        tryCompare(win, "visible", true)
        app.goLive.live = false
        tryCompare(win, "visible", false)
        compare(badgeLines(), ["rec badge: shown REC FHD", "rec badge: REC HD", "rec badge: hidden",
                               "rec badge: shown LIVE ", "rec badge: hidden"])
    }

    function test_blinkAndHidingWithTheOverlay() {
        const win = make({ recording: true })
        currentOverlay.show()
        tryCompare(win, "visible", true)
        const dot = part(part(win, "recBadge"), "dot")
        compare(dot.opacity, 1)
        // It blinks: 0.2, then full again.
        tryCompare(dot, "opacity", 0.2)
        tryCompare(dot, "opacity", 1)
        tryCompare(dot, "opacity", 0.2)
        // The game is minimised (the overlay hides), then restored while
        // the recording runs: shown again, at full opacity.
        testLog.start()
        currentOverlay.hide()
        tryCompare(win, "visible", false)
        verify(!part(win, "blinkTimer").running)
        currentOverlay.show()
        tryCompare(win, "visible", true)
        compare(dot.opacity, 1)
        verify(part(win, "blinkTimer").running)
        compare(badgeLines(), ["rec badge: hidden", "rec badge: shown REC FHD"])
    }

    function test_textsArePlain() {
        const win = make({ recording: true })
        app.goLive.platforms = [{ id: "youtube", name: "<b>You</b>Tube" }]
        app.goLive.add("youtube", true)
        app.goLive.live = true
        app.goLive.state = "live"
        currentOverlay.show()
        tryCompare(win, "visible", true)
        for (const name of ["recBadge", "liveBadge"]) {
            const badge = part(win, name)
            for (const label of ["head", "sub", "time"])
                compare(part(badge, label).textFormat, Text.PlainText, name + " " + label)
        }
        compare(part(part(win, "liveBadge"), "sub").text, "<b>You</b>Tube")
    }

    function test_picture() {
        const win = make({ recording: true, seconds: 134 })
        const gl = app.goLive
        gl.add("youtube", true)
        gl.add("youtube", true)
        gl.add("twitch", true)
        gl.add("kick", false)
        gl.live = true
        gl.state = "connecting"
        gl.seconds = 75
        currentOverlay.show()
        tryCompare(win, "visible", true)
        // Held at full opacity for the picture.
        part(win, "blinkTimer").running = false
        compare(win.blinkOn, true)
        tryCompare(win, "height", 66)
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        compare(part(part(win, "liveBadge"), "sub").text, "YouTube + Twitch · connecting…")
        const state = shots.save(win.contentItem, "recbadge")
        tryVerify(function () { return state.done })
        verify(state.ok)
    }
}
