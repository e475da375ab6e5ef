import QtQuick
import QtQuick.Controls
import QtMultimedia
import QtTest
import Korvel
import "../../../qml/TimelineModel.js" as TM

// The Clip Studio timeline's view model, as tables of its arithmetic and on
// a real page and player: zoom, pan, fit and follow, the zoom text, the
// lanes' order and height, the video facts, the keys; then its buttons, the
// add bar and the zoom pill, with grabs of each.
TestCase {
    id: testCase
    name: "Timeline"
    when: windowShown
    width: 1500
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }
    Rectangle { anchors.fill: parent; color: Theme.bg }

    function near(a, b, what) { verify(Math.abs(a - b) < 0.01, (what || "") + ": " + a + " ≠ " + b) }

    // --- the arithmetic

    function test_spans_data() {
        return [
            { tag: "0.8 s", dur: 800, t1: 800, max: 1 },
            { tag: "not known yet", dur: 0, t1: 200, max: 1 },
            { tag: "60 s", dur: 60000, t1: 60000, max: 60 },
            { tag: "10 min", dur: 600000, t1: 600000, max: 400 }
        ]
    }
    function test_spans(row) {
        const t1 = TM.end(row.dur)
        compare(t1, row.t1)
        compare(TM.maxZoom(t1), row.max)
        // At full zoom: a second, or 1.5 s of a 10 minute clip.
        const full = TM.zoomed({ zoom: 1, v0: 0 }, 1e6, 0, 0, t1)
        compare(full.zoom, row.max)
        if (row.dur >= 60000)
            compare(t1 / full.zoom, row.dur === 60000 ? 1000 : 1500)
        compare(TM.followed({ zoom: 1, v0: 0 }, t1, true, true, false, 0, t1), null, "follow at zoom 1")
    }

    function test_zoomAbout_data() {
        return [
            { tag: "playhead 30 s, =", pos: 30000, z: 1.5, v0: 10000, v1: 50000 },
            { tag: "playhead 2 s, =", pos: 2000, z: 1.5, v0: 666.67, v1: 40666.67 },
            { tag: "playhead 59 s, zoom 4", pos: 59000, z: 4, v0: 44250, v1: 59250 }
        ]
    }
    function test_zoomAbout(row) {
        const anchor = TM.defaultAnchor(row.pos, 0, 60000)
        compare(anchor, row.pos)
        const v = TM.zoomed({ zoom: 1, v0: 0 }, row.z, anchor, 0, 60000)
        near(v.v0, row.v0, "v0")
        near(v.v0 + 60000 / v.zoom, row.v1, "v1")
        // The playhead keeps its fraction of the lane area.
        near((row.pos - v.v0) / (60000 / v.zoom), row.pos / 60000, "the playhead's place")
    }

    function test_panAndClamp() {
        const v = TM.zoomed({ zoom: 1, v0: 0 }, 4, 59000, 0, 60000)
        compare(TM.panned(v, 0.5, 0, 60000), 45000, "clamped at the end, not 51750")
        compare(TM.panned({ zoom: 4, v0: 1000 }, -0.5, 0, 60000), 0)
        const out = TM.zoomed({ zoom: 1.2, v0: 5000 }, 1.2 / 1.5, 30000, 0, 60000)
        compare([out.zoom, out.v0], [1, 0], "\"-\" at 1.2: the whole clip")
        compare(TM.defaultAnchor(70000, 0, 15000), 7500, "the middle without the playhead in view")
        // One wheel notch: 2^0.25 about the pointer's time.
        const w = TM.wheelZoomed({ zoom: 2, v0: 0 }, 120, 500, 1000, 0, 60000)
        near(w.zoom, 2 * Math.pow(2, 0.25))
        near(15000 - w.v0, 0.5 * 60000 / w.zoom, "the time under the pointer stays")
        const r = TM.respanned({ zoom: 60, v0: 59000 }, 0, 20000)
        compare([r.zoom, r.v0], [20, 19000], "a shorter clip: zoom and view inside it")
    }

    function test_follow_data() {
        return [
            { tag: "playing, 14401 at 0..15000", v0: 0, p: 14401, playing: true, on: true, to: 13801 },
            { tag: "playing, 14400 still in the band", v0: 0, p: 14400, playing: true, on: true, to: null },
            { tag: "playing near the end", v0: 45000, p: 59990, playing: true, on: true, to: null },
            { tag: "playing, follow off", v0: 0, p: 20000, playing: true, on: false, to: null },
            { tag: "paused, jump to 50 s", v0: 0, p: 50000, playing: false, on: true, to: 42500 },
            { tag: "paused, jump to 59 s", v0: 0, p: 59000, playing: false, on: true, to: 45000 },
            { tag: "paused, follow off, outside", v0: 0, p: 20000, playing: false, on: false, to: 12500 },
            { tag: "paused on the edge", v0: 0, p: 15000, playing: false, on: true, to: null },
            { tag: "dragging the overview", v0: 0, p: 50000, playing: false, on: true, drag: true, to: null }
        ]
    }
    function test_follow(row) {
        compare(TM.followed({ zoom: 4, v0: row.v0 }, row.p, row.playing, row.on, row.drag === true, 0, 60000), row.to)
    }

    function test_zoomText_data() {
        return [[1.04, "1×"], [1.5, "1.5×"], [2, "2.0×"], [9.94, "9.9×"], [9.95, "10×"], [37.6, "38×"], [1, "1×"]]
            .map(c => ({ tag: String(c[0]), z: c[0], text: c[1] }))
    }
    function test_zoomText(row) {
        compare(TM.zoomText(row.z), row.text)
    }

    function test_vinfo() {
        const info = { ok: true, vcodec: "H.264", w: 1920, h: 1080, fps: 59.94005994, hdr: true, kbps: 12345.6,
                       ms: 95000, bytes: 140 * 1048576 }
        compare(TM.vinfo1(info), "H.264 · 1920×1080 · 59.94 fps · HDR")
        const fmt = ms => "f" + ms
        const size = b => "s" + b
        compare(TM.vinfo2(info, fmt, size), "12.3 Mbps · f95000 · s" + 140 * 1048576)
        compare(TM.vinfo1(Object.assign({}, info, { fps: 0, hdr: false, vcodec: "" })), "1920×1080")
        compare(TM.vinfo2(Object.assign({}, info, { kbps: 812.6 }), fmt, size).split(" · ")[0], "813 kbps")
        compare([TM.vinfo1(null), TM.vinfo1({ ok: false }), TM.vinfo2({ ok: false }, fmt, size)], ["", "", ""])
    }

    function test_rowsAndHeight() {
        const layers = [{ type: "caption" }, { type: "music" }, { type: "image" }, { type: "voice" }]
        const visual = l => l.type === "caption" || l.type === "image" || l.type === "video" || l.type === "camera"
        const waves = { lanes: [{ channels: 2 }, { channels: 2 }] }
        const rows = TM.rows(layers, waves, visual)
        compare(rows, [{ kind: "layer", i: 2 }, { kind: "layer", i: 0 }, { kind: "video" }, { kind: "source", k: 0 },
                       { kind: "source", k: 1 }, { kind: "layer", i: 1 }, { kind: "layer", i: 3 }, { kind: "master" }])
        const stereo = TM.stereoRows(rows, r => waves.lanes[r.k].channels >= 2)
        compare(stereo, 2)
        compare(TM.height(32, rows.length, stereo), 412)
        compare(TM.rows(undefined, null, visual), [{ kind: "video" }, { kind: "master" }])
        compare(TM.height(32, 2, 0), 216)
    }

    // --- on a page

    // The page's own timeline, in its panel's player column (a second one
    // would share its keys, and shortcuts that two items hold fire neither).
    function makeTimeline(page) {
        const st = page.studioView
        verify(st, "the page's timeline")
        compare(st.page, page)
        return st
    }

    function test_onThePage() {
        const page = rig.openPage(rig.clip60)
        const st = makeTimeline(page)
        tryCompare(st, "t1", 60000, 10000)
        compare([st.maxZoom, st.zoom, st.v0, st.v1], [60, 1, 0, 60000])
        compare(st.rows.map(r => r.kind), ["video", "source", "master"])
        compare(st.implicitHeight, 32 + 6 + 38 + 3 * 32 + 26 + 50)
        verify(st.vinfo && st.vinfo.ok, "the clip's facts")
        compare(st.vinfo1, "H.264 · 320×180 · 30 fps")
        compare(st.vinfo2.split(" · ").slice(1), ["1:00", page.sizeText(st.vinfo.bytes)])

        // "=" about the playhead, "-" back, backslash to fit.
        rig.seek(page, 30000)
        page.forceActiveFocus()
        keyClick(Qt.Key_Equal)
        compare([st.zoom, st.v0, st.v1], [1.5, 10000, 50000])
        keyClick(Qt.Key_Equal)
        compare(st.zoom, 2.25)
        keyClick(Qt.Key_Minus)
        compare(st.zoom, 1.5)
        keyClick(Qt.Key_Backslash)
        compare([st.zoom, st.v0], [1, 0])
        near(st.tx(30000), 0.5)

        // Paused, a jump outside the view centres it.
        st.setZoom(4, 0)
        compare([st.v0, st.v1], [0, 15000])
        rig.seek(page, 50000)
        compare([st.v0, st.v1], [42500, 57500])

        // Playing with follow on turns the page; with follow off it stays.
        st.studioPrefs.follow = true
        st.fit()
        st.setZoom(4, 0)
        rig.seek(page, 14000)
        page.gPlayer.play()
        tryVerify(() => st.v0 > 0, 10000, "the view turned a page")
        verify(st.v0 > 13000 && st.v0 < 15000, "4 % before the playhead: " + st.v0)
        page.gPlayer.pause()
        st.studioPrefs.follow = false
        st.setZoom(4, 0)
        st.v0 = 0
        rig.seek(page, 14300)
        page.gPlayer.play()
        tryVerify(() => page.gPlayer.position > 16000, 10000)
        compare(st.v0, 0, "follow off: the view stays")
        page.gPlayer.pause()
        page.stepFrame(1)
        tryVerify(() => st.v0 > 0, 5000, "after a frame step outside it the view centres on the playhead")
        near(st.v0 + st.vspan / 2, page.gPlayer.position, "centred")
        st.studioPrefs.follow = true
    }

    // The timeline's own clips (make-media.sh, extra/).
    readonly property string clip08: "KORVEL 2026-11-01 10-00-00.mp4"
    readonly property string clip95: "KORVEL 2026-11-01 11-00-00.mp4"
    readonly property string clip10min: "KORVEL 2026-11-01 12-00-00.mp4"
    readonly property string clipHdr: "KORVEL 2026-11-01 13-00-00.mp4"
    readonly property string clipStereo: "KORVEL 2026-11-01 14-00-00.mp4"

    // The page editing the extra clip `name`, its timeline and its span.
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

    function test_clips_data() {
        return [
            { tag: "0.8 s", name: clip08, t1: 800, max: 1 },
            { tag: "95 s", name: clip95, t1: 95000, max: 95 },
            { tag: "10 min", name: clip10min, t1: 600000, max: 400 }
        ]
    }
    function test_clips(row) {
        const page = openExtra(row.name)
        const st = makeTimeline(page)
        tryVerify(() => Math.abs(st.t1 - row.t1) < 40, 10000, "the span: " + st.t1)
        compare(st.maxZoom, TM.maxZoom(st.t1))
        verify(Math.abs(st.maxZoom - row.max) < 0.1, "maxZoom " + st.maxZoom)
        page.forceActiveFocus()
        keyClick(Qt.Key_Equal)
        compare(st.zoom, Math.min(1.5, st.maxZoom))
        if (row.max === 1) {
            compare(st.zoomText, "1×")
            rig.seek(page, 700)
            compare([st.v0, st.zoom], [0, 1], "follow never moves")
        } else if (row.max === 400) {
            st.setZoom(1e6)
            near(st.vspan, 1500, "1.5 s at full zoom")
            // The slider's middle: the square root of 400.
            st.fit()
            mouseClick(findChild(st, "zoomSlider"), 35, 14)
            near(st.zoom, 20, "zoom at x 35")
            mouseClick(findChild(st, "zoomSlider"), 6, 14)
            compare(st.zoom, 1)
            mouseClick(findChild(st, "zoomSlider"), 64, 14)
            compare(st.zoom, 400)
        } else {
            // The drag tip on the 95 s clip at zoom 1 and 12.
            st.fit()
            const slider = findChild(st, "zoomSlider")
            mousePress(slider, 6, 14)
            compare(findChild(st, "zsTip").text, "1× · 95 s shown")
            compare(findChild(st, "zoomPill").border.color, Theme.accent)
            mouseRelease(slider, 6, 14)
            // Held near 12× (the pointer's whole pixels), then exactly 12×.
            const x = Math.round(6 + Math.log(12) / Math.log(st.maxZoom) * 58)
            mousePress(slider, x, 14)
            verify(Math.abs(st.zoom - 12) < 0.5, "about 12: " + st.zoom)
            st.setZoom(12)
            compare(findChild(st, "zsTip").text, "12× · 7.9 s shown")
            mouseRelease(slider, x, 14)
        }
    }

    function test_hdrAndStereoClips() {
        let page = openExtra(clipHdr)
        let st = makeTimeline(page)
        tryVerify(() => st.vinfo1 !== "", 10000)
        compare(st.vinfo1, "H.264 · 320×180 · 59.94 fps · HDR")
        const parts = st.vinfo2.split(" · ")
        compare(parts.length, 3)
        verify(/^\d+ kbps$|^\d+\.\d Mbps$/.test(parts[0]), parts[0])
        compare(parts[1], page.fmt(st.vinfo.ms))
        compare(parts[2], page.sizeText(st.vinfo.bytes))

        page = openExtra(clipStereo)
        st = makeTimeline(page)
        page.addCaption()
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        page.addMedia(studioMedia.path("picture.png"), "visual")
        page.layers = page.layers.concat([{ type: "voice", name: "Voice 1", path: studioMedia.path("tone5s.wav"),
                                            start: 0, end: 1000, volume: 0, fadeIn: 0, fadeOut: 0 }])
        compare(page.layers.map(l => l.type), ["caption", "music", "image", "voice"])
        compare(st.rows, [{ kind: "layer", i: 2 }, { kind: "layer", i: 0 }, { kind: "video" },
                          { kind: "source", k: 0 }, { kind: "source", k: 1 }, { kind: "layer", i: 1 },
                          { kind: "layer", i: 3 }, { kind: "master" }])
        compare(st.stereoRows, 2)
        compare(st.implicitHeight, 412)
        compare(findChild(st, "addBar").implicitHeight, 32)
    }

    // The keys act only on the page shown while it edits.
    function test_keysOnlyWhileShownAndEditing() {
        const page = rig.openPage(rig.clip60)
        const st = makeTimeline(page)
        tryCompare(st, "maxZoom", 60, 10000)
        page.forceActiveFocus()
        st.visible = false
        keyClick(Qt.Key_Equal)
        compare(st.zoom, 1, "the timeline hidden")
        st.visible = true
        keyClick(Qt.Key_Equal)
        compare(st.zoom, 1.5, "shown, live and editing")
        // Closing the edit empties the selection (and with it the span).
        page.stopEdit()
        tryCompare(page, "selId", "")
        const z = st.zoom
        keyClick(Qt.Key_Equal)
        compare(st.zoom, z, "not editing")
        // (A page that stops being shown closes its edit as well.)
    }

    // The Gallery page's timeline reads no file while its page browses.
    function test_galleryPageAsksNothing() {
        rig.freshFolder()
        const page = rig.makePage({ mode: "gallery" })
        const st = makeTimeline(page)
        tryVerify(() => page.hasSel, 10000)
        page.selId = rig.idOf(rig.clip20)
        compare(st.vinfo, null)
        page.selId = rig.idOf(rig.clip60)
        compare(st.vinfo, null)
    }

    // --- buttons, add bar and zoom pill

    Component {
        id: buttonsComp
        Row {
            spacing: 10
            property alias plain: plain
            property alias fit: fit
            property alias wide: wide
            property alias off: off
            property alias sel: sel
            property alias selRight: selRight
            property alias rec: rec
            property alias recStop: recStop
            property alias add: add
            property alias addBoth: addBoth
            TimelineButtons.PillIcon { id: plain; icon: "res/icons/zoom-in.svg"; accessibleName: "Plain"; tip: "Plain tip" }
            TimelineButtons.PillIcon { id: wide; w: 32; icon: "res/icons/zoom-in.svg" }
            TimelineButtons.PillIcon { id: fit; icon: "res/icons/zoom-fit.svg"; label: "Fit" }
            TimelineButtons.PillIcon { id: off; icon: "res/icons/zoom-out.svg"; enabled: false; tip: "Off" }
            TimelineButtons.SelButton { id: sel; icon: "res/icons/skip-start.svg"; text: "Start here"; kbd: "I" }
            TimelineButtons.SelButton { id: selRight; icon: "res/icons/skip-end.svg"; text: "End here"; iconRight: true }
            TimelineButtons.RecButton { id: rec; text: "Record camera" }
            TimelineButtons.RecButton { id: recStop; text: "Stop recording"; stop: true }
            TimelineButtons.AddButton { id: add; glyph: "T"; tint: "#c9a8ff"; text: "Text" }
            TimelineButtons.AddButton { id: addBoth; glyph: "T"; icon: "res/icons/volume.svg" }
        }
    }

    function test_buttons() {
        const b = createTemporaryObject(buttonsComp, testCase, { x: 10, y: 10 })
        compare([b.plain.width, b.plain.height, findChild(b.plain, "piIcon").width], [30, 28, 15])
        compare([b.wide.width, b.wide.height], [32, 28])
        const fitIcon = findChild(b.fit, "piIcon")
        compare(fitIcon.width, 14)
        verify(b.fit.width > 14 + 5 + 18, "icon, label and 18 px")
        compare(b.off.opacity, 0.32)
        compare(b.plain.Accessible.name, "Plain")
        compare(b.fit.Accessible.name, "Fit")

        // Pressed: the border colour; released outside: no click.
        let clicks = 0
        b.plain.clicked.connect(() => ++clicks)
        mousePress(b.plain, 15, 14)
        compare(findChild(b.plain, "piBack").color, Theme.border)
        mouseMove(b.plain, 200, 14)
        compare(findChild(b.plain, "piBack").color, Theme.border, "held outside")
        mouseRelease(b.plain, 200, 14)
        compare(clicks, 0)
        mouseClick(b.plain, 15, 14)
        compare(clicks, 1)
        // Disabled: no click, no press action.
        let offClicks = 0
        b.off.clicked.connect(() => ++offClicks)
        mouseClick(b.off, 15, 14)
        b.off.Accessible.pressAction()
        compare(offClicks, 0)
        // The tooltip after 500 ms with a tip; never without.
        mouseMove(b.plain, 15, 14)
        compare(b.plain.ToolTip.delay, 500)
        tryVerify(() => b.plain.ToolTip.toolTip.visible, 3000, "the tip shows")
        compare(b.plain.ToolTip.text, "Plain tip")
        mouseMove(b.fit, 20, 14)
        tryVerify(() => !b.plain.ToolTip.toolTip.visible, 3000)
        verify(!b.fit.ToolTip.visible, "no tip without one")

        // SelButton: icon, text, chip; reversed with iconRight; the empty chip.
        compare(b.sel.height, 32)
        const chip = findChild(b.selRight, "sbChip")
        verify(chip.visible && chip.width === 18 && chip.height === 18, "the empty chip is drawn")
        verify(chip.mapToItem(b.selRight, 0, 0).x < b.selRight.width / 2, "chip first with iconRight")
        verify(findChild(b.sel, "sbChip").mapToItem(b.sel, 0, 0).x > b.sel.width / 2, "chip last")
        // RecButton and AddButton.
        compare([findChild(b.recStop, "rbDot").radius, findChild(b.recStop, "rbLabel").color], [2, Qt.color("white")])
        compare([findChild(b.rec, "rbDot").radius, findChild(b.rec, "rbLabel").color], [5, Qt.color("#ffb4b4")])
        compare(findChild(b.addBoth, "abLabel").text, "＋ ")
        verify(findChild(b.addBoth, "abGlyph").visible && findChild(b.addBoth, "abIcon").visible)
        const tile = findChild(b.addBoth, "abTile").color
        near(tile.a, 0.2)
        near(tile.r, Theme.text.r)
        let addClicks = 0
        b.add.clicked.connect(() => ++addClicks)
        b.add.Accessible.pressAction()
        compare(addClicks, 1)
        mouseMove(b.rec, 20, 16)
        grabWindow("timeline-buttons")
        mouseMove(testCase, 1, 1)
    }

    function test_addBarAndZoom() {
        // A page of 1448 px: its editor's column, and the timeline, 1400 px wide.
        const page = rig.openPage(rig.clip20, { width: 1448 })
        const st = makeTimeline(page)
        tryCompare(st, "width", 1400)
        tryCompare(st, "t1", 20000, 10000)
        const bar = findChild(st, "addBar")
        const names = ["addText", "addVisual", "addMusic", "recCamera", "recVoice"]
        const labels = () => names.map(n => findChild(findChild(bar, n), n === "recCamera" || n === "recVoice" ? "rbLabel"
                                                                                                 : "abLabel").text)
        compare(labels(), ["＋ Text", "＋ Image / video", "＋ Music file", "Record camera", "Record voiceover"])
        verify(findChild(bar, "selectionLabel").visible)
        page.inMs = 12345
        page.outMs = 45678
        compare(findChild(bar, "selChip").text, "0:12.3 – 0:45.6 · 33.3 s")
        compare(findChild(bar, "selChipBox").Accessible.name, "Trim range 12345 45678 ms")
        grabWindow("timeline-top-1400")
        page.width = 1447
        tryCompare(st, "width", 1399)
        compare(labels(), ["＋ Text", "＋ Image", "＋ Music", "Camera", "Voiceover"])
        verify(!findChild(bar, "selectionLabel").visible)
        compare(findChild(bar, "selChip").text, "0:12.3 – 0:45.6")
        grabWindow("timeline-top-1399")
        page.inMs = 0
        page.outMs = 200
        page.width = 1448
        tryCompare(st, "width", 1400)
        compare(findChild(bar, "selChip").text, "0:00.0 – 0:00.2 · 0.2 s")
        compare(["addText", "addVisual", "addMusic", "recCamera", "recVoice", "recStop", "startHere", "endHere"]
                    .map(n => findChild(bar, n).Accessible.name),
                ["Add text", "Add image or video", "Add music", "Record camera", "Record voiceover", "Stop recording",
                 "Start here", "End here"])

        // The countdown on the stop button.
        page.startRecord(false)
        const stop = findChild(bar, "recStop")
        verify(stop.visible && !findChild(bar, "recCamera").visible && !findChild(bar, "recVoice").visible)
        compare(findChild(stop, "rbLabel").text, "Get ready… 3")
        tryCompare(findChild(stop, "rbLabel"), "text", "Get ready… 2", 5000)
        compare(stop.Accessible.name, "Stop recording")
        page.stopRecord()
        verify(!stop.visible && findChild(bar, "recCamera").visible)

        // The zoom pill at zoom 1, the pointer over the slider and not.
        const pill = findChild(st, "zoomPill")
        const slider = findChild(st, "zoomSlider")
        compare(findChild(st, "zoomOut").enabled, false)
        compare(findChild(st, "zoomFit").enabled, false)
        verify(!findChild(st, "zsFill").visible && !findChild(st, "zsHalo").visible)
        compare(findChild(st, "zsHandle").color, Theme.text)
        grabItem(pill, "timeline-zoom-1")
        mouseMove(slider, 6, 14)
        tryCompare(findChild(st, "zsHandle"), "color", Qt.color("white"), 2000)
        grabItem(pill, "timeline-zoom-1-hover")
        // Pressed at 12x on the 20 s clip: the tip and the accent border.
        mousePress(slider, 6 + Math.log(12) / Math.log(20) * 58, 14)
        verify(Math.abs(st.zoom - 12) < 0.2, "about 12: " + st.zoom)
        compare(findChild(st, "zsTip").text, "12× · 1.7 s shown")
        compare(pill.border.color, Theme.accent)
        verify(findChild(st, "zsTipBox").visible)
        grabWindow("timeline-zoom-12-pressed")
        mouseRelease(slider, 6 + Math.log(12) / Math.log(20) * 58, 14)
        verify(!findChild(st, "zsTipBox").visible)
        compare(findChild(st, "zoomLevel").Accessible.name,
                "Timeline view " + page.fmt1(st.v0) + " to " + page.fmt1(st.v1) + " zoom 12×")
        mouseClick(slider, 64, 14)
        compare(st.zoom, 20)
        compare(findChild(st, "zoomIn").enabled, false)
        mouseClick(findChild(st, "zoomOut"))
        near(st.zoom, 20 / 1.5)
        mouseClick(findChild(st, "zoomFit"))
        compare(st.zoom, 1)
        mouseMove(testCase, 1, 1)
    }

    // The add bar takes the engine's test files without a dialog; without
    // them its dialogs open.
    function test_pickFromTheEnvironment() {
        const page = rig.openPage(rig.clip20)
        const st = makeTimeline(page)
        const bar = findChild(st, "addBar")
        studioMedia.setEnv("KORVEL_TEST_STUDIO_IMAGE", studioMedia.path("picture.png"))
        studioMedia.setEnv("KORVEL_TEST_STUDIO_VIDEO", studioMedia.path(rig.clip60))
        mouseClick(findChild(bar, "addVisual"))
        compare(page.layers.map(l => l.type), ["image", "video"], "the picture first")
        verify(!bar.pickVisual.visible, "no dialog")
        studioMedia.setEnv("KORVEL_TEST_STUDIO_IMAGE", "")
        studioMedia.setEnv("KORVEL_TEST_STUDIO_VIDEO", "")
        studioMedia.setEnv("KORVEL_TEST_STUDIO_MUSIC", studioMedia.path("tone5s.wav"))
        mouseClick(findChild(bar, "addMusic"))
        compare(page.layers.map(l => l.type), ["image", "video", "music"])
        verify(!bar.pickMusic.visible)
        mouseClick(findChild(bar, "addVisual"))
        tryVerify(() => bar.pickVisual.visible, 5000, "the picture dialog opens")
        bar.pickVisual.reject()
        tryVerify(() => !bar.pickVisual.visible, 5000)
        compare(page.layers.length, 3, "a cancelled dialog adds nothing")
        studioMedia.setEnv("KORVEL_TEST_STUDIO_MUSIC", "")
        mouseClick(findChild(bar, "addMusic"))
        tryVerify(() => bar.pickMusic.visible, 5000, "the music dialog opens")
        bar.pickMusic.reject()
        mouseClick(findChild(bar, "addText"))
        compare(page.layers[3].type, "caption")
    }

    // The test window as shown.
    function grabWindow(name) {
        grabItem(testCase.Window.window.contentItem, name)
    }
    function grabItem(item, name) {
        let done = false
        item.grabToImage(function (r) {
            r.saveToFile(testShotsDir + "/" + name + ".png")
            done = true
        })
        tryVerify(() => done, 5000)
    }
}
