// The on-game editor of the capture crop: a frame over the game, with the
// game dimmed outside it, moved by dragging inside it and resized with eight
// handles; a toolbar of ratio presets with the size readout and the
// "Center", "Full game" and "Done" buttons; the notice of a size locked by a
// running capture, and a hint.
//
// It edits app.crop's stored rectangle: it shows app.crop.savedRect (or,
// while a capture holds the size, app.capture.crop) and stores the frame
// with app.crop.setRect when a drag ends. During a drag the frame holds its
// own values, which the overlay window reads through fracRect.
//
// The window it lives in never takes the keyboard focus: Shift, which
// resizes freely, is read from each mouse event.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Item {
    id: root
    anchors.fill: parent

    readonly property bool locked: !!app.capture && app.capture.cropLocked === true
    readonly property real ratio: app.crop ? app.crop.ratioValue : 0

    // The frame in the editor's coordinates.
    property real fx: 0
    property real fy: 0
    property real fw: width
    property real fh: height
    readonly property rect fracRect: width > 0 && height > 0
                                     ? Qt.rect(fx / width, fy / height, fw / width, fh / height)
                                     : Qt.rect(0, 0, 1, 1)
    property bool dragging: false
    readonly property real snapPx: Math.max(6, 0.012 * Math.max(width, height))
    readonly property color dimColor: "#94000000"

    // The frame's size in game pixels: the nearest even number, at least 16.
    readonly property size gameSize: app.crop ? app.crop.gameSize : Qt.size(-1, -1)
    readonly property int pxW: Math.max(16, 2 * Math.round(fw / Math.max(1, width) * gameSize.width / 2))
    readonly property int pxH: Math.max(16, 2 * Math.round(fh / Math.max(1, height) * gameSize.height / 2))

    readonly property var handleModel: [[-1, -1], [0, -1], [1, -1], [1, 0], [1, 1], [0, 1], [-1, 1], [-1, 0]]

    function sync() {
        if (dragging || width <= 0)
            return
        const r = locked ? app.capture.crop : (app.crop ? app.crop.savedRect : null)
        if (!r)
            return
        fx = r.x * width
        fy = r.y * height
        fw = r.width * width
        fh = r.height * height
    }

    // Stores the frame; the crop service clamps it and answers with
    // `changed`, which brings the frame in line with what was stored. An
    // editor without a size has nothing to store.
    function commit() {
        dragging = false
        if (width <= 0 || height <= 0 || !app.crop)
            return
        app.crop.setRect(fx / width, fy / height, fw / width, fh / height)
    }

    // The start of a span of `size` at `v` on an axis of `total`, snapped to
    // the start, the end or the centre of the axis (in that order).
    function snapPos(v, size, total) {
        if (Math.abs(v) < snapPx)
            return 0
        if (Math.abs(v + size - total) < snapPx)
            return total - size
        if (Math.abs(v + size / 2 - total / 2) < snapPx)
            return (total - size) / 2
        return v
    }

    // The frame from handle (hx, hy), the frame `s` at the press and the
    // pointer's travel since then; free ignores the selected ratio.
    function resizeFrom(hx, hy, s, dx, dy, free) {
        const W = width
        const H = height
        const minW = 0.08 * W
        const minH = 0.08 * H
        const a = free ? 0 : ratio
        let x = s.x
        let y = s.y
        let w = s.width
        let h = s.height
        if (a <= 0) {
            if (hx < 0) {
                x = Math.max(0, Math.min(s.x + s.width - minW, s.x + dx))
                w = s.x + s.width - x
            } else if (hx > 0) {
                w = Math.max(minW, Math.min(W - s.x, s.width + dx))
            }
            if (hy < 0) {
                y = Math.max(0, Math.min(s.y + s.height - minH, s.y + dy))
                h = s.y + s.height - y
            } else if (hy > 0) {
                h = Math.max(minH, Math.min(H - s.y, s.height + dy))
            }
        } else {
            const wx = s.width + hx * dx
            const wy = (s.height + hy * dy) * a
            if (hx !== 0 && hy !== 0)
                w = Math.abs(hx * dx) >= Math.abs(hy * dy * a) ? wx : wy
            else
                w = hy === 0 ? wx : wy
            const roomX = hx < 0 ? s.x + s.width : hx > 0 ? W - s.x : W
            const roomY = hy < 0 ? s.y + s.height : hy > 0 ? H - s.y : H
            w = Math.max(Math.max(minW, minH * a), Math.min(w, roomX, roomY * a))
            // On an area so elongated that the smallest frame of the ratio
            // does not fit, the area wins over the 8 % floor: the frame
            // keeps its ratio inside the area.
            w = Math.min(w, W, H * a)
            h = w / a
            x = hx < 0 ? s.x + s.width - w : hx > 0 ? s.x : s.x + (s.width - w) / 2
            y = hy < 0 ? s.y + s.height - h : hy > 0 ? s.y : s.y + (s.height - h) / 2
            x = Math.max(0, Math.min(W - w, x))
            y = Math.max(0, Math.min(H - h, y))
        }
        fx = x
        fy = y
        fw = w
        fh = h
    }

    Component.onCompleted: sync()
    onWidthChanged: sync()
    onHeightChanged: sync()
    onLockedChanged: sync()

    Connections {
        target: app.crop
        function onChanged() { root.sync() }
    }
    Connections {
        target: app.capture
        function onCropChanged() { root.sync() }
    }

    // Presses outside the frame end here, never on a card beneath.
    MouseArea {
        anchors.fill: parent
        z: -1
    }

    Rectangle {
        x: 0
        y: 0
        width: root.width
        height: root.fy
        color: root.dimColor
    }
    Rectangle {
        x: 0
        y: root.fy + root.fh
        width: root.width
        height: root.height - root.fy - root.fh
        color: root.dimColor
    }
    Rectangle {
        x: 0
        y: root.fy
        width: root.fx
        height: root.fh
        color: root.dimColor
    }
    Rectangle {
        x: root.fx + root.fw
        y: root.fy
        width: root.width - root.fx - root.fw
        height: root.fh
        color: root.dimColor
    }

    Item {
        id: frame
        x: root.fx
        y: root.fy
        width: root.fw
        height: root.fh

        // The line lies wholly outside the frame.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -2
            color: "transparent"
            border.color: Theme.accent
            border.width: 2
        }

        Repeater {
            model: 2
            Rectangle {
                required property int index
                x: frame.width * (index + 1) / 3
                width: 1
                height: frame.height
                color: "#38ffffff"
            }
        }
        Repeater {
            model: 2
            Rectangle {
                required property int index
                y: frame.height * (index + 1) / 3
                width: frame.width
                height: 1
                color: "#38ffffff"
            }
        }

        MouseArea {
            id: moveArea
            objectName: "moveArea"
            anchors.fill: parent
            cursorShape: pressed ? Qt.ClosedHandCursor : Qt.SizeAllCursor

            property point start
            property point startPos

            onPressed: mouse => {
                start = mapToItem(root, mouse.x, mouse.y)
                startPos = Qt.point(root.fx, root.fy)
                root.dragging = true
            }
            onPositionChanged: mouse => {
                if (!pressed)
                    return
                const p = mapToItem(root, mouse.x, mouse.y)
                const nx = Math.max(0, Math.min(root.width - root.fw, startPos.x + p.x - start.x))
                const ny = Math.max(0, Math.min(root.height - root.fh, startPos.y + p.y - start.y))
                root.fx = root.snapPos(nx, root.fw, root.width)
                root.fy = root.snapPos(ny, root.fh, root.height)
            }
            onReleased: root.commit()
            onCanceled: root.commit()
        }

        Rectangle {
            objectName: "moveBadge"
            anchors.centerIn: parent
            width: 44
            height: 44
            radius: 22
            color: "#99080c12"
            border.color: "#40ffffff"
            border.width: 1

            Image {
                anchors.centerIn: parent
                source: "res/icons/move.svg"
                sourceSize: Qt.size(22, 22)
            }
        }

        Repeater {
            id: handles
            model: root.handleModel

            Rectangle {
                id: handle
                required property var modelData
                readonly property int hx: modelData[0]
                readonly property int hy: modelData[1]

                objectName: "handle" + hx + "," + hy
                x: (hx + 1) / 2 * root.fw - 7
                y: (hy + 1) / 2 * root.fh - 7
                width: 14
                height: 14
                radius: 4
                color: "#ffffff"
                border.color: Theme.accent
                border.width: 2
                visible: !root.locked

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    cursorShape: handle.hx * handle.hy > 0 ? Qt.SizeFDiagCursor
                               : handle.hx * handle.hy < 0 ? Qt.SizeBDiagCursor
                               : handle.hx !== 0 ? Qt.SizeHorCursor : Qt.SizeVerCursor

                    property point start
                    property rect s0

                    onPressed: mouse => {
                        start = mapToItem(root, mouse.x, mouse.y)
                        s0 = Qt.rect(root.fx, root.fy, root.fw, root.fh)
                        root.dragging = true
                    }
                    onPositionChanged: mouse => {
                        if (!pressed)
                            return
                        const p = mapToItem(root, mouse.x, mouse.y)
                        root.resizeFrom(handle.hx, handle.hy, s0, p.x - start.x, p.y - start.y,
                                        (mouse.modifiers & Qt.ShiftModifier) !== 0)
                    }
                    onReleased: root.commit()
                    onCanceled: root.commit()
                }
            }
        }
    }

    // The toolbar: ratio presets, the size readout, "Center", "Full game"
    // and "Done", their texts as written (the style would set buttons in
    // capitals).
    Rectangle {
        id: toolbar
        objectName: "toolbar"
        anchors.top: parent.top
        anchors.topMargin: 14
        anchors.horizontalCenter: parent.horizontalCenter
        width: toolRow.implicitWidth + 16
        height: toolRow.implicitHeight + 10
        radius: 14
        color: "#eb0b0f14"
        border.color: "#17ffffff"
        border.width: 1
        z: 10
        transformOrigin: Item.Top
        scale: Math.min(1, Math.max(0.6, (root.width - 24) / width))

        Row {
            id: toolRow
            anchors.centerIn: parent
            spacing: 6

            Repeater {
                id: presets
                model: app.crop ? app.crop.ratios : []

                Button {
                    required property string modelData
                    readonly property bool selected: !!app.crop && app.crop.ratio === modelData

                    objectName: "preset " + modelData
                    anchors.verticalCenter: parent.verticalCenter
                    text: app.crop ? app.crop.ratioName(modelData) : modelData
                    Accessible.name: qsTr("Ratio %1").arg(text)
                    enabled: !root.locked
                    flat: !selected
                    Material.background: selected ? Theme.accent : "transparent"
                    Material.foreground: selected ? Theme.accentText : Theme.text
                    font.pixelSize: 13
                    font.capitalization: Font.MixedCase
                    topInset: 0
                    bottomInset: 0
                    implicitHeight: 34
                    leftPadding: 10
                    rightPadding: 10
                    implicitWidth: Math.max(40, implicitContentWidth + leftPadding + rightPadding)
                    onClicked: {
                        if (app.crop)
                            app.crop.ratio = modelData
                    }
                }
            }

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 24
                color: Theme.border
            }

            Label {
                id: readout
                objectName: "readout"
                anchors.verticalCenter: parent.verticalCenter
                text: root.pxW + " × " + root.pxH
                textFormat: Text.PlainText
                font.pixelSize: 13
                leftPadding: 4
                rightPadding: 4
            }

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 24
                color: Theme.border
            }

            Button {
                objectName: "center"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Center")
                flat: true
                font.pixelSize: 13
                font.capitalization: Font.MixedCase
                topInset: 0
                bottomInset: 0
                implicitHeight: 34
                onClicked: {
                    if (app.crop)
                        app.crop.center()
                }
            }
            Button {
                objectName: "largest"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Full game")
                Accessible.name: qsTr("Largest crop")
                flat: true
                enabled: !root.locked
                font.pixelSize: 13
                font.capitalization: Font.MixedCase
                topInset: 0
                bottomInset: 0
                implicitHeight: 34
                onClicked: {
                    if (app.crop)
                        app.crop.largest()
                }
            }
            Button {
                objectName: "done"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Done")
                Accessible.name: qsTr("Done editing crop")
                highlighted: true
                font.pixelSize: 13
                font.capitalization: Font.MixedCase
                topInset: 0
                bottomInset: 0
                implicitHeight: 34
                onClicked: {
                    if (app.crop)
                        app.crop.editing = false
                }
            }
        }
    }

    // While a running capture holds the size: under the frame, or inside
    // it above its bottom edge where there is no room below.
    Rectangle {
        id: lockNotice
        objectName: "lockNotice"
        visible: root.locked
        width: lockRow.implicitWidth + 28
        height: 36
        radius: 18
        color: "#e60b0f14"
        border.color: "#17ffffff"
        border.width: 1
        x: Math.max(8, Math.min(root.width - width - 8, root.fx + (root.fw - width) / 2))
        y: root.fy + root.fh + 12 + height < root.height ? root.fy + root.fh + 12 : root.fy + root.fh - height - 12

        Row {
            id: lockRow
            anchors.centerIn: parent
            spacing: 8

            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "res/icons/lock.svg"
                sourceSize: Qt.size(14, 14)
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Size locked while recording, live or on Link · drag to move still works")
                textFormat: Text.PlainText
                font.pixelSize: 12
            }
        }
    }

    Rectangle {
        id: hint
        objectName: "hint"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        anchors.horizontalCenter: parent.horizontalCenter
        width: hintLabel.implicitWidth + 24
        height: hintLabel.implicitHeight + 12
        radius: 10
        color: "#cc0b0f14"
        transformOrigin: Item.Bottom
        scale: Math.min(1, Math.max(0.6, (root.width - 24) / width))

        Label {
            id: hintLabel
            anchors.centerIn: parent
            text: root.locked ? qsTr("Drag inside to move")
                              : qsTr("Drag inside to move · handles resize (ratio locked, hold Shift for free) · snaps to the game edges and center")
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.textMuted
        }
    }
}
