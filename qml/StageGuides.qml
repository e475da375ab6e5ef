import QtQuick
import QtQuick.Controls
import Qt.labs.settings
import Korvel
import "StudioModel.js" as StudioModel

// The guides over the clip's picture on the stage: how the picture looks cut
// to another aspect ratio (the outside dimmed, the frame dashed in the
// accent), the frame slid by its edges or its chip, an optional safe area
// with a centre cross, and a toolbar that picks the guide, switches the safe
// area and saves the frame under the playhead. A view option only: the
// export reads `cropRect` when asked to cut to the guide.
Item {
    id: gd

    required property var page

    Settings {
        id: prefs
        category: "studio"
        property string guide: "off"
        property bool safe: false
        // Read through StudioModel.guidePos: a stored value that is no number
        // in 0..1 is clamped or centred.
        property var guideX: 0.5
        property var guideY: 0.5
    }

    readonly property string guide: prefs.guide
    readonly property bool safe: prefs.safe
    readonly property real guideX: StudioModel.guidePos(prefs.guideX)
    readonly property real guideY: StudioModel.guidePos(prefs.guideY)
    readonly property real target: StudioModel.guideTarget(guide)
    readonly property real ar: width / Math.max(1, height)
    // The clip's own picture size is known: until then the stage lays a
    // 16:9 stand-in, whose fractions would cut another shape.
    readonly property bool sizeKnown: !!page && !!page.sel && page.sel.mediaWidth > 0 && page.sel.mediaHeight > 0
    readonly property var frame: StudioModel.guideFrame(width, height, target, guideX, guideY, sizeKnown)
    readonly property real cw: frame.cw
    readonly property real ch: frame.ch
    readonly property real cx: frame.cx
    readonly property real cy: frame.cy
    readonly property bool horiz: frame.horiz
    readonly property var cropRect: frame.crop
    readonly property bool shown: true

    function dragTo(dx, dy) {
        const p = StudioModel.guideDrag(width, height, frame, guideX, guideY, dx, dy)
        if (p.gx !== guideX)
            prefs.guideX = p.gx
        if (p.gy !== guideY)
            prefs.guideY = p.gy
    }
    function pickGuide(key) { prefs.guide = key }
    function flipSafe() { prefs.safe = !prefs.safe }
    function centre() {
        prefs.guideX = 0.5
        prefs.guideY = 0.5
    }

    component GuideGrip: MouseArea {
        property real px: 0
        property real py: 0
        hoverEnabled: true
        cursorShape: pressed ? Qt.ClosedHandCursor : (gd.horiz ? Qt.SizeHorCursor : Qt.SizeVerCursor)
        onPressed: mouse => {
            const p = mapToItem(gd, mouse.x, mouse.y)
            px = p.x
            py = p.y
        }
        onPositionChanged: mouse => {
            if (!pressed)
                return
            const p = mapToItem(gd, mouse.x, mouse.y)
            gd.dragTo(p.x - px, p.y - py)
            px = p.x
            py = p.y
        }
    }
    component Segment: Rectangle {
        id: seg
        property string key
        property string label
        readonly property bool on: gd.guide === key
        width: segText.implicitWidth + 20
        height: 28
        radius: 7
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        color: on ? Theme.accent : (segMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.08) : "transparent")
        Text {
            id: segText
            anchors.centerIn: parent
            text: seg.label
            font.pixelSize: 12
            font.bold: seg.on
            color: seg.on ? Theme.accentText : "#c7d0da"
        }
        MouseArea {
            id: segMouse
            anchors.fill: parent
            hoverEnabled: true
            enabled: gd.shown
            cursorShape: Qt.PointingHandCursor
            onClicked: gd.pickGuide(seg.key)
        }
        Accessible.role: Accessible.RadioButton
        Accessible.name: "Guide " + label
        Accessible.checkable: true
        Accessible.checked: on
        Accessible.onPressAction: gd.pickGuide(key)
        Accessible.onToggleAction: gd.pickGuide(key)
    }

    Canvas {
        id: cv
        objectName: "guideCanvas"
        anchors.fill: parent
        property string g: gd.guide
        property bool s: gd.safe
        property color accent: Theme.accent
        property real gx: gd.guideX
        property real gy: gd.guideY
        onGChanged: requestPaint()
        onSChanged: requestPaint()
        onAccentChanged: requestPaint()
        onGxChanged: requestPaint()
        onGyChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const c = getContext("2d")
            c.clearRect(0, 0, width, height)
            const x = gd.cx, y = gd.cy, w = gd.cw, h = gd.ch
            if (gd.target > 0) {
                c.fillStyle = "rgba(0,0,0,0.55)"
                c.fillRect(0, 0, x, height)
                c.fillRect(x + w, 0, width - x - w, height)
                c.fillRect(x, 0, w, y)
                c.fillRect(x, y + h, w, height - y - h)
                c.strokeStyle = accent
                c.lineWidth = 2
                c.setLineDash([7, 5])
                c.strokeRect(x + 1, y + 1, w - 2, h - 2)
            }
            if (s) {
                c.strokeStyle = "rgba(255,255,255,0.55)"
                c.lineWidth = 1
                c.setLineDash([4, 4])
                c.strokeRect(x + 0.05 * w, y + 0.05 * h, 0.9 * w, 0.9 * h)
                c.setLineDash([])
                const mx = x + w / 2, my = y + h / 2
                c.beginPath()
                c.moveTo(mx - 10, my)
                c.lineTo(mx + 10, my)
                c.moveTo(mx, my - 10)
                c.lineTo(mx, my + 10)
                c.stroke()
            }
        }
    }

    Item {
        anchors.fill: parent
        visible: gd.target > 0
        GuideGrip {
            objectName: "guideGripA"
            x: gd.horiz ? gd.cx - 8 : gd.cx
            y: gd.horiz ? gd.cy : gd.cy - 8
            width: gd.horiz ? 16 : gd.cw
            height: gd.horiz ? gd.ch : 16
        }
        GuideGrip {
            objectName: "guideGripB"
            x: gd.horiz ? gd.cx + gd.cw - 8 : gd.cx
            y: gd.horiz ? gd.cy : gd.cy + gd.ch - 8
            width: gd.horiz ? 16 : gd.cw
            height: gd.horiz ? gd.ch : 16
        }
    }

    Rectangle {
        id: chip
        objectName: "guideChip"
        visible: gd.target > 0
        x: gd.cx + 8
        y: gd.cy + 8
        height: 24
        width: gLabel.implicitWidth + 16
        radius: 7
        color: chipGrip.containsMouse || chipGrip.pressed ? Qt.lighter(Theme.accent, 1.15) : Theme.accent
        Text {
            id: gLabel
            anchors.centerIn: parent
            text: (gd.horiz ? "\u21d4  " : "\u21d5  ") + qsTr("%1 view").arg(gd.guide)
            font.pixelSize: 11
            font.bold: true
            color: Theme.accentText
        }
        GuideGrip {
            id: chipGrip
            objectName: "chipGrip"
            anchors.fill: parent
            onDoubleClicked: gd.centre()
        }
        ToolTip.visible: chipGrip.containsMouse && !chipGrip.pressed
        ToolTip.delay: 500
        ToolTip.text: qsTr("Drag to move the frame · double-click to centre it")
        Accessible.role: Accessible.StaticText
        Accessible.name: "Guide frame " + Math.floor((gd.horiz ? gd.guideX : gd.guideY) * 100 + 0.5)
    }

    // The toolbar stays on the picture, 8 px in from its sides: on one
    // narrower than the whole bar (the editor in a small window) the "GUIDE"
    // caption goes first, and what is left is drawn smaller about its bottom
    // centre, as it is on a picture too low for it, so that it never covers
    // the rails beside the picture.
    readonly property real barRoom: Math.max(0, width - 2 * 8)
    readonly property real barFullW: barCaption.implicitWidth + barRow.spacing + barTools.width + 8

    Rectangle {
        id: bar
        objectName: "guideBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        height: 36
        width: barRow.width + 8
        transformOrigin: Item.Bottom
        scale: Math.min(1, gd.barRoom / width, Math.max(0, gd.height - 14 - 8) / height)
        radius: 11
        color: Qt.rgba(8 / 255, 12 / 255, 18 / 255, 0.82)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.10)
        opacity: gd.shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 160 } }

        MouseArea {
            anchors.fill: parent
            enabled: gd.shown
        }
        Row {
            id: barRow
            anchors.centerIn: parent
            spacing: 4
            Text {
                id: barCaption
                objectName: "guideCaption"
                visible: gd.barFullW <= gd.barRoom
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("GUIDE")
                font.pixelSize: 10
                font.bold: true
                font.letterSpacing: 1
                color: Theme.textMuted
                leftPadding: 6
                rightPadding: 4
            }
            Row {
                id: barTools
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Repeater {
                    model: [{ k: "off", t: qsTr("Off") }, { k: "9:16", t: "9:16" }, { k: "1:1", t: "1:1" },
                            { k: "4:5", t: "4:5" }, { k: "16:9", t: "16:9" }, { k: "16:10", t: "16:10" }]
                    delegate: Segment {
                        required property var modelData
                        objectName: "guideSeg_" + modelData.k
                        key: modelData.k
                        label: modelData.t
                    }
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 18
                    color: Qt.rgba(1, 1, 1, 0.14)
                }
                Rectangle {
                    id: safeButton
                    objectName: "guideSafe"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30
                    height: 28
                    radius: 7
                    color: gd.safe ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
                                   : (safeMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.08) : "transparent")
                    Image {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        sourceSize: Qt.size(32, 32)
                        source: "res/icons/safe-area.svg"
                    }
                    MouseArea {
                        id: safeMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        enabled: gd.shown
                        cursorShape: Qt.PointingHandCursor
                        onClicked: gd.flipSafe()
                    }
                    ToolTip.visible: safeMouse.containsMouse
                    ToolTip.delay: 400
                    ToolTip.text: qsTr("Safe area (90 %) and centre")
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: qsTr("Safe area")
                    Accessible.checkable: true
                    Accessible.checked: gd.safe
                    Accessible.onToggleAction: gd.flipSafe()
                    Accessible.onPressAction: gd.flipSafe()
                }
                Rectangle {
                    id: shotButton
                    objectName: "guideShot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30
                    height: 28
                    radius: 7
                    color: shotMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                    Image {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        sourceSize: Qt.size(32, 32)
                        source: "res/icons/screenshot.svg"
                    }
                    MouseArea {
                        id: shotMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        enabled: gd.shown
                        cursorShape: Qt.PointingHandCursor
                        onClicked: gd.page.saveFrame()
                    }
                    ToolTip.visible: shotMouse.containsMouse
                    ToolTip.delay: 400
                    ToolTip.text: qsTr("Save this frame as a picture")
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Snapshot frame")
                    Accessible.onPressAction: gd.page.saveFrame()
                }
            }
        }
    }
}
