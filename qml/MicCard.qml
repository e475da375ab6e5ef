// The microphone on a glass strip: a round badge with the state, 32 spectrum
// bars mirrored about a centre line with the waveform through them and a
// glow behind, and a thin level meter with a peak tick. Without sound it
// fades into an idle look: low bars breathing in a travelling wave, a
// struck-through microphone and a pill that says why.
//
// The card is one user of the microphone meter while it is shown; the meter
// (and with it the microphone) runs while any card or preview uses it.
import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects

Item {
    id: card

    property bool active: false
    property real overlayOpacity: 0.92
    readonly property QtObject meter: app.micMeter || null
    readonly property bool live: meter !== null && meter.live === true
    property bool muted: app.mic ? app.mic.muted === true : false

    readonly property int bandCount: 32
    property var bands: []
    property var wavePoints: []
    property real level: 0
    property real peak: 0
    property real liveMix: live ? 1 : 0
    property real phase: 0

    readonly property color cyan: Qt.tint(Theme.accent, "#55ffffff")
    readonly property color ice: Theme.accentSoft
    readonly property color violet: Theme.accent
    readonly property color magenta: "#ff3b3b"

    // Every update the card takes; each bar lets its cap fall one step.
    signal took()

    implicitWidth: 320
    implicitHeight: 110
    width: 320
    height: 110
    opacity: overlayOpacity
    // It redraws on steps of its own (the spectrum and the idle wave): on
    // the game it is drawn in a window of its own, so that its steps leave
    // the rest of the overlay undrawn.
    readonly property bool ownWindow: true

    Behavior on liveMix {
        NumberAnimation { duration: 450; easing.type: Easing.InOutQuad }
    }

    // The idle wave: a turn of `phase` every 3200 ms, each start from 0. It
    // steps on the cards' shared steps, 100 ms apart while the end of a bar
    // moves less than a pixel in that time where the card is shown (the
    // card on a game up to 1440 high), else 50 ms: each step redraws the
    // whole overlay, and finer steps would not show.
    QtObject {
        id: idleWave
        objectName: "idleWave"
        property double startedMs: 0
        readonly property bool running: card.active && card.liveMix < 1
        // The fastest end of a bar, in the card's units a second: a pill is
        // v x the spectrum's height, centred, and v's sine (of amplitude
        // 0.035) runs at twice the phase's rate, a turn in 3.2 s.
        readonly property real edgeSpeed: 0.5 * spectrum.height * 0.035 * 2 * (2 * Math.PI / 3.2)
        // The spacing asked of the shared steps, worked out where the card
        // is shown now.
        property int spacing: OverlaySteps.finest
        function measure() {
            const a = card.mapToItem(null, 0, 0)
            const b = card.mapToItem(null, 0, 100)
            const dpr = card.Screen.devicePixelRatio > 0 ? card.Screen.devicePixelRatio : 1
            const pixelsPerUnit = Math.abs(b.y - a.y) / 100 * dpr
            spacing = edgeSpeed * pixelsPerUnit * 0.1 < 1 ? 100 : OverlaySteps.finest
            return spacing
        }
        onRunningChanged: {
            if (!running) {
                OverlaySteps.leave(idleWave)
                return
            }
            startedMs = Date.now()
            card.phase = 0
            OverlaySteps.join(idleWave, measure())
        }
        // A card made shown starts its wave at once.
        Component.onCompleted: if (running) {
            startedMs = Date.now()
            OverlaySteps.join(idleWave, measure())
        }
    }
    Connections {
        target: OverlaySteps
        enabled: idleWave.running
        function onStep() {
            card.phase = ((Date.now() - idleWave.startedMs) % 3200) / 3200 * 2 * Math.PI
            // The card may have been scaled or moved to another window.
            const before = idleWave.spacing
            if (idleWave.measure() !== before)
                OverlaySteps.join(idleWave, idleWave.spacing)
        }
    }

    function clamp01(v) {
        const n = Number(v)
        return n > 0 ? (n < 1 ? n : 1) : 0
    }

    function lerpColor(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1)
    }

    function tipColor(v) {
        return v < 0.5 ? lerpColor(cyan, violet, 2 * v) : lerpColor(violet, magenta, 2 * (v - 0.5))
    }

    function syncMeter() {
        if (meter)
            app.use(meter, card, active)
        if (!active) {
            bands = []
            takenWave = []
            wavePoints = []
            level = 0
            peak = 0
        }
    }

    // Figures that differ by less than this are the same on screen.
    function near(a, b) {
        return Math.abs(Number(a) - Number(b)) < 1e-4
    }
    function sameList(a, b) {
        if (!a || !b || a.length !== b.length)
            return false
        for (let i = 0; i < a.length; ++i) {
            if (!near(a[i], b[i]))
                return false
        }
        return true
    }

    // The last wave taken, as published.
    property var takenWave: []

    function pull() {
        const m = meter
        // A meter at rest publishes the same figures on every tick (silence,
        // or no sound at all): taking them again would only redraw the card.
        // In the idle look no falling cap is drawn either; in the live look
        // the update still lets the caps fall, and redraws only the caps
        // that moved.
        const same = near(m.level, level) && near(m.peak, peak) && sameList(m.bands, bands)
                     && sameList(m.wave, takenWave)
        if (same) {
            if (liveMix > 0)
                took()
            return
        }
        takenWave = m.wave
        bands = m.bands
        level = m.level
        peak = m.peak
        const wave = m.wave
        const n = wave.length
        if (n < 2) {
            wavePoints = []
        } else {
            const w = spectrum.width
            const mid = spectrum.height / 2
            const amp = 0.36 * spectrum.height
            const points = []
            for (let i = 0; i < n; ++i) {
                const s = Math.max(-1, Math.min(1, Number(wave[i]) || 0))
                points.push(Qt.point(i * w / (n - 1), mid - s * amp))
            }
            wavePoints = points
        }
        vizShot.changed()
        took()
    }

    // The meter's first value arrives while the card is being made; the
    // card registers once it is complete.
    QtObject {
        id: made
        property bool complete: false
    }

    onActiveChanged: {
        if (made.complete)
            syncMeter()
        vizShot.changed()
    }
    onLiveMixChanged: vizShot.changed()
    onCyanChanged: vizShot.changed()
    onIceChanged: vizShot.changed()
    onMeterChanged: if (made.complete) syncMeter()
    Component.onCompleted: {
        made.complete = true
        syncMeter()
    }
    Component.onDestruction: {
        OverlaySteps.leave(idleWave)
        OverlaySteps.leave(dotPulse)
        if (meter)
            app.use(meter, card, false)
    }

    Connections {
        target: card.meter
        enabled: card.active
        function onUpdated() { card.pull() }
    }

    Rectangle {
        id: glass
        anchors.fill: parent
        radius: 16
        color: Theme.glass
        border.width: 1
        border.color: Theme.glassBorder

        Rectangle {
            x: 1
            y: 1
            width: 318
            height: 55
            radius: 15
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.07) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
            }
        }

        Rectangle {
            objectName: "glowLine"
            x: 16
            y: 109
            width: 288
            height: 1
            color: card.cyan
            opacity: 0.15 + 0.6 * card.level * card.liveMix
        }
    }

    Item {
        id: badge
        x: 12
        width: 40
        height: parent.height

        Rectangle {
            id: pulseRing
            objectName: "pulseRing"
            readonly property real size: 34 * (1 + 0.35 * card.level * card.liveMix)
            x: micDisc.x + micDisc.width / 2 - size / 2
            y: micDisc.y + micDisc.height / 2 - size / 2
            width: size
            height: size
            radius: size / 2
            color: "transparent"
            border.width: 2
            border.color: card.live ? card.cyan : Theme.textMuted
            opacity: card.live ? 0.25 + 0.5 * card.level : 0.15
        }

        Rectangle {
            id: micDisc
            objectName: "micDisc"
            x: 3
            y: 22
            width: 34
            height: 34
            radius: 17
            color: card.live ? Qt.rgba(0, 0.655, 1, 0.18) : Qt.rgba(1, 1, 1, 0.05)
            border.width: 1
            border.color: card.live ? card.cyan : Theme.border
            Behavior on color {
                ColorAnimation { duration: 300 }
            }

            Image {
                objectName: "micIcon"
                anchors.centerIn: parent
                width: 18
                height: 18
                sourceSize: Qt.size(36, 36)
                source: "res/icons/mic.svg"
                opacity: card.live ? 1 : 0.45
            }

            Rectangle {
                objectName: "slash"
                anchors.centerIn: parent
                width: 26
                height: 2
                radius: 1
                rotation: -45
                color: Theme.danger
                antialiasing: true
                visible: !card.live
            }
        }

        Text {
            objectName: "stateLabel"
            anchors.horizontalCenter: micDisc.horizontalCenter
            y: micDisc.y + micDisc.height + 9
            text: card.live ? "LIVE" : (card.muted ? "MUTED" : "OFF")
            textFormat: Text.PlainText
            font.pixelSize: 9
            font.bold: true
            font.letterSpacing: 1.6
            color: card.live ? card.ice : Theme.textMuted
        }

        Rectangle {
            id: liveDot
            objectName: "liveDot"
            x: micDisc.x + micDisc.width + 2 - width
            y: micDisc.y - 2
            width: 8
            height: 8
            radius: 4
            color: Theme.success
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.6)
            visible: card.live

            // The pulse, 1 to 0.35 and back in 1800 ms (in-out sine each
            // way), steps 20 times a second like the idle wave, on the same
            // steps: at the screen's rate it would redraw the whole overlay
            // 60 times a second over a silent microphone.
            QtObject {
                id: dotPulse
                objectName: "dotPulse"
                property double startedMs: 0
                readonly property bool running: card.active && card.live
                onRunningChanged: {
                    startedMs = Date.now()
                    liveDot.opacity = 1
                    if (running)
                        OverlaySteps.join(dotPulse)
                    else
                        OverlaySteps.leave(dotPulse)
                }
                Component.onCompleted: if (running) {
                    startedMs = Date.now()
                    OverlaySteps.join(dotPulse)
                }
            }
            Connections {
                target: OverlaySteps
                enabled: dotPulse.running
                function onStep() {
                    const t = ((Date.now() - dotPulse.startedMs) % 1800) / 1800
                    liveDot.opacity = 1 - 0.65 * (1 - Math.cos(2 * Math.PI * t)) / 2
                }
            }
        }
    }

    Item {
        id: spectrum
        objectName: "spectrum"
        x: 62
        y: 12
        width: 228
        height: 86

        // One glow for the whole spectrum: the bars and the wave blurred,
        // then lifted and saturated in one pass, beneath the sharp ones.
        //
        // The glow works on a picture of the spectrum. Each new picture of
        // a layer costs Qt Quick a further frame of the whole window, so the
        // glow takes a new picture of the bars at most ten times a second:
        // at once after a pause, else at the end of the 100 ms. A soft glow
        // under the sharp bars does not show the difference. The idle wave's
        // breathing takes none: blurred, bars that low differ by a shade
        // from one step to the next, and each picture would add a frame to
        // every step.
        ShaderEffectSource {
            id: vizShot
            objectName: "glowSource"
            anchors.fill: viz
            sourceItem: viz
            live: false
            visible: false

            property bool pending: false
            property double lastMs: 0
            readonly property int spacingMs: 100
            // A change this near the end of the 100 ms is taken at once, in
            // the frame that change draws anyway: the idle wave's steps (every
            // 50 ms) and the meter's ticks (every 16 ms) then carry the glow's
            // pictures, and the glow's own clock, a little later than that,
            // only takes the one a burst leaves waiting.
            readonly property int slackMs: 20

            function changed() {
                if (!card.active)
                    return
                const now = Date.now()
                if (now - lastMs >= spacingMs - slackMs) {
                    lastMs = now
                    pending = false
                    scheduleUpdate()
                    glowClock.restart()
                } else {
                    pending = true
                }
            }
        }
        Timer {
            id: glowClock
            interval: vizShot.spacingMs + vizShot.slackMs
            onTriggered: {
                if (!vizShot.pending)
                    return
                vizShot.pending = false
                vizShot.lastMs = Date.now()
                vizShot.scheduleUpdate()
                restart()
            }
        }
        FastBlur {
            id: blur
            anchors.fill: viz
            source: vizShot
            radius: 24
            transparentBorder: true
            visible: false
        }
        ShaderEffectSource {
            id: blurred
            anchors.fill: viz
            sourceItem: blur
            visible: false
        }
        ShaderEffect {
            objectName: "glow"
            readonly property real brightness: 0.15
            readonly property real saturation: 0.3
            readonly property var source: blurred
            anchors.fill: viz
            opacity: 0.35 + 0.5 * card.level * card.liveMix
            fragmentShader: "res/shaders/glow.frag.qsb"
        }

        Rectangle {
            objectName: "centreLine"
            width: parent.width
            height: 1
            anchors.verticalCenter: parent.verticalCenter
            color: card.cyan
            opacity: 0.18
        }

        Item {
            id: viz
            anchors.fill: parent

            Repeater {
                id: bars
                model: card.bandCount

                delegate: Item {
                    id: bar
                    required property int index
                    readonly property real slot: viz.width / card.bandCount
                    readonly property real liveV: {
                        const b = card.bands
                        return b && index < b.length ? card.clamp01(b[index]) : 0
                    }
                    readonly property real idleV: 0.05 + 0.035 * (1 + Math.sin(2 * card.phase - 0.38 * index))
                    readonly property real v: card.liveMix * liveV + (1 - card.liveMix) * idleV
                    // Both ends of the pill, worked out once for each value.
                    readonly property color tip: card.tipColor(v)
                    property real cap: 0
                    readonly property bool capsShown: card.liveMix > 0.5 && cap > 0.08

                    objectName: "bar" + index
                    x: index * slot
                    width: slot
                    height: viz.height

                    onVChanged: if (v > cap) cap = v
                    onCapChanged: if (card.liveMix > 0.5) vizShot.changed()

                    Connections {
                        target: card
                        function onTook() { bar.cap = Math.max(bar.v, bar.cap - 0.012) }
                    }

                    Rectangle {
                        objectName: "pill"
                        anchors.centerIn: parent
                        anchors.alignWhenCentered: false
                        width: Math.max(2, 0.58 * bar.slot)
                        height: Math.max(3, bar.v * viz.height)
                        radius: width / 2
                        antialiasing: true
                        opacity: 0.55 + 0.45 * card.liveMix
                        gradient: Gradient {
                            GradientStop { position: 0; color: bar.tip }
                            GradientStop { position: 0.5; color: card.liveMix > 0.5 ? card.ice : card.cyan }
                            GradientStop { position: 1; color: bar.tip }
                        }
                    }

                    Rectangle {
                        objectName: "capUp"
                        x: (bar.width - width) / 2
                        y: viz.height / 2 - bar.cap * viz.height / 2 - 4
                        width: Math.max(2, 0.58 * bar.slot)
                        height: 2
                        radius: 1
                        color: "#ffffff"
                        opacity: 0.75
                        visible: bar.capsShown
                    }

                    Rectangle {
                        objectName: "capDown"
                        x: (bar.width - width) / 2
                        y: viz.height / 2 + bar.cap * viz.height / 2 + 2
                        width: Math.max(2, 0.58 * bar.slot)
                        height: 2
                        radius: 1
                        color: "#ffffff"
                        opacity: 0.35
                        visible: bar.capsShown
                    }
                }
            }

            Shape {
                objectName: "wave"
                anchors.fill: parent
                asynchronous: true
                // Its geometry is built off the GUI thread and comes later
                // than the points.
                onStatusChanged: if (status === Shape.Ready) vizShot.changed()
                onVisibleChanged: vizShot.changed()
                visible: card.liveMix > 0.01 && card.wavePoints.length >= 2
                opacity: card.liveMix
                layer.enabled: visible
                layer.samples: 4

                ShapePath {
                    strokeColor: Qt.rgba(1, 1, 1, 0.92)
                    strokeWidth: 1.4
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    joinStyle: ShapePath.RoundJoin

                    PathPolyline { path: card.wavePoints }
                }
            }
        }

        Rectangle {
            objectName: "idlePill"
            anchors.centerIn: parent
            height: 22
            width: idleLabel.implicitWidth + 22
            radius: 11
            color: Qt.rgba(8 / 255, 12 / 255, 18 / 255, 0.78)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.1)
            opacity: 1 - card.liveMix
            visible: card.liveMix < 0.99

            Text {
                id: idleLabel
                objectName: "idleLabel"
                anchors.centerIn: parent
                text: card.muted ? qsTr("Mic muted") : qsTr("Mic off")
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
                color: Theme.textMuted
            }
        }
    }

    Item {
        id: meterCol
        objectName: "meterCol"
        x: 300
        y: 14
        width: 6
        height: 82

        Rectangle {
            anchors.fill: parent
            radius: 3
            color: Qt.rgba(1, 1, 1, 0.07)
        }

        Rectangle {
            objectName: "meterFill"
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * card.clamp01(card.level) * card.liveMix
            radius: 3
            gradient: Gradient {
                GradientStop { position: 0; color: card.magenta }
                GradientStop { position: 0.5; color: card.violet }
                GradientStop { position: 1; color: card.cyan }
            }
        }

        Rectangle {
            objectName: "peakTick"
            readonly property real p: card.clamp01(card.peak) * card.liveMix
            x: -2
            y: parent.height - p * parent.height - 1
            width: 10
            height: 2
            radius: 1
            color: p > 0.92 ? Theme.danger : "#ffffff"
            visible: p > 0.02
        }
    }
}
