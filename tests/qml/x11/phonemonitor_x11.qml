import QtQuick
import QtTest
import Korvel
import ".."
import "../cards"

// The Phone screen card's monitor panels as the test session's X server
// draws them (threaded canvases on OpenGL), on a double of the phone screen
// session fed with fixture monitor maps: the colours where the graphs put
// their series, blocks, bars and segments, and pictures of every panel
// before any data, live and after the share stopped, left in test-shots for
// a look.
TestCase {
    id: testCase
    name: "PhoneMonitorX11"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: screenComp; PhoneScreenDouble {} }
    Component { id: voiceComp; PhoneScreenDouble {} }
    Component { id: spyComp; SignalSpy { signalName: "paint" } }
    TestShots { id: shots }

    readonly property var panelNames: ["fpsPanel", "kbpsPanel", "gapPanel", "healthPanel", "specPanel", "levelPanel"]
    readonly property var canvasNames: ["fpsCanvas", "kbpsCanvas", "gapCanvas", "healthCanvas", "specCanvas"]

    property var win: null
    property var screen: null

    function init() {
        compare(Qt.platform.pluginName, "xcb")
    }
    function cleanup() {
        if (win)
            win.hide()
        win = null
        app.reset()
    }
    function open(props) {
        app.reset()
        screen = createTemporaryObject(screenComp, testCase, props)
        app.phoneScreen = screen
        win = createTemporaryObject(winComp, testCase)
        verify(win)
        win.width = 1600
        win.height = 1000
        win.page = 8
        win.show()
        tryCompare(win, "visible", true)
        tryCompare(page(), "live", true)
        reveal(child("phoneMonitorPanels"))
    }
    function frame() {
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }
    function page() {
        const p = findChild(win.contentItem, "phonePage")
        verify(p)
        return p
    }
    function child(name, within) {
        const item = findChild(within || page(), name)
        verify(item, "no " + name)
        return item
    }
    function reveal(item) {
        const flick = page().contentItem
        const y = item.mapToItem(flick.contentItem, 0, 0).y
        flick.contentY = Math.max(0, Math.min(y - 40, flick.contentHeight - flick.height))
        frame()
    }
    function near(c, col, tol) {
        return Math.abs(c.r - col.r) * 255 <= tol && Math.abs(c.g - col.g) * 255 <= tol && Math.abs(c.b - col.b) * 255 <= tol
    }
    // Pixels of `colour` in the item's rectangle (x, y, w, h) of the window's picture.
    function countIn(image, item, x, y, w, h, colour, tol) {
        const o = item.mapToItem(win.contentItem, 0, 0)
        let n = 0
        for (let yy = Math.round(o.y + y); yy < Math.round(o.y + y + h); ++yy)
            for (let xx = Math.round(o.x + x); xx < Math.round(o.x + x + w); ++xx)
                if (near(image.pixel(xx, yy), colour, tol))
                    ++n
        return n
    }
    // Waits until every canvas has painted after now.
    function paintedAll(names) {
        const spies = (names || canvasNames).map(n => createTemporaryObject(spyComp, testCase, { target: child(n) }))
        return () => {
            for (const s of spies)
                tryVerify(() => s.count > 0, 5000, "a paint of " + s.target.objectName)
            frame()
        }
    }
    // Waits until the window's picture passes `check`.
    function shows(check, what) {
        tryVerify(() => { frame(); return check(grabImage(win.contentItem)) }, 5000, what)
    }
    function shotPanels(state) {
        for (const name of panelNames) {
            const s = shots.save(child(name), "phonemonitor-" + state + "-" + name)
            tryVerify(() => s.done, 5000)
            verify(s.ok, name)
        }
    }
    function liveMap() {
        const m = { fpsIn: [], fpsOut: [], gen: [], kbps: [], gap16: [], gap33: [], gap50: [], corrupt: [], pli: [],
                    late: [], kbpsCap: 2500, srcMs: 33.3, paceMs: 48, rate: 4 }
        for (let i = 0; i < 240; ++i) {
            const gap = i % 40 >= 36
            m.fpsIn.push(gap ? 0 : i % 2 ? 7 : 8)
            m.fpsOut.push(gap ? 0 : 15)
            m.gen.push(gap ? 0 : 7)
            m.kbps.push(gap ? 300 : 1800 + 900 * Math.sin(i / 12) + (i > 200 ? 1500 : 0))
            m.gap16.push(gap ? 0 : 2)
            m.gap33.push(gap ? 0 : 5)
            m.gap50.push(gap ? 0 : i % 17 === 0 ? 1 : 0)
            m.corrupt.push(i === 123 ? 1 : 0)
            m.pli.push(i === 124 || i === 230 ? 1 : 0)
            m.late.push(i === 60 ? 2 : 0)
        }
        return m
    }

    function test_empty() {
        open({ state: "waiting", phone: "Mara" })
        // Away and back: each graph paints once on return.
        win.page = 1
        tryCompare(page(), "live", false)
        const done = paintedAll()
        win.page = 8
        tryCompare(page(), "live", true)
        reveal(child("phoneMonitorPanels"))
        done()
        // The grids' labels and lines, but no series: neither the accent nor
        // the shown-frames green on the frames and bitrate graphs.
        const fps = child("fpsCanvas"), kbps = child("kbpsCanvas")
        shows(image => countIn(image, fps, 0, 0, 30, fps.height, Theme.textMuted, 40) > 10
                       && countIn(image, kbps, 0, 0, 30, kbps.height, Theme.textMuted, 40) > 10, "the grids' labels")
        const image = grabImage(win.contentItem)
        for (const c of [fps, kbps]) {
            compare(countIn(image, c, 0, 0, c.width, c.height, Theme.success, 30), 0, c.objectName)
            compare(countIn(image, c, 0, 0, c.width, c.height, Theme.accent, 30), 0, c.objectName)
        }
        shotPanels("empty")
    }

    function test_live() {
        const sp = []
        for (let i = 0; i < 32; ++i)
            sp.push(0.9 - i * 0.02)
        open({ state: "live", phone: "Mara", levelL: 0, levelR: -20, monitor: liveMap(), spectrum: sp })
        const voice = createTemporaryObject(voiceComp, testCase, { state: "live", levelL: -9 })
        app.phoneVoice = voice
        const col = child("phoneCol")
        tryVerify(() => col.ledL === 0 && col.ledMic === -9 && col.dispL === 0, 5000)
        tryVerify(() => child("specCanvas").cur.length === 32 && child("specCanvas").cur[0] > 0.85, 5000)
        const done = paintedAll()
        screen.monitor = liveMap()
        done()
        const fps = child("fpsCanvas")
        const y60 = fps.height - 12 - (fps.height - 18) * 60 / 70
        const health = child("healthCanvas")
        const bw = (health.width - 86 - 58) / 30
        const spec = child("specCanvas")
        const top = meter => child("segments", child(meter))
        const L = top("meterL"), R = top("meterR"), M = top("meterMic")
        // (The canvases rasterise on their own thread: a paint reaches the
        // screen a frame or two later.)
        shows(image => countIn(image, fps, 0, y60 - 2, fps.width * 0.8, 4, Theme.success, 40) > fps.width * 0.3,
              "the shown frames' line (60 fps) in green at 60/70 of the plot")
        shows(image => countIn(image, health, 86 + 15 * (bw + 2), 2, bw, 9, Theme.danger, 20) > bw * 5
                       && countIn(image, health, 86 + 2 * (bw + 2), 2, bw, 9, Theme.danger, 20) === 0,
              "the corrupt frame's block (block 15 of the first row) in danger red, a quiet one not")
        shows(image => countIn(image, spec, 0, spec.height - 34, spec.width, 5, Theme.accent, 60) > 40,
              "spectrum bars from the accent at their foot")
        shows(image => countIn(image, L, 0, 0, 16, 3, Theme.marker, 20) >= 16
                       && countIn(image, R, 0, 0, 16, 3, Theme.marker, 20) === 0
                       && countIn(image, M, 0, M.height - 3, 16, 3, Theme.success, 20) >= 16,
              "L's top segment in marker colour at 0 dBFS, R's top unlit, MIC's lowest in success colour")
        shotPanels("live")

        // The share stops: frozen graphs, idle spectrum, L and R off.
        // (The health timeline keeps its last picture.)
        const stopped = paintedAll(["fpsCanvas", "kbpsCanvas", "gapCanvas", "specCanvas"])
        screen.state = "waiting"
        screen.changed()
        stopped()
        shows(image => countIn(image, spec, 0, spec.height - 34, spec.width, 5, Theme.accent, 60) === 0
                       && countIn(image, L, 0, 0, 16, 3, Theme.marker, 20) === 0
                       && countIn(image, fps, 0, y60 - 2, fps.width * 0.8, 4, Theme.success, 40) > fps.width * 0.3,
              "idle spectrum, L off, the frames line frozen")
        shotPanels("stopped")
    }
}
