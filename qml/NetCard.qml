// The Link's connection monitor on the game: the upload to the friends with
// a graph of the last minute, the video encoders' figures, transmission
// trouble and one row per friend. Every figure comes from the Link's
// statistics (app.link.net, rebuilt once a second); the card formats them,
// holds the trouble chips for 20 s and draws the graph. While the Link is off
// the card has no size.
//
// The rows keep their height while the figures change: the card lies over the
// game, and every change of its size moves pixels there.
import QtQuick
import QtQuick.Controls

Item {
    id: card

    readonly property QtObject link: app.link || null
    readonly property bool linkOn: link !== null && link.active === true
    readonly property var net: link && link.net ? link.net : ({})
    readonly property var peers: net.peers ? net.peers : []
    readonly property var hist: net.history ? net.history : []
    readonly property int kbps: num("kbps")
    readonly property color ice: "#7fe8ff"
    readonly property int holdMs: 20000
    property real skipSeenAt: 0
    property real kfSeenAt: 0
    property bool showSkip: false
    property bool showKf: false

    function num(k) {
        const v = Number(net[k])
        return net[k] === undefined || !isFinite(v) ? 0 : v
    }
    function str(k) {
        return net[k] === undefined || net[k] === null ? "" : String(net[k])
    }

    // Rounded half up to a number of decimals.
    function fixed(v, digits) {
        const f = Math.pow(10, digits)
        return (Math.round(v * f) / f).toFixed(digits)
    }
    function mbps(k) {
        const v = Number(k) || 0
        if (v >= 10000)
            return Math.round(v / 1000) + " Mbps"
        if (v >= 1000)
            return fixed(v / 1000, 1) + " Mbps"
        return Math.round(v) + " kbps"
    }
    function two(n) {
        return (n < 10 ? "0" : "") + n
    }
    function clock(sec) {
        const s = Math.max(0, Math.round(Number(sec) || 0))
        const h = Math.floor(s / 3600)
        const m = Math.floor((s % 3600) / 60)
        const r = s % 60
        return h > 0 ? h + ":" + two(m) + ":" + two(r) : m + ":" + two(r)
    }
    function bytes(mb) {
        const v = Number(mb) || 0
        return v >= 1024 ? fixed(v / 1024, 2) + " GB" : Math.round(v) + " MB"
    }
    function rttColor(ms) {
        if (ms < 0)
            return Theme.textMuted
        if (ms >= 150)
            return Theme.danger
        if (ms < 60)
            return Theme.success
        return Theme.text
    }
    function peakOf(h) {
        let m = 0
        for (let i = 0; i < h.length; ++i)
            m = Math.max(m, Number(h[i]) || 0)
        return m
    }
    function peakText() {
        const m = peakOf(hist)
        return m > 0 ? qsTr("peak %1").arg(mbps(m)) : ""
    }
    function pathText(p) {
        switch (p) {
        case "relay": return qsTr("Relay")
        case "lan": return "LAN"
        case "p2p": return "P2P"
        case "stage": return "Stage"
        }
        return ""
    }

    // The graph's geometry, apart from the painting: the scale, and the
    // points of a history in a canvas of that size (newest on the right
    // edge, 60 slots across).
    function graphScale(h) {
        return Math.max(1000, peakOf(h)) * 1.12
    }
    function graphPoints(h, w, ht) {
        if (h.length < 2)
            return []
        const max = graphScale(h)
        const step = w / 59
        const x0 = w - (h.length - 1) * step
        const pts = []
        for (let i = 0; i < h.length; ++i)
            pts.push(Qt.point(x0 + i * step, ht - (Number(h[i]) || 0) / max * (ht - 4) - 2))
        return pts
    }

    // The trouble chips show with the first non-zero value and stay until
    // the first update 20 s after the last one.
    function hold() {
        const now = Date.now()
        if (num("skipped") > 0)
            skipSeenAt = now
        if (num("keyframes") > 0)
            kfSeenAt = now
        showSkip = linkOn && skipSeenAt > 0 && now - skipSeenAt < holdMs
        showKf = linkOn && kfSeenAt > 0 && now - kfSeenAt < holdMs
    }
    onNetChanged: hold()

    visible: linkOn
    // It redraws on steps of its own (the connection's figures as they
    // come): on the game it is drawn in a window of its own, so that its
    // steps leave the rest of the overlay undrawn.
    readonly property bool ownWindow: true
    implicitWidth: linkOn ? 330 : 0
    implicitHeight: linkOn ? column.implicitHeight + 28 : 0
    onImplicitHeightChanged: {
        if (linkOn && implicitHeight > 0)
            console.debug("net card: height " + Math.round(implicitHeight))
    }

    component Chip: Rectangle {
        id: chip
        property string text
        property color fg: Qt.rgba(1, 1, 1, 0.78)
        property bool accent: false
        visible: text !== ""
        width: chipText.width + 16
        height: 22
        radius: 11
        color: accent ? Qt.rgba(card.ice.r, card.ice.g, card.ice.b, 0.16) : Qt.rgba(1, 1, 1, 0.07)
        border.width: 1
        border.color: accent ? Qt.rgba(card.ice.r, card.ice.g, card.ice.b, 0.35) : Qt.rgba(1, 1, 1, 0.06)
        readonly property alias label: chipText
        property real maxWidth: -1
        Text {
            id: chipText
            anchors.centerIn: parent
            width: chip.maxWidth > 0 ? Math.min(implicitWidth, chip.maxWidth - 16) : implicitWidth
            text: chip.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: chip.accent ? card.ice : chip.fg
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(8 / 255, 12 / 255, 18 / 255, 0.72)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.09)
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 1
            height: parent.height * 0.45
            radius: 15
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.07) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
            }
        }
    }

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 8

        // Header.
        Item {
            width: parent.width
            height: Math.max(rate.implicitHeight, 20)

            Rectangle {
                id: dot
                objectName: "statusDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                radius: 5
                color: card.peers.length > 0 ? "#3fb950" : "#d29922"
                SequentialAnimation on opacity {
                    id: dotPulse
                    running: card.visible && card.peers.length > 0
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.35; duration: 900 }
                    NumberAnimation { to: 1; duration: 900 }
                    onRunningChanged: if (!running) dot.opacity = 1
                }
            }
            Label {
                id: title
                anchors.left: dot.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "LINK"
                font.pixelSize: 13
                font.weight: Font.Black
                font.letterSpacing: 2
                color: card.ice
            }
            Label {
                objectName: "info"
                anchors.left: title.right
                anchors.leftMargin: 8
                anchors.right: rate.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("%n friend(s)", "", card.peers.length) + " · " + card.clock(card.num("uptime"))
                      + " · " + card.bytes(card.num("sentMb"))
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Qt.rgba(1, 1, 1, 0.5)
            }
            Column {
                id: rate
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: -2
                Label {
                    objectName: "rate"
                    anchors.right: parent.right
                    text: card.mbps(card.kbps)
                    font.pixelSize: 20
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    anchors.right: parent.right
                    text: "▲ " + qsTr("upload")
                    font.pixelSize: 10
                    color: Qt.rgba(1, 1, 1, 0.45)
                }
            }
        }

        // Graph of the last 60 totals.
        Item {
            width: parent.width
            height: 58
            Canvas {
                id: graph
                objectName: "graph"
                anchors.fill: parent
                antialiasing: true
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.clearRect(0, 0, width, height)
                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.07)
                    ctx.lineWidth = 1
                    for (let g = 1; g <= 3; ++g) {
                        const y = Math.round(height * g / 4) + 0.5
                        ctx.beginPath()
                        ctx.moveTo(0, y)
                        ctx.lineTo(width, y)
                        ctx.stroke()
                    }
                    const pts = card.graphPoints(card.hist, width, height)
                    if (pts.length < 2)
                        return
                    function trace() {
                        ctx.moveTo(pts[0].x, pts[0].y)
                        let p = pts[0]
                        for (let i = 1; i < pts.length; ++i) {
                            const q = pts[i]
                            ctx.quadraticCurveTo(p.x, p.y, (p.x + q.x) / 2, (p.y + q.y) / 2)
                            p = q
                        }
                        ctx.lineTo(p.x, p.y)
                        return p
                    }
                    ctx.beginPath()
                    const last = trace()
                    ctx.lineTo(last.x, height)
                    ctx.lineTo(pts[0].x, height)
                    ctx.closePath()
                    const grad = ctx.createLinearGradient(0, 0, 0, height)
                    grad.addColorStop(0, Qt.rgba(card.ice.r, card.ice.g, card.ice.b, 0.55))
                    grad.addColorStop(1, Qt.rgba(card.ice.r, card.ice.g, card.ice.b, 0.02))
                    ctx.fillStyle = grad
                    ctx.fill()
                    ctx.beginPath()
                    trace()
                    ctx.strokeStyle = card.ice
                    ctx.lineWidth = 1.6
                    ctx.stroke()
                    ctx.beginPath()
                    ctx.arc(last.x, last.y, 2.6, 0, 2 * Math.PI)
                    ctx.fillStyle = card.ice
                    ctx.fill()
                }
                onWidthChanged: requestPaint()
                Connections {
                    target: card
                    function onHistChanged() { graph.requestPaint() }
                }
            }
            Label {
                objectName: "peak"
                anchors.left: parent.left
                anchors.top: parent.top
                text: card.peakText()
                font.pixelSize: 10
                color: Qt.rgba(1, 1, 1, 0.4)
            }
            Label {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                text: "60 s"
                font.pixelSize: 10
                color: Qt.rgba(1, 1, 1, 0.35)
            }
        }

        // Encoder chips.
        Row {
            width: parent.width
            spacing: 6
            Chip {
                objectName: "fpsChip"
                accent: true
                text: card.num("fps") + " fps"
            }
            Chip {
                objectName: "encoderChip"
                maxWidth: 150
                text: card.str("encoder") === "" ? ""
                      : card.str("encoder") + (card.str("tiers") !== "" ? " · " + card.str("tiers") : "")
            }
            Chip {
                objectName: "encChip"
                text: qsTr("enc %1 ms").arg(card.num("encMs").toFixed(1))
            }
        }

        // Trouble chips, held.
        Row {
            objectName: "troubleRow"
            width: parent.width
            spacing: 6
            visible: card.showSkip || card.showKf
            Chip {
                objectName: "skipChip"
                visible: card.showSkip
                text: qsTr("skip %1/s").arg(card.num("skipped"))
                fg: Qt.rgba(1, 1, 1, 0.55)
            }
            Chip {
                objectName: "kfChip"
                visible: card.showKf
                text: qsTr("keyframes %1").arg(card.num("keyframes"))
                fg: card.num("keyframes") > 5 ? Theme.danger : Qt.rgba(1, 1, 1, 0.55)
            }
        }

        Rectangle {
            objectName: "divider"
            width: parent.width
            height: 1
            color: Qt.rgba(1, 1, 1, 0.08)
            visible: card.peers.length > 0
        }

        Repeater {
            objectName: "peerRows"
            model: card.peers
            delegate: Item {
                id: peerRow
                required property var modelData
                readonly property int ms: Number(modelData.rtt) >= 0 ? Number(modelData.rtt)
                                                                     : (modelData.latency === undefined ? -1 : Number(modelData.latency))
                readonly property color rc: card.rttColor(ms)
                objectName: "peerRow"
                width: column.width
                height: 22

                Row {
                    id: peerItems
                    anchors.fill: parent
                    spacing: 8
                    Rectangle {
                        objectName: "peerDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 9
                        height: 9
                        radius: 4.5
                        color: peerRow.modelData.color ? peerRow.modelData.color : card.ice
                    }
                    // The rest of the row; the row leaves out the spacing
                    // of a part without width.
                    Label {
                        objectName: "peerName"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, peerRow.width - 9 - qChip.width * (qChip.visible ? 1 : 0)
                                        - pChip.width * (pChip.visible ? 1 : 0) - rateText.width - pill.width
                                        - 8 * (2 + (qChip.visible ? 1 : 0) + (pChip.visible ? 1 : 0)
                                               + (rateText.width > 0 ? 1 : 0)))
                        text: String(peerRow.modelData.name || "")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Chip {
                        id: qChip
                        objectName: "qualityChip"
                        anchors.verticalCenter: parent.verticalCenter
                        text: String(peerRow.modelData.quality || "")
                        fg: Qt.rgba(1, 1, 1, 0.6)
                    }
                    Chip {
                        id: pChip
                        objectName: "pathChip"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.pathText(peerRow.modelData.path)
                        fg: peerRow.modelData.path === "relay" ? Theme.danger : Qt.rgba(1, 1, 1, 0.6)
                    }
                    Label {
                        id: rateText
                        objectName: "peerRate"
                        anchors.verticalCenter: parent.verticalCenter
                        text: Number(peerRow.modelData.kbps) > 0 ? card.mbps(peerRow.modelData.kbps) : ""
                        font.pixelSize: 11
                        color: Qt.rgba(1, 1, 1, 0.5)
                    }
                    Rectangle {
                        id: pill
                        objectName: "rttPill"
                        anchors.verticalCenter: parent.verticalCenter
                        width: rttText.implicitWidth + 14
                        height: 22
                        radius: 11
                        color: Qt.rgba(peerRow.rc.r, peerRow.rc.g, peerRow.rc.b, 0.16)
                        Label {
                            id: rttText
                            objectName: "rttText"
                            anchors.centerIn: parent
                            text: peerRow.ms >= 0 ? peerRow.ms + " ms" : "–"
                            font.pixelSize: 12
                            font.bold: true
                            color: peerRow.rc
                        }
                    }
                }
            }
        }
    }
}
