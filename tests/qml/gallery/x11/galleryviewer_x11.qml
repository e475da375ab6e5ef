import QtQuick
import QtQuick.Window
import QtTest
import QtMultimedia
import Korvel

// The full-screen viewer on the test session's desktop (openbox, GStreamer,
// PulseAudio): the page's real player on the marked 12 s clip and the
// screenshot of the fixture, the viewer mirroring the page's video view.
TestCase {
    id: testCase
    name: "GalleryViewerX11"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full
    property var page: null
    property int viewerFrames: 0

    Component { id: pageComp; GalleryPage { width: 1000; height: 700 } }
    Connections {
        id: frameWatch
        target: null
        ignoreUnknownSignals: true
        function onVideoFrameChanged() { ++testCase.viewerFrames }
    }

    function child(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.objectName === name)
                return c
            const inner = child(c, name)
            if (inner)
                return inner
        }
        return null
    }
    function viewer(name) { return child(page.full.contentItem, name) }

    function init() {
        page = createTemporaryObject(pageComp, testCase, { live: true })
        verify(page)
        viewerFrames = 0
        frameWatch.target = page.full.fullVideo.videoSink
    }
    function cleanup() {
        frameWatch.target = null
        if (page)
            page.full.close()
        page = null
        app.gallery = galleryRig.full
    }

    function loaded(role) {
        page.selId = galleryRig.idOf(role)
        if (page.selVideo)
            tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
    }
    function playing(role) {
        loaded(role)
        page.togglePlay()
        tryVerify(() => page.playing && page.gPlayer.position > 300, 10000)
    }
    function open() {
        const calls = app.hideCalls
        page.openFull()
        tryVerify(() => page.full.visible && page.full.active, 10000, "shown and active")
        compare(app.hideCalls, calls + 1, "kept out of screen capture on each opening")
        tryCompare(page.full, "visibility", Window.FullScreen, 10000)
        const s = page.full.screen
        tryVerify(() => page.full.width === s.width && page.full.height === s.height, 10000, "covers the screen")
    }

    function test_openOnPlaying() {
        playing("marked")
        const before = page.gPlayer.position
        open()
        tryVerify(() => viewerFrames > 5, 10000, "the page's frames reach the viewer")
        verify(page.playing)
        const after = page.gPlayer.position
        verify(after >= before && after < before + 3000, "no jump: " + before + " → " + after)
        verify(viewer("fullBar").visible)
        compare(viewer("fullBar").height, 104)
        compare(viewer("fullSeek").markers.length, 3)
        compare(viewer("fullPlay").accessibleName, "Pause clip")
        // Controls and cursor go while it plays, a move brings them back.
        // The countdown from here on is shorter than the viewer's own.
        shortCountdown()
        tryVerify(() => !page.full.controlsShown, 5000)
        tryCompare(viewer("fullBar"), "opacity", 0)
        compare(viewer("fullArea").cursorShape, Qt.BlankCursor)
        // The viewer's own again: the controls stay until they are read.
        viewerObject("hideTimer").interval = 2500
        mouseMove(viewer("fullArea"), 200, 200)
        mouseMove(viewer("fullArea"), 220, 210)
        tryVerify(() => page.full.controlsShown)
        compare(viewer("fullArea").cursorShape, Qt.ArrowCursor)
        tryCompare(viewer("fullBar"), "opacity", 1)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !page.full.visible)
        verify(page.playing, "the page plays on")
        verify(page.gPlayer.position >= after)
    }

    function test_openOnPaused() {
        playing("marked")
        page.togglePlay()
        tryVerify(() => page.gPlayer.playbackState === MediaPlayer.PausedState)
        const framesBefore = viewerFrames
        open()
        verify(viewerFrames > framesBefore, "the paused frame at once")
        verify(page.full.shown)
        // The hide countdown runs out without hiding anything while paused.
        shortCountdown()
        tryVerify(() => !page.full.controlsShown || !viewerHideRunning(), 5000)
        verify(page.full.shown, "controls stay while paused")
        compare(viewer("fullBar").opacity, 1)
        keyClick(Qt.Key_Space)
        tryVerify(() => page.playing, 5000, "Space plays")
        tryVerify(() => !page.full.shown, 5000, "then the controls hide")
    }
    // The controls' hide countdown, 2.5 s, made 300 ms (a running one starts
    // again from there): the cases that wait for it to run out wait that long.
    function shortCountdown() {
        const timer = viewerObject("hideTimer")
        compare(timer.interval, 2500)
        timer.interval = 300
    }

    // A picture of the viewer in test-shots/.
    function save(name) {
        let saved = false
        verify(page.full.contentItem.grabToImage(function (result) {
            saved = result.saveToFile(testShotsDir + "/" + name + ".png")
        }))
        tryVerify(() => saved, 5000)
    }

    function test_pictures_data() {
        return [
            { tag: "16:9 clip", role: "marked", name: "gallery-viewer-clip" },
            { tag: "9:16 clip", role: "vertical", name: "gallery-viewer-vertical" },
            { tag: "screenshot", role: "shot1", name: "gallery-viewer-shot" }
        ]
    }
    function test_pictures(data) {
        if (data.role === "shot1") {
            loaded(data.role)
        } else {
            playing(data.role)
            page.togglePlay()
            tryVerify(() => page.gPlayer.playbackState === MediaPlayer.PausedState)
        }
        open()
        if (data.role === "shot1")
            tryCompare(viewer("fullPicture"), "status", Image.Ready, 10000)
        else
            tryVerify(() => viewerFrames > 0, 5000)
        frameWait.waitForRendering(page.full.contentItem)
        save(data.name)
        const bar = viewer("fullBar")
        if (data.role !== "shot1") {
            compare(viewer("fullSeek").mapToItem(bar, 0, 0).x, 40)
            compare(bar.width - (viewer("fullExit").mapToItem(bar, 0, 0).x + viewer("fullExit").width), 40)
        }
        const chip = viewer("fullClose")
        compare([page.full.width - chip.x - chip.width, chip.y, chip.height, chip.radius], [16, 16, 34, 17])
    }

    function viewerHideRunning() { return viewerObject("hideTimer").running }
    // The viewer's objects that are no items (timers, the mirror).
    function viewerObject(name) {
        const all = page.full.contentItem.data
        for (let i = 0; i < all.length; ++i) {
            if (all[i].objectName === name)
                return all[i]
        }
        return null
    }

    function test_clicksOnAVideo() {
        playing("marked")
        open()
        const area = viewer("fullArea")
        mouseClick(area, 300, 300)
        verify(page.playing, "not at once")
        tryVerify(() => !page.playing, 3000, "one double-click interval later")
        mouseDoubleClickSequence(area, 300, 300)
        tryVerify(() => !page.full.visible)
        verify(!page.playing, "play state unchanged by a double click")
    }

    function test_picture() {
        loaded("shot1")
        open()
        verify(!viewer("fullBar").visible)
        const pic = viewer("fullPicture")
        verify(pic.visible)
        compare(pic.source, page.sel.fileUrl)
        tryCompare(pic, "status", Image.Ready, 10000)
        keyClick(Qt.Key_Space)
        verify(page.full.visible, "Space only pokes")
        verify(viewer("fullClose").opacity > 0)
        mouseClick(viewer("fullArea"), 300, 300)
        tryVerify(() => !page.full.visible, 2000, "a click closes at once")
        compare(pic.source.toString(), "", "read only while shown")
    }

    function test_closers_data() {
        return [
            { tag: "chip", how: "chip" },
            { tag: "exit button", how: "exit" },
            { tag: "chip press action", how: "press" }
        ]
    }
    function test_closers(data) {
        playing("marked")
        page.gAudio.volume = 0.6
        open()
        const pos = page.gPlayer.position
        if (data.how === "chip")
            mouseClick(viewer("fullClose"))
        else if (data.how === "exit")
            mouseClick(viewer("fullExit"))
        else
            viewer("fullClose").Accessible.pressAction()
        tryVerify(() => !page.full.visible)
        verify(page.playing)
        verify(page.gPlayer.position >= pos)
        compare(page.gAudio.volume, 0.6)
        compare(viewer("fullClose").Accessible.name, "Close full screen")
    }

    function test_volume() {
        loaded("marked")
        open()
        const slider = viewer("fullVolume")
        const mute = viewer("fullMute")
        compare(slider.Accessible.name, "Volume")
        mouseClick(slider, 1, slider.height / 2)
        tryVerify(() => page.gAudio.volume < 0.05)
        mouseDrag(slider, 10, slider.height / 2, -slider.width, 0)
        tryCompare(page.gAudio, "volume", 0)
        verify(mute.icon.endsWith("mute.svg"))
        compare(mute.accessibleName, "Mute", "not muted, only silent")
        mouseClick(mute)
        verify(page.gAudio.muted)
        compare(mute.accessibleName, "Unmute")
        mouseClick(slider, slider.width * 0.75, slider.height / 2)
        verify(!page.gAudio.muted, "moving the slider unmutes")
        verify(page.gAudio.volume > 0.5)
        verify(mute.icon.endsWith("volume.svg"))
        keyClick(Qt.Key_Escape)
        tryVerify(() => !page.full.visible)
        verify(page.gAudio.volume > 0.5, "kept in the page")
        verify(!page.gAudio.muted)
    }

    function test_durations() {
        loaded("replay")
        open()
        compare(viewer("fullSeek").markers.length, 0, "no markers, no ticks")
        compare(page.full.duration, page.gPlayer.duration)
        verify(viewer("fullTime").text.endsWith(" / 0:02"))
        // Before the player knows it: the catalogue's.
        page.gPlayer.stop()
        page.gPlayer.source = ""
        tryCompare(page.gPlayer, "duration", 0)
        compare(page.full.duration, page.sel.durationMs)
    }

    function test_selectionChangesUnderneath() {
        playing("marked")
        open()
        tryVerify(() => viewerFrames > 2, 10000)
        page.selId = galleryRig.idOf("shot1")
        verify(!viewer("fullBar").visible)
        verify(viewer("fullPicture").visible)
        compare(viewerObject("fullMirror").source, null, "mirroring stopped")
        app.gallery = galleryRig.empty
        verify(!page.hasSel)
        verify(!viewer("fullPicture").visible)
        verify(!viewer("fullVideo").visible)
        verify(viewer("fullClose").visible, "black with its chip")
        verify(page.full.visible)
    }

    function test_pageNoLongerLive() {
        playing("marked")
        open()
        page.live = false
        tryVerify(() => !page.full.visible)
        compare(page.gPlayer.source.toString(), "", "player stopped and released")
    }
}
