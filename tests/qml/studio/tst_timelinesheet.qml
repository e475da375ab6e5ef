import QtQuick
import QtMultimedia
import QtTest
import Korvel
import "../../../qml/TimelineStrip.js" as TS

// The Clip Studio timeline's contact sheet and scrub frames on the real
// engine (their lookup tables, the request on a key change, the results
// taken for that key alone), the hover card over the video lane and the
// drop of files as layers, with grabs of the card.
TestCase {
    id: testCase
    name: "TimelineSheet"
    when: windowShown
    width: 1500
    height: 900
    visible: true

    StudioRig { id: rig; testCase: testCase }
    Rectangle { anchors.fill: parent; color: Theme.bg }

    readonly property string clip12340: "KORVEL 2026-11-02 10-00-00.mp4"
    readonly property string clip45: "KORVEL 2026-11-02 11-00-00.mp4"

    function cleanup() {
        studioMedia.setEnv("KORVEL_TEST_STUDIO_HOVER", "")
        studioMedia.hideFfmpeg(false)
    }

    // The page editing `name` (a medium of extra/ when `extra`), 1448 px
    // wide so that its timeline is 1400 px. `atEdit(page)` runs as soon as
    // the editor is open, before the sheet is asked for. A medium of the
    // test folder is at its full size: its sheet is what these tests read.
    function openClip(name, extra, atEdit) {
        if (!extra)
            return rig.openPage(name, { width: 1448 }, true)
        rig.freshFolder()
        verify(studioMedia.addExtra(name) !== "", name)
        app.gallery.refresh()
        tryVerify(() => rig.idOf(name) !== "", 20000, "listed: " + name)
        const page = rig.makePage({ width: 1448 })
        page.openClip(rig.idOf(name))
        tryVerify(() => page.editing, 10000)
        if (atEdit)
            atEdit(page)
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        return page
    }
    // The page's own timeline, in its panel's player column (a second one
    // would ask for a sheet of its own).
    function makeTimeline(page) {
        const st = page.studioView
        verify(st, "the page's timeline")
        compare(st.page, page)
        tryCompare(st, "width", 1400)
        return st
    }
    // The lane area of the timeline's video row.
    function videoLane(st) {
        const rep = findChild(st, "laneRows")
        for (let i = 0; i < rep.count; ++i) {
            const r = rep.itemAt(i)
            if (r && r.info.kind === "video")
                return findChild(r, "lane")
        }
        fail("no video row")
        return null
    }
    function localFile(url) { return decodeURIComponent(String(url).replace(/^file:\/\//, "")) }

    // --- the lookups

    function test_lookups_data() {
        return [
            { tag: "12 340 ms at 5050", count: 124, start: 0, fps: 10, ms: 5050, idx: 50 },
            { tag: "45 s at 12000", count: 300, start: 0, fps: 300 / 45, ms: 12000, idx: 80 },
            { tag: "no sheet", count: 0, start: 0, fps: 1, ms: 5000, idx: 0 },
            { tag: "no scrub frames", count: 0, start: 0, fps: 1, ms: 5000, empty: -1, idx: -1 },
            { tag: "before the start", count: 124, start: 1000, fps: 10, ms: 200, idx: 0 },
            { tag: "past the last tile", count: 124, start: 0, fps: 10, ms: 99999, idx: 123 },
            { tag: "at the last tile", count: 124, start: 0, fps: 10, ms: 12300, idx: 123 }
        ]
    }
    function test_lookups(row) {
        compare(TS.indexAt(row.ms, row.count, row.start, row.fps, row.empty === undefined ? 0 : row.empty), row.idx)
    }

    function test_hoverTimesAndPlaces() {
        compare([TS.hoverMs(1249.9), TS.hoverMs(1250), TS.hoverMs(0), TS.hoverMs(49.9)], [1200, 1300, 0, 0])
        compare(["4000", "", "x", "-5", undefined].map(TS.testHover), [4000, -1, -1, -5, -1])
        compare([TS.cardH(0, 1080, 1920), TS.cardH(0, 0, 0), TS.cardH(192 / 108, 320, 180)], [398, 126, 126])
        compare([TS.cardX(1400, 3), TS.cardX(1400, 1398), TS.cardX(1400, 500)], [0, 1176, 388])
        compare([TS.arrowX(224, 0, 3), TS.arrowX(224, 1176, 1398), TS.arrowX(224, 388, 500)], [14, 198, 106])
        compare(TS.stripKey("a", true, true, 12340.4), "a|12340")
        compare([TS.stripKey("a", true, true, 0), TS.stripKey("a", false, true, 5), TS.stripKey("a", true, false, 5)],
                ["", "", ""], "a clip of length 0, no edit, no selection: no key")
        compare([TS.isLocalFile("file:///a b.png"), TS.isLocalFile("FILE:/x"), TS.isLocalFile("http://h/a.mp4"),
                 TS.isLocalFile("/tmp/a.mp4")], [true, true, false, false])
        compare([TS.urlName("http://h/clips/a%20b.mp4?x=1"), TS.urlName("https://h/")], ["a b.mp4", "h"])
    }

    // --- the sheet on the engine

    function test_sheet12340() {
        const before = studioMedia.stripRequests()
        const page = openClip(clip12340, true, p => {
            const st = p.studioView
            compare([st.stripUrl, st.stripIndexAt(5000), st.scrubIndexAt(5000), st.stripIdx], ["", 0, -1, 0])
        })
        const st = makeTimeline(page)
        tryVerify(() => st.stripUrl !== "", 30000, "the sheet arrived")
        compare(studioMedia.stripRequests(), before + 1, "one request")
        compare([st.stripCount, st.stripCols, st.stripFps, st.stripStart, st.stripTileW, st.stripTileH],
                [124, 20, 10, 0, 192, 108])
        compare(st.stripIndexAt(5050), 50)
        // Each cell shows the clip at its time: tile i at i × 100 ms, away
        // from the changes of colour on the whole seconds.
        const sheetFile = localFile(st.stripUrl)
        compare(studioMedia.pixel(sheetFile, 20 * 192 - 1, 7 * 108 - 1) !== "", true, "7 rows of 108 px")
        const clip = studioMedia.path(clip12340)
        for (const i of [3, 45, 50, 77, 122]) {
            const x = (i % 20) * 192 + 96
            const y = Math.floor(i / 20) * 108 + 54
            const want = studioMedia.framePixel(clip, i * 100 + 50, 160, 90)
            verify(near(studioMedia.pixel(sheetFile, x, y), want), "cell " + i + ": " +
                   studioMedia.pixel(sheetFile, x, y) + " ≠ " + want)
        }
        tryVerify(() => st.scrubDir !== "", 30000, "the scrub frames arrived")
        // (The engine makes the frames of whole 100 ms steps: 123 here.)
        verify(st.scrubCount >= 120 && st.scrubCount <= 124, "scrub frames: " + st.scrubCount)
        compare([st.scrubFps, st.scrubStart], [10, 0])
        compare([st.scrubIndexAt(-5), st.scrubIndexAt(5050), st.scrubIndexAt(1e9)], [0, 50, st.scrubCount - 1])
    }

    // A render nobody will look at is stopped: when the editor closes, and
    // when the page goes while it runs (the 20 s 1080p clip: its sheet and
    // scrub frames take seconds).
    function test_rendersStopWhenNobodyLooks() {
        rig.freshFolder(true)
        const id = rig.idOf(rig.clip20)
        const page = rig.makePage({ width: 1448 })
        const requests = studioMedia.stripRequests()
        page.openClip(id)
        tryVerify(() => studioMedia.stripRequests() > requests && studioMedia.stripRunning(), 10000, "rendering")
        page.stopEdit()
        verify(!studioMedia.stripRunning(), "the editor closed: the render stopped")

        page.openClip(id)
        tryVerify(() => page.editing, 10000)
        tryVerify(() => studioMedia.stripRequests() > requests + 1 && studioMedia.stripRunning(), 10000,
                  "rendering again")
        const kids = testCase.children.length
        page.destroy()
        tryVerify(() => testCase.children.length === kids - 1, 5000, "the page went")
        verify(!studioMedia.stripRunning(), "the page went: the render stopped")
    }

    // Colours within a JPEG's error of each other.
    function near(a, b) {
        if (!a || !b)
            return false
        const ca = Qt.color(a), cb = Qt.color(b)
        return Math.abs(ca.r - cb.r) < 0.1 && Math.abs(ca.g - cb.g) < 0.1 && Math.abs(ca.b - cb.b) < 0.1
    }

    function test_sheet45() {
        const page = openClip(clip45, true)
        const st = makeTimeline(page)
        tryVerify(() => st.stripUrl !== "", 30000, "the sheet arrived")
        compare([st.stripCount, st.stripCols], [300, 20])
        compare(st.stripIndexAt(12000), 80)
    }

    // The 20 s clip's 320x180 copy (the same length and rate): a scrub
    // frame is the clip's picture at its own size, which the pixel read
    // from the middle of the colour above the bands shows as well as the
    // 1080p clip's did, for a thirtieth of its decoding.
    function test_scrubFrames20s() {
        const page = rig.openPage(rig.clip20, { width: 1448 })
        const st = makeTimeline(page)
        tryVerify(() => st.scrubDir !== "", 60000, "the scrub frames arrived")
        compare(st.scrubIndexAt(5000), 50)
        const frame = localFile(st.scrubDir) + "/f_0051.jpg"
        const got = studioMedia.pixel(frame, 160, 50)
        verify(got !== "", "f_0051.jpg is a picture")
        const want = studioMedia.framePixel(studioMedia.path(rig.clip20), 5000, 160, 50)
        verify(near(got, want), "the clip at 5 s: " + got + " ≠ " + want)
    }

    // The gallery page's timeline, hidden (no editor opens there), has no
    // key and asks for no sheet while a clip is viewed; the studio page
    // opening that clip in its editor asks for one, which the hidden
    // timeline does not take.
    function test_hiddenTimelineAsksNothing() {
        rig.freshFolder()
        verify(studioMedia.addExtra(clip12340) !== "")
        app.gallery.refresh()
        tryVerify(() => rig.idOf(clip12340) !== "", 20000)
        const id = rig.idOf(clip12340)
        const requests = studioMedia.stripRequests()
        const gallery = rig.makePage({ mode: "gallery", width: 1448 })
        gallery.selId = id
        tryVerify(() => gallery.hasSel && gallery.selVideo, 10000)
        tryCompare(gallery.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        const hidden = gallery.studioView
        verify(hidden, "the gallery page's timeline")
        compare([gallery.editing, gallery.studioOn, hidden.visible, hidden.stripKey], [false, false, false, ""])
        verify(!findChild(hidden, "stripTimer").running, "nothing due")
        compare(studioMedia.stripRequests(), requests, "nothing asked for")

        const page = rig.makePage({ width: 1448 })
        page.openClip(id)
        tryVerify(() => page.studioOn, 10000)
        const st = makeTimeline(page)
        verify(st.visible)
        tryVerify(() => st.stripUrl !== "", 30000, "the sheet arrived")
        compare(studioMedia.stripRequests(), requests + 1, "one request, the editor's")
        compare([hidden.stripUrl, hidden.stripKey], ["", ""], "the hidden timeline took nothing")
        verify(!findChild(hidden, "stripTimer").running)
    }

    // Results are taken for the key they were asked for alone.
    function test_keysAndStaleResults() {
        const page = openClip(clip12340, true)
        const first = page.selId
        const st = makeTimeline(page)
        const timer = findChild(st, "stripTimer")
        tryVerify(() => st.stripUrl !== "", 30000, "the first sheet")
        const firstUrl = st.stripUrl

        // Another clip chosen: the old clip's result is dropped, one request
        // goes out 300 ms after the last change.
        const requests = studioMedia.stripRequests()
        st.setZoom(4, 0)
        verify(studioMedia.addExtra(clip45) !== "")
        app.gallery.refresh()
        tryVerify(() => rig.idOf(clip45) !== "", 20000)
        page.openClip(rig.idOf(clip45))
        tryVerify(() => page.editing && page.selId === rig.idOf(clip45), 10000)
        compare([st.stripUrl, st.zoom, st.v0], ["", 1, 0], "dropped and fitted at once")
        st.studio.stripReady(first, firstUrl, 124, 20, 10, 0, 192, 108)
        compare(st.stripUrl, "", "the old clip's sheet is ignored")
        tryVerify(() => st.stripUrl !== "", 30000, "the new sheet")
        compare(st.stripCount, 300)
        compare(studioMedia.stripRequests(), requests + 1, "one request for the new clip")

        // The player's own length differs from the catalogue's: the sheet is
        // dropped, the view fitted and a sheet of the new length asked for;
        // a result of the old length that comes meanwhile is not taken.
        const key = st.stripKey
        const oldUrl = st.stripUrl
        st.setZoom(3, 0)
        page.gPlayer.source = "file://" + studioMedia.path(clip12340)
        tryVerify(() => st.stripKey !== key, 10000, "the key follows the player's length")
        compare(st.stripKey.split("|")[0], page.selId)
        compare([st.stripUrl, st.scrubDir, st.zoom], ["", "", 1])
        verify(timer.running, "a new request is due")
        st.studio.stripReady(page.selId, oldUrl, 300, 20, 300 / 45, 0, 192, 108)
        st.studio.scrubReady(page.selId, "file:///nowhere", 300, 300 / 45, 0)
        compare([st.stripUrl, st.scrubDir], ["", ""], "the old length's results are dropped")
        tryVerify(() => st.stripUrl !== "", 30000, "the sheet of the new length")

        // After the editor closed, a result for the selected clip is dropped.
        const id = page.selId
        page.stopEdit()
        page.selId = id
        tryVerify(() => page.hasSel && !page.editing, 10000)
        compare(st.stripKey, "")
        const n = studioMedia.stripRequests()
        st.studio.stripReady(id, oldUrl, 300, 20, 300 / 45, 0, 192, 108)
        compare(st.stripUrl, "", "no sheet outside the editor")
        verify(!timer.running, "nothing asked for without a key")
        compare(studioMedia.stripRequests(), n)
    }

    // No ffmpeg program: no sheet, the fallback frames and single frames in
    // the card.
    function test_noFfmpeg() {
        verify(studioMedia.hideFfmpeg(true), "the lookup finds no program")
        const requests = studioMedia.stripRequests()
        // A request is due at the edit's start, or already made on a busy
        // machine where opening the clip took longer than the timer.
        const page = openClip(clip12340, true, p => verify(findChild(p.studioView, "stripTimer").running
                                                           || findChild(p.studioView, "timelineSheet").askedKey !== ""))
        const st = makeTimeline(page)
        const timer = findChild(st, "stripTimer")
        verify(findChild(st, "timelineSheet"), "the sheet")
        tryVerify(() => !timer.running, 5000, "the request was made")
        compare(studioMedia.stripRequests(), requests, "the engine made nothing")
        compare(st.stripUrl, "")
        const lane = videoLane(st)
        verify(findChild(lane, "fallbackFrames").visible, "the fallback frames")
        const frames = findChild(lane, "fallbackImages")
        tryVerify(() => [0, 1, 2, 3, 4, 5, 6, 7].every(n => frames.itemAt(n).status === Image.Ready), 10000)
        st.hoverAt(5000, 600, lane.mapToItem(st, 0, 0).y)
        tryCompare(findChild(st, "hoverTip"), "opacity", 1, 2000)
        const frame = findChild(st, "tipFrame")
        verify(frame.visible)
        // (The URL as Qt keeps it: "|" and the path's blanks in its own form.)
        compare(decodeURIComponent(frame.source.toString()), decodeURIComponent(st.thumbBase + "5000"))
        tryCompare(frame, "status", Image.Ready, 10000)
        frameWait.waitForRendering(st)
        grabImage(testCase).save(testShotsDir + "/timeline-fallback-frames.png")
    }

    // --- the hover card

    function test_hoverCard() {
        const page = openClip(clip12340, true)
        const st = makeTimeline(page)
        const tip = findChild(st, "hoverTip")
        const arrow = findChild(st, "tipArrow")
        const laneY = videoLane(st).mapToItem(st, 0, 0).y
        compare(tip.visible, false)
        // Before the sheet: single frames at the clip's proportions.
        compare(st.thumbBase, "image://clipframe/" + encodeURIComponent(studioMedia.path(clip12340)) + "|")
        st.hoverAt(1249.9, 0, laneY)
        compare(st.hoverMs, 1200)
        tryCompare(tip, "opacity", 1, 2000)
        compare([tip.x, arrow.x, tip.width, tip.height], [0, 14, 224, 126 + 10])
        compare(tip.y, laneY - 136 - 4)
        compare(findChild(st, "tipTime").text, "0:01.2")
        compare(findChild(st, "leadLine").x, -1)
        st.hoverAt(1250, st.width, laneY)
        compare([st.hoverMs, tip.x, arrow.x], [1300, st.width - 224, 198])

        // The sheet loaded: the tile of hoverMs, its height from the tile.
        tryVerify(() => st.stripUrl !== "", 30000)
        tryCompare(findChild(st, "stripImg"), "status", Image.Ready, 10000)
        st.hoverAt(5050, 700, laneY)
        compare(st.stripIdx, 51)
        compare(tip.height, Math.round(224 / (192 / 108)) + 10)
        frameWait.waitForRendering(st)
        const shot = grabImage(testCase)
        shot.save(testShotsDir + "/timeline-hover-card.png")
        const at = findChild(st, "tipCard").mapToItem(testCase, 112, 40)
        const want = studioMedia.framePixel(studioMedia.path(clip12340), 5150, 160, 60)
        verify(near(String(shot.pixel(at.x, at.y)), want), "the card shows the clip at 5.1 s: "
               + shot.pixel(at.x, at.y) + " ≠ " + want)

        st.hoverMs = -1
        tryCompare(tip, "visible", false, 2000)
        verify(!findChild(st, "leadLine").visible)
    }

    function test_tallClipCard() {
        // (No program to make a sheet with: the card stays before the sheet.)
        verify(studioMedia.hideFfmpeg(true))
        const page = openClip(rig.clipTall, false)
        const st = makeTimeline(page)
        st.hoverAt(1000, 400, 300)
        compare(findChild(st, "hoverTip").height, 398 + 10, "before the sheet: the clip's 1080x1920")
        // The frame itself, decoded whole and scaled in the card.
        const frame = findChild(st, "tipFrame")
        compare(decodeURIComponent(frame.source.toString()), decodeURIComponent(st.thumbBase + "1000"))
        tryCompare(frame, "status", Image.Ready, 10000)
        compare(frame.implicitHeight / frame.implicitWidth, 1920 / 1080, "a portrait frame")
    }

    function test_simulatedHover_data() {
        return [
            { tag: "4000", value: "4000", hover: 4000 },
            { tag: "unset", value: "", hover: -1 },
            { tag: "x", value: "x", hover: -1 },
            { tag: "-5", value: "-5", hover: -5 }
        ]
    }
    function test_simulatedHover(row) {
        studioMedia.setEnv("KORVEL_TEST_STUDIO_HOVER", row.value)
        const page = openClip(clip12340, true)
        const st = makeTimeline(page)
        compare(st.testHover, row.hover)
        const timer = findChild(videoLane(st), "videoMouse").testTimer
        compare(timer.running, row.hover >= 0)
        if (row.hover < 0)
            return
        tryCompare(st, "hoverMs", 4000, 3000)
        compare(findChild(st, "tipTime").text, "0:04.0")
        // Renewed with no pointer.
        st.hoverMs = -1
        tryCompare(st, "hoverMs", 4000, 3000)
        const lane = videoLane(st)
        compare(st.hoverX, lane.mapToItem(st, st.tx(4000) * lane.width, 0).x)
        st.visible = false
        verify(!timer.running, "not while the timeline is hidden")
    }

    // --- dropping files

    function test_drop() {
        const page = openClip(rig.clip60, false)
        const st = makeTimeline(page)
        const urls = ["file://" + studioMedia.path("picture.png"), "file://" + studioMedia.path("tone5s.wav"),
                      "file://" + studioMedia.path(rig.clipSilent)]
        verify(studioMedia.drop(st, 700, 200, urls, ""), "accepted")
        compare(page.layers.map(l => l.type), ["image", "music", "video"], "three layers in order")
        compare(page.layers.map(l => l.path), urls.map(u => u.substring(7)))
        compare(page.selLayer, 2)

        verify(studioMedia.drop(st, 700, 200, [], "some text"), "text alone is accepted")
        compare(page.layers.length, 3, "nothing added")

        verify(studioMedia.drop(st, 700, 200, ["http://127.0.0.1:9/clip.mp4"], ""))
        compare(page.layers.length, 3)
        compare(page.toast, "Can't use clip.mp4")
        verify(studioMedia.drop(st, 700, 200, ["file://" + studioMedia.path("truncated.png")], ""))
        compare([page.layers.length, page.toast], [3, "Can't use truncated.png"])

        compare(studioMedia.accessible(st), Accessible.StaticText + " Studio layers 3")
        page.layers = []
        compare(studioMedia.accessible(st), Accessible.StaticText + " Studio layers 0")
    }
}
