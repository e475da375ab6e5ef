import QtQuick
import QtMultimedia
import Korvel

// What the studio tests share: a capture folder of the test's own with the
// build's media (so that catalogue ids and drafts belong to that test), the
// studio page in the test's window, a clip opened in its editor, and the
// player moved to a time. `testCase` is the TestCase that runs the test.
QtObject {
    id: rig
    property var testCase: null

    // The media of make-media.sh.
    readonly property string clip20: "KORVEL 2026-12-01 10-00-00.mp4"
    readonly property string clip60: "KORVEL 2026-12-01 09-00-00.mp4"
    readonly property string clipTall: "KORVEL 9x16 2026-12-01 08-00-00.mp4"
    readonly property string clipSilent: "KORVEL 2026-12-01 07-00-00.mp4"
    readonly property string clip5150: "KORVEL 2026-12-01 06-00-00.mp4"
    readonly property int videoCount: 5

    property Component pageComp: Component {
        GalleryPage { width: 1280; height: 800 }
    }

    // The catalogue's id of the file `name` of the current folder.
    function idOf(name) {
        const list = app.gallery.videos("all")
        for (let i = 0; i < list.length; ++i) {
            if (list[i].name === name && app.gallery.localPath(list[i].itemId) === studioMedia.path(name))
                return list[i].itemId
        }
        return ""
    }

    // A new capture folder, once the catalogue lists its videos. The 20 s
    // clip in it is its 320x180 copy (the same length, rate, sound tracks and
    // chapters: the editor's contact sheet and scrub frames of the full size
    // cost thirty times as much), at 1920x1080 with `fullSize`, for the
    // tests that look at its picture's size.
    function freshFolder(fullSize) {
        const folder = studioMedia.folder(!fullSize)
        testCase.verify(folder !== "", "a capture folder with the media")
        app.capture.folder = folder
        testCase.tryVerify(() => app.gallery.totalCount === videoCount && idOf(clip20) !== "", 20000,
                           "the catalogue lists the test's folder")
        return folder
    }

    function makePage(props) {
        return testCase.createTemporaryObject(pageComp, testCase,
                                              Object.assign({ mode: "studio", live: true }, props || {}))
    }

    // The studio page with `name` open in its editor, its waves map there
    // and the player loaded (`fullSize`: as in freshFolder).
    function openPage(name, props, fullSize) {
        freshFolder(fullSize)
        const page = makePage(props)
        page.openClip(idOf(name))
        testCase.tryVerify(() => page.editing, 10000, "the edit opened")
        testCase.tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        testCase.tryVerify(() => page.waves !== null, 20000, "the waves map arrived")
        return page
    }

    // One page for the cases of a document, as one window keeps its page
    // from clip to clip (building a page costs half a second of processor
    // time): openShared() opens `name` of a fresh folder in it, which starts
    // the editor over (layers, mix, moments, history, the layer selection),
    // its waves map there and the player loaded. What the page keeps from
    // one clip to the next (the lane chosen, a message, the export
    // dialog's choices) is the case's to set. dropShared() ends the page
    // (the document's cleanupTestCase).
    property var shared: null
    function openShared(name) {
        freshFolder()
        if (!shared)
            shared = pageComp.createObject(testCase, { mode: "studio", live: true })
        testCase.verify(shared, "the shared page")
        const page = shared
        const id = idOf(name)
        // The player's status may still read loaded from the clip before
        // for a moment: it has loaded the new one once it has been loading
        // it (a seek before that is lost).
        let loading = false
        const note = () => {
            if (page.gPlayer.mediaStatus === MediaPlayer.LoadingMedia)
                loading = true
        }
        page.gPlayer.mediaStatusChanged.connect(note)
        page.openClip(id)
        testCase.tryVerify(() => page.editing && page.editSourceId === id, 10000, "the edit opened")
        testCase.tryVerify(() => loading && String(page.gPlayer.source) === String(app.gallery.get(id).fileUrl)
                           && page.gPlayer.mediaStatus === MediaPlayer.LoadedMedia, 10000, "the player loaded the clip")
        page.gPlayer.mediaStatusChanged.disconnect(note)
        testCase.tryVerify(() => page.waves !== null, 20000, "the waves map arrived")
        testCase.compare([page.selLayer, page.layers.length, page.hist.length], [-1, 0, 1], "the editor starts over")
        return page
    }
    function dropShared() {
        if (shared)
            shared.destroy()
        shared = null
    }

    // A seek before the player has loaded the clip is lost when the loading
    // ends (on a busy machine the length is known well before that).
    function seek(page, ms) {
        testCase.tryVerify(() => page.gPlayer.mediaStatus >= MediaPlayer.LoadedMedia
                           && page.gPlayer.mediaStatus !== MediaPlayer.InvalidMedia, 10000, "the clip loaded")
        page.gPlayer.setPosition(ms)
        testCase.tryVerify(() => Math.abs(page.gPlayer.position - ms) < 1, 10000, "the player at " + ms)
    }
}
