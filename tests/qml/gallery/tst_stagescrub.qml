import QtQuick
import QtTest
import Korvel
import "qrc:/qt/qml/Korvel/TimelineStrip.js" as TimelineStrip

// The editor stage's scrub preview on a page double (player position, play
// state, selection) and a timeline double (contact sheet and scrub-frame
// folder as files the runner makes), with the program's "clipframe"
// provider on the catalogue's clips: the frame box, the proxy tile, the
// turn-taking of the sharp pair (on stand-in images whose loads the test
// lands), the full frame's requests (counted at the provider) and its
// opacity; and the preview on the real page.
TestCase {
    id: testCase
    name: "StageScrub"
    width: 1200
    height: 700
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    Component {
        id: pageComp
        QtObject {
            property bool editing: true
            property bool selVideo: true
            property bool playing: false
            property bool hasSel: true
            property string selId: "a"
            property var sel: ({ name: "a.mp4", mediaWidth: 1280, mediaHeight: 720 })
            property string path: ""
            property var g: ({ localPath: function (id) { return path } })
            property var gPlayer: QtObject { property real position: 0 }
            readonly property real headMs: gPlayer.position
            property var studioView: null
        }
    }
    Component {
        id: stripComp
        QtObject {
            property string stripUrl: ""
            property int stripCount: 0
            property int stripCols: 1
            property real stripFps: 1
            property real stripStart: 0
            property string scrubDir: ""
            property int scrubCount: 0
            property real scrubFps: 1
            property real scrubStart: 0
            function stripIndexAt(ms) { return TimelineStrip.indexAt(ms, stripCount, stripStart, stripFps, 0) }
            function scrubIndexAt(ms) { return TimelineStrip.indexAt(ms, scrubCount, scrubStart, scrubFps, -1) }
        }
    }
    Component { id: scrubComp; StageScrub {} }
    // An image of the sharp pair as the turn-taking sees it: a new source
    // starts a load, which the test lands (or fails) itself.
    Component {
        id: fakeComp
        QtObject {
            property int idx: -1
            property string source: ""
            property int status: Image.Null
            property var asked: []
            onSourceChanged: {
                status = source === "" ? Image.Null : Image.Loading
                if (source !== "")
                    asked = asked.concat([source])
            }
        }
    }
    Component { id: realPageComp; GalleryPage { width: 1400; height: 900 } }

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

    // A preview `w` × `h` on a fresh page double and timeline double.
    function make(w, h, pageProps, stripProps) {
        const strip = createTemporaryObject(stripComp, testCase, stripProps || {})
        const page = createTemporaryObject(pageComp, testCase, Object.assign({ studioView: strip }, pageProps || {}))
        const view = createTemporaryObject(scrubComp, testCase, { page: page, width: w, height: h })
        verify(view)
        return { page: page, strip: strip, view: view, box: child(view, "sharpBox"),
                 sheet: child(view, "proxySheet"), proxy: child(view, "proxyBox"), hi: child(view, "hiFrame"),
                 loader: findChild(view, "hiLoader"), timer: findChild(view, "hiTimer") }
    }

    function fakes(s) {
        const a = createTemporaryObject(fakeComp, testCase)
        const b = createTemporaryObject(fakeComp, testCase)
        s.box.imageA = a
        s.box.imageB = b
        return [a, b]
    }

    function land(s, img) {
        img.status = Image.Ready
        s.box.landed(img)
    }

    function test_frameBox_data() {
        return [
            { tag: "16:9 in 1074 × 540", w: 1074, h: 540, mw: 1920, mh: 1080, fw: 960, fh: 540, x: 57, y: 0 },
            { tag: "9:16 in 854 × 540", w: 854, h: 540, mw: 1080, mh: 1920, fw: 303.75, fh: 540, x: 275.125, y: 0 },
            { tag: "1280 × 720 before the sheet", w: 1074, h: 540, mw: 1280, mh: 720, fw: 960, fh: 540, x: 57, y: 0 },
            { tag: "no size in the catalogue", w: 1000, h: 1000, mw: 0, mh: 720, fw: 1000, fh: 562.5, x: 0, y: 218.75 },
        ]
    }
    function test_frameBox(data) {
        const s = make(data.w, data.h, { sel: { name: "a.mp4", mediaWidth: data.mw, mediaHeight: data.mh } })
        fuzzyCompare(s.view.ar, data.mw > 0 ? data.mw / data.mh : 16 / 9, 1e-9)
        compare(s.view.stripAr, 0)
        fuzzyCompare(s.view.fw, data.fw, 1e-9)
        fuzzyCompare(s.view.fh, data.fh, 1e-9)
        const box = child(s.view, "frameBox")
        fuzzyCompare(box.x, data.x, 1e-9)
        fuzzyCompare(box.y, data.y, 1e-9)
        compare(box.color, Qt.color("black"))
        verify(s.view.visible)
    }

    // The sheet's tile ratio wins over a wrong size in the catalogue.
    function test_proxyTile() {
        const sheet = galleryRig.picture("sheet.png", 3840, 1620, "#336699")
        const s = make(1074, 540, { sel: { name: "a.mp4", mediaWidth: 1000, mediaHeight: 1000 } },
                       { stripUrl: sheet, stripCount: 300, stripCols: 20, stripFps: 10, stripStart: 0 })
        tryCompare(s.sheet, "status", Image.Ready)
        compare(s.sheet.rows, 15)
        fuzzyCompare(s.view.stripAr, 192 / 108, 1e-9)
        fuzzyCompare(s.view.fw, 960, 1e-6)
        fuzzyCompare(s.view.fh, 540, 1e-6)
        verify(s.proxy.visible)
        verify(s.proxy.clip)
        s.page.gPlayer.position = 12345
        compare(s.sheet.idx, 123)
        fuzzyCompare(s.sheet.k, 5, 1e-9)
        fuzzyCompare(s.sheet.width, 19200, 1e-6)
        fuzzyCompare(s.sheet.height, 8100, 1e-6)
        fuzzyCompare(s.sheet.x, -2880, 1e-6)
        fuzzyCompare(s.sheet.y, -3240, 1e-6)
        s.page.gPlayer.position = 3600000
        compare(s.sheet.idx, 299, "after the last tile")
        s.strip.stripStart = 1000
        s.page.gPlayer.position = 500
        compare(s.sheet.idx, 0, "before the start")
        // Loaded whether the preview is on or not.
        s.page.playing = true
        verify(!s.view.visible)
        compare(s.sheet.status, Image.Ready)
    }

    function test_urlFor() {
        const s = make(400, 300, {}, { scrubDir: "file:///f" })
        compare(s.box.urlFor(0), "file:///f/f_0001.jpg")
        compare(s.box.urlFor(122), "file:///f/f_0123.jpg")
        compare(s.box.urlFor(9999), "file:///f/f_10000.jpg")
    }

    function test_noFolderNoLoad() {
        const s = make(400, 300, {}, { scrubCount: 50, scrubFps: 10 })
        compare(s.box.want, -1)
        s.page.gPlayer.position = 2000
        compare(child(s.view, "sharpA").source, "")
        compare(child(s.view, "sharpB").source, "")
        verify(!s.box.visible)
    }

    // A fast drag skips to the newest wanted frame.
    function test_pairSkips() {
        const s = make(400, 300, {}, { scrubCount: 100, scrubFps: 10 })
        const [a, b] = fakes(s)
        s.page.gPlayer.position = 1200
        s.strip.scrubDir = "file:///d"
        compare(s.box.want, 12)
        verify(s.box.aTop)
        compare(b.asked, ["file:///d/f_0013.jpg"], "frame 12 into the back image")
        land(s, b)
        verify(s.box.ready)
        verify(!s.box.aTop, "12 in front")
        s.page.gPlayer.position = 1300
        compare(a.asked, ["file:///d/f_0014.jpg"], "13 into the back image")
        compare(a.idx, 13)
        s.page.gPlayer.position = 1400
        s.page.gPlayer.position = 1500
        compare(a.asked.length, 1, "nothing more while it loads")
        compare(b.idx, 12, "the front keeps its frame")
        land(s, a)
        verify(s.box.aTop, "13 in front")
        compare(b.idx, 15)
        compare(b.asked, ["file:///d/f_0013.jpg", "file:///d/f_0016.jpg"], "15 next, 14 never")
        verify(a.asked.indexOf("file:///d/f_0015.jpg") < 0)
    }

    function test_pairFlipsAndResets() {
        const sheet = galleryRig.picture("sheet2.png", 1920, 1080, "#224466")
        const s = make(400, 300, {}, { stripUrl: sheet, stripCount: 100, stripCols: 10, stripFps: 10,
                                       scrubCount: 100, scrubFps: 10 })
        tryCompare(s.sheet, "status", Image.Ready)
        verify(s.proxy.visible)
        const [a, b] = fakes(s)
        s.page.gPlayer.position = 1200
        s.strip.scrubDir = "file:///d"
        land(s, b)
        s.page.gPlayer.position = 1300
        land(s, a)
        compare([a.idx, b.idx], [13, 12])
        verify(s.box.aTop)
        verify(s.box.visible)
        verify(!s.proxy.visible, "the proxy under the sharp frame is hidden")
        // The back image still holds 12: it comes up without a load.
        s.page.gPlayer.position = 1200
        verify(!s.box.aTop, "flipped")
        compare([a.asked.length, b.asked.length], [1, 1], "no load")
        // A new folder while the back image loads: the load is dropped.
        s.page.gPlayer.position = 1500
        compare(a.status, Image.Loading)
        compare(a.idx, 15)
        s.strip.scrubDir = "file:///e"
        verify(!s.box.ready)
        verify(!s.box.visible)
        verify(s.proxy.visible, "the proxy shows again")
        compare(b.source, "")
        compare(b.idx, -1)
        compare(a.asked[a.asked.length - 1], "file:///e/f_0016.jpg", "the new folder's frame asked")
        compare(a.asked.length, 3, "after the dropped load")
    }

    function test_failedFrame() {
        const s = make(400, 300, {}, { scrubCount: 100, scrubFps: 10 })
        const [a, b] = fakes(s)
        s.page.gPlayer.position = 1200
        s.strip.scrubDir = "file:///d"
        land(s, b)
        s.page.gPlayer.position = 1300
        compare(a.asked.length, 1)
        a.status = Image.Error
        s.box.pump()
        compare(a.asked.length, 1, "not asked again")
        compare(a.idx, 13)
        verify(!s.box.aTop, "the front kept")
        compare(b.idx, 12)
        verify(s.box.ready)
        // The next wanted frame goes into the same image.
        s.page.gPlayer.position = 1400
        compare(a.asked.length, 2)
        compare(a.idx, 14)
    }

    // Real images of a frame folder land and come to the front.
    function test_pairOnFiles() {
        for (let i = 1; i <= 3; ++i)
            verify(galleryRig.picture("frames/f_000" + i + ".jpg", 320, 180, ["#ff0000", "#00ff00", "#0000ff"][i - 1])
                   !== "")
        const dir = galleryRig.picture("frames/f_0004.jpg", 320, 180, "#ffffff").replace("/f_0004.jpg", "")
        const s = make(400, 300, {}, { scrubCount: 4, scrubFps: 1 })
        s.strip.scrubDir = dir
        tryVerify(() => s.box.ready)
        const a = child(s.view, "sharpA")
        const b = child(s.view, "sharpB")
        const front = s.box.aTop ? a : b
        compare(front.idx, 0)
        compare(front.status, Image.Ready)
        verify(front.visible)
        verify(!(front === a ? b : a).visible)
        s.page.gPlayer.position = 2000
        tryVerify(() => (s.box.aTop ? a : b).idx === 2 && (s.box.aTop ? a : b).status === Image.Ready)
        // Play hides the preview; the pair keeps what it holds.
        s.page.playing = true
        verify(!s.view.visible)
        compare((s.box.aTop ? a : b).idx, 2)
    }

    // The full frame: asked once the playhead has rested, shown in the same
    // moment from the one request.
    function test_fullFrame() {
        const s = make(640, 360, { path: g.localPath(galleryRig.idOf("marked")) })
        const before = frameRequests.count()
        s.page.gPlayer.position = 4000
        tryCompare(s.view, "hiMs", 4000)
        compare(s.loader.source.toString().indexOf("image://clipframe/"), 0)
        verify(s.loader.source.toString().endsWith("%7C4000"), s.loader.source)
        tryVerify(() => s.hi.shown !== "", 10000)
        compare(s.hi.status, Image.Ready, "from the shared cache at once")
        compare([s.hi.sourceSize.width, s.hi.sourceSize.height], [1920, 1920])
        compare(s.view.shownMs, 4000)
        compare(frameRequests.count(), before + 1)
        compare(s.hi.target, 1)
        tryCompare(s.hi, "opacity", 1)
        // Without a sheet the held frame stays up through a move.
        s.page.gPlayer.position = 5000
        compare(s.hi.target, 1)
        tryVerify(() => s.view.shownMs === 5000, 10000)
        compare(s.hi.status, Image.Ready)
        compare(s.hi.opacity, 1, "replaced in one step")
        compare(frameRequests.count(), before + 2)
        // A frame that cannot be decoded changes nothing.
        s.page.path = galleryRig.folder + "/missing.mp4"
        s.page.gPlayer.position = 6000
        tryCompare(s.loader, "status", Image.Error, 10000)
        compare(s.view.shownMs, 5000)
        verify(s.hi.shown.endsWith("%7C5000"))
        compare(s.hi.target, 1)
        // Another clip: the black box until its own frame.
        s.page.selId = "b"
        compare(s.hi.shown, "")
        compare(s.hi.target, 0)
    }

    // Moves 16 ms apart (driven by a timer of the test) ask for no full
    // frame; one comes 80 ms after the last.
    Timer {
        id: mover
        property var s: null
        property int left: 0
        property real last: 0
        property real longest: 0
        property int asked: 0
        interval: 16
        repeat: true
        onTriggered: {
            const now = Date.now()
            if (last > 0)
                longest = Math.max(longest, now - last)
            if (last > 0 && now - last >= 80)
                ++asked
            last = now
            s.page.gPlayer.position = 1000 + left * 7
            if (--left <= 0)
                stop()
        }
    }
    function test_drag() {
        const s = make(640, 360, { path: g.localPath(galleryRig.idOf("marked")) })
        s.page.gPlayer.position = 500
        tryVerify(() => s.hi.shown !== "", 10000)
        const before = frameRequests.count()
        mover.s = s
        mover.left = 125
        mover.last = 0
        mover.longest = 0
        mover.asked = 0
        mover.start()
        tryVerify(() => !mover.running, 10000)
        // A rest of 80 ms or more (a busy machine) may ask one frame each.
        verify(frameRequests.count() - before <= mover.asked,
               "requests during the drag: " + (frameRequests.count() - before) + ", longest gap " + mover.longest)
        const during = frameRequests.count()
        tryCompare(s.view, "hiMs", s.view.posMs)
        tryVerify(() => s.view.shownMs === s.view.posMs, 10000)
        compare(frameRequests.count(), during + 1, "one request after the last move")
        mover.s = null
    }

    function test_awayAndBack() {
        const sheet = galleryRig.picture("sheet3.png", 1920, 1080, "#446688")
        const s = make(640, 360, { path: g.localPath(galleryRig.idOf("marked")) },
                       { stripUrl: sheet, stripCount: 100, stripCols: 10, stripFps: 10 })
        tryCompare(s.sheet, "status", Image.Ready)
        s.page.gPlayer.position = 3000
        tryVerify(() => s.view.shownMs === 3000, 10000)
        compare(s.hi.target, 1)
        tryCompare(s.hi, "opacity", 1)
        const before = frameRequests.count()
        s.page.gPlayer.position = 3500
        compare(s.hi.target, 0, "fades out over the proxy")
        s.page.gPlayer.position = 3000
        compare(s.hi.target, 1, "and in again")
        tryVerify(() => !s.timer.running)
        compare(s.view.hiMs, 3000)
        compare(frameRequests.count(), before, "nothing asked")
    }

    function test_playPause() {
        const sheet = galleryRig.picture("sheet4.png", 1920, 1080, "#668844")
        const s = make(640, 360, { path: g.localPath(galleryRig.idOf("marked")) },
                       { stripUrl: sheet, stripCount: 100, stripCols: 10, stripFps: 10 })
        s.page.gPlayer.position = 2000
        tryVerify(() => s.view.shownMs === 2000, 10000)
        s.page.playing = true
        verify(!s.view.visible, "hidden at once")
        compare([s.view.hiMs, s.view.shownMs], [-1, -1])
        compare(s.loader.source, "")
        verify(s.hi.shown !== "", "the held frame kept")
        compare(s.hi.target, 1)
        s.page.gPlayer.position = 2600
        s.page.playing = false
        verify(s.view.visible)
        compare(s.hi.target, 0, "the held frame fades out over the proxy")
        verify(s.timer.running)
        tryVerify(() => s.view.shownMs === 2600, 10000)
        compare(s.hi.target, 1, "the new one fades in")
    }

    function test_offWithoutModel() {
        const s = make(640, 360, { g: null })
        verify(!s.view.on)
        verify(!s.view.visible)
        s.page.gPlayer.position = 100
        verify(!s.timer.running)
    }

    // On the real page: the editor's preview on the catalogue's clip, with
    // the timeline's own sheet and frames from the engine.
    function test_realPage() {
        const page = createTemporaryObject(realPageComp, testCase, { mode: "studio", live: true })
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.editing)
        const view = child(page, "scrubView")
        verify(view.on)
        tryVerify(() => page.studioView.stripUrl !== "", 30000, "the contact sheet")
        tryVerify(() => child(view, "proxyBox").visible, 10000)
        tryVerify(() => page.studioView.scrubDir !== "", 60000, "the scrub frames")
        page.gPlayer.setPosition(6000)
        tryVerify(() => child(view, "sharpBox").visible, 10000)
        tryVerify(() => view.shownMs === 6000, 10000)
        tryCompare(child(view, "hiFrame"), "opacity", 1)
        verify(!child(view, "proxyBox").visible)
    }
}
