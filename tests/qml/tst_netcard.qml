import QtQuick
import QtTest
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "NetCard"
    when: windowShown
    width: 640
    height: 520
    visible: true

    Component { id: hostComp; CardHost { content: cardC } }
    Component { id: cardC; NetCard {} }
    Component { id: linkComp; LinkRoomDouble {} }
    Component { id: frameComp; OverlayCard { cardId: "net"; content: cardC; defaultX: 1; defaultY: 0.72; defaultOn: true } }

    property var link: null

    function init() {
        app.reset()
        link = null
    }

    function makeCard(linkProps) {
        if (linkProps !== null) {
            link = createTemporaryObject(linkComp, testCase, linkProps || {})
            app.link = link
        }
        const host = createTemporaryObject(hostComp, testCase)
        verify(host && host.body)
        return host.body
    }

    function child(item, name) {
        const c = findChild(item, name)
        verify(c, name)
        return c
    }

    function peerRows(card) {
        const rep = child(card, "peerRows")
        const out = []
        for (let i = 0; i < rep.count; ++i)
            out.push(rep.itemAt(i))
        return out
    }

    function peer(over) {
        return Object.assign({ peer: "p1", name: "Ada", color: "#4dabf7", latency: -1, quality: "720p",
                               rtt: 20, kbps: 2500, path: "p2p" }, over || {})
    }

    function test_off_data() {
        return [{ tag: "no Link", link: null }, { tag: "Link off", link: { active: false } }]
    }
    function test_off(data) {
        const card = makeCard(data.link)
        compare(card.implicitWidth, 0)
        compare(card.implicitHeight, 0)
        compare(card.visible, false)
        verify(!("active" in card))
        verify(!("radius" in card))
        verify(!("frameRadius" in card))
    }

    function test_frame_and_height_log() {
        link = createTemporaryObject(linkComp, testCase, { active: false })
        app.link = link
        const frame = createTemporaryObject(frameComp, testCase, { area: testCase })
        compare(frame.width, 0)
        verify(!("card:net" in app.inputRects))
        testLog.start()
        link.active = true
        testLog.stop()
        compare(frame.body.implicitWidth, 330)
        verify("card:net" in app.inputRects)
        const lines = testLog.lines().filter(function (l) { return l.startsWith("net card: height ") })
        compare(lines, ["net card: height " + Math.round(frame.body.implicitHeight)])
    }

    function test_formats_data() {
        return [
            { tag: "mbps 850", f: "mbps", v: 850, text: "850 kbps" },
            { tag: "mbps 999", f: "mbps", v: 999, text: "999 kbps" },
            { tag: "mbps 1000", f: "mbps", v: 1000, text: "1.0 Mbps" },
            { tag: "mbps 1234", f: "mbps", v: 1234, text: "1.2 Mbps" },
            { tag: "mbps 9960", f: "mbps", v: 9960, text: "10.0 Mbps" },
            { tag: "mbps 9999", f: "mbps", v: 9999, text: "10.0 Mbps" },
            { tag: "mbps 10000", f: "mbps", v: 10000, text: "10 Mbps" },
            { tag: "mbps 12345", f: "mbps", v: 12345, text: "12 Mbps" },
            { tag: "clock 0", f: "clock", v: 0, text: "0:00" },
            { tag: "clock 59", f: "clock", v: 59, text: "0:59" },
            { tag: "clock 75", f: "clock", v: 75, text: "1:15" },
            { tag: "clock 3600", f: "clock", v: 3600, text: "1:00:00" },
            { tag: "clock 3725", f: "clock", v: 3725, text: "1:02:05" },
            { tag: "bytes 12.4", f: "bytes", v: 12.4, text: "12 MB" },
            { tag: "bytes 1023.6", f: "bytes", v: 1023.6, text: "1024 MB" },
            { tag: "bytes 1024", f: "bytes", v: 1024, text: "1.00 GB" },
            { tag: "bytes 1536", f: "bytes", v: 1536, text: "1.50 GB" },
        ]
    }
    function test_formats(data) {
        const card = makeCard({ active: true })
        compare(card[data.f](data.v), data.text)
    }

    function test_header() {
        const card = makeCard({ active: true, net: { kbps: 4321, uptime: 3725, sentMb: 1536,
                                                     peers: [peer(), peer({ peer: "p2" })] } })
        compare(child(card, "rate").text, "4.3 Mbps")
        compare(child(card, "info").text, "2 friend(s) · 1:02:05 · 1.50 GB")
        verify(Qt.colorEqual(child(card, "statusDot").color, "#3fb950"))
        verify(child(card, "divider").visible)
    }

    function test_empty_statistics() {
        const card = makeCard({ active: true, net: {} })
        compare(child(card, "info").text, "0 friend(s) · 0:00 · 0 MB")
        compare(child(card, "rate").text, "0 kbps")
        compare(child(card, "fpsChip").text, "0 fps")
        compare(child(card, "encChip").text, "enc 0.0 ms")
        compare(child(card, "encoderChip").visible, false)
        compare(child(card, "troubleRow").visible, false)
        compare(child(card, "divider").visible, false)
        compare(peerRows(card).length, 0)
        compare(child(card, "peak").text, "")
        const dot = child(card, "statusDot")
        verify(Qt.colorEqual(dot.color, "#d29922"))
        compare(dot.opacity, 1, "no pulse without friends")
    }

    function test_round_trip_data() {
        return [
            { tag: "59", rtt: 59, latency: -1, text: "59 ms", colour: Theme.success },
            { tag: "60", rtt: 60, latency: -1, text: "60 ms", colour: Theme.text },
            { tag: "149", rtt: 149, latency: -1, text: "149 ms", colour: Theme.text },
            { tag: "150", rtt: 150, latency: -1, text: "150 ms", colour: Theme.danger },
            { tag: "0", rtt: 0, latency: 300, text: "0 ms", colour: Theme.success },
            { tag: "latency instead", rtt: -1, latency: 80, text: "80 ms", colour: Theme.text },
            { tag: "neither", rtt: -1, latency: -1, text: "–", colour: Theme.textMuted },
        ]
    }
    function test_round_trip(data) {
        const card = makeCard({ active: true, net: { peers: [peer({ rtt: data.rtt, latency: data.latency })] } })
        const row = peerRows(card)[0]
        compare(child(row, "rttText").text, data.text)
        verify(Qt.colorEqual(child(row, "rttText").color, data.colour))
    }

    function test_peer_row_data() {
        return [
            { tag: "relay", p: { path: "relay" }, path: "Relay", pathDanger: true },
            { tag: "lan", p: { path: "lan" }, path: "LAN" },
            { tag: "p2p", p: { path: "p2p" }, path: "P2P" },
            { tag: "stage", p: { path: "stage", quality: "Stage" }, path: "Stage", quality: "Stage" },
            { tag: "no path", p: { path: "" }, path: "" },
            { tag: "unknown path", p: { path: "tcp" }, path: "" },
            { tag: "no quality, no colour", p: { quality: "", color: "" }, quality: "", dot: "#7fe8ff" },
            { tag: "no bitrate", p: { kbps: 0 }, rate: "" },
            { tag: "bitrate", p: { kbps: 2500 }, rate: "2.5 Mbps" },
            { tag: "markup name", p: { name: "<i>x</i>" }, name: "<i>x</i>" },
        ]
    }
    function test_peer_row(data) {
        const card = makeCard({ active: true, net: { peers: [peer(data.p)] } })
        const row = peerRows(card)[0]
        if (data.path !== undefined) {
            const chip = child(row, "pathChip")
            compare(chip.visible, data.path !== "")
            compare(chip.text, data.path)
            if (data.pathDanger)
                verify(Qt.colorEqual(chip.label.color, Theme.danger))
        }
        if (data.quality !== undefined) {
            compare(child(row, "qualityChip").visible, data.quality !== "")
        }
        if (data.dot)
            verify(Qt.colorEqual(child(row, "peerDot").color, data.dot))
        if (data.rate !== undefined)
            compare(child(row, "peerRate").text, data.rate)
        if (data.name !== undefined) {
            compare(child(row, "peerName").text, data.name)
            compare(child(row, "peerName").textFormat, Text.PlainText)
        }
        // The name takes what the others leave: the pill ends at the
        // row's right edge whichever parts show.
        frameWait.waitForRendering(testCase)
        const pill = child(row, "rttPill")
        fuzzyCompare(pill.x + pill.width, row.width, 0.5)
    }

    function test_encoder_chip_data() {
        return [
            { tag: "no encoder", encoder: "", tiers: "720p", visible: false },
            { tag: "no tiers", encoder: "x264", tiers: "", visible: true, text: "x264" },
            { tag: "both", encoder: "NVENC", tiers: "720p + 1080p High", visible: true,
              text: "NVENC · 720p + 1080p High" },
            { tag: "long", encoder: "x264", tiers: "480p + 720p + 1080p + 1080p High + Stage", visible: true,
              capped: true },
        ]
    }
    function test_encoder_chip(data) {
        const card = makeCard({ active: true, net: { encoder: data.encoder, tiers: data.tiers } })
        const chip = child(card, "encoderChip")
        compare(chip.visible, data.visible)
        if (data.text)
            compare(chip.text, data.text)
        verify(chip.width <= 150)
        if (data.capped) {
            compare(chip.width, 150)
            verify(chip.label.truncated)
        }
    }

    function test_trouble_chips() {
        const card = makeCard({ active: true, net: { skipped: 0, keyframes: 0 } })
        compare(card.showSkip, false)
        link.net = { skipped: 3, keyframes: 0 }
        compare(card.showSkip, true)
        compare(child(card, "troubleRow").visible, true)
        compare(child(card, "skipChip").text, "skip 3/s")
        compare(child(card, "kfChip").visible, false)
        // Held, showing the current value.
        link.net = { skipped: 0, keyframes: 0 }
        compare(card.showSkip, true)
        compare(child(card, "skipChip").text, "skip 0/s")
        // Just under 20 s after the last non-zero value it still shows; the
        // first update 20 s or more after it hides it.
        card.skipSeenAt = Date.now() - 19000
        link.net = { skipped: 0, keyframes: 0, fps: 1 }
        compare(card.showSkip, true)
        card.skipSeenAt = Date.now() - 20000
        link.net = { skipped: 0, keyframes: 0, fps: 2 }
        compare(card.showSkip, false)
        compare(child(card, "troubleRow").visible, false)

        // Key frames: more than 5 in Theme.danger.
        link.net = { keyframes: 6 }
        compare(card.showKf, true)
        verify(Qt.colorEqual(child(card, "kfChip").label.color, Theme.danger))
        compare(child(card, "kfChip").text, "keyframes 6")
        link.net = { keyframes: 5 }
        verify(Qt.colorEqual(child(card, "kfChip").label.color, "#8cffffff"))

        // The Link stops: nothing shows, however fresh.
        link.active = false
        link.net = {}
        compare(card.showKf, false)
    }

    function test_graph_data() {
        return [
            { tag: "none", hist: [], points: 0, scale: 1120 },
            { tag: "one value", hist: [5000], points: 0, scale: 5600 },
            { tag: "two values", hist: [100, 200], points: 2, scale: 1120 },
            { tag: "zeros", hist: [0, 0, 0], points: 3, scale: 1120 },
            { tag: "sixty", hist: Array(60).fill(1000), points: 60, scale: 1120 },
        ]
    }
    function test_graph(data) {
        const card = makeCard({ active: true, net: { history: data.hist } })
        const w = 302, h = 58
        compare(card.graphScale(data.hist), data.scale)
        const pts = card.graphPoints(data.hist, w, h)
        compare(pts.length, data.points)
        if (pts.length > 0) {
            const step = w / 59
            fuzzyCompare(pts[pts.length - 1].x, w, 1e-9)
            fuzzyCompare(pts[0].x, w - (data.hist.length - 1) * step, 1e-9)
        }
        if (data.tag === "zeros")
            fuzzyCompare(pts[0].y, h - 2, 1e-9)
        if (data.tag === "sixty")
            fuzzyCompare(pts[0].x, 0, 1e-9)
        compare(child(card, "peak").text, data.tag === "one value" ? "peak 5.0 Mbps"
                                         : data.tag === "two values" ? "peak 200 kbps"
                                         : data.tag === "sixty" ? "peak 1.0 Mbps" : "")
    }

    // The canvas's pixel at (x, y), from a picture of the whole window.
    function graphPixel(img, graph, x, y) {
        const p = graph.mapToItem(testCase, x, y)
        return img.pixel(Math.round(p.x), Math.round(p.y))
    }

    function test_graph_draws() {
        const card = makeCard({ active: true, net: { history: [] } })
        const graph = child(card, "graph")
        frameWait.waitForRendering(graph)
        // Grid only: between two grid lines, right and middle look the same.
        const y = 22
        const right = graph.width - 2
        const middle = graph.width / 2
        const grid = grabImage(testCase)
        verify(Qt.colorEqual(graphPixel(grid, graph, right, y), graphPixel(grid, graph, middle, y)))
        link.net = { history: [3000, 3000] }
        tryVerify(function () {
            const img = grabImage(testCase)
            return !Qt.colorEqual(graphPixel(img, graph, right, y), graphPixel(img, graph, middle, y))
        }, 3000)
        // Two values: the area starts at width − step.
        const img = grabImage(testCase)
        const step = graph.width / 59
        verify(Qt.colorEqual(graphPixel(img, graph, Math.floor(graph.width - step) - 2, y),
                             graphPixel(img, graph, middle, y)))
        verify(!Qt.colorEqual(graphPixel(img, graph, Math.ceil(graph.width - step) + 1, y),
                              graphPixel(img, graph, middle, y)))
    }

    function test_height_holds_while_figures_change() {
        const card = makeCard({ active: true, net: { kbps: 900, fps: 9, encMs: 1.5, encoder: "x264", tiers: "720p",
                                                     skipped: 1, peers: [peer()] } })
        const height = card.implicitHeight
        const figures = [
            { kbps: 12345, fps: 60, encMs: 12.25, encoder: "NVENC", tiers: "480p + 720p + 1080p High + Stage",
              skipped: 0, peers: [peer({ rtt: 999, kbps: 99999, name: "A very long friend name indeed" })] },
            { kbps: 0, fps: 0, encMs: 0, encoder: "x264", tiers: "", skipped: 7,
              peers: [peer({ rtt: -1, latency: -1, kbps: 0, quality: "", path: "" })] },
        ]
        for (const net of figures) {
            link.net = net
            compare(card.implicitHeight, height)
        }
    }
}
