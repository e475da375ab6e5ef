import QtQuick
import QtTest
import QtMultimedia
import Korvel

// The project's layers on the editor's stage, on the real Studio page, the
// catalogue's 16:9 clip and the engine: which are shown and how they stack,
// their boxes, the frames asked for video layers, and moving and resizing
// them through pointer events, as the page's layer list then holds them.
TestCase {
    id: testCase
    name: "StageLayers"
    width: 1500
    height: 1000
    visible: true
    when: windowShown

    Component { id: pageComp; GalleryPage { width: 1400; height: 900 } }

    // The page as a layer sees it, with or without the engine, over a
    // 960 × 540 frame.
    Component {
        id: bareComp
        Item {
            id: bare
            width: 960
            height: 540
            property alias lay: one
            property var rec
            property QtObject page: QtObject {
                property int selLayer: -1
                property var studio: null
                property var writes: []
                function isVisualLayer(l) { return !!l && ["caption", "image", "video", "camera"].indexOf(l.type) >= 0 }
                function layerUpdate(i, patch) { writes = writes.concat([patch]) }
            }
            StageLayer { id: one; page: bare.page; stage: bare; modelData: bare.rec; index: 0; playhead: 1000 }
        }
    }
    SignalSpy { id: clicks; signalName: "clicked" }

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

    function cleanup() {
        clicks.clear()
        clicks.target = null
        galleryRig.full.setDraft(galleryRig.idOf("marked"), {})
    }

    // The Studio page editing the marked clip, paused at `ms`, with `layers`.
    function editor(layers, ms) {
        const page = createTemporaryObject(pageComp, testCase, { mode: "studio", live: true })
        page.openClip(galleryRig.idOf("marked"))
        tryVerify(() => page.studioOn)
        tryVerify(() => page.sel.mediaWidth > 0, 10000, "the clip's size in the catalogue")
        tryVerify(() => page.gPlayer.duration > 0, 10000, "the clip loaded")
        // Seeks land only once the paused player can seek.
        page.gPlayer.pause()
        tryCompare(page.gPlayer, "playbackState", MediaPlayer.PausedState, 10000)
        tryVerify(() => page.gPlayer.seekable, 10000, "the clip can seek")
        at(page, ms || 0)
        page.layers = layers
        const stage = child(page, "layerStage")
        frameWait.waitForRendering(stage)
        return { page: page, stage: stage }
    }

    function at(page, ms) {
        page.gPlayer.setPosition(ms)
        tryCompare(page.gPlayer, "position", ms, 10000)
    }

    // The layer items, in list order.
    function lays(s) {
        const out = []
        const rep = child(s.stage, "layers")
        for (let i = 0; i < rep.count; ++i)
            out.push(rep.itemAt(i))
        return out
    }

    function pic(extra) {
        return Object.assign({ type: "image", name: "Pic", start: 0, end: 5000, cx: 0.5, cy: 0.5, w: 0.2,
                               aw: 320, ah: 180, opacity: 1,
                               url: galleryRig.picture("layer.png", 320, 180, "#3366cc") }, extra || {})
    }

    function clipPath(page) {
        return decodeURIComponent(String(page.sel.fileUrl).replace(/^file:\/\//, ""))
    }

    function test_fittedFrame() {
        const s = editor([], 0)
        compare(s.stage.ar, 16 / 9)
        fuzzyCompare(s.stage.width / s.stage.height, 16 / 9, 1e-6)
        verify(s.stage.width > 300)
    }

    function test_stackingAndPress() {
        const s = editor([pic({ name: "A" }), pic({ name: "B", cx: 0.55 })], 1000)
        const items = lays(s)
        compare(items.length, 2)
        verify(items[0].visible && items[1].visible)
        // Later siblings are drawn over earlier ones; none lifts itself.
        compare([items[0].z, items[1].z], [0, 0])
        verify(items[1].parent === items[0].parent)
        const kids = items[0].parent.children
        verify(Array.prototype.indexOf.call(kids, items[0]) < Array.prototype.indexOf.call(kids, items[1]))
        // A press where both lie selects the one on top.
        const x = 0.52 * s.stage.width
        const y = 0.5 * s.stage.height
        mouseClick(s.stage, x, y)
        compare(s.page.selLayer, 1)
    }

    function test_shown_data() {
        return [
            { tag: "at start", ms: 1000, sel: false, shown: true, opacity: 1 },
            { tag: "at end", ms: 3000, sel: false, shown: false },
            { tag: "at end, selected", ms: 3000, sel: true, shown: true, opacity: 0.35 },
            { tag: "music", ms: 1000, sel: false, shown: false, type: "music" },
            { tag: "voice, selected", ms: 1000, sel: true, shown: false, type: "voice" },
        ]
    }
    function test_shown(data) {
        const s = editor([pic({ start: 1000, end: 3000, type: data.type || "image" })], data.ms)
        if (data.sel)
            s.page.selLayer = 0
        const lay = lays(s)[0]
        compare(lay.visible, data.shown)
        if (!data.shown)
            return
        compare(lay.opacity, data.opacity)
        compare(child(lay, "layHandle").visible, data.sel)
        compare(child(lay, "layFrame").border.width, data.sel ? 2 : 0)
    }

    function test_box_data() {
        return [
            { tag: "tiny", l: { w: 0.001 }, w: () => 8, h: (w) => 8 * 180 / 320 },
            { tag: "no media size", l: { aw: undefined, ah: undefined }, h: (w) => w * 9 / 16 },
            { tag: "10:1 picture", l: { aw: 1000, ah: 100 }, h: (w) => w * 0.1 },
            { tag: "very wide", l: { aw: 1000, ah: 1 }, h: (w) => w * 0.05 },
            { tag: "round", l: { round: true, aw: 1000, ah: 100 }, h: (w) => w, round: true },
        ]
    }
    function test_box(data) {
        const s = editor([pic(data.l)], 1000)
        const lay = lays(s)[0]
        const W = s.stage.width
        const w = data.w ? data.w() : (data.l.w || 0.2) * W
        fuzzyCompare(lay.width, w, 1e-6)
        fuzzyCompare(lay.height, data.h(w), 1e-6)
        fuzzyCompare(lay.x, 0.5 * W - lay.width / 2, 1e-6)
        s.page.selLayer = 0
        const frame = child(lay, "layFrame")
        compare([frame.x, frame.y, frame.width], [-3, -3, lay.width + 6])
        compare(frame.radius, data.round ? frame.width / 2 : 4)
        const handle = child(lay, "layHandle")
        compare([handle.width, handle.height, handle.radius, handle.border.width], [14, 14, 4, 2])
        compare(handle.border.color, Qt.color("white"))
        compare([handle.x + 7, handle.y + 7], [lay.width, lay.height])
    }

    // The layer's clip is another file than the edited one, so that the
    // stage's own full frames are not counted.
    function test_videoFrames() {
        const s = editor([], 0)
        const url = String(galleryRig.full.get(galleryRig.idOf("vertical")).fileUrl)
        const path = decodeURIComponent(url.replace(/^file:\/\//, ""))
        s.page.layers = [{ type: "video", name: "Clip", start: 2000, end: 8000, cx: 0.3, cy: 0.3, w: 0.3,
                           aw: 540, ah: 960, path: path }]
        s.page.selLayer = 0
        const img = child(lays(s)[0], "picImg")
        const base = "image://clipframe/" + encodeURIComponent(path) + "|"
        const src = () => decodeURIComponent(String(img.source))
        const asked = (ms) => frameRequests.countWith(path + "|" + ms)
        compare(src(), decodeURIComponent(base + "0"), "selected before its start")
        tryCompare(img, "status", Image.Ready, 10000)
        compare(asked(0), 1)
        at(s.page, 2249)
        compare(src(), decodeURIComponent(base + "0"))
        at(s.page, 2250)
        compare(src(), decodeURIComponent(base + "500"))
        tryCompare(img, "status", Image.Ready, 10000)
        compare([asked(0), asked(500)], [1, 1], "one request a step")
    }

    function test_drag() {
        const s = editor([pic()], 1000)
        const W = s.stage.width
        const H = s.stage.height
        const layers0 = s.page.layers
        // Press and release without motion: selected, nothing written.
        mousePress(s.stage, 0.5 * W, 0.5 * H)
        mouseRelease(s.stage, 0.5 * W, 0.5 * H)
        compare(s.page.selLayer, 0)
        verify(s.page.layers === layers0, "the list is left as it was")
        // Dragged far right and a little down: the centre stops at the edge.
        mousePress(s.stage, 0.5 * W, 0.5 * H)
        mouseMove(s.stage, 0.6 * W, 0.55 * H)
        const lay = lays(s)[0]
        fuzzyCompare(lay.dx, 0.1 * W, 1)
        mouseMove(s.stage, 1.05 * W, 0.6 * H)
        mouseRelease(s.stage, 1.05 * W, 0.6 * H)
        compare(s.page.layers[0].cx, 1)
        fuzzyCompare(s.page.layers[0].cy, 0.6, 0.01)
        const moved = lays(s)[0]
        compare([moved.dx, moved.dy], [0, 0])
        fuzzyCompare(moved.x, W - moved.width / 2, 1e-6, "the outer half lies beyond the frame")
    }

    // The handle's motion in starting widths: the box keeps its centre, so
    // 40 % to the left leaves a fifth.
    function test_resize_data() {
        return [
            { tag: "left 40 %", by: -0.4, shown: 0.2, w: 0.2 * 0.2 },
            { tag: "left beyond", by: -0.9, shown: 0.2, w: 0.2 * 0.2 },
            { tag: "a tenth right", by: 0.1, shown: 1.2, w: 0.2 * 1.2 },
            { tag: "far right", by: 3, shown: 7, w: 1 },
            { tag: "vertical only", by: 0, down: 80, shown: 1 },
        ]
    }
    function test_resize(data) {
        const s = editor([pic()], 1000)
        s.page.selLayer = 0
        const lay = lays(s)[0]
        const w0 = lay.width
        const layers0 = s.page.layers
        const x0 = lay.x + lay.width
        const y0 = lay.y + lay.height
        const x1 = x0 + data.by * w0
        const y1 = y0 + (data.down || 0)
        mousePress(s.stage, x0, y0)
        mouseMove(s.stage, (x0 + x1) / 2, (y0 + y1) / 2)
        mouseMove(s.stage, x1, y1)
        // Pointer positions are whole pixels.
        fuzzyCompare(lay.width, Math.max(8, w0 * data.shown), 2)
        mouseRelease(s.stage, x1, y1)
        if (data.w === undefined) {
            verify(s.page.layers === layers0, "nothing written")
            return
        }
        fuzzyCompare(s.page.layers[0].w, data.w, data.w < 1 ? 0.003 : 0)
        compare(lays(s)[0].grow, 1)
    }

    function test_captionSize() {
        const s = editor([{ type: "caption", text: "Hello", start: 0, end: 5000, cx: 0.5, cy: 0.8, size: 72 }], 1000)
        s.page.selLayer = 0
        const lay = lays(s)[0]
        const W = s.stage.width
        const w0 = lay.width
        verify(w0 > 0)
        const x0 = lay.x + lay.width
        const y0 = lay.y + lay.height
        mousePress(s.stage, x0, y0)
        mouseMove(s.stage, x0 + 1000, y0)
        mouseRelease(s.stage, x0 + 1000, y0)
        compare(s.page.layers[0].size, 240)
        mousePress(s.stage, lays(s)[0].x + lays(s)[0].width, lays(s)[0].y + lays(s)[0].height)
        mouseMove(s.stage, 0, y0)
        mouseRelease(s.stage, 0, y0)
        compare(s.page.layers[0].size, 48, "a fifth of 240")
        s.page.layers = [Object.assign({}, s.page.layers[0], { size: 16 })]
        frameWait.waitForRendering(s.stage)
        const small = lays(s)[0]
        mousePress(s.stage, small.x + small.width, small.y + small.height)
        mouseMove(s.stage, 0, y0)
        mouseRelease(s.stage, 0, y0)
        compare(s.page.layers[0].size, 16, "never below 16")
    }

    // A record of an older draft: no centre, no width.
    function test_missingGeometry() {
        const s = editor([{ type: "image", start: 0, end: 5000, aw: 320, ah: 180,
                            url: galleryRig.picture("old.png", 320, 180, "#cc6633") }], 1000)
        const lay = lays(s)[0]
        const W = s.stage.width
        const H = s.stage.height
        fuzzyCompare(lay.width, 0.25 * W, 1e-6)
        fuzzyCompare(lay.x + lay.width / 2, W / 2, 1e-6)
        fuzzyCompare(lay.y + lay.height / 2, H / 2, 1e-6)
        mousePress(s.stage, W / 2, H / 2)
        mouseMove(s.stage, W / 2 + 0.1 * W, H / 2)
        mouseRelease(s.stage, W / 2 + 0.1 * W, H / 2)
        fuzzyCompare(s.page.layers[0].cx, 0.6, 0.01)
        compare(s.page.layers[0].cy, 0.5)
        s.page.selLayer = 0
        const sized = lays(s)[0]
        mousePress(s.stage, sized.x + sized.width, sized.y + sized.height)
        mouseMove(s.stage, sized.x + sized.width + 10, sized.y + sized.height)
        mouseRelease(s.stage, sized.x + sized.width + 10, sized.y + sized.height)
        verify(isFinite(s.page.layers[0].w) && s.page.layers[0].w > 0.25)
    }

    // A press on the picture away from every shown layer goes to the stage.
    function test_pressBeside() {
        const s = editor([pic({ cx: 0.2, cy: 0.2 }), pic({ start: 6000, end: 7000, cx: 0.7, cy: 0.7 })], 1000)
        s.page.selLayer = 0
        clicks.target = child(s.page, "clickArea")
        mouseClick(s.stage, 0.7 * s.stage.width, 0.7 * s.stage.height)
        compare(clicks.count, 1, "the stage's click area took it")
        compare(s.page.selLayer, 0)
    }

    function test_captionPicture() {
        const cap = { type: "caption", text: "Gut gemacht\nzweite", start: 0, end: 5000, cx: 0.5, cy: 0.5,
                      size: 72, style: "outline", color: "#ffe000" }
        const s = editor([cap], 1000)
        const lay = lays(s)[0]
        const img = child(lay, "capImg")
        const h = Math.round(s.stage.height)
        verify(String(img.source).startsWith("image://caption/"))
        compare([lay.width, lay.height], [img.implicitWidth, img.implicitHeight])
        const path = testShotsDir + "/stage-layer-caption.png"
        let saved = false
        img.grabToImage(function (r) { saved = r.saveToFile(path) })
        tryVerify(() => saved, 10000)
        const diff = galleryRig.captionDiff(cap, h, path)
        // Up to a few steps of rounding from the texture's round trip.
        verify(diff >= 0 && diff <= 8, "the engine's drawing, diff " + diff)
        // The box follows the size and the text.
        const w72 = lay.width
        s.page.layers = [Object.assign({}, cap, { size: 144 })]
        verify(lays(s)[0].width > 1.8 * w72)
        s.page.layers = [Object.assign({}, cap, { text: "Gut gemacht, wirklich gut\nzweite" })]
        verify(lays(s)[0].width > w72)
        // Hidden: no picture asked for.
        at(s.page, 6000)
        compare(String(child(lays(s)[0], "capImg").source), "")
    }

    // A picture or video whose file is gone: an empty box that still takes
    // the pointer, and one failed request, not one a frame.
    // Without the engine a caption has no picture and so an empty box; a
    // picture layer is drawn as with it.
    function test_noEngine_data() {
        return [
            { tag: "caption, engine", caption: true, engine: true },
            { tag: "caption, no engine", caption: true, engine: false },
            { tag: "picture, engine", caption: false, engine: true },
            { tag: "picture, no engine", caption: false, engine: false },
        ]
    }
    function test_noEngine(data) {
        const layer = data.caption
            ? { type: "caption", text: "Hello", start: 0, end: 5000, cx: 0.5, cy: 0.8, size: 72 }
            : pic({ w: 0.2 })
        const b = createTemporaryObject(bareComp, testCase, { rec: layer })
        b.page.studio = data.engine ? galleryRig.full.studio : null
        verify(b.page.studio !== undefined)
        const lay = b.lay
        verify(lay.visible)
        const cap = child(lay, "capImg")
        const img = child(lay, "picImg")
        if (data.caption) {
            compare(String(cap.source) !== "", data.engine)
            if (data.engine) {
                tryCompare(cap, "status", Image.Ready)
                verify(lay.width > 0 && lay.height > 0)
            } else {
                compare(cap.status, Image.Null)
                compare([lay.width, lay.height], [0, 0], "an empty box")
            }
        } else {
            compare(String(img.source), layer.url)
            tryCompare(img, "status", Image.Ready)
            compare([lay.width, lay.height], [192, 108])
            compare([lay.x, lay.y], [480 - 96, 270 - 54])
            compare(String(cap.source), "")
        }
        // Selected, it shows its frame and handle whatever its content.
        b.page.selLayer = 0
        verify(child(lay, "layHandle").visible)
        compare(child(lay, "layFrame").border.width, 2)
    }

    function test_missingFile() {
        const s = editor([], 0)
        const gone = "/nonexistent/korvel-gone.mp4"
        s.page.layers = [{ type: "video", name: "Gone", start: 0, end: 9000, cx: 0.5, cy: 0.5, w: 0.3,
                           aw: 1280, ah: 720, path: gone },
                         pic({ url: "file:///nonexistent/korvel-gone.png", cx: 0.2, cy: 0.2 })]
        const lay = lays(s)[0]
        tryCompare(child(lay, "picImg"), "status", Image.Null, 10000)
        tryCompare(lay, "failedPath", gone, 10000)
        const before = frameRequests.count()
        at(s.page, 1000)
        at(s.page, 2000)
        compare(frameRequests.count(), before, "not asked again")
        const W = s.stage.width
        const H = s.stage.height
        mousePress(s.stage, W / 2, H / 2)
        mouseMove(s.stage, W / 2 - 0.1 * W, H / 2)
        mouseRelease(s.stage, W / 2 - 0.1 * W, H / 2)
        compare(s.page.selLayer, 0)
        fuzzyCompare(s.page.layers[0].cx, 0.4, 0.01)
        mouseClick(s.stage, 0.2 * W, 0.2 * H)
        compare(s.page.selLayer, 1, "the missing picture takes the press")
    }
}
