// The zoom card: the middle of the attached game, magnified like a scope,
// in a round or square lens with a reticle and a badge with the zoom.
//
// The lens is a live view of the game window of its own, so neither the
// cards nor the crosshair (other windows) ever reach it, and it never shows
// itself. The part of the picture it draws is chosen so that the lens shows
// the game `zoom` times larger than the same card set shows the whole game,
// whatever the card's scale, the game's size or the set's own scale. The
// view runs only while the card is shown and a game is attached.
import QtQuick
import Qt5Compat.GraphicalEffects
import Korvel.Native

Item {
    id: card

    property bool active: false
    // The whole game in the card set's coordinates, and the card's shown
    // size over its design size: both come from the frame.
    property Item area: null
    property real displayScale: 1

    property real zoom: 3
    property string shape: "round"
    property bool reticle: true

    readonly property bool round: shape === "round"
    readonly property color accent: Theme.accent
    readonly property real accentLuma: 0.299 * accent.r + 0.587 * accent.g + 0.114 * accent.b
    // Text on the accent: dark on a light accent. (Held by a helper object:
    // the compiled document does not evaluate a binding declared on a
    // property whose name begins with "on".)
    readonly property alias onAccent: ink.onAccent
    readonly property real frameRadius: round ? width / 2 : 6
    readonly property string mono: "Consolas"

    // The part of the game picture the lens shows, as fractions of its
    // width and height.
    readonly property real cropW: area !== null && area.width > 0
                                  ? Math.min(1, lens.width * displayScale / (area.width * zoom)) : 1 / zoom
    readonly property real cropH: area !== null && area.height > 0
                                  ? Math.min(1, lens.height * displayScale / (area.height * zoom)) : 1 / zoom

    readonly property string statusText: {
        if (!app.attached)
            return qsTr("Attach a game to zoom")
        if (view.status !== "")
            return view.status
        if (view.sourceSize.width <= 0)
            return qsTr("Starting…")
        return ""
    }

    implicitWidth: 240
    implicitHeight: 240

    // Settings come back from the store as text: only true or "true" count.
    function boolOf(v) {
        return v === true || v === "true"
    }

    // Shortest decimal form: 3, 2.5.
    function zoomText(z) {
        return String(Math.round(z * 10) / 10)
    }

    function load() {
        const z = Number(app.overlayValue("zoom_level", 3))
        card.zoom = (z >= 1.5 && z <= 8) ? z : 3
        card.shape = String(app.overlayValue("zoom_shape", "round")) === "square" ? "square" : "round"
        card.reticle = boolOf(app.overlayValue("zoom_reticle", true))
    }

    Component.onCompleted: load()
    onActiveChanged: console.info("zoom card: " + (card.active ? "on " + zoomText(card.zoom) + "x " + card.shape : "off"))
    onZoomChanged: {
        if (card.active)
            console.info("zoom card: " + zoomText(card.zoom) + "x")
    }

    QtObject {
        id: ink
        readonly property color onAccent: card.accentLuma > 0.55 ? "#12060d" : "#ffffff"
    }

    Connections {
        target: app
        function onOverlayValueChanged(key) {
            if (String(key).startsWith("zoom_"))
                card.load()
        }
    }

    // 1. What shows before the first picture and around it.
    Rectangle {
        objectName: "zoomBackground"
        anchors.fill: parent
        radius: card.frameRadius
        color: Qt.rgba(6 / 255, 9 / 255, 14 / 255, 0.92)
    }

    // 2. The lens: the view and its status, cut round through the mask
    // (the view's own tone map comes first) or clipped square.
    Item {
        id: lens
        objectName: "lens"
        anchors.fill: parent
        anchors.margins: 4
        clip: !card.round
        layer.enabled: card.round
        layer.effect: ThresholdMask {
            objectName: "lensMaskEffect"
            maskSource: lensMask
            threshold: 0.5
            spread: 1.0
        }

        GameView {
            id: view
            objectName: "zoomView"
            anchors.fill: parent
            targetId: app.attachedId
            active: card.active && app.attached
            captureCursor: false
            sourceRect: Qt.rect(0.5 - card.cropW / 2, 0.5 - card.cropH / 2, card.cropW, card.cropH)

            // HDR pictures arrive untouched: they are brought to SDR here,
            // as the Output window does with its picture.
            layer.enabled: view.hdr
            layer.format: ShaderEffectSource.RGBA16F
            layer.smooth: true
            layer.effect: ShaderEffect {
                objectName: "zoomTonemap"
                readonly property real sdrScale: view.sdrWhite > 0 ? 80 / view.sdrWhite : 1
                fragmentShader: "res/shaders/tonemap.frag.qsb"
            }
        }

        Text {
            id: statusLabel
            objectName: "zoomStatus"
            anchors.centerIn: parent
            width: lens.width - 40
            visible: card.statusText !== ""
            text: card.statusText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Qt.rgba(1, 1, 1, 0.6)
            font.pixelSize: 13
        }
    }

    // 3. The round cut of the lens.
    Item {
        id: lensMask
        objectName: "lensMask"
        anchors.fill: lens
        visible: false
        layer.enabled: true

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "black"
        }
    }

    // 4. The reticle: four strokes around a gap, three range ticks below
    // the centre and a centre dot.
    Item {
        id: reticleItem
        objectName: "reticle"
        anchors.fill: lens
        visible: card.reticle

        readonly property color ink: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.85)
        readonly property real cx: width / 2
        readonly property real cy: height / 2
        readonly property real gap: 10

        Rectangle {
            objectName: "stroke:top"
            x: reticleItem.cx - 0.75; y: 18
            width: 1.5; height: reticleItem.cy - reticleItem.gap - 18
            color: reticleItem.ink
        }
        Rectangle {
            objectName: "stroke:bottom"
            x: reticleItem.cx - 0.75; y: reticleItem.cy + reticleItem.gap
            width: 1.5; height: reticleItem.height - 18 - y
            color: reticleItem.ink
        }
        Rectangle {
            objectName: "stroke:left"
            x: 18; y: reticleItem.cy - 0.75
            width: reticleItem.cx - reticleItem.gap - 18; height: 1.5
            color: reticleItem.ink
        }
        Rectangle {
            objectName: "stroke:right"
            x: reticleItem.cx + reticleItem.gap; y: reticleItem.cy - 0.75
            width: reticleItem.width - 18 - x; height: 1.5
            color: reticleItem.ink
        }
        Repeater {
            model: [12, 10, 8]
            Rectangle {
                required property int index
                required property int modelData
                objectName: "tick" + index
                x: (reticleItem.width - width) / 2
                y: reticleItem.cy + 26 + 18 * index
                width: modelData
                height: 1.5
                color: reticleItem.ink
            }
        }
        Rectangle {
            objectName: "reticleDot"
            x: reticleItem.cx - 1.5; y: reticleItem.cy - 1.5
            width: 3; height: 3
            radius: 1.5
            color: card.accent
        }
    }

    // 5. The ring in the accent, the same for both shapes.
    Rectangle {
        objectName: "zoomRing"
        anchors.fill: parent
        radius: card.frameRadius
        color: "transparent"
        border.width: 3
        border.color: card.accent
    }

    // 6. A dark hairline inside the ring.
    Rectangle {
        objectName: "zoomHairline"
        anchors.fill: parent
        anchors.margins: 3
        radius: Math.max(0, card.frameRadius - 3)
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.5)
    }

    // 7. The zoom badge.
    Rectangle {
        id: badge
        objectName: "zoomBadge"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: card.round ? 14 : 10
        width: zoomLabel.implicitWidth + 16
        height: 20
        radius: 10
        color: card.accent

        Text {
            id: zoomLabel
            objectName: "zoomLabel"
            anchors.centerIn: parent
            text: card.zoomText(card.zoom) + "×"
            color: card.onAccent
            font.family: card.mono
            font.pixelSize: 12
            font.bold: true
        }
    }
}
