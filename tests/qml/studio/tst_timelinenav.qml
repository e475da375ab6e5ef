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
        verify(waitForRendering(ticker, 5000), "a frame")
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
}
