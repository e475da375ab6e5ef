// The monitor panels of the Phone screen card: the last minute of the phone
// screen stream as four graphs (frames per second, video bitrate, frame
// timing, health timeline) and its game sound now as a spectrum and the
// level meters of the left and right game sound and the phone microphone.
//
// Everything drawn is read from the card's column (`col`: the monitor map,
// the scroll fraction, the smoothed levels) and the session's spectrum. Each
// graph is one canvas that rasterises on its own thread; it is asked to
// paint only while the Phone page is shown, and once again when the page
// comes back. Glows are wider translucent strokes or translucent rectangles,
// never blurs or shadows. The meters are bindings. Each panel clips, so that
// a header too long for a narrow window stays inside its panel.
//
// The header texts are styled text built from the program's own colours and
// figures only.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: panels
    objectName: "phoneMonitorPanels"

    // The card's column (phoneCol) and the card (phoneScreenCard).
    property Item col: null
    property Item card: null

    readonly property bool pageLive: card !== null && card.pageLive
    readonly property QtObject scr: card !== null ? card.scr : null
    readonly property bool live: col !== null && col.live
    readonly property var m: col !== null ? col.m : ({})
    readonly property bool micOn: card !== null && card.voiceLive

    Layout.fillWidth: true
    Layout.minimumWidth: 0
    spacing: 12

    // A colour as "#rrggbb", for the headers' font tags.
    function hex(c) { return Qt.rgba(c.r, c.g, c.b, 1).toString() }
    function sumOrDash(arr) { return live ? String(col.sum(arr)) : "—" }

    function repaintScrolling() {
        if (!pageLive)
            return
        fpsCanvas.requestPaint()
        kbpsCanvas.requestPaint()
        gapCanvas.requestPaint()
    }

    // Back on the page: one paint of each graph shows what changed meanwhile.
    onPageLiveChanged: {
        if (!pageLive)
            return
        repaintScrolling()
        healthCanvas.requestPaint()
        specCanvas.requestPaint()
    }

    Connections {
        target: panels.scr
        function onMonitorChanged() {
            if (!panels.pageLive)
                return
            panels.repaintScrolling()
            healthCanvas.requestPaint()
        }
        function onChanged() {
            if (panels.pageLive)
                specCanvas.requestPaint()
        }
    }

    Connections {
        target: panels.col !== null ? panels.col.scroller : null
        function onTriggered() { panels.repaintScrolling() }
        function onRunningChanged() {
            if (!panels.col.scroller.running)
                panels.repaintScrolling()
        }
    }

    GridLayout {
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        columns: 2
        columnSpacing: 12
        rowSpacing: 12

        MonitorPanel {
            objectName: "fpsPanel"
            clip: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            implicitHeight: 160
            title: qsTr("Frames per second")
            rightText: panels.col === null ? ""
                       : qsTr("<font color='%1'>▬</font> phone <font color='%2'>▬</font> shown <font color='%3'>┄</font> generated")
                         .arg(panels.hex(panels.col.cIn)).arg(panels.hex(panels.col.cOut)).arg(panels.hex(panels.col.cGen))

            Canvas {
                id: fpsCanvas
                objectName: "fpsCanvas"
                anchors.fill: parent
                renderStrategy: Canvas.Threaded

                function draw(ctx, w, h) {
                    const c = panels.col
                    ctx.clearRect(0, 0, w, h)
                    c.grid(ctx, w, h, 70, [{ v: 60, t: "60" }, { v: 30, t: "30" }, { v: 0, t: "0" }], 6, 12)
                    c.area(ctx, w, h, c.perSec(panels.m.fpsIn), 70, c.cIn, { fill: true }, 6, 12)
                    c.area(ctx, w, h, c.perSec(panels.m.gen), 70, c.cGen, { dash: true }, 6, 12)
                    c.area(ctx, w, h, c.perSec(panels.m.fpsOut), 70, c.cOut, { fill: true, glow: true }, 6, 12)
                }
                onPaint: if (panels.col !== null) draw(getContext("2d"), width, height)
            }
        }

        MonitorPanel {
            objectName: "kbpsPanel"
            clip: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            implicitHeight: 160
            title: qsTr("Bitrate (video)")
            rightText: panels.col === null ? ""
                       : qsTr("now <b><font color='%1'>%2</font></b> · avg %3 · peak %4 Mbps")
                         .arg(panels.hex(Theme.accentSoft))
                         .arg(panels.col.fmt(panels.col.last(panels.m.kbps) / 1000, 1))
                         .arg(panels.col.fmt(panels.col.avg(panels.m.kbps) / 1000, 1))
                         .arg(panels.col.fmt(panels.col.maxOf(panels.m.kbps, 0) / 1000, 1))

            Canvas {
                id: kbpsCanvas
                objectName: "kbpsCanvas"
                anchors.fill: parent
                renderStrategy: Canvas.Threaded

                // The scale's top: the largest of 1000 kbit/s, the cap and
                // the history's highest bitrate.
                function scaleTop() {
                    return Math.max(1000, Number(panels.m.kbpsCap || 0), panels.col.maxOf(panels.m.kbps, 0))
                }
                function draw(ctx, w, h) {
                    const c = panels.col
                    ctx.clearRect(0, 0, w, h)
                    const cap = scaleTop()
                    const yMax = cap * 1.08
                    c.grid(ctx, w, h, yMax, [{ v: cap, t: (cap / 1000).toFixed(0) + " " + qsTr("cap") },
                                             { v: cap / 2, t: (cap / 2000).toFixed(0) },
                                             { v: 0, t: "0" }], 6, 12)
                    const y = Math.round(h - 12 - (h - 18) * cap / yMax) + 0.5
                    ctx.strokeStyle = c.rgba(c.cSlow, 0.6)
                    ctx.lineWidth = 1
                    ctx.setLineDash([6, 4])
                    ctx.beginPath()
                    ctx.moveTo(0, y)
                    ctx.lineTo(w, y)
                    ctx.stroke()
                    ctx.setLineDash([])
                    c.area(ctx, w, h, c.list(panels.m.kbps), yMax, Theme.accent, { fill: true, glow: true }, 6, 12)
                }
                onPaint: if (panels.col !== null) draw(getContext("2d"), width, height)
            }
        }

        MonitorPanel {
            objectName: "gapPanel"
            clip: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            implicitHeight: 160
            title: qsTr("Frame timing")
            rightText: panels.col === null ? ""
                       : qsTr("<font color='%1'>■</font> 16 ms <font color='%2'>■</font> 33 ms <font color='%3'>■</font> 50 ms+ · source %4 ms · late %5")
                         .arg(panels.hex(panels.col.cOut)).arg(panels.hex(panels.col.cIn)).arg(panels.hex(panels.col.cSlow))
                         .arg(panels.col.fmt(Number(panels.m.srcMs || 0), 1)).arg(panels.sumOrDash(panels.m.late))

            Canvas {
                id: gapCanvas
                objectName: "gapCanvas"
                anchors.fill: parent
                renderStrategy: Canvas.Threaded

                function draw(ctx, w, h) {
                    const c = panels.col
                    ctx.clearRect(0, 0, w, h)
                    const a = c.list(panels.m.gap16), b = c.list(panels.m.gap33), d = c.list(panels.m.gap50)
                    const n = a.length
                    const top = 14, bottom = 12
                    const H = h - top - bottom
                    ctx.fillStyle = Theme.textMuted
                    ctx.font = "9px sans-serif"
                    ctx.fillText(qsTr("share of frames per ¼ s"), 2, 9)
                    ctx.fillText(qsTr("−60 s"), 2, h - 2)
                    const now = qsTr("now")
                    ctx.fillText(now, w - ctx.measureText(now).width - 2, h - 2)
                    if (n === 0) {
                        ctx.strokeStyle = c.rgba(Theme.text, 0.12)
                        ctx.lineWidth = 1
                        ctx.beginPath()
                        ctx.moveTo(0, h - bottom + 0.5)
                        ctx.lineTo(w, h - bottom + 0.5)
                        ctx.stroke()
                        return
                    }
                    const slot = w / n
                    const f = c.scrollF
                    const g = slot >= 5 ? 2 : 1
                    for (let i = 0; i < n; ++i) {
                        const parts = [[Number(a[i]) || 0, c.cOut], [Number(b[i]) || 0, c.cIn], [Number(d[i]) || 0, c.cSlow]]
                        const total = parts[0][0] + parts[1][0] + parts[2][0]
                        if (total <= 0)
                            continue
                        const newest = i === n - 1
                        const x = (i - f) * slot
                        const bw = newest ? Math.max(1, w - x - g) : Math.max(1, slot - g)
                        ctx.globalAlpha = newest ? 1 : 0.85
                        let y = h - bottom
                        for (const [part, colour] of parts) {
                            const hh = H * part / total
                            if (hh <= 0)
                                continue
                            ctx.fillStyle = newest ? Qt.lighter(colour, 1.25) : colour
                            ctx.fillRect(x, y - hh, bw, Math.max(1, hh - 1))
                            y -= hh
                        }
                    }
                    ctx.globalAlpha = 1
                }
                onPaint: if (panels.col !== null) draw(getContext("2d"), width, height)
            }
        }

        MonitorPanel {
            objectName: "healthPanel"
            clip: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            implicitHeight: 160
            title: qsTr("Health timeline")
            rightText: panels.col === null ? ""
                       : qsTr("keyframe asks <b>%1</b> · corrupt <b>%2</b> · pacer late <b>%3</b>")
                         .arg(panels.sumOrDash(panels.m.pli)).arg(panels.sumOrDash(panels.m.corrupt))
                         .arg(panels.sumOrDash(panels.m.late))

            Canvas {
                id: healthCanvas
                objectName: "healthCanvas"
                anchors.fill: parent
                renderStrategy: Canvas.Threaded

                function draw(ctx, w, h) {
                    const c = panels.col
                    ctx.clearRect(0, 0, w, h)
                    const rows = [[qsTr("Corrupt frames"), c.list(panels.m.corrupt), Theme.danger],
                                  [qsTr("Keyframe asks"), c.list(panels.m.pli), c.cSlow],
                                  [qsTr("Pacer late"), c.list(panels.m.late), Theme.accent]]
                    const labelW = 86, blocks = 30, gap = 2, per = 2 * c.rate
                    // (At least a pixel: a canvas narrower than the labels and
                    // gaps would otherwise draw blocks of negative width.)
                    const bw = Math.max(1, (w - labelW - gap * (blocks - 1)) / blocks)
                    const rowH = 9
                    const rowGap = (h - 12 - 3 * rowH) / 3
                    ctx.font = "10px sans-serif"
                    for (let r = 0; r < rows.length; ++r) {
                        const [name, values, colour] = rows[r]
                        const y = 2 + r * (rowH + rowGap)
                        ctx.fillStyle = Theme.textMuted
                        ctx.fillText(name, 0, y + 8)
                        const n = values.length
                        for (let b = 0; b < blocks; ++b) {
                            const i0 = n - per * (blocks - b)
                            let v = 0
                            for (let i = Math.max(0, i0); i < Math.min(n, i0 + per); ++i)
                                v += Number(values[i]) || 0
                            const hasData = i0 + per - 1 >= 0 && n > 0
                            const x = labelW + b * (bw + gap)
                            if (v > 0) {
                                ctx.fillStyle = c.rgba(colour, 0.35)
                                ctx.fillRect(x - 2, y - 2, bw + 4, 13)
                                ctx.fillStyle = colour
                            } else if (hasData) {
                                ctx.fillStyle = c.rgba(c.cOut, b === blocks - 1 ? 0.5 : 0.2)
                            } else {
                                ctx.fillStyle = c.rgba(Theme.text, 0.06)
                            }
                            ctx.fillRect(x, y, bw, rowH)
                        }
                    }
                    ctx.font = "9px sans-serif"
                    ctx.fillStyle = Theme.textMuted
                    ctx.fillText(qsTr("−60 s"), labelW, h - 1)
                    const each = qsTr("each block = 2 s")
                    ctx.fillText(each, labelW + (w - labelW - ctx.measureText(each).width) / 2, h - 1)
                    const now = qsTr("now")
                    ctx.fillText(now, w - ctx.measureText(now).width, h - 1)
                }
                onPaint: if (panels.col !== null) draw(getContext("2d"), width, height)
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        spacing: 12

        MonitorPanel {
            objectName: "specPanel"
            clip: true
            Layout.minimumWidth: 0
            implicitHeight: 190
            title: qsTr("Spectrum")
            rightText: panels.live
                       ? qsTr("32 bands · 60 Hz – 16 kHz · stereo 48 kHz · peak <b>%1</b> dBFS")
                         .arg(Number(panels.col.dispPeak).toFixed(1))
                       : qsTr("32 bands · 60 Hz – 16 kHz")

            Canvas {
                id: specCanvas
                objectName: "specCanvas"
                anchors.fill: parent
                // Drawn with the scene graph, not on a thread of its own like
                // the graphs: it paints 30 times a second while live, and on a
                // busy machine the threaded canvas lost its last paint, so the
                // live bars stayed up after the share had stopped.
                renderStrategy: Canvas.Cooperative

                // The smoothed band values and the falling peak marks.
                property var cur: []
                property var peaks: []

                readonly property var freqLabels: [[0, "60"], [8.2, "250"], [16.1, "1k"], [24.1, "4k"], [28, "8k"],
                                                   [31.2, "16k"]]

                // Each band moves towards the session's value: quickly up,
                // slowly down.
                function step() {
                    const sp = panels.scr !== null && panels.scr.spectrum ? panels.scr.spectrum : []
                    const next = cur.length === 32 ? cur.slice() : new Array(32).fill(0)
                    for (let i = 0; i < 32; ++i) {
                        const t = i < sp.length ? Number(sp[i]) || 0 : 0
                        next[i] += (t - next[i]) * (t > next[i] ? 0.55 : 0.22)
                    }
                    cur = next
                }

                function draw(ctx, w, h) {
                    const c = panels.col
                    ctx.clearRect(0, 0, w, h)
                    const live = panels.live
                    const sp = live ? cur : []
                    const bands = 32
                    const base = h - 12 - 16
                    const H = base - 6
                    const slot = w / bands
                    const barW = Math.max(2, slot - 3)
                    ctx.fillStyle = Theme.textMuted
                    ctx.font = "9px sans-serif"
                    ctx.strokeStyle = c.rgba(Theme.text, 0.06)
                    ctx.lineWidth = 1
                    const marks = [[1, qsTr("0 dB")], [0.6, "−24"], [0.2, "−48"]]
                    for (let k = 0; k < marks.length; ++k) {
                        const [frac, label] = marks[k]
                        const y = Math.round(base - H * frac) + 0.5
                        ctx.beginPath()
                        ctx.moveTo(0, y)
                        ctx.lineTo(w, y)
                        ctx.stroke()
                        ctx.fillText(label, w - ctx.measureText(label).width - 2, k === 0 ? y + 10 : y - 2)
                    }
                    for (const [pos, label] of freqLabels)
                        ctx.fillText(label, Math.min(w - 14, pos * slot + 1), h - 2)
                    const bar = ctx.createLinearGradient(0, base, 0, 6)
                    bar.addColorStop(0, Theme.accent)
                    bar.addColorStop(0.6, Theme.success)
                    bar.addColorStop(1, "#eaf6ff")
                    const mirror = ctx.createLinearGradient(0, base + 2, 0, base + 16)
                    mirror.addColorStop(0, c.rgba(Theme.accent, 0.3))
                    mirror.addColorStop(1, c.rgba(Theme.accent, 0))
                    if (peaks.length !== bands)
                        peaks = new Array(bands).fill(0)
                    const pk = peaks.slice()
                    for (let i = 0; i < bands; ++i) {
                        const v = i < sp.length ? Number(sp[i]) || 0 : 0
                        pk[i] = Math.max(v, pk[i] - 0.008)
                        const bh = Math.max(2, H * v)
                        const x = i * slot + 1
                        if (!live) {
                            ctx.fillStyle = c.rgba(Theme.text, 0.08)
                            ctx.fillRect(x, base - 2, barW, 2)
                            continue
                        }
                        ctx.fillStyle = bar
                        ctx.fillRect(x, base - bh, barW, bh)
                        ctx.fillStyle = mirror
                        ctx.fillRect(x, base + 2, barW, Math.max(2, Math.min(14, bh * 0.25)))
                        ctx.fillStyle = "#eaf6ff"
                        ctx.fillRect(x, base - Math.max(2, H * pk[i]) - 3, barW, 2)
                    }
                    peaks = pk
                }
                onPaint: if (panels.col !== null) draw(getContext("2d"), width, height)

                Timer {
                    objectName: "phoneSpectrumTimer"
                    interval: 33
                    repeat: true
                    running: panels.live && panels.pageLive
                    onTriggered: {
                        specCanvas.step()
                        if (panels.pageLive)
                            specCanvas.requestPaint()
                    }
                    onRunningChanged: {
                        if (running)
                            return
                        specCanvas.cur = []
                        specCanvas.peaks = []
                        if (panels.pageLive)
                            specCanvas.requestPaint()
                    }
                }
            }
        }

        MonitorPanel {
            objectName: "levelPanel"
            clip: true
            Layout.fillWidth: false
            Layout.preferredWidth: 250
            implicitHeight: 190
            title: qsTr("Level")
            rightText: panels.live ? qsTr("delay %1 ms · matched").arg(Number(panels.m.paceMs || 0))
                                   : qsTr("L · R · mic")

            RowLayout {
                id: levelRow
                anchors.fill: parent
                spacing: 14

                Item { Layout.fillWidth: true }
                PhoneMeter {
                    objectName: "meterL"
                    columnHeight: levelRow.height
                    name: "L"
                    on: panels.live
                    level: on ? panels.col.ledL : -60
                    shown: panels.col !== null ? panels.col.dispL : -60
                }
                PhoneMeter {
                    objectName: "meterR"
                    columnHeight: levelRow.height
                    name: "R"
                    on: panels.live
                    level: on ? panels.col.ledR : -60
                    shown: panels.col !== null ? panels.col.dispR : -60
                }
                PhoneMeter {
                    objectName: "meterMic"
                    columnHeight: levelRow.height
                    Layout.leftMargin: 14
                    name: qsTr("MIC")
                    on: panels.micOn
                    level: on ? panels.col.ledMic : -60
                    shown: panels.col !== null ? panels.col.dispMic : -60
                }
                ColumnLayout {
                    objectName: "levelScale"
                    Layout.fillHeight: true
                    Layout.bottomMargin: 30
                    spacing: 0

                    ScaleMark { text: "0" }
                    Item { Layout.fillHeight: true }
                    ScaleMark { text: "−12" }
                    Item { Layout.fillHeight: true }
                    ScaleMark { text: "−24" }
                    Item { Layout.fillHeight: true }
                    ScaleMark { text: "−40" }
                    Item { Layout.fillHeight: true }
                    ScaleMark { text: "−60" }
                }
                Item { Layout.fillWidth: true }
            }
        }
    }

    component ScaleMark: Label {
        font.pixelSize: 9
        color: Theme.textMuted
    }

    // One meter: 17 segments from 0 dBFS at the top to −60, its name and
    // its number ("off" while the meter is off).
    component PhoneMeter: ColumnLayout {
        id: meter

        property string name: ""
        property bool on: false
        property real level: -60
        property real shown: -60
        // The height the meter columns fill.
        property real columnHeight: 0

        // The level segment k stands for.
        function need(k) { return -60 + 60 * (17 - k) / 17 }

        Layout.fillHeight: true
        spacing: 4

        Column {
            objectName: "segments"
            Layout.alignment: Qt.AlignHCenter
            spacing: 2

            Repeater {
                model: 17
                delegate: Rectangle {
                    required property int index
                    readonly property real need: meter.need(index)
                    readonly property bool lit: meter.level >= need
                    width: 16
                    height: Math.max(3, (meter.columnHeight - 34 - 2 * 16) / 17)
                    radius: 2
                    color: !lit ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
                           : need > -6 ? Theme.marker : need > -14 ? Theme.accent : Theme.success
                    Behavior on color { ColorAnimation { duration: 60 } }
                }
            }
        }
        // The name and the number take 13 each, so that the column is
        // exactly as high as the panel gives it.
        Label {
            objectName: "meterName"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 13
            verticalAlignment: Text.AlignVCenter
            text: meter.name
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.letterSpacing: 1.2
            font.weight: Font.DemiBold
            color: Theme.textMuted
        }
        Label {
            objectName: "meterValue"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 36
            Layout.preferredHeight: 13
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: meter.on ? Number(meter.shown).toFixed(1) : qsTr("off")
            textFormat: Text.PlainText
            // Tabular digits: DejaVu Sans has them by default.
            font.family: "DejaVu Sans"
            font.pixelSize: 10
            color: meter.on ? Theme.text : Theme.textMuted
        }
    }
}
