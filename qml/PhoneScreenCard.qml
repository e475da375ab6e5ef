// The Phone page's "Phone screen" card: the phone-screen session
// (app.phoneScreen) with its live preview, the quality the phone is asked to
// send, the session's status, the sound routes, the stream's figures from
// its monitor map, the phone screen window's options and, while that window
// is the attached game, the status bar that is shown over games.
//
// The preview's mirror, the scroll and level timers and the status dot's
// pulse run only while the page is shown (`pageLive`); the mirror and the
// scroll timer only while the phone screen is live. The levels smoothed here
// and `scrollF` are what the monitor graphs under the figures draw.
//
// The phone's name comes from the phone and is shown as plain text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Korvel
import Korvel.Native

Card {
    id: phoneScreenCard
    objectName: "phoneScreenCard"
    heading: qsTr("Phone screen")

    // The settings window, and whether it shows this page.
    property var win: null
    property bool pageLive: false

    readonly property QtObject scr: app.phoneScreen || null
    readonly property QtObject voice: app.phoneVoice || null
    readonly property QtObject speaker: app.phoneSpeaker || null
    readonly property bool live: scr !== null && scr.state === "live"
    readonly property bool voiceLive: voice !== null && voice.state === "live"
    // The live picture's size; the default shape while not live or while
    // either side is not known.
    readonly property bool sized: live && scr.videoSize.width > 0 && scr.videoSize.height > 0
    readonly property int picW: sized ? scr.videoSize.width : 886
    readonly property int picH: sized ? scr.videoSize.height : 1918

    // max(140, min(680, 300 × h / w)), halves rounded up.
    readonly property int previewHeight: Math.max(140, Math.min(680, Math.floor(300 * picH / picW + 0.5)))

    visible: scr !== null

    RowLayout {
        Layout.fillWidth: true
        spacing: 20

        // The preview and the quality the phone sends.
        ColumnLayout {
            Layout.preferredWidth: 300
            Layout.maximumWidth: 300
            Layout.alignment: Qt.AlignTop
            spacing: 10

            Rectangle {
                id: phonePreviewBox
                objectName: "phonePreviewBox"
                implicitWidth: 300
                implicitHeight: phoneScreenCard.previewHeight
                Layout.preferredWidth: 300
                Layout.preferredHeight: phoneScreenCard.previewHeight
                Layout.alignment: Qt.AlignTop
                radius: 12
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                clip: true

                VideoOutput {
                    id: phonePreview
                    objectName: "phonePreview"
                    anchors.fill: parent
                    anchors.margins: 2
                    fillMode: VideoOutput.PreserveAspectFit
                    visible: phoneScreenCard.live
                }

                SinkMirror {
                    id: previewMirror
                    objectName: "phonePreviewMirror"
                    source: phoneScreenCard.live && phoneScreenCard.pageLive && phoneScreenCard.scr !== null
                            ? phoneScreenCard.scr.videoSink : null
                    target: phonePreview.videoSink
                }

                Label {
                    objectName: "phonePreviewGame"
                    anchors.centerIn: parent
                    visible: !phoneScreenCard.live
                    text: qsTr("GAME")
                    font.pixelSize: 11
                    font.letterSpacing: 1.5
                    color: Theme.textMuted
                }
            }

            Label {
                Layout.topMargin: 2
                text: qsTr("PHONE SENDS")
                font.pixelSize: 10
                font.letterSpacing: 1.4
                font.weight: Font.DemiBold
                color: Theme.textMuted
            }

            Segmented {
                id: phoneQualitySeg
                objectName: "phoneQualitySeg"
                readonly property var names: ["720p30", "720p60", "1080p60"]
                options: [qsTr("720p30"), qsTr("720p60"), qsTr("1080p60")]
                // A quality outside the three (a preset the phone chose)
                // highlights none; "720p60" only while none is known.
                current: {
                    const q = phoneScreenCard.scr !== null ? String(phoneScreenCard.scr.quality) : ""
                    return q === "" ? 1 : names.indexOf(q)
                }
                enabled: phoneScreenCard.live
                opacity: enabled ? 1 : 0.5
                availableWidth: 300
                onPicked: index => {
                    if (!phoneScreenCard.scr || !phoneScreenCard.scr.requestQuality(names[index]))
                        console.warn("phone screen: quality request refused")
                }
            }

            Caption {
                objectName: "phoneQualityCaption"
                text: phoneScreenCard.live
                      ? qsTr("Applies right away — the phone restarts the stream (about a second). 1080p60 needs good Wi-Fi.")
                      : qsTr("Pick while the phone is sharing. 720p60 is the default; 1080p60 needs good Wi-Fi.")
            }
        }

        // The status, sound routes, figures and options.
        ColumnLayout {
            id: phoneCol
            objectName: "phoneCol"
            // The width left beside the preview, whatever its contents ask.
            Layout.fillWidth: true
            Layout.preferredWidth: 100
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignTop
            spacing: 10

            readonly property var m: phoneScreenCard.scr !== null && phoneScreenCard.scr.monitor
                                     ? phoneScreenCard.scr.monitor : ({})
            readonly property bool live: phoneScreenCard.live
            readonly property color cIn: Theme.accent
            readonly property color cOut: Theme.success
            readonly property color cGen: Theme.kindVertical
            readonly property color cSlow: Theme.marker
            readonly property int rate: m.rate > 0 ? m.rate : 1
            readonly property int healthPct: health(m, live)
            property real monAt: 0
            property real scrollF: 0
            property real dispL: -60
            property real dispR: -60
            property real dispMic: -60
            property real dispPeak: -60
            property real ledL: -60
            property real ledR: -60
            property real ledMic: -60
            property real accL: -60
            property real accR: -60
            property real accMic: -60
            property int accN: 0

            function list(arr) { return arr ? arr : [] }
            function last(arr) { const a = list(arr); return a.length > 0 ? Number(a[a.length - 1]) : 0 }
            function last1(arr) {
                const a = list(arr)
                let s = 0
                for (let i = Math.max(0, a.length - rate); i < a.length; ++i)
                    s += Number(a[i])
                return s
            }
            function perSec(arr) { return list(arr).map(v => Number(v) * rate) }
            function sum(arr) { return list(arr).reduce((s, v) => s + Number(v), 0) }
            function maxOf(arr, floor) { return list(arr).reduce((s, v) => Math.max(s, Number(v)), floor) }
            function avg(arr) { const a = list(arr); return a.length > 0 ? sum(a) / a.length : 0 }
            function fmt(v, d) { return live ? Number(v).toFixed(d) : "—" }
            function rgba(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

            // The scroll timer, whose ticks and stop the scrolling graphs
            // repaint on.
            readonly property Timer scroller: scrollTimer

            // The dashed reference lines and labels of a graph whose plot
            // runs from y = top (yMax) down to y = h - bottom (0); ticks are
            // {v, t} records.
            function grid(ctx, w, h, yMax, ticks, top, bottom) {
                ctx.lineWidth = 1
                ctx.strokeStyle = rgba(Theme.text, 0.07)
                ctx.setLineDash([2, 4])
                ctx.fillStyle = Theme.textMuted
                ctx.font = "9px sans-serif"
                for (const tick of ticks) {
                    const y = Math.round(h - bottom - (h - bottom - top) * tick.v / yMax) + 0.5
                    ctx.beginPath()
                    ctx.moveTo(0, y)
                    ctx.lineTo(w, y)
                    ctx.stroke()
                    ctx.fillText(tick.t, 2, y - 3)
                }
                ctx.setLineDash([])
                ctx.fillText(qsTr("−60 s"), 2, h - 2)
                const now = qsTr("now")
                ctx.fillText(now, w - ctx.measureText(now).width - 2, h - 2)
            }

            // One series as a line (optionally filled, dashed or with a glow
            // of a wider translucent stroke) that slides left by `scrollF`
            // of a step between monitor updates, its newest value held flat
            // to the right edge.
            function area(ctx, w, h, data, yMax, colour, opts, top, bottom) {
                if (!data || data.length < 2)
                    return
                const n = data.length
                const step = w / (n - 1)
                const f = scrollF
                const x = i => (i - f) * step
                const y = v => h - bottom - (h - bottom - top) * Math.min(Math.max(0, Number(v)), yMax) / yMax
                const yLast = y(data[n - 1])
                if (opts.fill) {
                    const g = ctx.createLinearGradient(0, top, 0, h - bottom)
                    g.addColorStop(0, rgba(colour, 0.38))
                    g.addColorStop(1, rgba(colour, 0))
                    ctx.beginPath()
                    ctx.moveTo(x(0), h - bottom)
                    for (let i = 0; i < n; ++i)
                        ctx.lineTo(x(i), y(data[i]))
                    ctx.lineTo(w, yLast)
                    ctx.lineTo(w, h - bottom)
                    ctx.closePath()
                    ctx.fillStyle = g
                    ctx.fill()
                }
                ctx.beginPath()
                ctx.moveTo(x(0), y(data[0]))
                for (let i = 1; i < n; ++i)
                    ctx.lineTo(x(i), y(data[i]))
                ctx.lineTo(w, yLast)
                if (opts.dash)
                    ctx.setLineDash([3, 3])
                if (opts.glow) {
                    ctx.lineWidth = 7
                    ctx.strokeStyle = rgba(colour, 0.18)
                    ctx.stroke()
                }
                ctx.lineWidth = opts.dash ? 1.5 : 2.2
                ctx.strokeStyle = colour
                ctx.stroke()
                ctx.setLineDash([])
                if (!opts.dash) {
                    ctx.beginPath()
                    ctx.arc(w - 1, yLast, 3.5, 0, 2 * Math.PI)
                    ctx.fillStyle = colour
                    ctx.fill()
                }
            }
            // The share of the last minute's entries without a corrupt
            // frame, a key-frame request or a late picture; -1 without one.
            function health(map, isLive) {
                const corrupt = list(map.corrupt)
                const pli = list(map.pli)
                const late = list(map.late)
                const n = corrupt.length
                if (n === 0 || !isLive)
                    return -1
                let clean = 0
                for (let i = 0; i < n; ++i)
                    if (!(Number(corrupt[i]) > 0) && !(i < pli.length && Number(pli[i]) > 0)
                            && !(i < late.length && Number(late[i]) > 0))
                        ++clean
                return Math.floor(100 * clean / n + 0.5)
            }
            function resetLevels() {
                dispPeak = dispL = dispR = dispMic = -60
                ledL = ledR = ledMic = -60
                accL = accR = accMic = -60
                accN = 0
            }

            Connections {
                target: phoneScreenCard.scr
                function onMonitorChanged() {
                    phoneCol.monAt = Date.now()
                    phoneCol.scrollF = 0
                }
            }

            Timer {
                id: scrollTimer
                objectName: "phoneScrollTimer"
                interval: 50
                repeat: true
                running: phoneCol.live && phoneScreenCard.pageLive
                onTriggered: phoneCol.scrollF = Math.min(1, (Date.now() - phoneCol.monAt) * phoneCol.rate / 1000)
                onRunningChanged: if (!running) phoneCol.scrollF = 0
            }

            Timer {
                id: levelTimer
                objectName: "phoneLevelTimer"
                interval: 50
                repeat: true
                running: phoneScreenCard.pageLive && (phoneCol.live || phoneScreenCard.voiceLive)
                onTriggered: {
                    const l = phoneCol.live ? Number(phoneScreenCard.scr.levelL) : -60
                    const r = phoneCol.live ? Number(phoneScreenCard.scr.levelR) : -60
                    const mc = phoneScreenCard.voiceLive ? Number(phoneScreenCard.voice.levelL) : -60
                    phoneCol.ledL = Math.max(l, phoneCol.ledL - 1)
                    phoneCol.ledR = Math.max(r, phoneCol.ledR - 1)
                    phoneCol.ledMic = Math.max(mc, phoneCol.ledMic - 1)
                    phoneCol.accL = Math.max(phoneCol.accL, l)
                    phoneCol.accR = Math.max(phoneCol.accR, r)
                    phoneCol.accMic = Math.max(phoneCol.accMic, mc)
                    if (++phoneCol.accN >= 10) {
                        phoneCol.dispL = phoneCol.accL
                        phoneCol.dispR = phoneCol.accR
                        phoneCol.dispMic = phoneCol.accMic
                        phoneCol.dispPeak = Math.max(phoneCol.accL, phoneCol.accR)
                        phoneCol.accL = phoneCol.accR = phoneCol.accMic = -60
                        phoneCol.accN = 0
                    }
                }
                onRunningChanged: if (!running) phoneCol.resetLevels()
            }

            // Status header.
            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                Item {
                    id: phoneDot
                    objectName: "phoneDot"
                    implicitWidth: 14
                    implicitHeight: 14
                    readonly property bool busy: phoneScreenCard.scr !== null && phoneScreenCard.scr.state !== "off"
                                                 && !phoneScreenCard.live
                    readonly property color colour: phoneScreenCard.live ? Theme.success
                                                    : busy ? Theme.accent : Theme.textMuted

                    Rectangle {
                        anchors.centerIn: parent
                        width: 19
                        height: 19
                        radius: 9.5
                        color: "transparent"
                        border.width: 4
                        border.color: phoneDot.colour
                        opacity: phoneScreenCard.live ? 0.25 : 0.14
                    }
                    Rectangle {
                        objectName: "phoneDotFill"
                        anchors.centerIn: parent
                        width: 9
                        height: 9
                        radius: 4.5
                        color: phoneDot.colour
                    }

                    SequentialAnimation on opacity {
                        id: pulse
                        running: phoneDot.busy && phoneScreenCard.pageLive
                        loops: Animation.Infinite
                        NumberAnimation { to: 0.35; duration: 700 }
                        NumberAnimation { to: 1; duration: 700 }
                        onRunningChanged: if (!running) phoneDot.opacity = 1
                    }
                    readonly property bool pulsing: pulse.running
                }

                Label {
                    id: statusText
                    objectName: "phoneStatusText"
                    Layout.maximumWidth: 420
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.text
                    text: {
                        const s = phoneScreenCard.scr
                        if (s === null)
                            return ""
                        if (phoneScreenCard.live)
                            return qsTr("Sharing from %1").arg(String(s.phone))
                        if (s.state === "connecting")
                            return qsTr("Connecting · %1").arg(String(s.phone))
                        if (s.state === "waiting")
                            return qsTr("Waiting for %1").arg(String(s.phone))
                        return qsTr("Off")
                    }
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Phone screen status " + text
                }

                Rectangle {
                    objectName: "phoneCodecPill"
                    visible: phoneScreenCard.live && String(phoneScreenCard.scr.codec) !== ""
                    implicitHeight: 22
                    implicitWidth: codecLbl.implicitWidth + 16
                    radius: 6
                    color: phoneCol.rgba(Theme.accent, 0.14)
                    border.width: 1
                    border.color: phoneCol.rgba(Theme.accent, 0.4)

                    Label {
                        id: codecLbl
                        objectName: "codecLbl"
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.accentSoft
                        text: {
                            const s = phoneScreenCard.scr
                            if (s === null)
                                return ""
                            const q = String(s.quality)
                            return String(s.codec) + (q !== "" ? " · " + q : "")
                        }
                    }
                }

                Item { Layout.fillWidth: true; Layout.minimumWidth: 0 }

                Button {
                    id: showWindow
                    objectName: "phoneShowWindow"
                    flat: true
                    visible: phoneScreenCard.scr !== null && phoneScreenCard.scr.everStarted === true
                    text: qsTr("Show window")
                    font.pixelSize: 12
                    Accessible.name: qsTr("Show the Phone screen window")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Bring back the KORVEL Phone screen window (closing it never stops the share).")
                    onClicked: app.showPhoneScreen()
                }
            }

            // Status line.
            Label {
                objectName: "phoneStatusLine"
                Layout.fillWidth: true
                Layout.topMargin: -6
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textMuted
                text: {
                    const s = phoneScreenCard.scr
                    if (s === null)
                        return ""
                    if (!phoneScreenCard.live)
                        return qsTr("Open KORVEL Deck on the phone and tap Share phone screen. Monitors light up on the first frame.")
                    const up = app.phoneUpscale === "1.5" ? "1.5×" : app.phoneUpscale === "2" ? "2×" : "1:1"
                    return qsTr("%1 × %2 · shown %3 · %4 fps · %5 Mbps").arg(s.videoSize.width).arg(s.videoSize.height)
                           .arg(up).arg(s.fps).arg((Number(s.kbps) / 1000).toFixed(1))
                }
            }

            // Sound routes.
            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                PhoneChip {
                    objectName: "chipGameSound"
                    Layout.preferredWidth: 1
                    label: qsTr("GAME SOUND")
                    on: phoneScreenCard.live && phoneScreenCard.scr.mic === true
                    value: on ? qsTr("Stereo 48 kHz → Game track") : qsTr("Off")
                }
                PhoneChip {
                    objectName: "chipPhoneMic"
                    Layout.preferredWidth: 1
                    label: qsTr("PHONE MIC")
                    on: phoneScreenCard.voiceLive
                    value: on ? qsTr("On → Phone mic") : qsTr("Off")
                }
                PhoneChip {
                    objectName: "chipSpeakers"
                    Layout.preferredWidth: 1
                    readonly property QtObject sp: phoneScreenCard.speaker
                    label: qsTr("PC SPEAKERS")
                    on: sp !== null && (sp.active === true || sp.enabled === true)
                    onColor: sp !== null && sp.active === true ? Theme.success : Theme.accent
                    value: sp === null ? qsTr("Off")
                           : sp.active === true ? qsTr("Playing")
                           : sp.enabled === true ? qsTr("On while sharing") : qsTr("Off")
                }
            }

            // The stream's figures.
            GridLayout {
                Layout.fillWidth: true
                columns: 6
                columnSpacing: 10
                rowSpacing: 10

                Kpi {
                    objectName: "kpiFps"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    readonly property int gen: phoneCol.last1(phoneCol.m.gen)
                    label: qsTr("Shown fps")
                    value: phoneCol.live ? String(Math.round(phoneCol.last1(phoneCol.m.fpsOut))) : "—"
                    unit: phoneCol.live ? qsTr("/ phone %1").arg(Math.round(phoneCol.last1(phoneCol.m.fpsIn)))
                                        : qsTr("/ phone —")
                    sub: !app.phoneFramegen ? qsTr("framegen off")
                         : phoneCol.live && gen > 0 ? qsTr("● framegen +%1").arg(gen) : qsTr("framegen ready")
                    subColor: app.phoneFramegen && phoneCol.live && gen > 0 ? phoneCol.cGen : Theme.textMuted
                }
                Kpi {
                    objectName: "kpiBitrate"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    readonly property real cap: Number(phoneCol.m.kbpsCap || 0)
                    label: qsTr("Bitrate")
                    value: phoneCol.live ? (phoneCol.last(phoneCol.m.kbps) / 1000).toFixed(1) : "—"
                    unit: qsTr("Mbps · cap %1").arg(Math.round(cap / 1000))
                    barFrac: phoneCol.live && cap > 0 ? phoneCol.last(phoneCol.m.kbps) / cap : 0
                }
                Kpi {
                    objectName: "kpiLatency"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: qsTr("Latency")
                    value: phoneCol.live ? String(Number(phoneCol.m.paceMs || 0)) : "—"
                    unit: qsTr("ms pacer")
                    sub: qsTr("audio matched to the picture")
                }
                Kpi {
                    objectName: "kpiSourceGap"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    readonly property real src: Number(phoneCol.m.srcMs || 0)
                    label: qsTr("Source gap")
                    value: phoneCol.fmt(src, 1)
                    unit: qsTr("ms")
                    sub: !phoneCol.live ? qsTr("waiting for cadence")
                         : src > 0 ? qsTr("locked · %1 vsync").arg(Math.max(1, Math.round(src / 16.67)))
                         : qsTr("measuring…")
                }
                Kpi {
                    objectName: "kpiFramegen"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: qsTr("Framegen")
                    value: app.phoneFramegen && phoneCol.live ? phoneCol.fmt(Number(phoneCol.m.genMs || 0), 1) : "—"
                    unit: qsTr("ms · GPU")
                    sub: !app.framegenAvailable ? qsTr("not in this build")
                         : !app.phoneFramegen ? qsTr("off")
                         : qsTr("%1 made · %2 late").arg(phoneCol.sum(phoneCol.m.gen)).arg(phoneCol.sum(phoneCol.m.late))
                }
                Kpi {
                    objectName: "kpiHealth"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    readonly property int pct: phoneCol.healthPct
                    label: qsTr("Health")
                    value: pct < 0 ? "—" : String(pct)
                    valueColor: pct < 0 ? Theme.text : pct >= 95 ? Theme.success : pct >= 80 ? Theme.marker : Theme.danger
                    unit: qsTr("% · 60 s")
                    sub: phoneCol.live ? qsTr("%1 corrupt · %2 keyframe asks").arg(phoneCol.sum(phoneCol.m.corrupt))
                                                                               .arg(phoneCol.sum(phoneCol.m.pli))
                                       : qsTr("no session yet")
                }
            }

            // The monitor graphs and level meters.
            PhoneMonitorPanels {
                col: phoneCol
                card: phoneScreenCard
            }

            // The phone screen window's options.
            SettingRow {
                objectName: "phoneAutoAttachRow"
                label: qsTr("Attach when the phone starts sharing")
                description: qsTr("Only if nothing else is attached.")

                Switch {
                    objectName: "phoneAutoAttachSwitch"
                    checked: app.phoneAutoAttach === true
                    Accessible.name: qsTr("Attach when the phone starts sharing")
                    onToggled: app.phoneAutoAttach = checked
                }
            }

            SettingRow {
                objectName: "phoneFitRow"
                label: qsTr("Fit")
                description: qsTr("Tall phone picture in a 16:9 clip. Applies to the Phone screen window, so clips, Go Live, Link and the sharing window all follow.")

                Segmented {
                    objectName: "phoneFitSeg"
                    readonly property var values: ["blur", "black", "tall"]
                    options: [qsTr("Blur sides"), qsTr("Black"), qsTr("9:16 only")]
                    availableWidth: Math.round(phoneCol.width * 0.55)
                    current: app.phoneFit === "black" ? 1 : app.phoneFit === "tall" ? 2 : 0
                    onPicked: index => app.phoneFit = values[index]
                }
            }

            SettingRow {
                objectName: "phonePictureRow"
                label: qsTr("Picture")
                description: qsTr("1:1 = the window is exactly the picture the phone sends (at most %1 px wide), nothing scaled. Sharpen adds detail at 1:1; 1.5× / 2× make the window (and so clips, Link and the sharing window) bigger with bicubic upscaling + sharpening — for 1440p/4K output.")
                             .arg(Math.max(phoneScreenCard.picW, phoneScreenCard.picH))

                Segmented {
                    objectName: "phonePictureSeg"
                    readonly property var values: ["off", "sharpen", "1.5", "2"]
                    options: [qsTr("1:1"), qsTr("1:1 + sharpen"), "1.5×", "2×"]
                    availableWidth: Math.round(phoneCol.width * 0.55)
                    current: app.phoneUpscale === "off" ? 0 : app.phoneUpscale === "1.5" ? 2
                             : app.phoneUpscale === "2" ? 3 : 1
                    onPicked: index => app.phoneUpscale = values[index]
                }
            }

            SettingRow {
                objectName: "phoneFramegenRow"
                label: qsTr("Frame generation")
                description: app.framegenAvailable
                             ? qsTr("Games that draw 30 fps get an AI in-between frame on this PC's GPU → 60 fps in clips, Go Live, Link and the sharing window. Adds ~20 ms of delay; off when the phone already sends 60.")
                             : qsTr("Not in this build (needs the RIFE model next to KORVEL and a Vulkan GPU).")

                Switch {
                    objectName: "phoneFramegenSwitch"
                    enabled: app.framegenAvailable === true
                    checked: app.phoneFramegen === true
                    Accessible.name: qsTr("Frame generation")
                    onToggled: app.phoneFramegen = checked
                }
            }

            Caption {
                objectName: "phoneOptionsCaption"
                text: qsTr("The phone's game is a window like any game: record, Instant Replay, Go Live, Link, cards and crop all work. Game sound from the phone goes to the Game track, so your clips keep it apart from your mic. If the game doesn't allow sound capture, you'll see \"picture only\" on the phone.")
            }
        }
    }

    // The status bar of the attached phone screen window.
    ColumnLayout {
        objectName: "phoneBarColumn"
        Layout.fillWidth: true
        Layout.preferredWidth: 100
        Layout.topMargin: 6
        spacing: 8
        visible: app.attached === true && app.attachedExe === "KORVEL Phone screen"

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Label {
                text: qsTr("STATUS BAR")
                font.pixelSize: 11
                font.letterSpacing: 1.5
                font.weight: Font.DemiBold
                color: Theme.textMuted
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.border
            }
            Label {
                text: qsTr("the same chips as on the game window")
                font.pixelSize: 12
                color: Theme.textMuted
            }
        }

        Item {
            id: phoneBarHost
            objectName: "phoneBarHost"
            Layout.fillWidth: true
            readonly property real barScale: Math.min(1, width / Math.max(1, phoneBar.implicitWidth))
            implicitHeight: Math.ceil((phoneBar.height + (phoneBar.menuOpen ? phoneBar.menuHeight + 8 : 0)) * barScale)
            Layout.preferredHeight: implicitHeight

            HoverHandler { id: barHover }

            StatusBar {
                id: phoneBar
                objectName: "phoneBar"
                embedded: true
                menuBelow: true
                cards: phoneScreenCard.win ? phoneScreenCard.win.overlayCards : []
                hovered: barHover.hovered
                transform: Scale { origin.x: 0; origin.y: 0; xScale: phoneBarHost.barScale; yScale: phoneBarHost.barScale }
            }
        }
    }
}
