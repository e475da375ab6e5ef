import QtQuick
import QtQuick.Controls
import QtTest
import Korvel
import "../../../qml/StudioModel.js" as StudioModel

// The stage level meter: its scale, levels and ballistics as tables of the
// pure rules, then the meter itself beside a stand-in page (made-up waves)
// and beside the studio page over the real catalogue and engine.
TestCase {
    id: testCase
    name: "StageMeter"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }

    // A page as the meter reads it, with made-up lanes.
    Component {
        id: fakeComp
        QtObject {
            property bool playing: false
            property QtObject player: QtObject { property real position: 0 }
            property var waves: null
            property string mixUrl: ""
            property var studio: null
            function rowName(r) {
                const w = waves
                return w && w.lanes && w.lanes[r.k] && w.lanes[r.k].name ? w.lanes[r.k].name : "Audio"
            }
        }
    }
    Component {
        id: meterComp
        StageMeter { width: 78; height: 420 }
    }

    // A meter on the stored source (meters of one program do not see each
    // other's unsaved choice: each case picks its own).
    function storedMeter(page, props) {
        return createTemporaryObject(meterComp, testCase, Object.assign({ page: page, x: 1100, y: 20 }, props || {}))
    }
    function makeMeter(page, props) {
        const m = storedMeter(page, props)
        m.pick("mix")
        return m
    }
    function filled(n, v) {
        const a = []
        for (let i = 0; i < n; ++i)
            a.push(v)
        return a
    }
    function near(actual, expected, eps, what) {
        verify(Math.abs(actual - expected) <= eps, what + ": " + actual + " is not about " + expected)
    }

    // --- rules

    function test_fracAndToDb_data() {
        return [
            { tag: "0", db: 0, f: 1 }, { tag: "+3", db: 3, f: 1 }, { tag: "-3", db: -3, f: 0.93 },
            { tag: "-6", db: -6, f: 0.86 }, { tag: "-30", db: -30, f: 0.35 }, { tag: "-48", db: -48, f: 0.13 },
            { tag: "-60", db: -60, f: 0 }, { tag: "-75", db: -75, f: 0 }
        ]
    }
    function test_fracAndToDb(row) {
        near(StudioModel.frac(row.db), row.f, 1e-9, "frac")
    }
    function test_toDb_data() {
        return [
            { tag: "0", v: 0, db: -90 }, { tag: "1e-6", v: 0.000001, db: -90 }, { tag: "1", v: 1, db: 0 },
            { tag: "0.5", v: 0.5, db: -6.0206 }
        ]
    }
    function test_toDb(row) {
        near(StudioModel.toDb(row.v), row.db, 1e-4, "toDb")
    }

    function test_readouts_data() {
        return [
            { tag: "-0.04", db: -0.04, text: "\u22120.0 dB", tip: "-0.0 dB" },
            { tag: "0", db: 0, text: "0.0 dB", tip: "0.0 dB" },
            { tag: "-12.34", db: -12.34, text: "\u221212.3 dB", tip: "-12.3 dB" },
            { tag: "-59.96", db: -59.96, text: "\u221260.0 dB", tip: "-60.0 dB" },
            { tag: "-60", db: -60, text: "\u2212\u221e dB", tip: "\u2212\u221e" },
            { tag: "-90", db: -90, text: "\u2212\u221e dB", tip: "\u2212\u221e" }
        ]
    }
    function test_readouts(row) {
        compare(StudioModel.meterReadout(row.db), row.text)
        compare(StudioModel.meterTipPeak(row.db), row.tip)
    }

    function test_windows() {
        const p = filled(200, 0)
        p[119] = 250
        p[120] = 10
        p[123] = 20
        p[124] = 240
        p[0] = 30
        p[2] = 40
        p[3] = 200
        const w = { binMs: 10, lanes: [{ name: "Game", peaks: p, peaksL: p, peaksR: filled(200, 0) }] }
        near(StudioModel.lanePeak(w, 0, 0, 1234), 20 / 255, 1e-9, "1234 ms reads bins 120 to 123")
        near(StudioModel.lanePeak(w, 0, 0, 25), 40 / 255, 1e-9, "25 ms reads bins 0 to 2")
        compare(StudioModel.lanePeak(w, 0, 1, 1234), 0, "the right channel has its own peaks")
        compare(StudioModel.lanePeak(w, 0, 0, 5000), 0, "past the last bin")
        compare(StudioModel.lanePeak(w, 1, 0, 1234), 0, "no such lane")
        compare(StudioModel.lanePeak(null, 0, 0, 1234), 0, "no waves")
        const mono = { binMs: 10, lanes: [{ name: "Mic", peaks: p }] }
        near(StudioModel.lanePeak(mono, 0, 0, 1234), 20 / 255, 1e-9, "a mono lane on L")
        near(StudioModel.lanePeak(mono, 0, 1, 1234), 20 / 255, 1e-9, "and on R")
    }

    function test_lanesByName() {
        const w = { mixTrack: false, lanes: [{ name: "Mic" }, { name: "Game" }] }
        compare(StudioModel.meterLane("game", w, ["Mic", "Game"]), 1)
        compare(StudioModel.meterLane("mic", w, ["Mic", "Game"]), 0)
        compare(StudioModel.meterLane("game", w, ["Audio 1", "Audio 2"]), -1, "lanes of other names")
        // A recording with its mixed track: Game and Mic by place, whatever
        // they were renamed to.
        const rec = { mixTrack: true, lanes: [{ name: "Spiel" }, { name: "Mikro" }] }
        compare(StudioModel.meterLane("game", rec, ["Spiel", "Mikro"]), 0)
        compare(StudioModel.meterLane("mic", rec, ["Spiel", "Mikro"]), 1)
        compare(StudioModel.meterSource("loud"), "mix", "an unknown stored source reads as mix")
        compare(StudioModel.nextMeterSource("mix"), "game")
        compare(StudioModel.nextMeterSource("game"), "mic")
        compare(StudioModel.nextMeterSource("mic"), "mix")
    }

    function test_targets() {
        const twoLanes = function (a, b) {
            return { binMs: 10, mixTrack: true, lanes: [{ name: "Game", peaks: filled(100, a) },
                                                        { name: "Mic", peaks: filled(100, b) }] }
        }
        const base = { playing: true, pos: 500, source: "mix", mixUrl: "", meterAt: null, names: ["Game", "Mic"] }
        // The lanes' sum is capped at full scale on the bars; no single lane
        // is near it, so no light.
        let t = StudioModel.meterTargets(Object.assign({}, base, { waves: twoLanes(200, 180) }))
        compare(t.tl, 0)
        compare(t.tr, 0)
        verify(!t.latchL && !t.latchR, "a sum latches no light")
        t = StudioModel.meterTargets(Object.assign({}, base, { waves: twoLanes(253, 0) }))
        verify(t.latchL && t.latchR, "one lane at 253 latches")
        t = StudioModel.meterTargets(Object.assign({}, base, { waves: twoLanes(252, 0) }))
        verify(!t.latchL && !t.latchR, "252 does not")
        t = StudioModel.meterTargets(Object.assign({}, base, { source: "mic", waves: twoLanes(0, 253) }))
        verify(t.latchL, "a lane source latches on its own peak")
        near(t.tl, StudioModel.toDb(253 / 255), 1e-9, "the mic lane")
        // A preview mix: the engine's measured levels.
        let asked = null
        t = StudioModel.meterTargets(Object.assign({}, base, {
            waves: twoLanes(200, 180), mixUrl: "file:///mix-1.wav", pos: 1234.4,
            meterAt: function (ms, w) { asked = [ms, w]; return [0.25, 1] }
        }))
        compare(asked, [1234, 40])
        near(t.tl, StudioModel.toDb(0.25), 1e-9, "L from the mix")
        compare(t.tr, 0)
        verify(!t.latchL && t.latchR, "a measured full scale latches")
        t = StudioModel.meterTargets(Object.assign({}, base, { playing: false, waves: twoLanes(200, 180) }))
        compare([t.tl, t.tr], [-90, -90], "silence while not playing")
    }

    function test_ballistics() {
        let st = { dl: -90, dr: -90, hl: -90, hr: -90, hlAt: 0, hrAt: 0, clipL: false, clipR: false, lastTick: 0 }
        const loud = { tl: -3, tr: -90, latchL: false, latchR: false }
        const quiet = { tl: -90, tr: -90, latchL: false, latchR: false }
        st = StudioModel.meterTick(st, loud, 10000)
        compare(st.dl, -3, "instant rise")
        compare(st.hl, -3)
        compare(st.hlAt, 10000)
        st = StudioModel.meterTick(st, quiet, 10033)
        near(st.dl, -3 - 0.858, 1e-9, "a fall of 0.86 dB a tick")
        compare(st.hl, -3, "the hold stays")
        let now = 10033
        while (now + 33 - 10000 <= 1500) {
            now += 33
            st = StudioModel.meterTick(st, quiet, now)
        }
        compare(st.hl, -3, "held for 1.5 s")
        const before = st.hl
        now += 33
        st = StudioModel.meterTick(st, quiet, now)
        near(st.hl, before - 0.66, 1e-9, "then 0.66 dB a tick")
        compare(st.hlAt, 10000, "a falling hold keeps its time")
        st = StudioModel.meterTick(st, { tl: -1, tr: -90 }, now + 33)
        compare(st.hl, -1, "a new peak raises the hold")
        compare(st.hlAt, now + 33, "and restarts its time")
        // A pause: the first tick after it steps 0.2 s at most.
        const paused = StudioModel.meterTick(st, quiet, now + 5000)
        near(paused.dl, st.dl - 26 * 0.2, 1e-9, "dt 0.2 after a pause")
        const first = StudioModel.meterTick({ dl: 0, dr: 0, hl: 0, hr: 0, hlAt: 0, hrAt: 0, clipL: false,
                                              clipR: false, lastTick: 0 }, quiet, 5000)
        near(first.dl, -26 * 0.033, 1e-9, "the first tick steps 33 ms")
        const latched = StudioModel.meterTick(st, { tl: -90, tr: -90, latchL: true, latchR: false }, now + 66)
        verify(latched.clipL && !latched.clipR)
        verify(StudioModel.meterTick(latched, quiet, now + 99).clipL, "a tick never turns a light off")
    }

    function test_names() {
        compare(StudioModel.meterName("mix", -12.3, -95), "Meter mix L -12 R -90")
        compare(StudioModel.meterName("game", -0.5, -1.5), "Meter game L 0 R -1")
        verify(StudioModel.meterCompact(600, 400, 1920, 1080), "600 − 711 leaves no room")
        verify(!StudioModel.meterCompact(1200, 400, 1920, 1080), "1200 − 711 = 489 does")
        verify(StudioModel.meterCompact(1050, 400, 0, 0), "16:9 while the size is unknown: 339")
        verify(!StudioModel.meterCompact(600, 400, 1080, 1920), "a tall clip leaves room")
    }

    // --- the meter beside a stand-in page

    function test_meterTicksAndStops() {
        const page = createTemporaryObject(fakeComp, testCase)
        const m = makeMeter(page)
        const timer = findChild(m, "meterTick")
        verify(timer)
        verify(!timer.running, "a silent, stopped meter does no work")
        page.waves = { binMs: 10, lanes: [{ name: "Game", peaks: filled(3000, 200) }] }
        page.player.position = 1000
        page.playing = true
        verify(timer.running, "ticks while playing")
        tryVerify(() => m.dl > -3, 5000, "the lane shows")
        compare(m.dl, m.dr, "a mono lane on both bars")
        page.playing = false
        tryVerify(() => !timer.running, 20000, "stops once everything has fallen")
        verify(m.dl <= -89 && m.dr <= -89 && m.hl <= -89 && m.hr <= -89, "all four at -89 or below")
        verify(m.lastTick > 0, "keeps the time of its last tick")
    }

    function test_sumGivesNoLight() {
        const page = createTemporaryObject(fakeComp, testCase)
        page.waves = { binMs: 10, lanes: [{ name: "Game", peaks: filled(300, 200) },
                                          { name: "Mic", peaks: filled(300, 180) }] }
        page.player.position = 1000
        page.playing = true
        const m = makeMeter(page)
        m.sample()
        compare(m.dl, 0)
        compare(m.dr, 0)
        verify(!m.clipL && !m.clipR, "no light from the sum")
        compare(findChild(m, "meterReadout").text, "0.0 dB")
        page.playing = false
    }

    function test_peakTickAndLights() {
        const page = createTemporaryObject(fakeComp, testCase)
        const m = makeMeter(page)
        const tick = findChild(m, "meterPeak0")
        const cases = [[-0.2, true, true], [-0.22, true, false], [-59.5, true, false], [-59.54, false, false]]
        for (const c of cases) {
            m.hl = c[0]
            compare(tick.visible, c[1], "tick shown at " + c[0])
            if (c[1])
                compare(String(tick.color), c[2] ? String(Theme.danger) : String(Theme.text), "tick colour at " + c[0])
        }
        m.hl = -90
        // Lights latch; a tap on their row or a source change clears them
        // and the holds.
        m.clipL = true
        m.clipR = true
        compare(String(findChild(m, "meterLight0").color), String(Theme.danger))
        compare(findChild(m, "meterReadout").color, Theme.danger)
        mouseClick(findChild(m, "meterLights"))
        verify(!m.clipL && !m.clipR, "a tap clears the lights")
        m.clipL = true
        m.hl = -5
        m.hr = -7
        m.dl = -5
        m.pick("game")
        verify(!m.clipL, "a source change clears the lights")
        compare([m.hl, m.hr], [-90, -90], "and the holds")
        compare(m.dl, -5, "the bars fall from where they are")
    }

    function test_sourceButtonAndList() {
        const page = createTemporaryObject(fakeComp, testCase)
        const m = makeMeter(page)
        const button = findChild(m, "meterSource")
        compare(button.Accessible.name, "Meter source")
        compare(m.Accessible.name, "Meter mix L -90 R -90")
        const order = ["game", "mic", "mix"]
        for (const want of order) {
            button.Accessible.pressAction()
            compare(m.source, want, "the press action cycles")
        }
        mouseClick(button)
        const list = findChild(m, "meterSourceList")
        tryVerify(() => list.opened, 5000, "the list opens")
        const mic = findChild(list.contentItem, "meterSource_mic")
        compare(mic.Accessible.name, "Meter source Mic")
        mouseClick(mic)
        compare(m.source, "mic")
        tryVerify(() => !list.opened, 5000, "the list closes")
        tryVerify(() => settingsStore.fileValue("studio/meter") === "mic", 5000, "stored under studio/meter")
        const again = storedMeter(page)
        compare(again.source, "mic", "a new meter starts on the stored source")
        compare(findChild(again, "meterSource").children[0].text, "Mic \u25be")
    }

    function test_compactTooltip() {
        const page = createTemporaryObject(fakeComp, testCase)
        const m = makeMeter(page, { compact: true, width: 34 })
        verify(!findChild(m, "meterSource").visible, "no source button")
        verify(!findChild(m, "meterReadout").visible, "no readout")
        // A hold whose time lies ahead does not fall while the pointer rests.
        m.hlAt = Date.now() + 3600000
        m.hl = -12.34
        mouseMove(m, 17, 200)
        verify(!m.ToolTip.toolTip.visible, "not at once")
        tryVerify(() => m.ToolTip.toolTip.visible, 5000, "after its delay")
        compare(m.ToolTip.text, "Mix level L/R \u00b7 peak -12.3 dB")
        mouseMove(testCase, 10, 10)
    }

    // --- the meter beside the studio page

    function meterOn(page, props) {
        return makeMeter(page, props)
    }

    function test_pageLanes() {
        const page = rig.openPage(rig.clip20)
        const m = meterOn(page)
        m.pick("game")
        rig.seek(page, 2000)
        page.gPlayer.play()
        tryVerify(() => m.dl > -20, 10000, "the Game lane's left side (440 Hz)")
        verify(m.dr < -60, "and nothing on its right: " + m.dr)
        m.pick("mic")
        tryVerify(() => m.dl > -20 && m.dr > -20, 10000, "the mono Mic lane on both bars")
        page.gPlayer.pause()
    }

    function test_pageMixDrivesReadout() {
        const page = rig.openPage(rig.clip20)
        const m = meterOn(page)
        // Every lane muted: the preview is silence, though the lanes are
        // loud; the meter reads the preview. The mix of the page as it
        // opened may be there already (or come during the wait before the
        // next is asked for): the one waited for is the answer to a request
        // made after the mutes.
        const asked = studioMedia.mixRequests()
        page.toggleRowMute({ kind: "source", k: 0 })
        page.toggleRowMute({ kind: "source", k: 1 })
        tryVerify(() => studioMedia.mixRequests() > asked && !page.mixTimer.running && !page.mixPending
                  && page.mixUrl !== "", 30000, "the preview mix of the muted lanes is there")
        tryVerify(() => studioMedia.meterLoaded(), 10000, "the engine holds its levels")
        rig.seek(page, 3000)
        page.gPlayer.play()
        tryVerify(() => page.gPlayer.position > 3500, 10000, "playing")
        // Its levels reach the engine a moment after the mix itself.
        tryVerify(() => m.hl < -80 && m.dl < -80, 10000, "the silent mix, not the lanes: " + m.hl)
        m.pick("game")
        tryVerify(() => m.dl > -20, 10000, "the Game lane still reads its peaks")
        page.gPlayer.pause()
    }

    // --- pictures

    function grab(item, name) {
        const path = testShotsDir + "/" + name + ".png"
        let done = false
        item.grabToImage(function (r) { r.saveToFile(path); done = true })
        tryVerify(() => done, 5000, "grabbed " + name)
    }
    function test_grabs() {
        const page = createTemporaryObject(fakeComp, testCase)
        page.waves = { binMs: 10, lanes: [{ name: "Game", peaksL: filled(3000, 252), peaksR: filled(3000, 120),
                                            peaks: filled(3000, 252) }] }
        const frame = createTemporaryObject(frameComp, testCase)
        const full = makeMeter(page, { parent: frame, x: 12, y: 14, height: 392 })
        const small = makeMeter(page, { parent: frame, x: 110, y: 14, height: 392, compact: true, width: 34 })
        page.player.position = 1000
        page.playing = true
        tryVerify(() => full.dl > -1 && small.dl > -1, 5000, "playing loud")
        full.clipR = true
        frameWait.waitForRendering(frame)
        grab(frame, "stagemeter-loud")
        page.playing = false
        tryVerify(() => full.dl < -20, 10000, "falling after the clip")
        frameWait.waitForRendering(frame)
        grab(frame, "stagemeter-after")
        mouseClick(findChild(full, "meterSource"))
        const list = findChild(full, "meterSourceList")
        tryVerify(() => list.opened, 5000)
        frameWait.waitForRendering(testCase)
        let done = false
        testCase.Window.window.contentItem.grabToImage(function (r) {
            r.saveToFile(testShotsDir + "/stagemeter-list.png"); done = true
        })
        tryVerify(() => done, 5000)
        list.close()
    }
    Component {
        id: frameComp
        Rectangle { x: 900; y: 300; width: 300; height: 420; color: Theme.bg }
    }
}
