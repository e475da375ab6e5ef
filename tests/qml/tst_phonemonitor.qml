import QtQuick
import QtQuick.Controls
import QtTest
import Korvel
import "cards"

// The monitor panels of the Phone screen card on the controller double with
// a double of the phone screen session: each graph drawn into a recording
// context from fixture monitor maps (where lines, bars, blocks and texts
// go), the headers, the level meters' segments and numbers, the spectrum's
// smoothing and falling peaks, the freeze when the share stops, and that no
// canvas paints while the page is hidden or the window minimised. The
// pictures on the X server: x11/phonemonitor_x11.qml.
TestCase {
    id: testCase
    name: "PhoneMonitor"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: screenComp; PhoneScreenDouble {} }
    Component { id: voiceComp; PhoneScreenDouble {} }
    Component { id: spyComp; SignalSpy { signalName: "paint" } }

    property var win: null
    property var screen: null

    function init() {
        failOnWarning(/TypeError|ReferenceError|Unable to assign|loop/)
    }
    function cleanup() {
        if (win)
            win.hide()
        win = null
        app.reset()
    }

    function open(screenProps) {
        app.reset()
        screen = createTemporaryObject(screenComp, testCase, screenProps)
        app.phoneScreen = screen
        win = createTemporaryObject(winComp, testCase)
        verify(win)
        win.width = 1500
        win.height = 900
        win.page = 8
        win.show()
        tryCompare(win, "visible", true)
        win.requestActivate()
        tryCompare(win, "active", true)
        tryCompare(page(), "live", true)
        frame()
    }
    function openLive(props) {
        const p = { state: "live", phone: "Mara's phone", videoSize: Qt.size(1080, 2400), everStarted: true }
        for (const k in props || {})
            p[k] = props[k]
        open(p)
    }
    function frame() {
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }
    function page() {
        const p = findChild(win.contentItem, "phonePage")
        verify(p, "no Phone page")
        return p
    }
    function child(name, within) {
        const item = findChild(within || page(), name)
        verify(item, "no " + name)
        return item
    }
    function showOtherPage() {
        win.page = 1
        tryCompare(page(), "live", false)
    }
    function showPhonePage() {
        win.page = 8
        tryCompare(page(), "live", true)
    }
    function sameColor(a, b) {
        if (a === null || a === undefined || a.gradient)
            return false
        return Qt.colorEqual(a, b) || String(a) === String(b)
    }
    function alphaOf(c, base, alpha) {
        return Math.abs(c.r - base.r) < 0.01 && Math.abs(c.g - base.g) < 0.01 && Math.abs(c.b - base.b) < 0.01
               && Math.abs(c.a - alpha) < 0.01
    }
    function hex(c) { return Qt.rgba(c.r, c.g, c.b, 1).toString() }

    // 240 values per list, `extra` replacing some.
    function monitorMap(extra) {
        const zeros = () => new Array(240).fill(0)
        const m = { fpsIn: zeros(), fpsOut: zeros(), gen: zeros(), kbps: zeros(), gap16: zeros(), gap33: zeros(),
                    gap50: zeros(), corrupt: zeros(), pli: zeros(), late: zeros(), genMs: 0, srcMs: 16.7,
                    kbpsCap: 2500, paceMs: 48, rate: 4 }
        for (const k in extra || {})
            m[k] = extra[k]
        return m
    }

    // A 2D context that records what is drawn: every stroke and fill with
    // its path and the style at that moment, every rectangle and text.
    function recorder() {
        const r = {
            strokes: [], fills: [], rects: [], texts: [], path: [], dash: [],
            fillStyle: null, strokeStyle: null, lineWidth: 1, globalAlpha: 1, font: "",
            state() {
                return { fillStyle: this.fillStyle, strokeStyle: this.strokeStyle, lineWidth: this.lineWidth,
                         alpha: this.globalAlpha, dash: this.dash.slice(), path: this.path.slice(), font: this.font }
            },
            clearRect() { this.strokes = []; this.fills = []; this.rects = []; this.texts = [] },
            beginPath() { this.path = [] },
            moveTo(x, y) { this.path.push([x, y]) },
            lineTo(x, y) { this.path.push([x, y]) },
            arc(x, y, radius) { this.path.push(["arc", x, y, radius]) },
            closePath() {},
            stroke() { this.strokes.push(this.state()) },
            fill() { this.fills.push(this.state()) },
            fillRect(x, y, w, h) { const s = this.state(); s.rect = [x, y, w, h]; this.rects.push(s) },
            fillText(t, x, y) { const s = this.state(); s.text = t; s.x = x; s.y = y; this.texts.push(s) },
            measureText(t) { return { width: String(t).length * 5 } },
            setLineDash(d) { this.dash = d.slice() },
            createLinearGradient(x0, y0, x1, y1) {
                return { gradient: [x0, y0, x1, y1], stops: [], addColorStop(p, c) { this.stops.push([p, c]) } }
            },
        }
        return r
    }
    function draw(name, w, h) {
        const ctx = recorder()
        child(name).draw(ctx, w, h)
        return ctx
    }
    function textAt(ctx, t) {
        const found = ctx.texts.filter(x => x.text === t)
        verify(found.length === 1, "text " + t + ": " + found.length)
        return found[0]
    }
    function near(a, b, what) { verify(Math.abs(a - b) < 0.01, what + ": " + a + " ≠ " + b) }

    // --- before any data

    function test_empty_map() {
        open({ state: "waiting", phone: "Mara" })
        const W = 400, H = 130
        // Frames: the grid's three dashed lines and texts, no series.
        let ctx = draw("fpsCanvas", W, H)
        compare(ctx.strokes.length, 3)
        compare(ctx.fills.length, 0)
        for (const [v, t] of [[60, "60"], [30, "30"], [0, "0"]]) {
            const y = Math.round(H - 12 - (H - 18) * v / 70) + 0.5
            const line = ctx.strokes.find(s => s.path[0][1] === y)
            verify(line, "grid line " + t)
            compare(line.dash, [2, 4])
            compare(line.path, [[0, y], [W, y]])
            verify(alphaOf(line.strokeStyle, Theme.text, 0.07))
            compare(textAt(ctx, t).y, y - 3)
        }
        compare([textAt(ctx, "−60 s").x, textAt(ctx, "−60 s").y], [2, H - 2])
        compare([textAt(ctx, "now").x, textAt(ctx, "now").y], [W - 15 - 2, H - 2])
        compare(textAt(ctx, "now").dash, [], "the texts after the grid are solid")
        // Bitrate: the scale tops at 1000 kbit/s × 1.08.
        ctx = draw("kbpsCanvas", W, H)
        const yCap = Math.round(H - 12 - (H - 18) * 1000 / 1080) + 0.5
        compare(textAt(ctx, "1 cap").y, yCap - 3)
        compare(textAt(ctx, "1").y, Math.round(H - 12 - (H - 18) * 500 / 1080) + 0.5 - 3)
        compare(ctx.strokes.length, 4, "three grid lines and the cap line")
        compare(ctx.strokes[3].dash, [6, 4])
        compare(ctx.strokes[3].path, [[0, yCap], [W, yCap]])
        verify(alphaOf(ctx.strokes[3].strokeStyle, Theme.marker, 0.6))
        compare(ctx.fills.length, 0)
        // Frame timing: three texts and a faint baseline.
        ctx = draw("gapCanvas", W, H)
        compare(ctx.texts.map(t => t.text), ["share of frames per ¼ s", "−60 s", "now"])
        compare([ctx.texts[0].x, ctx.texts[0].y], [2, 9])
        compare(ctx.strokes.length, 1)
        compare(ctx.strokes[0].path, [[0, H - 12 + 0.5], [W, H - 12 + 0.5]])
        verify(alphaOf(ctx.strokes[0].strokeStyle, Theme.text, 0.12))
        compare(ctx.rects.length, 0)
        // Health: every block the no-data colour.
        ctx = draw("healthCanvas", W, H)
        compare(ctx.rects.length, 90)
        for (const r of ctx.rects)
            verify(alphaOf(r.fillStyle, Theme.text, 0.06), String(r.fillStyle))
        compare(ctx.texts.slice(0, 3).map(t => t.text), ["Corrupt frames", "Keyframe asks", "Pacer late"])

        // Headers: a dash where a live figure is needed.
        const col = child("phoneCol")
        compare(child("fpsPanel").rightText,
                "<font color='%1'>▬</font> phone <font color='%2'>▬</font> shown <font color='%3'>┄</font> generated"
                .arg(hex(Theme.accent)).arg(hex(Theme.success)).arg(hex(Theme.kindVertical)))
        verify(/^#[0-9a-f]{6}$/.test(hex(Theme.accentSoft)))
        compare(child("kbpsPanel").rightText,
                "now <b><font color='%1'>—</font></b> · avg — · peak — Mbps".arg(hex(Theme.accentSoft)))
        compare(child("gapPanel").rightText,
                "<font color='%1'>■</font> 16 ms <font color='%2'>■</font> 33 ms <font color='%3'>■</font> 50 ms+ · source — ms · late —"
                .arg(hex(Theme.success)).arg(hex(Theme.accent)).arg(hex(Theme.marker)))
        compare(child("healthPanel").rightText, "keyframe asks <b>—</b> · corrupt <b>—</b> · pacer late <b>—</b>")
        compare(child("specPanel").rightText, "32 bands · 60 Hz – 16 kHz")
        compare(child("levelPanel").rightText, "L · R · mic")
        for (const name of ["fpsPanel", "kbpsPanel", "gapPanel", "healthPanel"])
            compare(child(name).height, 160, name)
        compare(child("specPanel").height, 190)
        compare(child("levelPanel").height, 190)
        compare(child("levelPanel").width, 250)
        // The grid: two equal columns 12 apart, the spectrum taking the rest.
        const fps = child("fpsPanel"), kbps = child("kbpsPanel"), gap = child("gapPanel")
        const panels = child("phoneMonitorPanels")
        compare(fps.width, kbps.width)
        compare(kbps.x, fps.x + fps.width + 12)
        compare(gap.y, fps.y + 160 + 12)
        compare(fps.width * 2 + 12, panels.width)
        compare(child("specPanel").width + 12 + 250, panels.width)
        for (const name of ["fpsCanvas", "kbpsCanvas", "gapCanvas", "healthCanvas"])
            compare(child(name).renderStrategy, Canvas.Threaded, name)
        // The spectrum, which paints at its own rate while live, is drawn with
        // the scene graph: a threaded canvas lost its last paint under load
        // (phonemonitor_x11.qml shows the idle spectrum after the stop).
        compare(child("specCanvas").renderStrategy, Canvas.Cooperative)
    }

    // --- frames per second

    function test_frames() {
        const fpsIn = [], fpsOut = [], gen = []
        for (let i = 0; i < 240; ++i) {
            const gap = i % 40 >= 36
            fpsIn.push(gap ? 0 : i % 2 ? 7 : 8)
            fpsOut.push(gap ? 0 : 15)
            gen.push(gap ? 0 : 7)
        }
        open({ state: "waiting", monitor: monitorMap({ fpsIn: fpsIn, fpsOut: fpsOut, gen: gen }) })
        const col = child("phoneCol")
        col.scrollF = 0.25
        const W = 480, H = 130
        const step = W / 239
        const y = v => H - 12 - (H - 18) * Math.min(v, 70) / 70
        const ctx = draw("fpsCanvas", W, H)
        // Filled: phone frames, then shown frames over them.
        compare(ctx.fills.length, 4, "two areas and two dots")
        const strokes = ctx.strokes.slice(3)
        compare(strokes.length, 4, "phone, generated, shown's glow, shown")
        const [sIn, sGen, sGlow, sOut] = strokes
        verify(sameColor(sIn.strokeStyle, Theme.accent))
        compare(sIn.lineWidth, 2.2)
        verify(sameColor(sGen.strokeStyle, Theme.kindVertical))
        compare([sGen.lineWidth, sGen.dash], [1.5, [3, 3]])
        verify(alphaOf(sGlow.strokeStyle, Theme.success, 0.18))
        compare(sGlow.lineWidth, 7)
        verify(sameColor(sOut.strokeStyle, Theme.success))
        compare(sOut.dash, [])
        for (const [s, values] of [[sIn, fpsIn], [sGen, gen], [sOut, fpsOut]]) {
            compare(s.path.length, 241)
            for (const i of [0, 1, 36, 37, 100, 239]) {
                near(s.path[i][0], (i - 0.25) * step, "x " + i)
                near(s.path[i][1], y(values[i] * 4), "y " + i)
            }
            compare(s.path[240], [W, y(values[239] * 4)])
        }
        // The area's fill runs from the baseline under the first point to
        // the right edge, with a gradient from 0.38 to 0.
        const area = ctx.fills[0]
        near(area.path[0][0], -0.25 * step, "fill start")
        compare(area.path[0][1], H - 12)
        compare(area.path[area.path.length - 1], [W, H - 12])
        compare(area.fillStyle.gradient, [0, 6, 0, H - 12])
        verify(alphaOf(area.fillStyle.stops[0][1], Theme.accent, 0.38))
        verify(alphaOf(area.fillStyle.stops[1][1], Theme.accent, 0))
        // The newest value's dot on the right edge (not for the dashed one).
        const dots = ctx.fills.filter(f => f.path.length === 1 && f.path[0][0] === "arc")
        compare(dots.length, 2)
        compare(dots[1].path[0], ["arc", W - 1, y(fpsOut[239] * 4), 3.5])

        // A 120 fps stream runs flat along the top.
        screen.monitor = monitorMap({ fpsIn: new Array(240).fill(30), fpsOut: new Array(240).fill(30) })
        col.scrollF = 0
        const top = draw("fpsCanvas", W, H).strokes.slice(3)
        for (const p of top[0].path)
            compare(p[1], 6)
        compare(top[3].path[0], [0, 6])
        // Fewer than two values draw nothing.
        screen.monitor = ({ fpsIn: [4], fpsOut: [], rate: 4 })
        compare(draw("fpsCanvas", W, H).strokes.length, 3)
    }

    // --- bitrate

    function test_bitrate_data() {
        return [
            { tag: "under the cap", cap: 2500, top: 1800, scale: 2500, label: "3 cap", half: "1" },
            { tag: "above the cap", cap: 2500, top: 4100, scale: 4100, label: "4 cap", half: "2" },
            { tag: "no cap", cap: undefined, top: 600, scale: 1000, label: "1 cap", half: "1" },
            { tag: "large cap", cap: 12000, top: 6000, scale: 12000, label: "12 cap", half: "6" },
        ]
    }
    function test_bitrate(data) {
        const kbps = new Array(240).fill(900)
        kbps[120] = data.top
        kbps[239] = 800
        open({ state: "waiting", monitor: monitorMap({ kbps: kbps, kbpsCap: data.cap }) })
        const W = 480, H = 130
        const yMax = data.scale * 1.08
        const ctx = draw("kbpsCanvas", W, H)
        const yTop = Math.round(H - 12 - (H - 18) * data.scale / yMax) + 0.5
        compare(textAt(ctx, data.label).y, yTop - 3)
        compare(textAt(ctx, data.half).y, Math.round(H - 12 - (H - 18) * data.scale / 2 / yMax) + 0.5 - 3)
        const capLine = ctx.strokes[3]
        compare(capLine.dash, [6, 4])
        compare(capLine.path, [[0, yTop], [W, yTop]])
        const line = ctx.strokes[ctx.strokes.length - 1]
        verify(sameColor(line.strokeStyle, Theme.accent))
        near(line.path[120][1], H - 12 - (H - 18) * data.top / yMax, "the highest bitrate")
        near(line.path[0][1], H - 12 - (H - 18) * 900 / yMax, "the first")
        compare(ctx.strokes[ctx.strokes.length - 2].lineWidth, 7, "with its glow")

        screen.state = "live"
        compare(child("kbpsPanel").rightText,
                "now <b><font color='%1'>0.8</font></b> · avg %2 · peak %3 Mbps".arg(hex(Theme.accentSoft))
                .arg(((900 * 238 + data.top + 800) / 240 / 1000).toFixed(1)).arg((Math.max(900, data.top) / 1000).toFixed(1)))
    }

    // --- frame timing

    function test_frame_timing() {
        const a = new Array(240).fill(3), b = new Array(240).fill(1), d = new Array(240).fill(0)
        a[100] = 0; b[100] = 0
        d[200] = 2
        a[239] = 2; b[239] = 1; d[239] = 1
        open({ state: "live", monitor: monitorMap({ gap16: a, gap33: b, gap50: d, late: [0, 2, 1] }) })
        const col = child("phoneCol")
        compare(child("gapPanel").rightText,
                "<font color='%1'>■</font> 16 ms <font color='%2'>■</font> 33 ms <font color='%3'>■</font> 50 ms+ · source 16.7 ms · late 3"
                .arg(hex(Theme.success)).arg(hex(Theme.accent)).arg(hex(Theme.marker)))
        screen.state = "waiting"
        col.scrollF = 0.5
        for (const W of [480, 1300]) {
            const H = 130, barH = H - 26
            const slot = W / 240
            const g = slot >= 5 ? 2 : 1
            const ctx = draw("gapCanvas", W, H)
            const at = i => ctx.rects.filter(r => Math.abs(r.rect[0] - (i - 0.5) * slot) < 0.001)
            compare(at(100).length, 0, "an interval without frames leaves its slot empty")
            // An older bar: 16 ms at the bottom, 33 ms over it, at 0.85.
            const old = at(50)
            compare(old.length, 2)
            verify(sameColor(old[0].fillStyle, Theme.success))
            verify(sameColor(old[1].fillStyle, Theme.accent))
            compare(old[0].alpha, 0.85)
            near(old[0].rect[1], H - 12 - barH * 0.75, "16 ms part")
            near(old[0].rect[2], slot - g, "width")
            near(old[0].rect[3], Math.max(1, barH * 0.75 - 1), "height")
            near(old[1].rect[1], H - 12 - barH, "the bar is the full height")
            const slow = at(200)
            compare(slow.length, 3)
            verify(sameColor(slow[2].fillStyle, Theme.marker), "50 ms+ on top")
            // The newest: lighter, opaque, to the right edge.
            const newest = at(239)
            compare(newest.length, 3)
            for (const r of newest) {
                compare(r.alpha, 1)
                near(r.rect[0] + r.rect[2], W - g, "reaches the right edge")
            }
            verify(sameColor(newest[0].fillStyle, Qt.lighter(Theme.success, 1.25)))
            verify(sameColor(newest[2].fillStyle, Qt.lighter(Theme.marker, 1.25)))
            near(newest[0].rect[3], barH * 0.5 - 1, "half at 16 ms")
        }
    }

    // --- health timeline

    function test_health() {
        const corrupt = new Array(240).fill(0), pli = new Array(240).fill(0)
        corrupt[123] = 1            // block 15 (samples 120 … 127)
        corrupt[239] = 1; pli[239] = 2  // one entry with both, in the newest block
        open({ state: "live", monitor: monitorMap({ corrupt: corrupt, pli: pli }) })
        compare(child("healthPanel").rightText, "keyframe asks <b>2</b> · corrupt <b>2</b> · pacer late <b>0</b>")
        compare(child("kpiHealth").value, "99", "an entry with both counts once: 238 of 240")
        const W = 600, H = 130
        const bw = (W - 86 - 58) / 30
        const rowGap = (H - 12 - 27) / 3
        let ctx = draw("healthCanvas", W, H)
        const rowRects = r => ctx.rects.filter(x => x.rect[1] === 2 + r * (9 + rowGap) || x.rect[1] === 2 + r * (9 + rowGap) - 2)
        const corruptRow = rowRects(0)
        compare(corruptRow.length, 30 + 2, "30 blocks and two glows")
        const x15 = 86 + 15 * (bw + 2)
        const glow = corruptRow.find(r => Math.abs(r.rect[0] - (x15 - 2)) < 0.001)
        verify(glow)
        compare(glow.rect.slice(1), [0, bw + 4, 13])
        verify(alphaOf(glow.fillStyle, Theme.danger, 0.35))
        const block = corruptRow.find(r => Math.abs(r.rect[0] - x15) < 0.001)
        verify(sameColor(block.fillStyle, Theme.danger))
        compare(block.rect.slice(2), [bw, 9])
        // Quiet blocks with data: faint shown-frames colour, the newest brighter.
        const b14 = corruptRow.find(r => Math.abs(r.rect[0] - (86 + 14 * (bw + 2))) < 0.001)
        verify(alphaOf(b14.fillStyle, Theme.success, 0.2))
        const pliRow = rowRects(1)
        const b29 = pliRow.filter(r => Math.abs(r.rect[0] - (86 + 29 * (bw + 2))) < 0.001)
        verify(sameColor(b29[0].fillStyle, Theme.marker), "a key-frame ask in its own row")
        const late = rowRects(2)
        verify(alphaOf(late[29].fillStyle, Theme.success, 0.5))
        compare(textAt(ctx, "each block = 2 s").x, 86 + (W - 86 - 16 * 5) / 2)
        compare([textAt(ctx, "now").x, textAt(ctx, "now").y], [W - 15, H - 1])
        compare([textAt(ctx, "−60 s").x, textAt(ctx, "−60 s").font], [86, "9px sans-serif"])

        // Five seconds of history: blocks 27 to 29 have data.
        screen.monitor = monitorMap({ corrupt: new Array(20).fill(0), pli: [], late: [] })
        ctx = draw("healthCanvas", W, H)
        const first = rowRects(0)
        for (let b = 0; b < 30; ++b) {
            const r = first[b]
            if (b < 27)
                verify(alphaOf(r.fillStyle, Theme.text, 0.06), "no data " + b)
            else
                verify(alphaOf(r.fillStyle, Theme.success, b === 29 ? 0.5 : 0.2), "data " + b)
        }
        verify(alphaOf(rowRects(1)[29].fillStyle, Theme.text, 0.06), "an empty row has no data")

        screen.state = "waiting"
        compare(child("healthPanel").rightText, "keyframe asks <b>—</b> · corrupt <b>—</b> · pacer late <b>—</b>")
    }

    // --- spectrum

    function test_spectrum() {
        const sp = []
        for (let i = 0; i < 32; ++i)
            sp.push(i / 31)
        openLive({ spectrum: sp })
        const canvas = child("specCanvas")
        const timer = child("phoneSpectrumTimer")
        verify(timer.running)
        compare(timer.interval, 33)
        tryVerify(() => canvas.cur.length === 32 && canvas.cur[31] > 0.9, 3000, "the bands rise towards the session's")
        // Stopped with the page hidden, one step at a time.
        showOtherPage()
        compare(timer.running, false)
        compare(canvas.cur, [])
        compare(canvas.peaks, [])
        canvas.step()
        for (let i = 0; i < 32; ++i)
            near(canvas.cur[i], sp[i] * 0.55, "up by 0.55")
        screen.spectrum = []
        canvas.step()
        near(canvas.cur[31], 0.55 - 0.55 * 0.22, "down by 0.22")

        showPhonePage()
        const W = 640, H = 150
        const base = H - 28, barH = base - 6, slot = W / 32, bw = slot - 3
        canvas.cur = sp
        canvas.peaks = []
        let ctx = draw("specCanvas", W, H)
        for (const [frac, label, dy] of [[1, "0 dB", 10], [0.6, "−24", -2], [0.2, "−48", -2]]) {
            const y = Math.round(base - barH * frac) + 0.5
            verify(ctx.strokes.some(s => s.path[0][1] === y && s.path[1][0] === W), label)
            compare(textAt(ctx, label).y, y + dy)
            compare(textAt(ctx, label).x, W - label.length * 5 - 2)
        }
        for (const [pos, label] of [[0, "60"], [8.2, "250"], [16.1, "1k"], [24.1, "4k"], [28, "8k"], [31.2, "16k"]]) {
            near(textAt(ctx, label).x, Math.min(W - 14, pos * slot + 1), label)
        }
        const bars = ctx.rects.filter(r => r.fillStyle && r.fillStyle.gradient && r.fillStyle.gradient[1] === base)
        compare(bars.length, 32)
        for (const i of [0, 10, 31]) {
            const bh = Math.max(2, barH * sp[i])
            near(bars[i].rect[0], i * slot + 1, "x " + i)
            near(bars[i].rect[1], base - bh, "top " + i)
            compare(bars[i].rect[2], bw)
        }
        compare(bars[0].fillStyle.stops.map(s => s[0]), [0, 0.6, 1])
        const marks = ctx.rects.filter(r => sameColor(r.fillStyle, "#eaf6ff"))
        compare(marks.length, 32)
        near(marks[31].rect[1], base - barH - 3, "the loudest band's peak mark")
        // Peaks fall 0.008 a paint, 0.24 of the scale in a second of paints.
        canvas.cur = new Array(32).fill(0)
        for (let k = 0; k < 30; ++k)
            ctx = draw("specCanvas", W, H)
        near(canvas.peaks[31], 1 - 0.24, "a second later")
        near(ctx.rects.filter(r => sameColor(r.fillStyle, "#eaf6ff"))[31].rect[1], base - barH * 0.76 - 3, "mark")

        // Not live: the idle base marks only.
        screen.state = "waiting"
        compare(timer.running, false)
        compare(canvas.cur, [])
        ctx = draw("specCanvas", W, H)
        compare(ctx.rects.length, 32)
        for (let i = 0; i < 32; ++i) {
            verify(alphaOf(ctx.rects[i].fillStyle, Theme.text, 0.08))
            near(ctx.rects[i].rect[0], i * slot + 1, "idle x")
            compare(ctx.rects[i].rect.slice(1), [base - 2, bw, 2])
        }
    }

    // --- level meters

    function segments(meter) {
        const column = child("segments", child(meter))
        const out = []
        for (let i = 0; i < column.children.length; ++i)
            if (column.children[i].width === 16)
                out.push(column.children[i])
        return out
    }
    function litCount(meter) { return segments(meter).filter(s => s.lit).length }

    function test_level_data() {
        return [
            { tag: "0 dBFS", level: 0, lit: 17 },
            { tag: "-3.5", level: -3.5, lit: 16 },
            { tag: "-3.53", level: -3.53, lit: 15 },
            { tag: "-10.58", level: -10.58, lit: 14 },
            { tag: "-14.1", level: -14.1, lit: 13 },
            { tag: "-56.47", level: -56.47, lit: 1 },
            { tag: "-59", level: -59, lit: 0 },
            { tag: "-60", level: -60, lit: 0 },
        ]
    }
    function test_level(data) {
        openLive({ levelL: data.level, levelR: data.level })
        const col = child("phoneCol")
        compare(child("levelPanel").rightText, "delay 0 ms · matched")
        // The level timer stopped (page hidden): the bindings alone.
        showOtherPage()
        col.ledL = data.level
        compare(litCount("meterL"), data.lit)
        compare(litCount("meterR"), 0)
        col.ledR = data.level
        compare(litCount("meterR"), data.lit)
        compare(litCount("meterMic"), 0, "off without a phone microphone")
        const segs = segments("meterL")
        compare(segs.length, 17)
        for (let k = 0; k < 17; ++k) {
            const need = -60 + 60 * (17 - k) / 17
            near(segs[k].need, need, "need " + k)
            if (segs[k].lit)
                tryVerify(() => sameColor(segs[k].color, k < 2 ? Theme.marker : k < 4 ? Theme.accent : Theme.success),
                          1000, "colour of " + k)
        }
    }

    function test_level_numbers_and_mic() {
        openLive({ levelL: -12, levelR: -20, monitor: monitorMap() })
        const col = child("phoneCol")
        compare(child("levelPanel").rightText, "delay 48 ms · matched")
        const value = name => child("meterValue", child(name))
        tryCompare(value("meterL"), "text", "-12.0")
        compare(value("meterR").text, "-20.0")
        compare(value("meterMic").text, "off")
        verify(sameColor(value("meterL").color, Theme.text))
        verify(sameColor(value("meterMic").color, Theme.textMuted))
        compare(value("meterL").font.family, "DejaVu Sans")
        compare(value("meterL").width, 36)
        compare(child("meterName", child("meterMic")).text, "MIC")
        compare(child("specPanel").rightText, "32 bands · 60 Hz – 16 kHz · stereo 48 kHz · peak <b>-12.0</b> dBFS")
        // Segments: 17 of max(3, (h - 34 - 32) / 17), 2 apart.
        const segs = segments("meterL")
        const h = child("meterL").columnHeight
        verify(h > 100)
        verify(Math.abs(child("meterL").height - h) <= 1, "the meter fills the panel, no more: " + child("meterL").height)
        compare(segs[0].height, Math.max(3, (h - 66) / 17))
        compare(segs[1].y - segs[0].y, segs[0].height + 2)
        compare(child("meterMic").x - child("meterR").x - child("meterR").width, 14 + 14, "the MIC meter's extra margin")

        // The phone microphone drives the MIC meter.
        const voice = createTemporaryObject(voiceComp, testCase, { state: "live", levelL: -6 })
        app.phoneVoice = voice
        tryCompare(value("meterMic"), "text", "-6.0")
        tryCompare(col, "ledMic", -6)
        compare(litCount("meterMic"), 15)
        voice.state = "waiting"
        compare(value("meterMic").text, "off")
        compare(litCount("meterMic"), 0)
        // The scale: five marks, the first at the top, the last 30 above
        // the bottom, equal gaps between them.
        const scale = child("levelScale")
        const marks = []
        for (let i = 0; i < scale.children.length; ++i)
            if (scale.children[i].text !== undefined)
                marks.push(scale.children[i])
        compare(marks.map(m => m.text), ["0", "−12", "−24", "−40", "−60"])
        compare(marks[0].y, 0)
        compare(marks[4].y + marks[4].height, scale.height)
        verify(Math.abs(scale.height - (child("meterL").columnHeight - 30)) <= 1, "30 above the bottom")
        for (let i = 1; i < 4; ++i)
            near(marks[i + 1].y - marks[i].y, marks[1].y - marks[0].y, "gap " + i)
    }

    // --- the share stops

    function test_stop() {
        const fps = new Array(240).fill(15)
        openLive({ levelL: -12, levelR: -20, monitor: monitorMap({ fpsIn: fps, fpsOut: fps, gap16: fps }),
                   spectrum: new Array(32).fill(0.5) })
        const col = child("phoneCol")
        const voice = createTemporaryObject(voiceComp, testCase, { state: "live", levelL: -6 })
        app.phoneVoice = voice
        const spies = {}
        for (const name of ["fpsCanvas", "kbpsCanvas", "gapCanvas", "healthCanvas", "specCanvas"])
            spies[name] = createTemporaryObject(spyComp, testCase, { target: child(name) })
        tryVerify(() => col.scrollF > 0, 3000)
        tryVerify(() => child("specCanvas").cur.length === 32)
        frame()
        for (const name in spies)
            spies[name].clear()
        screen.state = "waiting"
        screen.changed()
        compare(col.scrollF, 0)
        compare(child("phoneSpectrumTimer").running, false)
        compare(child("specCanvas").cur, [])
        for (const name of ["fpsCanvas", "kbpsCanvas", "gapCanvas", "specCanvas"])
            tryVerify(() => spies[name].count > 0, 3000, name + " drawn once more")
        // Frozen at the last history, unshifted.
        const W = 480, H = 130
        const line = draw("fpsCanvas", W, H).strokes.pop()
        compare(line.path.length, 241)
        compare(line.path[0], [0, H - 12 - (H - 18) * 60 / 70])
        const bars = draw("gapCanvas", W, H).rects
        compare(bars.length, 240)
        compare(bars[0].rect[0], 0)
        const value = name => child("meterValue", child(name)).text
        compare(value("meterL"), "off")
        compare(value("meterR"), "off")
        compare(litCount("meterL"), 0)
        tryCompare(child("meterValue", child("meterMic")), "text", "-6.0")
        verify(child("phoneLevelTimer").running, "the microphone keeps the meters running")
        // No more scrolling paints.
        frame()
        const before = spies.fpsCanvas.count
        screen.levelL = -3
        frame()
        frame()
        compare(spies.fpsCanvas.count, before)
    }

    // --- no paints while hidden

    function test_paint_gating_data() {
        return [{ tag: "another page", minimise: false }, { tag: "minimised", minimise: true }]
    }
    function test_paint_gating(data) {
        openLive({ monitor: monitorMap(), spectrum: new Array(32).fill(0.4) })
        const names = ["fpsCanvas", "kbpsCanvas", "gapCanvas", "healthCanvas", "specCanvas"]
        const spies = {}
        for (const name of names)
            spies[name] = createTemporaryObject(spyComp, testCase, { target: child(name) })
        // Live: monitor updates and timers paint every graph.
        screen.monitor = monitorMap({ fpsIn: new Array(240).fill(8) })
        for (const name of names)
            tryVerify(() => spies[name].count > 0, 3000, name + " paints while shown")
        if (data.minimise) {
            win.showMinimized()
            tryCompare(page(), "live", false)
        } else {
            showOtherPage()
        }
        // A paint asked for just before is done with the next frame (the
        // offscreen platform goes on drawing a minimised window).
        frame()
        for (const name of names)
            spies[name].clear()
        // Everything that paints while shown, while hidden.
        screen.monitor = monitorMap({ fpsIn: new Array(240).fill(4) })
        screen.changed()
        child("phoneCol").scroller.triggered()
        const spec = child("phoneSpectrumTimer")
        compare(spec.running, false)
        compare(child("phoneScrollTimer").running, false)
        spec.triggered()
        frame()
        frame()
        for (const name of names)
            compare(spies[name].count, 0, name + " paints while hidden")
        // Back: painted again.
        if (data.minimise) {
            win.showNormal()
            tryCompare(page(), "live", true)
        } else {
            showPhonePage()
        }
        for (const name of names)
            tryVerify(() => spies[name].count > 0, 3000, name + " paints on return")
    }
}
