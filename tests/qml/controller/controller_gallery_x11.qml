import QtQuick
import QtTest
import QtMultimedia
import Korvel

// The gallery page on the real gallery model: the capture folder pointed at
// a folder with one real clip, the clip selected, loaded, played, and let go
// by the page before the model moves it to the Recycle Bin.
TestCase {
    id: testCase
    name: "ControllerGalleryX11"
    when: windowShown
    width: 900
    height: 600
    visible: true

    Component { id: pageComp; GalleryPage { width: 900; height: 600 } }

    property string sourceAtRelease: "unset"
    property int frames: 0
    property var shownPage: null
    // Connected after the page's own handler, so it sees what the page did.
    Connections {
        id: releaseWatch
        target: null
        function onReleaseRequested(id) {
            testCase.sourceAtRelease = testCase.shownPage.gPlayer.source.toString()
        }
    }
    Connections {
        id: frameCount
        ignoreUnknownSignals: true
        function onVideoFrameChanged() { ++testCase.frames }
    }

    function test_playThenRemove() {
        const before = app.capture.folder
        app.capture.folder = testClipsDir
        tryVerify(() => app.gallery.totalCount === 1, 10000)
        const page = createTemporaryObject(pageComp, testCase, { live: true })
        frameCount.target = page.gVideo.videoSink
        tryVerify(() => page.selVideo, 10000)
        compare(page.sel.kind, "clip")
        compare(decodeURIComponent(page.gPlayer.source.toString()),
                "file://" + testClipsDir + "/KORVEL 2026-03-04 10-12-00.mp4")
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        tryVerify(() => page.selDur > 2900 && page.selDur < 3100, 10000)
        page.togglePlay()
        tryVerify(() => page.gPlayer.position > 300 && frames > 5, 10000)

        const id = page.selId
        shownPage = page
        releaseWatch.target = app.gallery
        compare(app.gallery.remove(id), "")
        compare(sourceAtRelease, "", "the page let go of the file before the move")
        compare(app.gallery.totalCount, 0)
        compare(page.selId, "")
        verify(!page.hasSel)
        releaseWatch.target = null
        shownPage = null
        frameCount.target = null
        app.capture.folder = before
    }
}
