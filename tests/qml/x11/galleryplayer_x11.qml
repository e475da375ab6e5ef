import QtQuick
import QtTest
import QtMultimedia
import Korvel
import ".."

// The gallery page's player on a real clip made by the ffmpeg program (3 s,
// 60 frames a second, a tone), with GStreamer on the test session's desktop:
// loading, frames reaching the page's one video view, the loop of the
// edited range, the release before a removal, and a file it cannot play.
TestCase {
    id: testCase
    name: "GalleryPlayerX11"
    when: windowShown
    width: 900
    height: 600
    visible: true

    TestShots { id: shots }
    Component { id: doubleComp; GalleryDouble {} }
    Component { id: pageComp; GalleryPage { width: 900; height: 600 } }

    property int frames: 0
    Connections {
        id: frameCount
        ignoreUnknownSignals: true
        function onVideoFrameChanged() { ++testCase.frames }
    }

    function make(mode, file) {
        const g = createTemporaryObject(doubleComp, testCase)
        g.items = [{ itemId: "a", kind: "clip", name: "a.mp4", isVideo: true, fileUrl: testMediaDir + "/" + file,
                     durationMs: 3000, fps: 60 }]
        app.gallery = g
        const page = createTemporaryObject(pageComp, testCase, { mode: mode })
        frames = 0
        frameCount.target = page.gVideo.videoSink
        return page
    }

    function cleanup() {
        frameCount.target = null
        app.gallery = null
    }

    function test_loadPlayRelease() {
        const page = make("gallery", "tone.mp4")
        compare(page.selId, "a")
        compare(page.gPlayer.source, "")
        page.live = true
        compare(page.gPlayer.source, testMediaDir + "/tone.mp4")
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        verify(!page.playing)
        compare(frames, 0, "no frame before play")
        tryCompare(page, "selDur", 3000, 10000)
        page.togglePlay()
        tryVerify(() => page.playing, 10000)
        tryVerify(() => page.gPlayer.position > 300, 10000)
        tryVerify(() => frames >= 10, 10000)
        // A look at the pictures the page's video view gets, on the stage.
        verify(page.gVideo.visible)
        const shot = shots.save(page, "gallery-page-playing")
        tryVerify(() => shot.done, 10000)
        verify(shot.ok)
        // The output's volume and mute follow the page's holder.
        const out = page.gPlayer.audioOutput
        page.gAudio.volume = 0.25
        compare(out.volume, 0.25)
        page.gAudio.muted = true
        verify(out.muted)
        page.togglePlay()
        tryVerify(() => !page.playing, 10000)
        // The model's removal of the selection lets go of the file first.
        page.g.releaseRequested("a")
        compare(page.gPlayer.source, "")
        compare(page.gPlayer.playbackState, MediaPlayer.StoppedState)
    }

    function test_loop() {
        const page = make("studio", "tone.mp4")
        page.live = true
        page.openClip("a")
        tryVerify(() => page.editing)
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        page.inMs = 500
        page.outMs = 1500
        verify(page.loopSel)
        page.gPlayer.setPosition(1490)
        page.togglePlay()
        tryVerify(() => page.playing, 10000)
        tryVerify(() => page.gPlayer.position > 550 && page.gPlayer.position < 1400, 10000)
        // Past End it comes round to Start again.
        let wrapped = false
        const seen = function () {
            if (page.gPlayer.position > 1400)
                wrapped = true
            return wrapped && page.gPlayer.position < 1000
        }
        tryVerify(seen, 10000)
        page.loopSel = false
        tryVerify(() => page.gPlayer.position > 1700, 10000)
        page.gPlayer.stop()
    }

    function test_damaged() {
        const page = make("gallery", "damaged.mp4")
        page.live = true
        tryVerify(() => page.toast.indexOf("Can't play this file: ") === 0, 10000)
        compare(page.selId, "a")
    }
}
