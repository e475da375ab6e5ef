// The keys card: the keyboard keys and mouse buttons the player holds right
// now, as raised caps that sink and glow in the accent while held, a drawn
// mouse whose buttons and wheel light up, and the presses per second. It
// dims while the player types in the game's chat, so that nobody sees what
// is typed. Three layouts: compact, full and a slim minimal strip.
//
// Everything comes from the input monitor (app.keys), which counts only
// while the game is in front; the card is one of its users while shown.
import QtQuick
import QtQuick.Shapes

Item {
    id: card

    property bool active: false
    readonly property QtObject keys: app.keys || null
    readonly property var down: keys ? keys.pressed : ({})
    readonly property bool typing: !!keys && keys.typing

    property string layout: "compact"
    property bool showMouse: true
    property bool showKps: true

    readonly property color accent: Theme.accent
    readonly property real accentLuma: 0.299 * accent.r + 0.587 * accent.g + 0.114 * accent.b
    // Text on the accent: dark on a light accent. (Held by a helper object:
    // the compiled document does not evaluate a binding declared on a
    // property whose name begins with "on".)
    readonly property alias onAccent: ink.onAccent
    readonly property string face: "Bahnschrift"
    readonly property string mono: "Consolas"
    readonly property bool minimal: layout === "minimal"
    readonly property bool full: layout === "full"
    readonly property real frameRadius: 4
    readonly property int u: 46
    readonly property int g: 6

    readonly property int kps: keys ? keys.kps : 0
    readonly property string kpsText: String(kps).padStart(2, "0")

    implicitWidth: minimal ? stripRow.implicitWidth + 28 : body.implicitWidth + 32
    implicitHeight: minimal ? 46 : body.implicitHeight + 32

    function isDown(k) {
        return !!card.down[k]
    }

    // Settings come back from the store as text: only true or "true" count.
    function boolOf(v) {
        return v === true || v === "true"
    }

    function load() {
        card.layout = String(app.overlayValue("keys_layout", "compact"))
        card.showMouse = boolOf(app.overlayValue("keys_mouse", true))
        card.showKps = boolOf(app.overlayValue("keys_kps", true))
        if (card.keys)
            card.keys.chatHide = boolOf(app.overlayValue("keys_chat_hide", true))
    }

    // Width of a key of `f` units: the gaps it spans count too.
    function keyWidth(f) {
        return Math.round(card.u * f + card.g * (f - 1))
    }

    Component.onCompleted: {
        load()
        if (card.active)
            app.use(app.keys, card, true)
    }
    onActiveChanged: app.use(app.keys, card, card.active)
    Component.onDestruction: app.use(app.keys, card, false)

    QtObject {
        id: ink
        readonly property color onAccent: card.accentLuma > 0.55 ? "#12060d" : "#ffffff"
    }

    Connections {
        target: app
        function onOverlayValueChanged(key) {
            if (String(key).startsWith("keys_"))
                card.load()
        }
    }

    // One key: a face on a 4 px thickness that sinks by 3 px and glows while
    // held.
    component Cap: Item {
        id: cap
        property string key
        property string label: key
        property real w: card.u
        property real h: 40
        readonly property bool on: card.isDown(key)
        readonly property bool small: label.length > 1

        objectName: "cap:" + key
        width: w
        height: h + 4

        Rectangle {
            y: 4
            width: cap.w
            height: cap.h
            radius: 6
            color: "#07090d"
            visible: !cap.on
        }
        Rectangle {
            x: -6
            y: -3
            width: cap.w + 12
            height: cap.h + 12
            radius: 11
            color: "transparent"
            border.width: 4
            border.color: card.accent
            opacity: cap.on ? 0.18 : 0
        }
        Rectangle {
            x: -3
            y: 0
            width: cap.w + 6
            height: cap.h + 6
            radius: 8
            color: "transparent"
            border.width: 3
            border.color: card.accent
            opacity: cap.on ? 0.45 : 0
        }
        Item {
            objectName: "face"
            y: cap.on ? 3 : 0
            width: cap.w
            height: cap.h

            Rectangle {
                anchors.fill: parent
                radius: 6
                visible: !cap.on
                gradient: Gradient {
                    GradientStop { position: 0; color: "#252e3d" }
                    GradientStop { position: 1; color: "#161b25" }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 6
                color: cap.on ? card.accent : Qt.rgba(0, 0, 0, 0)
                border.width: 1
                border.color: cap.on ? card.accent : Qt.rgba(1, 1, 1, 0.10)
            }
            Rectangle {
                x: 1
                y: 1
                width: cap.w - 2
                height: 1
                color: Qt.rgba(1, 1, 1, 0.10)
                visible: !cap.on
            }
            Text {
                objectName: "label"
                anchors.centerIn: parent
                text: cap.small ? cap.label.toUpperCase() : cap.label
                textFormat: Text.PlainText
                font.family: card.face
                font.bold: true
                font.pixelSize: Math.round((cap.small ? 0.28 : 0.44) * cap.h)
                font.letterSpacing: cap.small ? 1.2 : 0
                color: cap.on ? card.onAccent : Qt.rgba(1, 1, 1, 0.88)
            }
        }
    }

    // A main mouse button of the strip.
    component Pill: Rectangle {
        property string key
        readonly property bool on: card.isDown(key)
        objectName: "pill:" + key
        visible: card.showMouse
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 22
        radius: 6
        color: on ? card.accent : Qt.rgba(1, 1, 1, 0.05)
        border.width: 1
        border.color: on ? card.accent : Qt.rgba(1, 1, 1, 0.20)
    }

    // The mouse, drawn in a 64 x 100 box scaled by k about its top-left
    // corner.
    component Mouse: Item {
        id: mouse
        property real k: 1
        readonly property color lit: card.accent

        width: 64 * k
        height: 100 * k

        Shape {
            width: 64
            height: 100
            transform: Scale { xScale: mouse.k; yScale: mouse.k }
            // Drawn at twice the scaled size and multisampled, so that the
            // curves stay smooth when the frame scales the card.
            layer.enabled: true
            layer.samples: 4
            layer.smooth: true
            layer.textureSize: Qt.size(Math.ceil(128 * mouse.k), Math.ceil(200 * mouse.k))

            ShapePath {
                fillColor: "#141a24"
                strokeColor: Qt.rgba(1, 1, 1, 0.20)
                strokeWidth: 1.5
                PathSvg { path: "M32 3 C14 3 4 16 4 34 V66 C4 84 16 97 32 97 C48 97 60 84 60 66 V34 C60 16 50 3 32 3 Z" }
            }
            ShapePath {
                objectName: "left"
                fillColor: card.isDown("LMB") ? mouse.lit : Qt.rgba(1, 1, 1, 0.05)
                strokeWidth: -1
                PathSvg { path: "M30.5 6 C16 7 8 18 7.5 34 V44 H30.5 Z" }
            }
            ShapePath {
                objectName: "right"
                fillColor: card.isDown("RMB") ? mouse.lit : Qt.rgba(1, 1, 1, 0.05)
                strokeWidth: -1
                PathSvg { path: "M33.5 6 C48 7 56 18 56.5 34 V44 H33.5 Z" }
            }
            ShapePath {
                objectName: "wheel"
                fillColor: card.isDown("MMB") || card.isDown("WheelUp") || card.isDown("WheelDown")
                           ? mouse.lit : Qt.rgba(1, 1, 1, 0.40)
                strokeWidth: -1
                PathSvg { path: "M29 18 H35 V31 H29 Z" }
            }
            ShapePath {
                objectName: "up"
                fillColor: card.isDown("WheelUp") ? mouse.lit : Qt.rgba(1, 1, 1, 0.24)
                strokeWidth: -1
                PathSvg { path: "M32 10 L28.5 14.5 H35.5 Z" }
            }
            ShapePath {
                objectName: "down"
                fillColor: card.isDown("WheelDown") ? mouse.lit : Qt.rgba(1, 1, 1, 0.24)
                strokeWidth: -1
                PathSvg { path: "M32 39 L28.5 34.5 H35.5 Z" }
            }
        }
    }

    // The plate: compact and full cut the top-left and bottom-right corners,
    // minimal is a hexagon pointed at both ends.
    Shape {
        objectName: "plate"
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true
        layer.textureSize: Qt.size(Math.ceil(width * 2), Math.ceil(height * 2))

        ShapePath {
            fillColor: Qt.rgba(6 / 255, 9 / 255, 14 / 255, 0.86)
            strokeColor: Qt.rgba(1, 1, 1, 0.09)
            strokeWidth: 1
            startX: card.minimal ? 12 : 16
            startY: 0
            PathLine { x: card.minimal ? card.width - 12 : card.width; y: 0 }
            PathLine { x: card.width; y: card.minimal ? card.height / 2 : card.height - 16 }
            PathLine { x: card.minimal ? card.width - 12 : card.width - 16; y: card.height }
            PathLine { x: card.minimal ? 12 : 0; y: card.height }
            PathLine { x: 0; y: card.minimal ? card.height / 2 : 16 }
            PathLine { x: card.minimal ? 12 : 16; y: 0 }
        }
    }

    // Corner marks in the two uncut corners, or the accent line of the strip.
    Item {
        anchors.fill: parent
        visible: !card.minimal
        Rectangle { x: card.width - 20; y: 6; width: 14; height: 2; color: card.accent }
        Rectangle { x: card.width - 8; y: 6; width: 2; height: 14; color: card.accent }
        Rectangle { x: 6; y: card.height - 8; width: 14; height: 2; color: card.accent }
        Rectangle { x: 6; y: card.height - 20; width: 2; height: 14; color: card.accent }
    }
    Rectangle {
        objectName: "stripLine"
        visible: card.minimal
        x: 22
        y: 0
        width: card.width - 44
        height: 2
        opacity: 0.85
        color: card.accent
    }

    // --- compact and full: the header over the keys and the mouse
    Column {
        id: body
        objectName: "body"
        x: 16
        y: 14
        spacing: 12
        visible: !card.minimal
        opacity: card.typing ? 0.3 : 1
        Behavior on opacity { NumberAnimation { duration: 140; easing.type: Easing.Linear } }

        Item {
            id: header
            objectName: "header"
            width: mainRow.width
            height: 22

            Row {
                spacing: 10
                anchors.verticalCenter: parent.verticalCenter

                Item {
                    id: tag
                    objectName: "tag"
                    width: tagLabel.implicitWidth + 24
                    height: 22
                    Shape {
                        anchors.fill: parent
                        ShapePath {
                            fillColor: card.accent
                            strokeWidth: -1
                            startX: 6
                            startY: 0
                            PathLine { x: tag.width; y: 0 }
                            PathLine { x: tag.width - 6; y: 22 }
                            PathLine { x: 0; y: 22 }
                            PathLine { x: 6; y: 0 }
                        }
                    }
                    Text {
                        id: tagLabel
                        objectName: "tagLabel"
                        anchors.centerIn: parent
                        text: "KEYS"
                        font.family: card.face
                        font.pixelSize: 12
                        font.bold: true
                        font.letterSpacing: 2.5
                        color: card.onAccent
                    }
                }
                Text {
                    objectName: "caption"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.full ? "KB + MOUSE // LIVE" : "INPUT // LIVE"
                    font.family: card.mono
                    font.pixelSize: 10
                    font.letterSpacing: 1
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
            }

            Row {
                objectName: "rate"
                visible: card.showKps
                anchors.right: parent.right
                anchors.rightMargin: 22
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Row {
                    objectName: "bars"
                    anchors.verticalCenter: parent.verticalCenter
                    height: 13
                    spacing: 2
                    Repeater {
                        model: 8
                        Rectangle {
                            required property int index
                            anchors.bottom: parent.bottom
                            width: 4
                            height: 6 + index
                            color: index < card.kps ? card.accent : Qt.rgba(1, 1, 1, 0.14)
                        }
                    }
                }
                Text {
                    objectName: "figure"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.kpsText
                    font.family: card.mono
                    font.pixelSize: 13
                    font.weight: Font.Black
                    color: "#ffffff"
                    Text {
                        anchors.left: parent.right
                        anchors.leftMargin: 3
                        anchors.baseline: parent.baseline
                        text: "KPS"
                        font.family: card.mono
                        font.pixelSize: 9
                        color: Qt.rgba(1, 1, 1, 0.6)
                    }
                }
            }
        }

        Row {
            id: mainRow
            objectName: "mainRow"
            spacing: 16

            Column {
                id: keysCol
                objectName: "keysCol"
                anchors.bottom: parent.bottom
                spacing: 6

                // Rows of [indent, [key, label, units]...].
                readonly property var rows: card.full ? [
                    [1.4 * card.u, [["1", "1", 1], ["2", "2", 1], ["3", "3", 1], ["4", "4", 1]]],
                    [0, [["Tab", "Tab", 1.3], ["Q", "Q", 1], ["W", "W", 1], ["E", "E", 1], ["R", "R", 1]]],
                    [1.6 * card.u, [["A", "A", 1], ["S", "S", 1], ["D", "D", 1], ["F", "F", 1]]],
                    [0, [["Shift", "Shift", 2.6], ["C", "C", 1]]],
                    [0, [["Ctrl", "Ctrl", 1.3], ["Space", "Space", 4.0]]],
                ] : [
                    [card.u + card.g, [["W", "W", 1]]],
                    [0, [["A", "A", 1], ["S", "S", 1], ["D", "D", 1]]],
                    [0, [["Shift", "Shift", 1.5 - card.g / (2 * card.u)], ["Ctrl", "Ctrl", 1.5 - card.g / (2 * card.u)]]],
                    [0, [["Space", "Space", 3 + 2 * card.g / card.u]]],
                ]

                Repeater {
                    model: keysCol.rows
                    Row {
                        required property var modelData
                        leftPadding: modelData[0]
                        spacing: card.g
                        Repeater {
                            model: parent.modelData[1]
                            Cap {
                                required property var modelData
                                key: modelData[0]
                                label: modelData[1]
                                w: card.keyWidth(modelData[2])
                            }
                        }
                    }
                }
            }

            Row {
                objectName: "mouseBox"
                visible: card.showMouse
                anchors.bottom: parent.bottom
                spacing: 8

                Column {
                    objectName: "sideButtons"
                    visible: card.full
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Cap { key: "M5"; w: 44; h: 28 }
                    Cap { key: "M4"; w: 44; h: 28 }
                }
                Mouse {
                    objectName: "mouse"
                    k: card.full ? 1.3 : 1
                }
            }
        }
    }

    // --- minimal: one strip
    Row {
        id: stripRow
        objectName: "strip"
        visible: card.minimal
        anchors.centerIn: parent
        height: 28
        spacing: 4
        opacity: card.typing ? 0.3 : 1

        Cap { key: "W"; w: 28; h: 24 }
        Cap { key: "A"; w: 28; h: 24 }
        Cap { key: "S"; w: 28; h: 24 }
        Cap { key: "D"; w: 28; h: 24 }
        Cap { key: "Shift"; w: 46; h: 24 }
        Cap { key: "Ctrl"; w: 40; h: 24 }
        Cap { key: "Space"; w: 56; h: 24 }
        Item { width: 6; height: 1 }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 22
            color: Qt.rgba(1, 1, 1, 0.14)
        }
        Item { width: 6; height: 1 }
        Pill { key: "LMB" }
        Pill { key: "RMB" }
        Text {
            objectName: "stripRate"
            visible: card.showKps
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 8
            text: card.kpsText + " KPS"
            font.family: card.mono
            font.pixelSize: 11
            font.bold: true
            color: Qt.rgba(1, 1, 1, 0.82)
        }
    }

    Text {
        objectName: "chat"
        visible: card.typing
        anchors.centerIn: parent
        text: "CHAT"
        font.family: card.face
        font.pixelSize: 14
        font.bold: true
        font.letterSpacing: 3
        color: "#ffffff"
    }
}
