import QtQuick
import QtTest
import QtMultimedia
import Korvel

// The stage on the test session's X server (OpenGL: the rounded mask draws
// only there), in test-shots/: the gallery's viewer of a picture with its
// masked corners, the editor's stage with a 16:9 clip (compact rails) and a
// 9:16 clip (roomy rails), and the scrub preview on the 60 s clip with
// its time burned in: at each step of the playhead the proxy tile, the sharp
// frame and the full frame, whose time is read back from the picture.
TestCase {
    id: testCase
    name: "GalleryStageX11"
    width: 1480
    height: 1000
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full
    property string timedId: ""

    Component {
        id: pageComp
        Rectangle {
            property alias page: inner
            color: Theme.surface
            width: 1480
            height: 1000
            GalleryPage { id: inner; anchors.fill: parent; live: true }
        }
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

    function drawn(item) {
        item.Window.window.update()
        verify(frameWait.waitForRendering(item), "a frame drawn")
    }

    function save(item, name) {
        const path = testShotsDir + "/" + name + ".png"
        let saved = false
        verify(item.grabToImage(function (result) {
            saved = result.saveToFile(path)
        }))
        tryVerify(() => saved, 5000)
        return path
    }

    function initTestCase() {
        const name = "KORVEL 2026-02-02 10-00-00.mp4"
        verify(galleryRig.addFile("timed.mp4", name, 7200 * 1000))
        g.refresh()
        for (let r = 0; r < g.count; ++r) {
            if (g.get(g.idAt(r)).name === name)
                timedId = g.idAt(r)
        }
        verify(timedId !== "")
    }

    function makePage(props, size) {
        const host = createTemporaryObject(pageComp, testCase, size || {})
        verify(host)
        for (const k in props || {})
            host.page[k] = props[k]
        return host.page
    }

    function editor(id, size) {
        const page = makePage({ mode: "studio" }, size)
        page.openClip(id)
        tryVerify(() => page.studioOn)
        tryVerify(() => page.sel.mediaWidth > 0, 10000)
        return page
    }

    function test_galleryPicture() {
        const page = makePage()
        page.selId = galleryRig.idOf("shot1")
        const stage = child(page, "stage")
        tryCompare(child(stage, "picture"), "status", Image.Ready)
        drawn(stage)
        const path = save(stage, "stage-gallery-picture")
        // The picture's corner is cut by the radius-14 mask as the stage's
        // own is (transparent in the picture of the stage), while the
        // picture reaches the top edge further in.
        compare(galleryRig.pixelAt(path, 3, 3).substring(0, 3), "#00")
        compare(galleryRig.pixelAt(path, 20, 1).substring(0, 3), "#ff", "the picture up to the edge")
    }

    function test_galleryVideo() {
        const page = makePage()
        page.selId = galleryRig.idOf("marked")
        const stage = child(page, "stage")
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        tryCompare(child(stage, "poster"), "status", Image.Ready, 10000)
        drawn(stage)
        const path = save(stage, "stage-gallery-video")
        // The play button's centre: the ground at 0.72 over the poster.
        verify(child(stage, "stagePlayButton").visible)
        verify(galleryRig.pixelAt(path, stage.width / 2 - 20, stage.height / 2) !== "")
    }

    function test_editorShots_data() {
        return [
            { tag: "compact", role: "marked", roomy: false },
            { tag: "roomy", role: "vertical", roomy: true },
            // The settings window at its smallest, less its folded menu: the
            // guides' toolbar drawn smaller on the picture.
            { tag: "narrow", role: "marked", roomy: false, size: { width: 796, height: 560 } },
        ]
    }
    function test_editorShots(data) {
        const page = editor(galleryRig.idOf(data.role), data.size)
        const stage = child(page, "stage")
        compare(stage.roomy, data.roomy)
        tryVerify(() => child(stage, "proxyBox").visible, 30000, "the contact sheet")
        tryVerify(() => child(stage, "scrubView").shownMs >= 0, 10000, "the full frame")
        tryCompare(child(stage, "hiFrame"), "opacity", 1)
        drawn(stage)
        save(child(page, "stageRow"), "stage-editor-" + data.tag)
    }

    // Layers of the four kinds on the clip, the picture selected, the camera
    // take cut to a circle.
    function test_layersShot() {
        const page = editor(galleryRig.idOf("marked"))
        const path = decodeURIComponent(String(page.sel.fileUrl).replace(/^file:\/\//, ""))
        page.gPlayer.pause()
        tryCompare(page.gPlayer, "playbackState", MediaPlayer.PausedState, 10000)
        tryVerify(() => page.gPlayer.seekable, 10000)
        page.gPlayer.setPosition(1000)
        tryCompare(page.gPlayer, "position", 1000, 10000)
        page.layers = [
            { type: "video", name: "Clip", start: 0, end: 9000, cx: 0.7, cy: 0.3, w: 0.3, aw: 1280, ah: 720, path: path },
            { type: "image", name: "Pic", start: 0, end: 9000, cx: 0.3, cy: 0.35, w: 0.22, aw: 320, ah: 180, opacity: 0.9,
              url: galleryRig.picture("shot-layer.png", 320, 180, "#3366cc") },
            { type: "camera", name: "Camera 1", start: 0, end: 9000, cx: 0.15, cy: 0.74, w: 0.24, aw: 640, ah: 480,
              round: true, path: path },
            { type: "caption", text: "Clutch round!", start: 0, end: 9000, cx: 0.6, cy: 0.8, size: 72,
              style: "outline", color: "#ffe000" },
        ]
        page.selLayer = 1
        const stage = child(page, "stage")
        const ls = child(stage, "layerStage")
        const rep = child(ls, "layers")
        tryCompare(child(rep.itemAt(0), "picImg"), "status", Image.Ready, 10000)
        tryCompare(child(rep.itemAt(2), "picImg"), "status", Image.Ready, 10000)
        tryCompare(child(rep.itemAt(1), "picImg"), "status", Image.Ready, 10000)
        drawn(stage)
        const shot = save(stage, "stage-editor-layers")
        // The round camera take: its box's corner is the clip, its centre the
        // camera's frame, and its frame a circle.
        const cam = rep.itemAt(2)
        compare(cam.width, cam.height)
        const frame = child(cam, "layFrame")
        compare(frame.radius, frame.width / 2)
        verify(galleryRig.pixelAt(shot, ls.x + cam.x + cam.width / 2, ls.y + cam.y + cam.height / 2) !== "")
    }

    // The three layers on the clip with its time burned in.
    function test_scrubLayers() {
        const page = editor(timedId)
        const view = child(page, "scrubView")
        const proxy = child(view, "proxyBox")
        const sharp = child(view, "sharpBox")
        const hi = child(view, "hiFrame")
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        tryVerify(() => proxy.visible, 60000, "the contact sheet")
        const steps = [12345, 30000, 47890]
        let first = true
        for (const ms of steps) {
            page.gPlayer.setPosition(ms)
            tryCompare(view, "posMs", ms, 5000)
            // The sheet's tiles and the scrub frames: 5 a second, each a
            // frame within its 200 ms step (6 frames).
            const step = Math.floor(ms / 200) * 200 * 30 / 1000
            const inStep = n => n >= step && n < step + 6
            if (first) {
                // Before the first sharp frame the proxy tile is what shows.
                if (proxy.visible) {
                    const p = save(proxy, "stage-scrub-proxy-" + ms)
                    const n = galleryRig.timedFrame(p, 0, 0, proxy.width)
                    verify(inStep(n), "the proxy tile's frame " + n + " for the step from " + step)
                }
                tryVerify(() => page.studioView.scrubDir !== "", 120000, "the scrub frames")
                first = false
            }
            const front = () => sharp.aTop ? child(sharp, "sharpA") : child(sharp, "sharpB")
            tryVerify(() => sharp.visible && front().idx === sharp.want && front().status === Image.Ready, 10000)
            const f = front()
            const ps = save(f, "stage-scrub-sharp-" + ms)
            const ns = galleryRig.timedFrame(ps, (f.width - f.paintedWidth) / 2, (f.height - f.paintedHeight) / 2,
                                             f.paintedWidth)
            verify(inStep(ns), "the sharp frame " + ns + " for the step from " + step)
            tryVerify(() => view.shownMs === ms, 10000, "the full frame")
            tryCompare(hi, "opacity", 1)
            const ph = save(hi, "stage-scrub-full-" + ms)
            const nh = galleryRig.timedFrame(ph, (hi.width - hi.paintedWidth) / 2, (hi.height - hi.paintedHeight) / 2,
                                             hi.paintedWidth)
            verify(Math.abs(nh - ms * 30 / 1000) <= 1, "the full frame " + nh + " at " + ms + " ms")
            drawn(view)
            save(child(page, "stage"), "stage-scrub-" + ms)
        }
    }

    // The countdown disc and the headphones hint over the paused clip.
    function test_takeCountdown() {
        const page = editor(galleryRig.idOf("marked"))
        const stage = child(page, "stage")
        tryVerify(() => child(stage, "proxyBox").visible, 30000, "the contact sheet")
        page.startRecord(false)
        verify(child(stage, "countdownDisc").visible)
        drawn(stage)
        save(stage, "stage-take-countdown")
        page.cancelRecord()
    }
}
