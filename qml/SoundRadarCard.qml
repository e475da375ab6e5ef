// Where the game's sound comes from: a glowing closed wave around the player
// that bulges towards the sound, a faint sweep, ripples towards sudden loud
// sounds, a dot on the rim at the loudest direction, a badge for a full
// circle or left and right only, and the overall level along the bottom.
//
// The card is one user of the sound radar while it is shown. Directions are
// degrees clockwise from straight ahead: 0 at the top, 90 at the right.
import QtQuick
import QtQuick.Controls

Item {
    id: card

    property bool active: false
    property real overlayOpacity: 0.92
    readonly property QtObject sr: app.soundRadar || null
    readonly property bool listening: sr !== null && sr.listening === true
    readonly property bool surround: sr !== null && sr.surround === true
    readonly property real radius: Theme.radiusCard

    // It redraws on steps of its own (the directions as the game sounds):
    // on the game it is drawn in a window of its own, so that its steps
    // leave the rest of the overlay undrawn.
    readonly property bool ownWindow: true
    implicitWidth: 196
    implicitHeight: 220
    width: 196
    height: 220

    onActiveChanged: app.use(card.sr, card, card.active)
    Component.onCompleted: if (active) app.use(card.sr, card, true)
    Component.onDestruction: app.use(card.sr, card, false)

    component Letter: Text {
        font.pixelSize: 10
        font.bold: true
        color: Theme.textMuted
        textFormat: Text.PlainText
    }

    Rectangle {
        objectName: "glass"
        anchors.fill: parent
        radius: Theme.radiusCard
        color: Theme.glass
        border.width: 1
        border.color: Theme.glassBorder
        opacity: card.overlayOpacity

        Rectangle {
            x: 1
            y: 1
            width: parent.width - 2
            height: parent.height / 2
            radius: Theme.radiusCard - 1
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.07) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
            }
        }
    }

    Row {
        id: header
        x: 12
        y: 9
        spacing: 6

        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            sourceSize: Qt.size(28, 28)
            source: "res/icons/radar.svg"
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("SOUND")
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 1.2
            color: Theme.textMuted
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.35)
        }
    }

    Rectangle {
        objectName: "modeBadge"
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 8
        height: 18
        width: modeLabel.implicitWidth + 12
        radius: 9
        color: card.surround ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25) : Qt.rgba(1, 1, 1, 0.08)

        Label {
            id: modeLabel
            objectName: "modeLabel"
            anchors.centerIn: parent
            text: !card.listening ? qsTr("NO GAME") : (card.surround ? "360°" : "L / R")
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.bold: true
            color: card.surround ? Theme.accent : Theme.textMuted
        }
    }

    Canvas {
        id: radar
        objectName: "radar"
        anchors.horizontalCenter: parent.horizontalCenter
        y: header.y + header.height + 6
        width: 176
        height: 176

        readonly property var sec: card.sr ? card.sr.sectors : []
        readonly property real impact: card.sr ? card.sr.impact : 0
        readonly property real level: card.sr ? card.sr.level : 0
        readonly property real peakAngle: card.sr ? card.sr.angle : 0
        readonly property color accent: Theme.accent
        property var ripples: []
        property real lastImpact: 0

        onSecChanged: requestPaint()
        onAccentChanged: requestPaint()
        // The first picture as soon as the canvas can draw: a framebuffer
        // canvas shows white until it has painted once.
        onAvailableChanged: if (available) requestPaint()
        onImpactChanged: {
            if (impact > 0.25 && lastImpact <= 0.25) {
                const now = Date.now()
                const kept = ripples.filter(function (r) { return now - r.t < 900 })
                // The direction as the radar gives it now, whichever of its
                // values was taken first.
                kept.push({ a: card.sr ? card.sr.angle : 0, t: now, s: impact })
                ripples = kept
            }
            lastImpact = impact
        }

        function valueAt(deg) {
            const n = sec ? sec.length : 0
            if (n === 0)
                return 0
            const d = ((deg % 360) + 360) % 360
            const p = d / 360 * n
            const i0 = Math.floor(p) % n
            const i1 = (i0 + 1) % n
            const f = p - Math.floor(p)
            const m = (1 - Math.cos(f * Math.PI)) / 2
            return Number(sec[i0]) * (1 - m) + Number(sec[i1]) * m
        }

        function rgba(c, a) {
            return "rgba(" + Math.round(c.r * 255) + "," + Math.round(c.g * 255) + "," + Math.round(c.b * 255) + ","
                    + Number(a).toFixed(3) + ")"
        }

        function white(a) {
            return "rgba(255,255,255," + Number(a).toFixed(3) + ")"
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 1
            const cx = width / 2
            const cy = height / 2
            const R = width / 2 - 8
            const base = 26
            const nowMs = Date.now()
            const t = nowMs / 1000
            const ac = accent
            function px(a, r) { return cx + Math.sin(a) * r }
            function py(a, r) { return cy - Math.cos(a) * r }

            // Range rings, dashed.
            for (const f of [0.45, 0.75, 1.0]) {
                const r = base + (R - base) * f
                ctx.strokeStyle = white(f === 1.0 ? 0.14 : 0.07)
                ctx.beginPath()
                for (let k = 0; k <= 70; k += 2) {
                    const a0 = k * Math.PI / 36
                    ctx.moveTo(cx + Math.cos(a0) * r, cy + Math.sin(a0) * r)
                    ctx.arc(cx, cy, r, a0, (k + 1) * Math.PI / 36, false)
                }
                ctx.stroke()
            }

            // Ticks at front, right, back and left.
            ctx.strokeStyle = white(0.18)
            ctx.beginPath()
            for (let q = 0; q < 4; ++q) {
                const a = q * Math.PI / 2
                ctx.moveTo(px(a, R - 5), py(a, R - 5))
                ctx.lineTo(px(a, R + 3), py(a, R + 3))
            }
            ctx.stroke()

            // The sweep, one turn in about 4.5 s.
            const sweep = t * 1.4
            for (let k = 0; k < 14; ++k) {
                const a = sweep - k * 0.045
                ctx.strokeStyle = rgba(ac, 0.16 * (1 - k / 14))
                ctx.beginPath()
                ctx.moveTo(px(a, base), py(a, base))
                ctx.lineTo(px(a, R), py(a, R))
                ctx.stroke()
            }

            // The wave line around the player.
            const xs = []
            const ys = []
            let peakV = 0
            for (let k = 0; k <= 180; ++k) {
                const deg = k * 2
                const v = valueAt(deg)
                if (v > peakV)
                    peakV = v
                const a = deg * Math.PI / 180
                const ripple = Math.sin(14 * a - 9 * t) * (0.8 + 6 * v) + Math.sin(5 * a + 4 * t) * 1.0 * level
                const r = base - 6 + (R - base + 2) * Math.pow(Math.max(0, v), 0.8) + ripple
                xs.push(px(a, r))
                ys.push(py(a, r))
            }
            ctx.beginPath()
            ctx.moveTo(xs[0], ys[0])
            for (let k = 1; k < xs.length; ++k)
                ctx.lineTo(xs[k], ys[k])
            ctx.closePath()
            const fill = ctx.createRadialGradient(cx, cy, base * 0.6, cx, cy, R)
            fill.addColorStop(0, rgba(ac, 0))
            fill.addColorStop(1, rgba(ac, 0.10 + 0.25 * peakV))
            ctx.fillStyle = fill
            ctx.fill()
            ctx.lineJoin = "round"
            ctx.strokeStyle = rgba(ac, 0.10)
            ctx.lineWidth = 9
            ctx.stroke()
            ctx.strokeStyle = rgba(ac, 0.22)
            ctx.lineWidth = 4.5
            ctx.stroke()
            const heat = peakV * peakV
            const hot = Qt.rgba(ac.r + (1 - ac.r) * heat, ac.g + (1 - ac.g) * heat, ac.b + (1 - ac.b) * heat, 1)
            ctx.strokeStyle = rgba(hot, 0.95)
            ctx.lineWidth = 1.6
            ctx.stroke()

            // Stereo carries nothing of its own behind the player.
            if (!card.surround) {
                ctx.beginPath()
                ctx.moveTo(cx - R - 6, cy)
                ctx.arc(cx, cy, R + 6, Math.PI, 0, true)
                ctx.closePath()
                const veil = ctx.createLinearGradient(0, cy, 0, cy + R)
                veil.addColorStop(0, "rgba(8,12,18,0.0)")
                veil.addColorStop(0.35, "rgba(8,12,18,0.55)")
                veil.addColorStop(1, "rgba(8,12,18,0.7)")
                ctx.fillStyle = veil
                ctx.fill()
            }

            // Ripples towards sudden loud sounds.
            for (const rp of ripples) {
                const age = (nowMs - rp.t) / 900
                if (age >= 1)
                    continue
                const ca = rp.a * Math.PI / 180 - Math.PI / 2
                ctx.strokeStyle = white(0.9 * (1 - age) * rp.s)
                ctx.lineWidth = 2.5 * (1 - age) + 0.5
                ctx.beginPath()
                ctx.arc(cx, cy, base + (R + 6 - base) * age, ca - 0.55, ca + 0.55, false)
                ctx.stroke()
            }

            // The glowing dot at the loudest direction.
            if (level > 0.05) {
                const pa = peakAngle * Math.PI / 180
                const gx = px(pa, R)
                const gy = py(pa, R)
                const gr = 10 + 8 * level
                const glow = ctx.createRadialGradient(gx, gy, 0, gx, gy, gr)
                glow.addColorStop(0, white(0.6 + 0.4 * level))
                glow.addColorStop(0.35, rgba(ac, 0.55 * level + 0.2))
                glow.addColorStop(1, rgba(ac, 0))
                ctx.fillStyle = glow
                ctx.beginPath()
                ctx.arc(gx, gy, gr, 0, 2 * Math.PI, false)
                ctx.fill()
            }

            // The player, facing forward.
            ctx.lineWidth = 1
            ctx.strokeStyle = white(0.25)
            ctx.beginPath()
            ctx.arc(cx, cy, 12, 0, 2 * Math.PI, false)
            ctx.stroke()
            ctx.fillStyle = "#ffffff"
            ctx.beginPath()
            ctx.moveTo(cx, cy - 7)
            ctx.lineTo(cx + 5, cy + 5)
            ctx.lineTo(cx, cy + 2.5)
            ctx.lineTo(cx - 5, cy + 5)
            ctx.closePath()
            ctx.fill()
        }
    }

    Letter {
        objectName: "letterF"
        anchors.horizontalCenter: radar.horizontalCenter
        y: radar.y - 3
        text: "F"
    }
    Letter {
        objectName: "letterL"
        x: radar.x - 6
        anchors.verticalCenter: radar.verticalCenter
        text: "L"
    }
    Letter {
        objectName: "letterR"
        x: radar.x + radar.width + 6 - width
        anchors.verticalCenter: radar.verticalCenter
        text: "R"
    }

    Rectangle {
        id: levelBar
        objectName: "levelBar"
        x: 16
        width: parent.width - 32
        y: parent.height - 11 - height
        height: 3
        radius: 1.5
        color: Qt.rgba(1, 1, 1, 0.08)

        Rectangle {
            objectName: "levelFill"
            height: parent.height
            radius: 1.5
            width: parent.width * (card.sr ? card.sr.level : 0)
            Behavior on width {
                NumberAnimation { duration: 80 }
            }
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5) }
                GradientStop { position: 1; color: Theme.accent }
            }
        }
    }
}
