import QtQuick
import QtQuick.Controls
import QtMultimedia
import QtTest
import Korvel
import "../../../qml/TimelineModel.js" as TM
import "../../../qml/GalleryFormat.js" as GF

// The time ruler: its ticks, labels, moments and range bar as tables on a
// stand-in view (the ruler reads headW, v0, v1, vspan, tx and the page
// alone), then drags of the flags and the body, scrubs and wheels on the
// real timeline of a studio page with its player, pointer events through
// the test library.
TestCase {
    id: testCase
    name: "TimelineRuler"
    when: windowShown
    width: 1500
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }
    Rectangle { anchors.fill: parent; color: Theme.bg }

    // --- on a stand-in view

    Component {
        id: viewComp
        Item {
            id: view
            property real v0: 0
            property real vspan: 60000
            readonly property real v1: v0 + vspan
            readonly property int headW: 236
            function tx(ms) { return (ms - v0) / vspan }
            property var scrubs: []
            property var page: QtObject {
                property real inMs: 0
                property real outMs: 0
                property real selDur: 60000
                property var moments: []
                function fmt(ms) { return GF.fmt(ms) }
                function fmt1(ms) { return GF.fmt1(ms) }
                function scrubTo(ms) { view.scrubs = view.scrubs.concat([ms]) }
            }
        }
    }
    Component {
        id: rulerComp
        TimelineRuler { y: 100; height: 38 }
    }

    function makeRuler(w, v0, vspan, pageProps) {
        const view = createTemporaryObject(viewComp, testCase, { v0: v0, vspan: vspan })
        for (const key in pageProps || {})
            view.page[key] = pageProps[key]
        return createTemporaryObject(rulerComp, view, { st: view, width: w })
    }
    function items(ruler, name) {
        const rep = findChild(ruler, name)
        const out = []
        for (let i = 0; i < rep.count; ++i)
            out.push(rep.itemAt(i))
        return out
    }

    function test_ticks_data() {
        return [
            { tag: "900 px, 0..60000", w: 900, v0: 0, vspan: 60000, step: 10000, first: 0,
              labels: ["0:00", "0:10", "0:20", "0:30", "0:40", "0:50", "1:00"], lastX: 900, gap: 150,
              minor: 36, minorFrom: -10000 },
            { tag: "900 px, 12345 + 1000", w: 900, v0: 12345, vspan: 1000, step: 100, first: 12400,
              labels: ["0:12.4", "0:12.5", "0:12.6", "0:12.7", "0:12.8", "0:12.9", "0:13.0", "0:13.1", "0:13.2",
                       "0:13.3"], gap: 90, minor: 53, minorFrom: 12300 },
            { tag: "100 px, 60000", w: 100, v0: 0, vspan: 60000, step: 30000, first: 0,
              labels: ["0:00", "0:30", "1:00"], lastX: 100, gap: 50, minor: 16, minorFrom: -30000 },
            { tag: "900 px, 24 hours", w: 900, v0: 0, vspan: 86400000, step: 3600000, first: 0, count: 25,
              gap: 37.5, minor: 126, minorFrom: -3600000 },
            { tag: "900 px, 200 hours: minor ticks capped", w: 900, v0: 0, vspan: 720000000, step: 3600000,
              first: 0, count: 201, minor: 200, minorFrom: -3600000 },
            { tag: "v0 on a step", w: 900, v0: 20000, vspan: 60000, step: 10000, first: 20000, firstX: 0 },
            { tag: "v0 a millisecond later", w: 900, v0: 20001, vspan: 60000, step: 10000, first: 30000,
              firstX: (30000 - 20001) / 60000 * 900 }
        ]
    }
    function test_ticks(row) {
        const ruler = makeRuler(row.w, row.v0, row.vspan)
        compare([ruler.step, ruler.first], [row.step, row.first])
        const major = items(ruler, "majorTicks")
        if (row.labels)
            compare(major.map(m => m.text), row.labels)
        if (row.count)
            compare(major.length, row.count)
        if (row.gap)
            fuzzyCompare(major[1].x - major[0].x, row.gap, 1e-6)
        if (row.lastX)
            fuzzyCompare(major[major.length - 1].x, row.lastX, 1e-6)
        if (row.firstX !== undefined)
            fuzzyCompare(major[0].x, row.firstX, 1e-6)
        if (row.minor) {
            const minor = items(ruler, "minorTicks")
            compare(minor.length, row.minor)
            compare(minor[0].ms, row.minorFrom)
            fuzzyCompare(minor[1].ms - minor[0].ms, row.step / 5, 1e-6)
            compare(minor.filter(m => !m.visible).length, Math.ceil(row.minor / 5), "every fifth hidden")
            verify(!minor[0].visible && minor[0].x < 0, "the first one before the view, hidden")
            compare([minor[1].y, minor[1].height, minor[1].width], [35, 3, 1])
        }
    }

    function test_moments() {
        const ruler = makeRuler(900, 10000, 20000,
                                { moments: [{ ms: 10000 }, { ms: 30000 }, { ms: 9999 }, { ms: 30001 }, { ms: 20000 }] })
        const marks = items(ruler, "momentMarks")
        compare(marks.map(m => m.visible), [true, true, false, false, true])
        compare([marks[0].x, marks[1].x, marks[4].x, marks[4].y], [-4, 896, 446, 13])
        compare([marks[4].width, marks[4].rotation, marks[4].color], [7, 45, Theme.marker])
        ruler.st.page.moments = undefined
        compare(findChild(ruler, "momentMarks").count, 0, "an unset list shows none")
    }

    function test_hit_data() {
        return [
            { tag: "close flags", ix: 100, ox: 110,
              zones: [[91, ""], [92, "in"], [108, "in"], [108.5, "out"], [118, "out"], [119, ""], [105, "in"]] },
            { tag: "apart", ix: 100, ox: 300,
              zones: [[92, "in"], [108, "in"], [109, "body"], [291, "body"], [292, "out"], [308, "out"], [309, ""],
                      [50, ""]] }
        ]
    }
    function test_hit(row) {
        compare(row.zones.map(z => TM.hitZone(z[0], row.ix, row.ox)), row.zones.map(z => z[1]))
        // The same through the range bar of a ruler with its flags there.
        const ruler = makeRuler(1000, 0, 10000, { inMs: row.ix * 10, outMs: row.ox * 10 })
        const sel = findChild(ruler, "selMouse")
        compare(row.zones.map(z => sel.hit(z[0])), row.zones.map(z => z[1]))
    }

    function test_rangeBar() {
        const ruler = makeRuler(1000, 10000, 10000, { inMs: 12000, outMs: 15000 })
        const body = findChild(ruler, "selBody")
        const inFlag = findChild(ruler, "inFlag")
        const outFlag = findChild(ruler, "outFlag")
        compare([body.x, body.width, body.y, body.height], [200, 300, 1, 10])
        compare([inFlag.x, inFlag.width, outFlag.x, outFlag.width], [194, 11, 495, 11])
        verify(inFlag.visible && outFlag.visible)
        // Past both edges: 4 px beyond each, the flags gone.
        ruler.st.page.inMs = 5000
        ruler.st.page.outMs = 25000
        compare([body.x, body.width, inFlag.visible, outFlag.visible], [-4, 1008, false, false])
        // Entirely before the view: a 2 px sliver outside.
        ruler.st.page.outMs = 8000
        compare([body.x, body.width], [-4, 2])
        // Hovered and dragged.
        ruler.st.page.inMs = 12000
        ruler.st.page.outMs = 15000
        const sel = findChild(ruler, "selMouse")
        mouseMove(sel, 202, 6)
        compare([sel.hov, inFlag.width, inFlag.x, inFlag.color], ["in", 13, 194, Theme.accent])
        compare(sel.cursorShape, Qt.SizeHorCursor)
        mouseMove(sel, 300, 6)
        compare([sel.hov, sel.cursorShape, inFlag.width], ["body", Qt.SizeAllCursor, 11])
        fuzzyCompare(body.color.a, 0.32, 0.01)
        mouseMove(sel, 497, 6)
        compare([sel.hov, outFlag.width, outFlag.x], ["out", 13, 493])
        mousePress(sel, 497, 6)
        compare([sel.mode, sel.hov, outFlag.color, outFlag.width], ["out", "", Qt.color("white"), 13])
        mouseRelease(sel, 497, 6)
        compare(sel.mode, "")
        mouseMove(sel, 700, 6)
        compare([sel.hov, sel.cursorShape], ["", Qt.PointingHandCursor])
        fuzzyCompare(body.color.a, 0.18, 0.01)
        compare(findChild(ruler, "scrubArea").cursorShape, Qt.PointingHandCursor)
        // A press away from the zones scrubs at once, a press on a flag not.
        mousePress(sel, 700, 6)
        compare(ruler.st.scrubs, [17000])
        mouseRelease(sel, 700, 6)
        mousePress(sel, 200, 6)
        mouseRelease(sel, 200, 6)
        compare(ruler.st.scrubs, [17000])
    }

    function test_tooltip() {
        const ruler = makeRuler(1000, 0, 10000, { inMs: 2000, outMs: 6000 })
        const sel = findChild(ruler, "selMouse")
        mouseMove(sel, 800, 6)
        compare(sel.hov, "")
        mouseMove(sel, 201, 6)
        const tip = findChild(sel, "selTip")
        compare(tip.delay, 600)
        verify(!tip.visible, "not at once")
        tryVerify(() => tip.visible, 3000, "shown after its delay")
        compare(tip.text, "Drag to set Start   I")
        mouseMove(sel, 400, 6)
        compare([tip.visible, tip.text], [true, "Drag to move the selection"], "the body's text at once")
        mouseMove(sel, 598, 6)
        compare(tip.text, "Drag to set End   O")
        mousePress(sel, 598, 6)
        tryVerify(() => !tip.visible, 3000, "hidden by a press")
        mouseRelease(sel, 598, 6)
    }

    // --- on the real timeline

    // The page's own timeline, in its panel's player column: a page of
    // 1284 px gives it 1236 px, and its ruler 1000 px.
    readonly property var pageProps: ({ width: 1284 })
    function timelineOf(page) {
        const st = page.studioView
        verify(st, "the page's timeline")
        compare(st.page, page)
        return st
    }
    // A studio page editing `name`, its timeline and the ruler's parts.
    function openTimeline(name) {
        const page = rig.openPage(name, pageProps)
        const st = timelineOf(page)
        tryCompare(st, "width", 1236)
        tryVerify(() => Math.abs(st.t1 - page.selDur) < 1 && page.selDur > 0, 10000, "the span")
        const ruler = findChild(st, "ruler")
        compare(ruler.width, 1000)
        return { page: page, st: st, ruler: ruler, sel: findChild(ruler, "selMouse"),
                 scrub: findChild(ruler, "scrubArea") }
    }
    // Every change of Start and End as [name, inMs, outMs] at the moment
    // its handler runs.
    Component {
        id: logComp
        Connections {
            property var log: []
            function onInMsChanged() { log = log.concat([["in", target.inMs, target.outMs]]) }
            function onOutMsChanged() { log = log.concat([["out", target.inMs, target.outMs]]) }
        }
    }

    function test_flagDrags() {
        const t = openTimeline(rig.clip20)
        const page = t.page
        const dur = page.selDur
        const ms = x => x / 1000 * dur
        const x = v => v / dur * 1000
        page.inMs = 2000
        page.outMs = 10000
        // Start past End stops 200 ms before it.
        mousePress(t.sel, x(2000), 6)
        compare(t.sel.mode, "in")
        mouseMove(t.sel, x(14000), 6)
        mouseRelease(t.sel, x(14000), 6)
        compare(page.inMs, 9800)
        // End before Start stops 200 ms after it; past the clip, at its end.
        page.inMs = 5000
        page.outMs = 8000
        mousePress(t.sel, x(8000), 6)
        mouseMove(t.sel, x(1000), 6)
        compare(page.outMs, 5200)
        mouseMove(t.sel, 1400, 6)
        compare(page.outMs, dur)
        mouseRelease(t.sel, 1400, 6)
        // Start dragged out of the view to the left: down to 0, the view stays.
        t.st.setZoom(2, 0)
        t.st.v0 = 5000
        page.inMs = 8000
        page.outMs = 12000
        const w = t.st.vspan
        mousePress(t.sel, (8000 - 5000) / w * 1000, 6)
        mouseMove(t.sel, -100, 6)
        verify(Math.abs(page.inMs - Math.round(5000 - 0.1 * w)) <= 1, "follows the pointer: " + page.inMs)
        mouseMove(t.sel, -1000, 6)
        mouseRelease(t.sel, -1000, 6)
        compare([page.inMs, t.st.v0], [0, 5000])
    }

    function test_bodyDrag() {
        const t = openTimeline(rig.clipSilent)
        const page = t.page
        tryCompare(page, "selDur", 10000, 10000)
        const log = createTemporaryObject(logComp, testCase, { target: page })
        page.inMs = 5000
        page.outMs = 8000
        log.log = []
        // 10 ms a pixel: Start at 500, End at 800.
        mousePress(t.sel, 650, 6)
        compare([t.sel.mode, t.sel.grab, t.sel.len], ["body", 1500, 3000])
        mouseMove(t.sel, 1050, 6)
        compare(log.log, [["out", 5000, 10000], ["in", 7000, 10000]], "End first when moving later")
        log.log = []
        mouseMove(t.sel, -2000, 6)
        compare(log.log, [["in", 0, 10000], ["out", 0, 3000]], "Start first when moving earlier")
        mouseRelease(t.sel, -2000, 6)
        compare(t.sel.mode, "")
    }

    function test_pressesWithoutAChange() {
        const t = openTimeline(rig.clipSilent)
        const page = t.page
        tryCompare(page, "selDur", 10000, 10000)
        page.inMs = 5000
        page.outMs = 8000
        tryVerify(() => !page.histTimer.running, 5000)
        const steps = page.hist.length
        const log = createTemporaryObject(logComp, testCase, { target: page })
        for (const x of [500, 800, 650]) {
            mousePress(t.sel, x, 6)
            mouseRelease(t.sel, x, 6)
        }
        mousePress(t.sel, 650, 6)
        mouseMove(t.sel, 700, 6)
        mouseMove(t.sel, 650, 6)
        mouseRelease(t.sel, 650, 6)
        compare([page.inMs, page.outMs], [5000, 8000])
        // The drag moved and came back: the handlers ran, and the step the
        // history timer then takes records nothing.
        compare(log.log.length, 4)
        tryVerify(() => !page.histTimer.running, 5000)
        compare(page.hist.length, steps, "no history step")
        compare(page.gPlayer.position, 0, "no scrub")
    }

    function test_startDragReleased() {
        const t = openTimeline(rig.clip20)
        const page = t.page
        const x = v => v / page.selDur * 1000
        tryVerify(() => !page.histTimer.running && !findChild(page, "draftSave").running, 5000)
        const steps = page.hist.length
        mousePress(t.sel, x(page.inMs), 6)
        mouseMove(t.sel, x(3000), 6)
        mouseMove(t.sel, x(4000), 6)
        mouseRelease(t.sel, x(4000), 6)
        const draft = findChild(page, "draftSave")
        verify(draft.running && page.histTimer.running)
        compare([draft.interval, page.histTimer.interval], [600, 450])
        tryVerify(() => !page.histTimer.running, 5000)
        compare(page.hist.length, steps + 1, "one step")
        compare(page.hist[page.hist.length - 1].label, "Start \u2192 " + page.fmt1(page.inMs))
        tryVerify(() => !draft.running, 5000)
        compare(app.gallery.draft(page.selId)["in"], page.inMs, "one draft write")
    }

    function test_scrubs() {
        const t = openTimeline(rig.clip20)
        const page = t.page
        const dur = page.selDur
        t.st.setZoom(2, 0)
        compare([t.st.v0, t.st.v1], [0, dur / 2])
        page.inMs = 0
        page.outMs = 2000
        // On the range bar away from the zones: scrubs and pauses, and
        // dragged on past the view, to the clip's end.
        page.gPlayer.play()
        tryCompare(page, "playing", true, 5000)
        mousePress(t.sel, 500, 6)
        compare(page.playing, false)
        tryVerify(() => Math.abs(page.gPlayer.position - Math.round(dur / 4)) <= 1, 5000)
        mouseMove(t.sel, 1300, 6)
        tryVerify(() => Math.abs(page.gPlayer.position - Math.round(dur * 0.65)) <= 1, 5000, "beyond the view")
        mouseMove(t.sel, 3000, 6)
        tryVerify(() => Math.abs(page.gPlayer.position - dur) <= 1, 5000, "the clip's end")
        mouseRelease(t.sel, 3000, 6)
        // In the lower band: stops at the view's edge.
        t.st.v0 = 0
        mousePress(t.scrub, 250, 30)
        tryVerify(() => Math.abs(page.gPlayer.position - Math.round(dur / 8)) <= 1, 5000)
        mouseMove(t.scrub, 1300, 30)
        tryVerify(() => Math.abs(page.gPlayer.position - Math.round(dur / 2)) <= 1, 5000,
                  "the view's end: " + page.gPlayer.position + " of " + dur)
        mouseRelease(t.scrub, 1300, 30)
        compare(t.st.v0, 0, "the playhead on the edge: the view stays")
    }

    // A fast drag of the playhead in the ruler's lower band, 80 moves: the
    // stage's scrub preview, the transport's time and the overview's playhead
    // follow every move at once, while the player, whose seeks each hold the
    // GUI thread until their frame is drawn, is asked only a few of the
    // positions; after the release the player and the stage's full frame are
    // exactly at the last move, and the play state is kept: a paused clip
    // stays paused, a stopped one stopped.
    function test_fastDrag_data() {
        return [{ tag: "paused", paused: true }, { tag: "stopped", paused: false }]
    }
    function test_fastDrag(row) {
        const t = openTimeline(rig.clip60)
        const page = t.page
        const dur = page.selDur
        const scrub = findChild(page, "scrubView")
        const time = findChild(page, "transportTime")
        const hbar = findChild(t.st, "hbar")
        verify(scrub && time && hbar)
        if (row.paused) {
            page.gPlayer.play()
            tryCompare(page, "playing", true, 10000)
            page.gPlayer.pause()
            tryCompare(page.gPlayer, "playbackState", MediaPlayer.PausedState, 10000)
        }
        const state = page.gPlayer.playbackState
        rig.seek(page, 1000)
        tryCompare(scrub, "shownMs", 1000, 20000)
        const seeks = positionSpy.createObject(testCase, { target: page.gPlayer })
        const ms = x => Math.round(x / 1000 * dur)
        mousePress(t.scrub, 20, 30)
        const moves = 80
        let x = 20
        for (let i = 1; i <= moves; ++i) {
            x = 20 + i * 11
            mouseMove(t.scrub, x, 30)
            const at = ms(x)
            compare(scrub.posMs, at, "the stage at move " + i)
            verify(time.text.startsWith(page.fmt1(at) + " / "), "the time at move " + i + ": " + time.text)
            compare(hbar.px, hbar.xOf(at))
        }
        mouseRelease(t.scrub, x, 30)
        verify(seeks.count <= moves / 4, "the player asked " + seeks.count + " positions for " + moves + " moves")
        tryCompare(page.gPlayer, "position", ms(x), 10000)
        compare(page.headMs, ms(x))
        tryCompare(scrub, "shownMs", ms(x), 20000)
        compare(page.gPlayer.playbackState, state, "the play state kept")
        seeks.destroy()
    }
    Component {
        id: positionSpy
        SignalSpy { signalName: "positionChanged" }
    }

    function test_wheel() {
        const t = openTimeline(rig.clip20)
        const st = t.st
        mouseWheel(t.ruler, 500, 30, 0, 120)
        compare([st.zoom, st.v0], [1, 0], "plain wheel at zoom 1")
        st.setZoom(2, 0)
        st.v0 = 5000
        const vspan = st.vspan
        mouseWheel(t.ruler, 500, 30, 0, 120)
        compare(st.v0, 5000 - vspan / 10, "one notch: a tenth earlier")
        mouseWheel(t.ruler, 500, 6, 0, -120)
        compare(st.v0, 5000, "over the range bar, a notch back")
        mouseWheel(t.ruler, 500, 30, 120, 0)
        compare(st.v0, 5000 - vspan / 10, "a horizontal notch")
        mouseWheel(t.ruler, 500, 30, -60, -60)
        compare(st.v0, 5000, "both deltas added")
        mouseWheel(t.ruler, 500, 30, 0, 120, Qt.NoButton, Qt.ShiftModifier)
        mouseWheel(t.ruler, 500, 30, 0, 120, Qt.NoButton, Qt.ControlModifier | Qt.ShiftModifier)
        compare([st.zoom, st.v0], [2, 5000], "Shift and Ctrl+Shift: nothing")
        const want = TM.wheelZoomed(st.view(), 120, 300, st.laneW, st.t0, st.t1)
        mouseWheel(t.ruler, 300, 30, 0, 120, Qt.NoButton, Qt.ControlModifier)
        fuzzyCompare(st.zoom, want.zoom, 1e-9)
        fuzzyCompare(st.v0, want.v0, 1e-6)
    }

    // A clip's length arriving (the span from 200 ms to 10 minutes) never
    // asks for more labels than the new view holds, not even for a moment.
    function test_spanArrives() {
        rig.freshFolder()
        const name = "KORVEL 2026-11-01 12-00-00.mp4"
        verify(studioMedia.addExtra(name) !== "")
        app.gallery.refresh()
        tryVerify(() => rig.idOf(name) !== "", 20000)
        const page = rig.makePage(pageProps)
        const st = timelineOf(page)
        const ruler = findChild(st, "ruler")
        const major = findChild(ruler, "majorTicks")
        compare(st.t1, 200)
        let most = 0
        major.itemAdded.connect(() => { most = Math.max(most, major.count) })
        page.openClip(rig.idOf(name))
        tryVerify(() => st.t1 > 590000, 20000, "the clip's length")
        compare([ruler.step, major.count], [60000, 11])
        verify(most <= Math.floor(ruler.width / 90) + 1, "at most " + most + " labels")
    }

    function test_grab() {
        const t = openTimeline(rig.clip20)
        t.page.inMs = 4000
        t.page.outMs = 9000
        t.st.setZoom(1.5, 0)
        // The test moves a pointer of its own, not the X server's: an
        // event from the display (a crossing, a window shown) can put the
        // hover back where the real pointer is, after the move. Hovered
        // again until a picture is taken with the body hovered all along.
        let shot = null
        tryVerify(() => {
            mouseMove(t.sel, t.sel.width * 0.4, 6)
            if (t.sel.hov !== "body" || !frameWait.waitForRendering(t.st))
                return false
            shot = grabImage(testCase)
            return t.sel.hov === "body"
        }, 10000, "the body hovered while the picture is taken")
        shot.save(testShotsDir + "/timeline-ruler.png")
        // The Start flag in the accent; the hovered body's tint over the
        // background; a label in the muted text colour.
        const flag = findChild(t.ruler, "inFlag")
        const f = flag.mapToItem(testCase, 3, 7)
        verify(Qt.colorEqual(shot.pixel(f.x, f.y), Theme.accent), "the Start flag: " + shot.pixel(f.x, f.y))
        const b = findChild(t.ruler, "selBody").mapToItem(testCase, 100, 5)
        const body = shot.pixel(b.x, b.y)
        const mix = (c, k) => Math.round(255 * (Theme.bg[k] * 0.68 + Theme.accent[k] * 0.32))
        verify(Math.abs(body.r * 255 - mix(body, "r")) <= 3 && Math.abs(body.b * 255 - mix(body, "b")) <= 3,
               "the body at 0.32: " + body)
    }
}
