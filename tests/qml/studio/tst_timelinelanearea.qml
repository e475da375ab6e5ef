import QtQuick
import QtMultimedia
import QtQuick.Layouts
import QtTest
import Korvel
import "../../../qml/TimelineStrip.js" as TS
import "../../../qml/TimelineModel.js" as TM

// What the timeline's lane areas draw: the video row's filmstrip cut from
// the contact sheet and its fallback frames, the layer blocks with their
// moves and trims, the video lane's hover and scrub, the range shading,
// the Start and End lines and the playhead; on a real page, player and
// engine, with pointer events through the test library and grabs.
TestCase {
    id: testCase
    name: "TimelineLaneArea"
    when: windowShown
    width: 1500
    height: 900
    visible: true

    StudioRig { id: rig; testCase: testCase }
    Rectangle { anchors.fill: parent; color: Theme.bg }

    // The page's own timeline, in its panel's player column, its lane
    // areas `laneW` px wide (the page is the timeline's width + 48 px, the
    // timeline the lane's + its head and gap). `lanes` is its lanes view.
    property var lanes: null

    function openPage(name, laneW) {
        return rig.openPage(name, { width: (laneW || 1004) + TM.kHeadW + 2 + 48 })
    }
    function makeTimeline(page, laneW) {
        const st = page.studioView
        verify(st, "the page's timeline")
        compare(st.page, page)
        tryCompare(st, "laneW", laneW || 1004)
        lanes = findChild(st, "lanesView")
        return st
    }
    // The lane area of the row `info` of the timeline's lanes.
    function laneOf(st, info) {
        const rep = findChild(st, "laneRows")
        for (let i = 0; i < rep.count; ++i) {
            const r = rep.itemAt(i)
            if (r && r.info.kind === info.kind && r.info.i === info.i && r.info.k === info.k)
                return findChild(r, "lane")
        }
        fail("no lane row " + JSON.stringify(info))
        return null
    }
    readonly property var video: ({ kind: "video" })
    function near(a, b, what, eps) {
        verify(Math.abs(a - b) < (eps || 0.01), (what || "") + ": " + a + " ≠ " + b)
    }
    function tiles(lane) {
        const rep = findChild(lane, "tiles")
        const out = []
        for (let n = 0; n < rep.count; ++n)
            out.push(rep.itemAt(n))
        return out
    }
    function colourNear(a, b) {
        const ca = Qt.color(String(a)), cb = Qt.color(String(b))
        return Math.abs(ca.r - cb.r) < 0.1 && Math.abs(ca.g - cb.g) < 0.1 && Math.abs(ca.b - cb.b) < 0.1
    }

    // --- the filmstrip's arithmetic (a 60 s clip at 1920x1080 proportions)

    readonly property var sheet60: ({ count: 300, cols: 20, tileW: 192, tileH: 108, startMs: 0, fps: 5 })

    function test_filmTables() {
        let f = TS.film(1000, 52, sheet60, 0, 0, 60000)
        compare([f.tw, f.tDur, f.k0, f.n], [92, 5520, 0, 13])
        near(f.k, 92 / 192)
        const t0 = TS.tile(f, 0, sheet60, 0, 0, 60000, 1000)
        compare([t0.ms, t0.x, t0.idx, t0.px, t0.py], [0, 0, 13, -1196, 0])
        const t1 = TS.tile(f, 1, sheet60, 0, 0, 60000, 1000)
        compare([t1.ms, t1.x, t1.idx, t1.px], [5520, 92, 41, -92])
        near(t1.py, -103.5)
        compare([11, 12].map(n => TS.tile(f, n, sheet60, 0, 0, 60000, 1000).idx), [299, 299])
        // Zoom 4 at 20 s.
        f = TS.film(1000, 52, sheet60, 0, 20000, 15000)
        compare([f.tDur, f.k0], [1380, 14])
        const z = TS.tile(f, 0, sheet60, 0, 20000, 15000, 1000)
        compare([z.ms, z.idx, z.px, z.py], [19320, 100, 0, -5 * 108 * 92 / 192])
        near(z.x, -45.33)
        // Zoomed in past one cell a tile: neighbours share a cell.
        f = TS.film(1000, 52, sheet60, 0, 20000, 1000)
        compare(TS.tile(f, 0, sheet60, 0, 20000, 1000, 1000).idx, TS.tile(f, 1, sheet60, 0, 20000, 1000, 1000).idx)
        // A portrait clip's cells give narrower tiles; a cell height of 0
        // counts as 1, a film 0 wide as 1 px.
        compare(TS.film(1000, 52, { tileW: 192, tileH: 342 }, 0, 0, 3000).tw, 29)
        compare(TS.film(1000, 52, { tileW: 192, tileH: 0 }, 0, 0, 3000).tw, 9984)
        compare(TS.film(0, 52, sheet60, 0, 0, 60000).tDur, 92 * 60000)
        compare(TS.film(4000, 2, sheet60, 0, 0, 60000).n, 400, "at most 400 tiles")
        compare([0, 7].map(n => TS.fallbackMs(n, 20000, 16000)), [21000, 35000])
    }

    function test_marks_data() {
        return [
            { tag: "inside", fIn: 0.25, fOut: 0.75, fPos: 0.5, left: 250, rx: 750, right: 250, lines: [249, 749, 499] },
            { tag: "Start before, End after the view", fIn: -0.3, fOut: 1.4, fPos: 0, left: 0, rx: 1400, right: 0,
              lines: [null, null, -1] },
            { tag: "Start after the view's end", fIn: 1.2, fOut: 1.5, fPos: 1, left: 1000, rx: 1500, right: 0,
              lines: [null, null, 999] }
        ]
    }
    function test_marks(row) {
        const m = TS.marks(1000, row.fIn, row.fOut, row.fPos)
        compare([m.left.x, m.left.w, m.right.x, m.right.w], [0, row.left, row.rx, row.right])
        compare([m.start, m.end, m.head], row.lines)
    }

    // --- the filmstrip on the real sheet

    function test_filmstrip60() {
        const page = openPage(rig.clip60)
        const st = makeTimeline(page)
        const lane = laneOf(st, video)
        const film = findChild(lane, "film")
        const fallback = findChild(lane, "fallbackFrames")
        compare([film.visible, fallback.visible], [false, true], "the fallback frames before the sheet")
        const frames = findChild(lane, "fallbackImages")
        compare(frames.count, 8)
        for (let n = 0; n < 8; ++n)
            compare(decodeURIComponent(frames.itemAt(n).source.toString()),
                    decodeURIComponent(st.thumbBase + TS.fallbackMs(n, 0, 60000)))

        tryVerify(() => st.stripUrl !== "", 30000, "the sheet")
        compare([st.stripCount, st.stripCols, st.stripFps, st.stripTileW, st.stripTileH], [300, 20, 5, 192, 108])
        compare([film.width, film.height], [1000, 52])
        compare([film.visible, fallback.visible], [true, false])
        compare([film.tw, film.tDur, film.k0], [92, 5520, 0])
        let list = tiles(lane)
        compare(list.length, 13)
        compare([list[0].x, list[0].idx, list[1].x, list[1].idx, list[11].idx, list[12].idx], [0, 13, 92, 41, 299, 299])
        const pic1 = findChild(list[1], "tilePicture")
        compare(pic1.x, -92)
        near(pic1.y, -103.5)
        compare(findChild(list[0], "tilePicture").x, -1196)

        // Under each time the clip's colour at that time.
        tryCompare(findChild(list[0], "tilePicture"), "status", Image.Ready, 10000)
        frameWait.waitForRendering(st)
        let shot = grabImage(testCase)
        shot.save(testShotsDir + "/timeline-filmstrip.png")
        for (const n of [0, 3, 6, 10]) {
            const mid = list[n].ms + film.tDur / 2
            const at = film.mapToItem(testCase, st.tx(mid) * film.width, 26)
            const want = studioMedia.framePixel(studioMedia.path(rig.clip60), mid, 160, 90)
            verify(colourNear(shot.pixel(at.x, at.y), want),
                   "tile " + n + ": " + shot.pixel(at.x, at.y) + " ≠ " + want)
        }

        // Zoom 4 at 20 s, then a pan by a fraction of a tile.
        st.setZoom(4, 0)
        st.v0 = 20000
        compare([film.tDur, film.k0], [1380, 14])
        list = tiles(lane)
        compare([list[0].ms, list[0].idx], [19320, 100])
        near(list[0].x, -45.33)
        st.panBy(0.02)
        compare(film.k0, 14, "a fraction of a tile")
        list = tiles(lane)
        for (let n = 0; n < list.length; ++n)
            near(list[n].x, st.tx(list[n].ms) * film.width, "tile " + n + " stands under its time")
        near(list[0].x, -45.33 - 20, "moved with its time")

        // Requests of the fallback frames: none while the filmstrip covers
        // them, none while the timeline is hidden.
        const asked = studioMedia.frameRequests()
        st.panBy(0.3)
        st.setZoom(2)
        wait(0)
        compare(studioMedia.frameRequests(), asked, "none under the filmstrip")
        st.visible = false
        st.stripUrl = ""
        st.panBy(-0.3)
        wait(0)
        compare(studioMedia.frameRequests(), asked, "none while hidden")
        compare(tiles(lane).length, 0, "no tiles while hidden")
        st.visible = true
        tryVerify(() => studioMedia.frameRequests() === asked + 8, 10000, "eight frames once they show")

        // A sheet without a tile width: the fallback frames.
        st.stripTileW = 0
        st.stripUrl = "file:///nowhere.jpg"
        compare([film.visible, fallback.visible, tiles(lane).length], [false, true, 0])
    }

    function test_portraitFilmstrip() {
        const page = openPage(rig.clipTall)
        const st = makeTimeline(page)
        const lane = laneOf(st, video)
        tryVerify(() => st.stripUrl !== "", 30000)
        const film = findChild(lane, "film")
        compare(film.tw, Math.round(52 * st.stripTileW / st.stripTileH))
        verify(film.tw < 40, "narrower tiles: " + film.tw)
        compare(tiles(lane).length, Math.ceil(1000 / film.tw) + 2)
    }

    function test_noClip() {
        rig.freshFolder()
        const page = rig.makePage()
        // (Hidden with the panel while nothing is selected.)
        const st = page.studioView
        compare(st.page, page)
        const lane = laneOf(st, video)
        compare(page.hasSel, false)
        compare([findChild(lane, "fallbackImages").count, tiles(lane).length], [0, 0])
        verify(!findChild(st, "hoverTip").visible)
    }

    // --- blocks

    function test_blocks() {
        const page = openPage(rig.clip60, 1000)
        page.layers = [
            { type: "music", name: "<b>Song</b>", path: studioMedia.path("tone5s.wav"), start: 0, end: 5000,
              volume: 0, fadeIn: 0, fadeOut: 0 },
            { type: "music", name: "Short", path: studioMedia.path("tone5s.wav"), start: 1000, end: 1060,
              volume: 0, fadeIn: 0, fadeOut: 0 }
        ]
        const st = makeTimeline(page, 1000)
        // (A little shorter than its rows, so that the lanes scroll.)
        st.Layout.preferredHeight = st.implicitHeight - 24
        tryVerify(() => lanes.contentHeight > lanes.height, 5000, "the lanes scroll")
        // 1 px = 1 ms.
        st.setZoom(60, 0)
        compare([st.vspan, st.v0], [1000, 0])
        const lane0 = laneOf(st, { kind: "layer", i: 0 })
        const block = findChild(lane0, "block")
        const body = findChild(lane0, "blockBody")
        compare([block.x, block.width, block.y, block.height], [0, 5000, 3, 24])
        compare(findChild(lane0, "blockName").text, "<b>Song</b>")
        compare(findChild(lane0, "blockName").textFormat, Text.PlainText)
        compare(studioMedia.accessible(block), Accessible.Button + " Layer <b>Song</b>")

        // A press and release selects and moves nothing; 5 ms is nothing;
        // 6 ms moves, one history step.
        page.selLayer = -1
        const layers = page.layers
        mousePress(body, 100, 12)
        compare(page.selLayer, 0)
        mouseRelease(body, 100, 12)
        verify(page.layers === layers, "nothing moved")
        compare([block.border.width, String(block.border.color)], [2, String(Theme.accent)])
        mousePress(body, 100, 12)
        mouseMove(body, 105, 12)
        compare(block.x, 5, "the block follows the pointer")
        mouseRelease(body, 105, 12)
        verify(page.layers === layers, "a drag worth 5 ms")
        compare(block.x, 0)
        page.histCommit()
        const steps = page.hist.length
        mousePress(body, 100, 12)
        mouseMove(body, 106.4, 12)
        mouseRelease(body, 106.4, 12)
        compare([page.layers[0].start, page.layers[0].end], [6, 5006])
        tryVerify(() => page.hist.length === steps + 1, 5000, "one history step")
        verify(page.histLabelAt(page.histPos).startsWith("Move "), page.histLabelAt(page.histPos))

        // A drag taken over by the lane list's scrolling.
        const before = page.layers
        const p = body.mapToItem(lanes, 100, 12)
        mousePress(lanes, p.x, p.y)
        mouseMove(lanes, p.x + 10, p.y, -1, Qt.LeftButton)
        compare(block.dragDx, 10)
        // (Upwards: the list stops at its top.)
        for (let dy = 4; dy <= 60; dy += 4)
            mouseMove(lanes, p.x + 10, p.y - dy, -1, Qt.LeftButton)
        verify(lanes.contentY > 0, "the list scrolled")
        compare(block.dragDx, 0, "the offset back to 0")
        mouseRelease(lanes, p.x + 10, p.y - 60)
        verify(page.layers === before, "nothing called")
        lanes.contentY = 0

        // The 60 ms layer: a click on an edge handle writes it again, 100 ms.
        st.v0 = 500
        const lane2 = laneOf(st, { kind: "layer", i: 1 })
        const small = findChild(lane2, "block")
        compare([small.x, small.width], [500, 60])
        mouseClick(findChild(lane2, "blockLeft"), 3, 12)
        compare(page.selLayer, 1)
        compare([page.layers[1].start, page.layers[1].end], [1000, 1100])
        // The left edge dragged right stops at 6 px with the right end put;
        // the page makes it 100 ms on release.
        const left = findChild(lane2, "blockLeft")
        mousePress(left, 3, 12)
        mouseMove(left, 300, 12)
        compare([small.width, small.x + small.width], [6, 600])
        mouseRelease(left, 300, 12)
        compare([page.layers[1].start, page.layers[1].end], [1000, 1100])
        // The right edge past the lane's end at zoom 1: it grows out of
        // view; the end is the clip's on release.
        st.fit()
        const right = findChild(lane2, "blockRight")
        compare(small.width, 6)
        const q = right.mapToItem(lane2, 3, 12)
        mousePress(lane2, q.x, q.y)
        mouseMove(lane2, 1200, q.y, -1, Qt.LeftButton)
        verify(small.x + small.width > 1000, "out of view")
        mouseRelease(lane2, 1200, q.y)
        compare([page.layers[1].start, page.layers[1].end], [1000, Math.round(page.selDur)])

        // Muted and selected looks.
        st.v0 = 0
        page.layerUpdate(0, { mute: true })
        near(block.color.a, 0.12, "muted fill", 0.005)
        compare(block.border.width, 1, "layer 1 is the selected one")
        page.selLayer = 0
        compare(block.border.width, 2)
        near(findChild(lane2, "block").color.a, 0.32, "unmuted fill", 0.005)
        frameWait.waitForRendering(st)
        grabImage(testCase).save(testShotsDir + "/timeline-blocks.png")
    }

    // --- shading, lines and playhead

    function test_shading() {
        const page = openPage(rig.clip60, 1000)
        const st = makeTimeline(page, 1000)
        const lane = laneOf(st, video)
        const item = name => findChild(lane, name)
        st.setZoom(4, 0)
        st.v0 = 20000
        page.inMs = 10000
        page.outMs = 40000
        compare([item("shadeLeft").width, item("shadeRight").width], [0, 0])
        compare([item("startLine").visible, item("endLine").visible], [false, false])
        page.outMs = 50000
        page.inMs = 36000
        compare(item("shadeLeft").width, 1000, "Start after the view's end")
        compare([item("startLine").visible, item("endLine").visible], [false, false])
        page.inMs = 23750
        page.outMs = 31250
        compare([item("shadeLeft").width, item("shadeRight").x, item("shadeRight").width], [250, 750, 250])
        compare([item("startLine").x, item("endLine").x], [249, 749])
        rig.seek(page, 20000)
        compare([item("playhead").visible, item("playhead").x], [true, -1])
        rig.seek(page, 35000)
        compare([st.v0, item("playhead").visible, item("playhead").x], [20000, true, 999])
    }

    // --- the video lane's pointer area

    function test_videoLaneHoverAndScrub() {
        const page = openPage(rig.clip60, 1000)
        const st = makeTimeline(page, 1000)
        const area = findChild(laneOf(st, video), "videoMouse")
        const tip = findChild(st, "hoverTip")
        mouseMove(area, 240, 20)
        mouseMove(area, 250, 20)
        compare(st.hoverMs, 15000)
        compare([st.hoverX, st.hoverLaneY], [area.mapToItem(st, 250, 0).x, area.mapToItem(st, 0, 0).y])
        tryCompare(tip, "opacity", 1, 2000)
        page.gPlayer.play()
        tryCompare(page, "playing", true, 5000)
        mousePress(area, 500, 20)
        compare(page.playing, false, "paused by the press")
        mouseMove(area, 600, 20)
        compare(st.hoverMs, 36000)
        tryCompare(page.gPlayer, "position", 36000, 5000)
        mouseMove(area, 1400, 20)
        tryCompare(page.gPlayer, "position", 60000, 5000, "past the lane: the view's end")
        mouseRelease(area, 1400, 20)
        // On the way back the pointer passes the space past the lane, as a
        // real one does: jumping from the release straight into the lane,
        // the area (which dropped its hover itself when the drag left it)
        // gets moves without an entry and then no exit.
        mouseMove(area, 1100, 20)
        tryVerify(() => st.stripUrl !== "", 30000)
        const first = findChild(tiles(laneOf(st, video))[0], "tilePicture")
        tryCompare(first, "status", Image.Ready, 10000)
        tryCompare(findChild(st, "stripImg"), "status", Image.Ready, 10000)
        mouseMove(area, 390, 20)
        mouseMove(area, 400, 20)
        compare(st.hoverMs, 24000)
        tryCompare(tip, "opacity", 1, 2000)
        frameWait.waitForRendering(st)
        grabImage(testCase).save(testShotsDir + "/timeline-sheet-and-card.png")
        mouseMove(lanes, 100, 200)
        compare(st.hoverMs, -1)
        verify(tip.visible, "fading")
        tryCompare(tip, "visible", false, 1000, "faded out")
    }
}
