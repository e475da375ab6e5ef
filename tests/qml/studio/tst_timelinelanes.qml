import QtQuick
import QtQuick.Controls
import QtMultimedia
import QtTest
import Korvel
import "../../../qml/TimelineModel.js" as TM

// The timeline's lanes on a studio page over the real catalogue: the rows
// and their heads with every control, the wheel over the lanes, and the
// waveforms of the real waves map read back from grabbed pixels.
TestCase {
    id: testCase
    name: "TimelineLanes"
    when: windowShown
    width: 1500
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }
    Rectangle { anchors.fill: parent; color: Theme.bg }
    // Something to redraw, so that a frame is sure to come.
    Rectangle { id: ticker; x: 1490; width: 10; height: 10; color: "black" }

    readonly property string clipStereo: "KORVEL 2026-11-01 14-00-00.mp4"
    readonly property string clipWaves: "KORVEL 2026-11-01 15-00-00.mp4"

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
    // The page's own timeline, in its panel's player column, with a lane
    // area of 800 px (a page of 1086 px, its timeline 1038 px).
    function timeline(page) {
        page.width = 1086
        const st = page.studioView
        verify(st, "the page's timeline")
        compare(st.page, page)
        tryCompare(st, "width", 1038)
        tryVerify(() => Math.abs(st.t1 - page.selDur) < 1 && page.selDur > 0, 10000, "the span")
        frame()
        return st
    }
    // The row item of the lane row `info`.
    function rowOf(st, info) {
        const rep = findChild(st, "laneRows")
        for (let i = 0; i < rep.count; ++i) {
            const r = rep.itemAt(i)
            if (r && r.info.kind === info.kind && r.info.i === info.i && r.info.k === info.k)
                return r
        }
        return null
    }
    function part(row, name) { return findChild(row, name) }
    // A frame drawn after this call (the ticker changed for it).
    function frame() {
        ticker.color = ticker.color === Qt.color("black") ? "white" : "black"
        verify(frameWait.waitForRendering(ticker, 5000), "a frame")
    }

    // --- heads

    function test_heads() {
        const page = openExtra(clipStereo)
        const st = timeline(page)
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        compare(page.layers.length, 1)
        frame()
        const src = rowOf(st, { kind: "source", k: 0 })
        const music = rowOf(st, { kind: "layer", i: 0 })
        verify(src && music)
        compare([src.height, part(src, "switchL").height, music.height, part(music, "switchL").height],
                [48, 18, 30, 12])
        const letter = sw => sw.children[0]
        compare([letter(part(src, "switchL")).font.pixelSize, letter(part(music, "switchR")).font.pixelSize], [10, 8])
        compare([part(src, "head").width, part(src, "lane").x, part(src, "lane").width], [236, 238, 800])
        compare([part(src, "lane").color, part(src, "lane").radius], [Qt.color("#0f141b"), 8])
        compare(part(src, "names").width, 62)

        // The right side off and on again: only `r` reaches the mix.
        const r = part(src, "switchR")
        const tag = part(src, "tag")
        compare([tag.text, tag.color], ["STEREO", Theme.textMuted])
        const before = Object.keys(page.mix).length
        mouseClick(r, 10, 9)
        compare([page.mix.audioR, page.mix.audioL], [false, undefined])
        compare(Object.keys(page.mix).length, before + 1)
        compare([letter(r).color, letter(r).font.strikeout], [Qt.color("#ff8a9a"), true])
        verify(Math.abs(r.color.a - 0.2) < 0.01 && Math.abs(r.border.color.a - 0.6) < 0.01, "the danger tint")
        compare([tag.text, tag.color], ["R OFF", Theme.warning])
        compare(studioMedia.accessible(r), Accessible.CheckBox + " " + page.rowName(src.info) + " right channel")
        r.Accessible.toggleAction()
        compare([page.mix.audioR, letter(r).font.strikeout, tag.text, tag.color], [true, false, "STEREO",
                                                                                   Theme.textMuted])

        // The video row: no sound controls; the master: level alone.
        const video = rowOf(st, { kind: "video" })
        const master = rowOf(st, { kind: "master" })
        compare(["switches", "spacer", "mute", "level", "levelText", "filler"].map(n => part(video, n).visible),
                [false, false, false, false, false, true])
        compare(part(video, "names").width, 196)
        compare(["tag", "switches", "spacer", "mute", "level", "levelText"].map(n => part(master, n).visible),
                [false, false, false, false, true, true])
        verify(!part(master, "headClick").enabled, "no click on the master")
        const bare = studioMedia.accessible(part(master, "head")).split(" ")
        verify(Number(bare[0]) !== Accessible.Button && bare[1] === "", "no role, no name: " + bare)
        compare(studioMedia.accessible(part(src, "head")), Accessible.Button + " " + page.rowName(src.info) + " lane")

        // The level: −30 … +12 in half dB, its label with the minus sign.
        const level = part(src, "level")
        compare([level.from, level.to, level.stepSize], [-30, 12, 0.5])
        page.setRowDb({ kind: "source", k: 0 }, -3.25)
        compare(part(src, "levelText").text, "\u22123 dB")
        mousePress(level, 2, 12)
        mouseMove(level, -50, 12)
        mouseRelease(level, -50, 12)
        compare(page.rowDb({ kind: "source", k: 0 }), -30)
        mousePress(level, level.width - 2, 12)
        mouseMove(level, level.width + 50, 12)
        mouseRelease(level, level.width + 50, 12)
        compare(page.rowDb({ kind: "source", k: 0 }), 12)
        compare(part(src, "levelText").text, "+12 dB")
        mousePress(level, level.width / 2, 12)
        mouseMove(level, level.width / 2 + 3, 12)
        mouseRelease(level, level.width / 2 + 3, 12)
        const db = page.rowDb({ kind: "source", k: 0 })
        verify(db > -30 && db < 12 && db * 2 === Math.round(db * 2), "half-dB steps: " + db)
        // After the user's moves it still follows the level set elsewhere.
        page.setRowDb({ kind: "source", k: 0 }, 4)
        compare([level.value, part(src, "levelText").text], [4, "+4 dB"])

        // A music layer's level dragged keeps its slider: the rows are made
        // again only when the list of rows changes.
        const musicLevel = part(music, "level")
        mousePress(musicLevel, 2, 12)
        mouseMove(musicLevel, musicLevel.width / 2, 12)
        verify(page.layers[0].volume > -30, "moved: " + page.layers[0].volume)
        mouseMove(musicLevel, musicLevel.width + 50, 12)
        mouseRelease(musicLevel, musicLevel.width + 50, 12)
        compare([page.layers[0].volume, rowOf(st, { kind: "layer", i: 0 })], [12, music])
    }

    function test_monoAndSelection() {
        const page = rig.openPage(rig.clip20)
        const st = timeline(page)
        let mic = rowOf(st, { kind: "source", k: 1 })
        compare([mic.height, part(mic, "tag").text], [30, "MONO"])
        compare(["switches", "spacer", "mute", "level", "levelText"].map(n => part(mic, n).visible),
                [false, true, true, true, true])
        compare([part(mic, "name").text, part(rowOf(st, { kind: "source", k: 0 }), "name").text], ["Mic", "Game"])

        page.addCaption()
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        frame()
        mic = rowOf(st, { kind: "source", k: 1 })
        const cap = rowOf(st, { kind: "layer", i: 0 })
        const music = rowOf(st, { kind: "layer", i: 1 })
        compare(part(cap, "names").width, 150)
        compare(["tag", "mute", "level", "filler"].map(n => part(cap, n).visible), [false, false, false, true])
        // A click on the name selects; a click on M mutes and keeps it.
        page.selLayer = -1
        mouseClick(part(music, "name"), 5, 5)
        compare([page.selLayer, music.selected], [1, true])
        verify(Math.abs(part(music, "head").color.a - 0.16) < 0.01, "the accent tint")
        mouseClick(part(music, "mute"), 10, 9)
        compare([page.layers[1].mute, page.selLayer], [true, 1])
        compare([part(music, "name").color, part(music, "mute").color], [Theme.textMuted, Theme.warning])
        mouseClick(part(mic, "head"), 40, 15)
        compare([page.selSource, page.selLayer, mic.selected, music.selected], [1, -1, true, false])
        page.selLayer = 0
        part(rowOf(st, { kind: "source", k: 0 }), "head").Accessible.pressAction()
        compare([page.selSource, page.selLayer], [0, -1])
        compare(studioMedia.accessible(part(music, "mute")), Accessible.CheckBox + " tone5s.wav mute")
    }

    function test_videoHead() {
        let page = rig.openPage(rig.clip20)
        let st = timeline(page)
        let video = rowOf(st, { kind: "video" })
        const info2 = part(video, "info2")
        compare([part(video, "info1").visible, info2.visible], [true, true])
        compare(studioMedia.accessible(info2), Accessible.StaticText + " Video info " + st.vinfo1 + " · " + st.vinfo2)
        mouseMove(info2, 10, 5)
        const tip = part(video, "infoTip")
        compare(tip.delay, 400)
        tryVerify(() => tip.visible, 3000)
        compare(tip.text.split("\n"), [st.vinfo1, st.vinfo2, "yuv420p", "Sound: AAC · 3 track(s) · 2 ch · 48 kHz"])
        mouseMove(part(video, "name"), 5, 5)
        tryVerify(() => !tip.visible, 3000)

        page = rig.openPage(rig.clipSilent)
        st = timeline(page)
        video = rowOf(st, { kind: "video" })
        compare(part(video, "infoTip").text.split("\n"), [st.vinfo1, st.vinfo2, "yuv420p"], "no sound line")
    }

    // A stand-in view without the clip's facts (an unreadable file).
    Component {
        id: bareViewComp
        Item {
            property var page
            readonly property int headW: 236
            readonly property int rowH: 30
            readonly property int stereoH: 48
            readonly property int videoH: 56
            readonly property real v0: 0
            readonly property real v1: 1000
            readonly property var vinfo: null
            readonly property string vinfo1: ""
            readonly property string vinfo2: ""
        }
    }
    Component {
        id: rowComp
        TimelineLaneRow { width: 1038 }
    }
    function test_outsideTextAndUnreadable() {
        const page = rig.openPage(rig.clip20)
        const view = createTemporaryObject(bareViewComp, page, { page: page })
        const video = createTemporaryObject(rowComp, view, { st: view, info: { kind: "video" } })
        compare([part(video, "name").visible, part(video, "info1").visible, part(video, "info2").visible],
                [true, false, false])
        mouseMove(part(video, "name"), 5, 5)
        verify(!part(video, "infoTip").visible)
        page.layers = [{ type: "music", name: "<i>x</i>.wav", path: studioMedia.path("tone5s.wav"), start: 0,
                         end: 1000, volume: 0 }]
        const music = createTemporaryObject(rowComp, view, { st: view, info: { kind: "layer", i: 0 } })
        const name = part(music, "name")
        compare([name.text, name.textFormat], ["<i>x</i>.wav", Text.PlainText])
    }

    function test_rowsFollowTheWaves() {
        const page = rig.openPage(rig.clip20)
        const st = timeline(page)
        const rep = findChild(st, "laneRows")
        compare(rep.count, 4)
        const waves = page.waves
        page.waves = null
        compare(rep.count, 2)
        compare([rep.itemAt(0).info.kind, rep.itemAt(1).info.kind], ["video", "master"])
        page.waves = waves
        compare(rep.count, 4)
        compare(rep.itemAt(1).info, { kind: "source", k: 0 })
    }

    function test_wheel() {
        const page = rig.openPage(rig.clip20)
        const st = timeline(page)
        for (let i = 0; i < 6; ++i)
            page.addCaption()
        frame()
        const lanes = findChild(st, "lanesView")
        verify(lanes.contentHeight > lanes.height, "more lanes than shown")
        st.setZoom(2, 0)
        st.v0 = 5000
        const vspan = st.vspan
        // The plain vertical wheel scrolls the lanes and stops at the end.
        mouseWheel(lanes, 600, 20, 0, -120)
        tryVerify(() => lanes.contentY > 0, 3000, "scrolled")
        for (let i = 0; i < 10; ++i)
            mouseWheel(lanes, 600, 20, 0, -480)
        tryVerify(() => Math.abs(lanes.contentY - (lanes.contentHeight - lanes.height)) < 1, 5000, "at the end")
        compare([st.zoom, st.v0], [2, 5000])
        verify(lanes.ScrollBar.vertical.visible, "the scroll bar")

        mouseWheel(lanes, 100, 20, 0, 120, Qt.NoButton, Qt.ControlModifier)
        compare(st.v0, 5000, "over the heads: anchored at v0")
        fuzzyCompare(st.zoom, 2 * Math.pow(2, 0.25), 1e-9)
        st.setZoom(2, 0)
        st.v0 = 5000
        mouseWheel(lanes, 600, 20, 0, -120, Qt.NoButton, Qt.ShiftModifier)
        compare(st.v0, 5000 + vspan / 10, "Shift, a notch towards the user: a tenth later")
        mouseWheel(lanes, 600, 20, 120, 0)
        compare(st.v0, 5000, "horizontal: a tenth earlier")
        mouseWheel(lanes, 600, 20, 240, 0)
        compare(st.v0, 5000 - vspan / 5)
        const wanted = TM.wheelZoomed(st.view(), 120, 600 - 238, st.laneW, st.t0, st.t1)
        mouseWheel(lanes, 600, 20, 0, 120, Qt.NoButton, Qt.ControlModifier)
        fuzzyCompare(st.v0, wanted.v0, 1e-6)
    }

    function test_grab() {
        const page = rig.openPage(rig.clip20)
        const st = timeline(page)
        page.addCaption()
        page.addMedia(studioMedia.path("picture.png"), "visual")
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        page.layers = page.layers.concat([{ type: "voice", name: "Voice 1", path: studioMedia.path("tone5s.wav"),
                                            start: 0, end: 1000, volume: -3 }])
        page.selLayer = 2
        page.toggleRowMute({ kind: "layer", i: 3 })
        page.setChan({ kind: "source", k: 0 }, { r: false })
        frame()
        grabImage(testCase).save(testShotsDir + "/timeline-lanes.png")
        const music = rowOf(st, { kind: "layer", i: 2 })
        const voice = rowOf(st, { kind: "layer", i: 3 })
        verify(music.selected && page.rowMuted(voice.info))
        compare(part(voice, "mute").color, Theme.warning)
    }

    // --- waveforms

    function test_peakAt_data() {
        const ramp = []
        for (let i = 0; i < 100; ++i)
            ramp.push(i)
        return [
            { tag: "zoomed far in: flat steps", p: [10, 20, 30], w: 100, a: 0, b: 30,
              cols: [[0, 10], [32, 10], [33, 10], [34, 20], [66, 20], [67, 30], [99, 30]] },
            { tag: "zoomed out: the loudest of its bins", p: ramp, w: 10, a: 0, b: 1000,
              cols: [[0, 9], [4, 49], [9, 99]] },
            { tag: "a spike counted once", p: [0, 0, 0, 255, 0, 0], w: 3, a: 0, b: 60, cols: [[0, 0], [1, 255], [2, 0]] },
            { tag: "past the data", p: [5, 6], w: 4, a: 0, b: 40, cols: [[0, 5], [1, 6], [2, 0], [3, 0]] },
            { tag: "no data", p: [], w: 4, a: 0, b: 40, cols: [[0, 0]] }
        ]
    }
    function test_peakAt(row) {
        compare(row.cols.map(c => TM.peakAt(row.p, c[0], row.w, row.a, row.b, 10)), row.cols.map(c => c[1]))
    }

    // The row's colour's ink in column x of rows y0 .. y1 of the lane, in
    // pixels: each pixel's share of the way from the lane's background to
    // `colour` (a colour at `alpha` over it).
    function ink(shot, row, x, y0, y1, colour, alpha) {
        const lane = part(row, "lane")
        const bg = Qt.color("#0f141b")
        const c = Qt.color(colour)
        // The channel that differs most.
        const key = ["r", "g", "b"].reduce((best, k) => Math.abs(c[k] - bg[k]) > Math.abs(c[best] - bg[best]) ? k : best,
                                           "r")
        const span = (c[key] - bg[key]) * alpha
        let sum = 0
        for (let y = y0; y <= y1; ++y) {
            const p = lane.mapToItem(testCase, x, y)
            sum += Math.max(0, (shot.pixel(p.x, p.y)[key] - bg[key]) / span)
        }
        return sum
    }
    function near(a, b, tol, what) { verify(Math.abs(a - b) <= tol, what + ": " + a + ", not " + b) }

    function test_waveforms() {
        const page = openExtra(clipWaves)
        const st = timeline(page)
        compare(page.waves.lanes.map(l => [l.name, l.channels]), [["Game", 2], ["Mic", 1]])
        const game = rowOf(st, { kind: "source", k: 0 })
        const mic = rowOf(st, { kind: "source", k: 1 })
        const wave = findChild(game, "waveLoader").item
        const micWave = findChild(mic, "waveLoader").item
        verify(wave && micWave)
        compare([wave.width, wave.height, micWave.height], [800, 48, 30])
        const gameL = page.waves.lanes[0].peaksL
        const peak = Math.max.apply(null, gameL)
        verify(peak >= 250, "a full-scale burst: " + peak)
        const micPeak = Math.max.apply(null, page.waves.lanes[1].peaks)
        near(micPeak, 128, 4, "a half-scale burst")
        const blue = "#5b8cff"
        const orange = "#f0a44a"
        // x of a time in the lanes.
        const at = ms => Math.round(st.tx(ms) * 800)
        const full = peak / 255 * 21
        // [upper ink, lower ink] at the burst (2.5 s) and in silence (1 s).
        const sides = (shot, ms, colour, alpha) => [ink(shot, game, at(ms), 1, 23, colour, alpha),
                                                    ink(shot, game, at(ms), 25, 46, colour, alpha)]
        frame()
        let shot = grabImage(testCase)
        shot.save(testShotsDir + "/timeline-waves.png")
        let s = sides(shot, 1000, blue, 1)
        near(s[0], 1, 0.2, "silence above")
        near(s[1], 1, 0.2, "silence below")
        s = sides(shot, 2500, blue, 1)
        near(s[0], full, 1, "the burst on the left")
        near(s[1], 1, 0.2, "nothing on the right")
        near(ink(shot, mic, at(5500), 1, 28, orange, 1), micPeak / 255 * 26, 1, "the Mic lane's burst")
        near(ink(shot, mic, at(1000), 1, 28, orange, 1), 1, 0.2, "silence in the Mic lane")
        // A mono lane: bars from x 0, no letters, no centre line; a stereo
        // one keeps its first 14 px for its letters.
        near(ink(shot, mic, 4, 8, 22, orange, 1), 1, 0.3, "a bar at x 4")
        near(ink(shot, game, 12, 10, 14, blue, 1), 0, 0.05, "no bar before x 14")
        verify(ink(shot, game, 5, 2, 9, "white", 0.35) > 0.5, "the L letter")
        near(ink(shot, mic, 6, 3, 9, orange, 1), 0, 0.05, "no letter on the mono lane")
        verify(ink(shot, game, at(1000), 24, 24, "white", 0.08) > 0.7, "the centre line")

        const cases = [
            { tag: "balance +40", chan: { bal: 40 }, up: [full * 0.6, blue, 1], down: [1, blue, 1] },
            { tag: "balance +100", chan: { bal: 100 }, up: [full, "white", 0.14], down: [1, blue, 1] },
            { tag: "left off", chan: { bal: 0, l: false }, up: [full, "white", 0.14], down: [1, blue, 1] },
            { tag: "swap", chan: { l: true, mode: "swap" }, up: [1, blue, 1], down: [full, blue, 1] },
            { tag: "mono layout", chan: { mode: "mono", bal: 40 }, up: [full / 2 * 0.6, blue, 1],
              down: [full / 2, blue, 1] }
        ]
        for (const c of cases) {
            page.setChan(game.info, c.chan)
            frame()
            shot = grabImage(testCase)
            near(ink(shot, game, at(2500), 1, 23, c.up[1], c.up[2]), c.up[0], c.up[2] < 1 ? 1.5 : 1, c.tag + " above")
            near(ink(shot, game, at(2500), 25, 46, c.down[1], c.down[2]), c.down[0], 1, c.tag + " below")
        }
        page.setChan(game.info, { l: true, r: true, bal: 0, mode: "stereo" })
        page.toggleRowMute(game.info)
        page.toggleRowMute(mic.info)
        frame()
        shot = grabImage(testCase)
        near(ink(shot, game, at(2500), 1, 23, "white", 0.14), full, 1.5, "muted: faint with the raw left peaks")
        near(ink(shot, game, at(2500), 25, 46, "white", 0.14), 1, 0.5, "muted: faint below")
        near(ink(shot, mic, at(5500), 1, 28, "white", 0.18), micPeak / 255 * 26, 1.5, "a muted mono lane")
        shot.save(testShotsDir + "/timeline-waves-muted.png")
        page.toggleRowMute(game.info)
        page.toggleRowMute(mic.info)

        // Zoomed in until a bin spans several columns: flat steps.
        st.setZoom(st.maxZoom, 2000)
        frame()
        shot = grabImage(testCase)
        const x0 = at(2500)
        const steps = [0, 1, 2, 3].map(i => ink(shot, game, x0 + i, 1, 23, blue, 1))
        verify(st.vspan / 800 < 10, "a bin over more than a column")
        near(steps[1], steps[0], 0.3, "a flat step")
    }

    function test_repaints() {
        const page = openExtra(clipWaves)
        const st = timeline(page)
        const game = rowOf(st, { kind: "source", k: 0 })
        const wave = findChild(game, "waveLoader").item
        tryVerify(() => wave.paints > 0, 5000)
        // Two frames after a change: a paint it asked for has run.
        const settle = () => { frame(); frame() }
        settle()
        let n = wave.paints
        wave.binMs = 20
        wave.col = "red"
        settle()
        compare(wave.paints, n, "a change of binMs or of the colour alone")
        const once = (change, what) => {
            change()
            tryCompare(wave, "paints", n + 1, 5000, what)
            settle()
            compare(wave.paints, ++n, what + ": one paint")
        }
        once(() => page.setChan(game.info, { bal: 10 }), "a channel change")
        once(() => page.toggleRowMute(game.info), "muted")
        once(() => st.setZoom(2, 0), "the view")
        // A level step elsewhere renews the channel settings of every row.
        once(() => page.setRowDb(rowOf(st, { kind: "source", k: 1 }).info, -6), "a new mix")
    }
}
