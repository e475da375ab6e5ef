import QtQuick
import QtQuick.Controls
import QtMultimedia
import QtTest
import Korvel

// The timeline's bottom row on the real page: the half-view buttons, the
// range readout and the Follow switch; then the overview bar, its waveform
// (on the page and beside a stand-in timeline), its window and its drags.
TestCase {
    id: testCase
    name: "TimelineNav"
    when: windowShown
    width: 1100
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }
    Rectangle { anchors.fill: parent; color: Theme.bg }
    // A pixel that changes, so that a frame is drawn when a test waits for one.
    Rectangle { id: ticker; x: 1099; y: 799; width: 1; height: 1; color: "black" }

    function frame() {
        ticker.color = ticker.color === Qt.color("black") ? "white" : "black"
        verify(frameWait.waitForRendering(ticker, 5000), "a frame")
    }

    Component { id: stComp; ZuzuDavazu { visible: false } }

    readonly property string clipWaves: "KORVEL 2026-11-01 15-00-00.mp4"

    function near(a, b, tol, what) { verify(Math.abs(a - b) <= tol, (what || "") + ": " + a + ", not " + b) }
    function sameColour(a, b, tol, what) {
        const c = Qt.color(b)
        verify(Math.abs(a.r - c.r) <= tol && Math.abs(a.g - c.g) <= tol && Math.abs(a.b - c.b) <= tol,
               (what || "") + ": " + a + " is not " + c)
    }
    // The brightest pixel of the item's row y between x0 and x1, in a grab
    // of the window.
    function brightest(shot, item, x0, x1, y) {
        let best = null
        for (let x = x0; x <= x1; ++x) {
            const p = item.mapToItem(testCase, x, y)
            const c = shot.pixel(p.x, p.y)
            if (!best || c.r + c.g + c.b > best.r + best.g + best.b)
                best = c
        }
        return best
    }
    function grabWindow(name) {
        let done = false
        testCase.Window.window.contentItem.grabToImage(r => { r.saveToFile(testShotsDir + "/" + name + ".png"); done = true })
        tryVerify(() => done, 5000)
    }

    // The page's own timeline, 1038 px wide: an overview bar of 800 px.
    function timeline(page) {
        page.width = 1086
        const st = page.studioView
        verify(st, "the page's timeline")
        tryCompare(st, "width", 1038)
        return st
    }
    function openExtra(name) {
        rig.freshFolder()
        verify(studioMedia.addExtra(name) !== "", name)
        app.gallery.refresh()
        tryVerify(() => rig.idOf(name) !== "", 20000, "listed: " + name)
        const page = rig.makePage()
        page.openClip(rig.idOf(name))
        tryVerify(() => page.editing, 10000)
        tryCompare(page.gPlayer, "mediaStatus", MediaPlayer.LoadedMedia, 10000)
        tryVerify(() => page.waves !== null, 20000)
        return page
    }

    // --- the navigation row

    function test_navButtonsAndReadout() {
        rig.freshFolder()
        const empty = rig.makePage()
        const st0 = empty.studioView
        compare(st0.t1, 200)
        compare(findChild(st0, "navRangeText").text, "0:00.0 – 0:00.2", "no duration yet")
        verify(!findChild(st0, "navBack").enabled && !findChild(st0, "navForward").enabled)
        compare(findChild(st0, "navBack").opacity, 0.32, "dimmed")
        empty.destroy()

        const page = rig.openPage(rig.clip20)
        const st = timeline(page)
        tryCompare(st, "t1", 20000, 10000)
        const back = findChild(st, "navBack")
        const fwd = findChild(st, "navForward")
        const text = findChild(st, "navRangeText")
        compare(text.text, "0:00.0 – 0:20.0")
        verify(!back.enabled && !fwd.enabled, "zoom 1")
        compare([findChild(st, "navFrame").width, findChild(st, "navRow").width, findChild(st, "navRange").width],
                [67, 65, 115])
        compare([back.Accessible.name, fwd.Accessible.name], ["Scroll timeline left", "Scroll timeline right"])
        compare(back.tip, "Back half a view   Shift + wheel")

        st.setZoom(4, 0)
        compare([st.v0, st.v1], [0, 5000])
        verify(!back.enabled && fwd.enabled, "at the start")
        const seen = []
        while (fwd.enabled && seen.length < 10) {
            mouseClick(fwd)
            seen.push(st.v0)
        }
        compare(seen, [2500, 5000, 7500, 10000, 12500, 15000], "half a view a click")
        compare(st.v1, st.t1, "the last ends at t1")
        verify(back.enabled)
        compare(text.text, "0:15.0 – 0:20.0")
        mouseClick(back)
        compare(st.v0, 12500)

        // The 1 ms margins, strict.
        const margins = [[1, false, true], [1.5, true, true], [15000 - 1, true, false], [15000 - 1.5, true, true]]
        for (const m of margins) {
            st.v0 = m[0]
            compare([back.enabled, fwd.enabled], [m[1], m[2]], "v0 " + m[0])
        }
        st.fit()
    }

    function test_followSwitch() {
        const page = rig.openPage(rig.clip20)
        const st = timeline(page)
        tryCompare(st, "t1", 20000, 10000)
        const btn = findChild(st, "followBtn")
        compare(st.studioPrefs.follow, true, "a fresh store: on")
        compare([btn.on, btn.Accessible.checked, btn.Accessible.name], [true, true, "Follow the playhead"])
        compare(btn.border.color, Theme.accent)
        near(btn.color.a, 0.16, 0.01, "the on fill")
        mouseMove(btn, 16, 15)
        near(btn.color.a, 0.26, 0.01, "the on fill under the pointer")
        tryVerify(() => btn.ToolTip.toolTip.visible, 3000, "the tip shows")
        compare(btn.ToolTip.text, "Follow the playhead: on — the timeline pages along while playing")
        frame()
        grabWindow("timeline-nav-follow-on")
        let shot = grabImage(testCase)
        // The icon's playhead line: x 8 of 24 at 16 px from x 8, in the accent.
        sameColour(brightest(shot, btn, 11, 16, 18), Theme.accent, 0.08, "the icon in the accent")

        mouseClick(btn, 16, 15)
        compare(btn.ToolTip.text, "Follow the playhead: off — the view stays put while playing", "at once")
        compare([btn.on, btn.Accessible.checked], [false, false])
        compare([btn.color, btn.border.color], [Theme.surfaceHover, Theme.border])
        tryVerify(() => settingsStore.fileValue("studio/follow") === false
                        || settingsStore.fileValue("studio/follow") === "false", 5000, "stored")
        mouseMove(testCase, 1, 1)
        compare(btn.color, Theme.surfaceRaised)
        frame()
        shot = grabImage(testCase)
        sameColour(brightest(shot, btn, 11, 16, 18), Theme.textMuted, 0.08, "the icon muted")
        grabWindow("timeline-nav-follow-off")

        // A new timeline reads the stored choice.
        const second = createTemporaryObject(stComp, testCase, { page: page })
        compare(second.studioPrefs.follow, false, "read back")
        second.destroy()

        // Off, playing zoomed in: the view stays; paused, a seek outside centres it.
        st.setZoom(4, 0)
        rig.seek(page, 4000)
        page.gPlayer.play()
        tryVerify(() => page.gPlayer.position > 5400, 10000, "played past the view")
        compare(st.v0, 0, "the view stayed")
        page.gPlayer.pause()
        tryVerify(() => !page.playing, 5000)
        rig.seek(page, 12000)
        compare(st.v0, 9500, "centred")
        // The accessible toggle flips it back.
        btn.Accessible.toggleAction()
        compare(st.studioPrefs.follow, true)
    }

    // --- the overview bar

    // A timeline as the bar reads it, with its view arithmetic.
    Component {
        id: fakeSt
        QtObject {
            property real clipDur: 2000
            readonly property real t0: 0
            readonly property real t1: Math.max(200, clipDur)
            readonly property real span: t1 - t0
            property real maxZoom: Math.max(1, Math.min(400, span / 1000))
            property real zoom: 1
            property real v0: 0
            readonly property real vspan: span / zoom
            readonly property real v1: v0 + vspan
            readonly property string zoomText: zoom.toFixed(1) + "×"
            property var page: QtObject {
                property var waves: null
                property QtObject player: QtObject { property real position: -1 }
                readonly property real headMs: player.position
                property real inMs: 0
                property real outMs: 0
                function fmt1(ms) { return String(Math.round(ms)) }
            }
            function clampView() { v0 = Math.max(t0, Math.min(t1 - vspan, v0)) }
            function panBy(f) { v0 += f * vspan; clampView() }
        }
    }
    Component {
        id: barComp
        TimelineOverview { x: 100; y: 300; width: 800 }
    }

    // [ink at the top, ink at the centre] of canvas column x (0..1 each).
    function column(shot, bar, x) {
        const wave = findChild(bar, "ovWave")
        const bg = Qt.color("#0f141b")
        const span = (Theme.textMuted.g - bg.g) * 0.38
        const at = y => { const p = wave.mapToItem(testCase, x, y); return (shot.pixel(p.x, p.y).g - bg.g) / span }
        return [at(1), at(12.5)]
    }

    function test_overviewWaveform() {
        const st = createTemporaryObject(fakeSt, testCase)
        st.page.outMs = 2000
        const bar = createTemporaryObject(barComp, testCase, { st: st })
        compare([findChild(bar, "ovWave").width, findChild(bar, "ovWave").height], [784, 26])
        frame()
        let shot = grabImage(testCase)
        compare(column(shot, bar, 300).map(v => Math.round(v * 10) / 10), [0, 0], "no waves: an empty canvas")
        // Two seconds of bins, full scale from 1.0 to 1.5 s.
        const peaks = []
        for (let i = 0; i < 200; ++i)
            peaks.push(i >= 100 && i < 150 ? 255 : 0)
        st.page.waves = { binMs: 10, lanes: [{ name: "A", channels: 1 }, { name: "B", channels: 1, peaks: peaks }] }
        frame()
        shot = grabImage(testCase)
        // 1.2 s at 784 px over 2 s: column 468 (x 470.4).
        const burst = column(shot, bar, 468)
        verify(burst[0] > 0.8 && burst[1] > 0.8, "a full bar: " + burst)
        verify(column(shot, bar, 469)[0] > 0.8, "2 px wide")
        near(column(shot, bar, 470)[0], 0, 0.1, "then a gap")
        const quiet = column(shot, bar, 300)
        verify(quiet[0] < 0.1 && quiet[1] > 0.8, "a centre mark in silence: " + quiet)
        grabItem(bar, "timeline-overview-standin")

        // The player's duration after the waves: redrawn on the new scale;
        // past the last bin a centre mark.
        st.clipDur = 4000
        st.page.outMs = 4000
        frame()
        shot = grabImage(testCase)
        const moved = column(shot, bar, 234)
        verify(moved[0] > 0.8, "1.2 s now at x 235: " + moved)
        const past = column(shot, bar, 468)
        verify(past[0] < 0.1 && past[1] > 0.8, "past the last bin: " + past)
    }
    function grabItem(item, name) {
        let done = false
        item.grabToImage(r => { r.saveToFile(testShotsDir + "/" + name + ".png"); done = true })
        tryVerify(() => done, 5000)
    }

    function test_overviewEdgesStandIn() {
        // Ten minutes at 400×: a window of 2 px shown 14 px wide, no body.
        const st = createTemporaryObject(fakeSt, testCase, { clipDur: 600000 })
        const bar = createTemporaryObject(barComp, testCase, { st: st })
        st.zoom = 400
        st.v0 = 300000
        compare(bar.winW, 14)
        const x = bar.winX
        compare([bar.hit(x + 7), bar.hit(x + 7.5), bar.hit(x - 8), bar.hit(x + 22)], ["left", "right", "", ""])
        // A clip of a second or less: an edge drag keeps zoom 1.
        st.clipDur = 800
        st.maxZoom = 1
        st.zoom = 1
        st.v0 = 0
        mousePress(bar, 797, 17)
        compare(findChild(bar, "ovMouse").mode, "right")
        mouseMove(bar, 200, 17)
        compare([st.zoom, st.v0], [1, 0])
        mouseRelease(bar, 200, 17)
    }

    function test_overviewOnThePage() {
        const page = rig.openPage(rig.clip20)
        const st = timeline(page)
        tryCompare(st, "t1", 20000, 10000)
        const bar = findChild(st, "hbar")
        const m = findChild(bar, "ovMouse")
        const win = findChild(bar, "ovWin")
        const label = findChild(bar, "ovLabel")
        compare([bar.width, bar.height, bar.dur, bar.winX, bar.winW], [800, 34, 20000, 0, 800])
        compare([bar.Accessible.role, bar.Accessible.name], [Accessible.ScrollBar, "Timeline scroll"])

        // Zoom 1: the middle lights up, arrow cursor, no tip; a press there does nothing.
        mouseMove(bar, 400, 17)
        compare([m.hoverMode, m.cursorShape, bar.ToolTip.visible], ["body", Qt.ArrowCursor, false])
        near(win.color.a, 0.26, 0.01, "hovered body")
        mousePress(bar, 400, 17)
        compare([m.mode, m.cursorShape, win.color.a], ["", Qt.PointingHandCursor, 0])
        mouseRelease(bar, 400, 17)
        compare([st.zoom, st.v0], [1, 0])
        // An edge at zoom 1 zooms in.
        mouseMove(bar, 4, 17)
        compare([m.hoverMode, m.cursorShape], ["left", Qt.SizeHorCursor])
        mousePress(bar, 4, 17)
        mouseMove(bar, 400, 17)
        compare([st.zoom, st.v0, st.v1], [2, 10000, 20000])
        compare(findChild(bar, "ovLeft").color, Qt.color("white"))
        mouseRelease(bar, 400, 17)
        compare(m.mode, "")

        // Left edge: never nearer than minSpan; past the start it stops at t0.
        st.setZoom(2, 0)
        st.v0 = 5000
        compare(m.minSpan, 1000)
        mousePress(bar, 200, 17)
        compare(m.mode, "left")
        mouseMove(bar, 590, 17)
        compare([st.zoom, st.v0, st.v1], [20, 14000, 15000])
        mouseMove(bar, -50, 17)
        near(st.v0, 0, 0.001, "at t0")
        near(st.v1, 15000, 0.001, "the right edge fixed")
        mouseRelease(bar, -50, 17)
        // Right edge, mirrored.
        mousePress(bar, bar.winX + bar.winW, 17)
        compare(m.mode, "right")
        mouseMove(bar, 10, 17)
        compare([st.zoom, st.v0, st.v1], [20, 0, 1000])
        mouseMove(bar, 850, 17)
        compare([st.zoom, st.v0], [1, 0])
        mouseRelease(bar, 850, 17)

        // Beside the window, zoomed: centred there (clamped), the label until release.
        st.setZoom(4, 0)
        mousePress(bar, 600, 17)
        compare([m.mode, st.v0, bar.winX + bar.winW / 2], ["body", 12500, 600])
        verify(label.visible)
        compare(findChild(bar, "ovTip").text, "0:12.5 – 0:17.5 · 4.0×")
        compare(m.cursorShape, Qt.ClosedHandCursor)
        mouseMove(bar, 790, 17)
        compare(st.v0, 15000, "clamped at the end")
        verify(label.x >= 0 && label.x + label.width <= bar.width, "inside the bar at the end")
        frame()
        grabWindow("timeline-nav-drag-label")
        mouseMove(bar, 5, 17)
        compare(st.v0, 0)
        verify(label.x >= 0, "inside the bar at the start")
        mouseRelease(bar, 5, 17)
        verify(!label.visible)

        // The wheel: a tenth of the view per notch.
        mouseWheel(bar, 400, 17, 0, -120)
        compare(st.v0, 500)
        mouseWheel(bar, 400, 17, 0, 120)
        compare(st.v0, 0)
        mouseMove(bar, bar.winX + bar.winW / 2, 17)
        compare(m.cursorShape, Qt.OpenHandCursor)
        tryVerify(() => bar.ToolTip.toolTip.visible, 3000, "the tip over the body, zoomed")
        compare(bar.ToolTip.text, "Drag to scroll · drag an edge to zoom · Shift + wheel")
        st.fit()
        mouseWheel(bar, 400, 17, 0, -120)
        compare(st.v0, 0, "nothing at zoom 1")

        // Playing while the window is held: only the drag moves the view.
        st.studioPrefs.follow = true
        st.setZoom(4, 0)
        rig.seek(page, 4000)
        mousePress(bar, 100, 17)
        compare(m.mode, "body")
        page.gPlayer.play()
        tryVerify(() => page.gPlayer.position > 5400, 10000, "played past the view")
        compare(st.v0, 0, "the view stayed")
        mouseMove(bar, 140, 17)
        compare(st.v0, 1000, "the drag moves it")
        mouseRelease(bar, 140, 17)
        page.gPlayer.pause()
        tryVerify(() => !page.playing, 5000)
        st.fit()
    }

    function test_overviewBurstClip() {
        const page = openExtra(clipWaves)
        const st = timeline(page)
        tryVerify(() => Math.abs(st.t1 - page.selDur) < 1 && page.selDur > 7900, 10000)
        const bar = findChild(st, "hbar")
        frame()
        const shot = grabImage(testCase)
        // 2.5 s of 8 s on 784 px: x 245.
        const col = column(shot, bar, 243)
        verify(col[0] > 0.8 && col[1] > 0.8, "a full bar in the burst: " + col)
        verify(column(shot, bar, 244)[0] > 0.8 && column(shot, bar, 245)[0] < 0.1, "2 px, then the gap")
        const quiet = column(shot, bar, 99)
        verify(quiet[0] < 0.1 && quiet[1] > 0.8, "a mark in silence: " + quiet)
    }
}
