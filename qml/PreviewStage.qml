// The frame of a live card preview on a settings page: a dark panel with a
// faint 32 px grid for the game scene, a slot for the card, a "LIVE PREVIEW"
// badge whose dot blinks while `live`, and an optional note at the bottom
// right. The page places, scales, starts and stops the card itself.
import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: stage

    property bool live: true
    property string note: ""
    default property alias content: stageSlot.data

    Layout.fillWidth: true
    implicitHeight: 260
    radius: 14
    clip: true
    border.width: 1
    border.color: Theme.border
    gradient: Gradient {
        GradientStop { position: 0; color: "#1a2330" }
        GradientStop { position: 1; color: "#0c1117" }
    }

    Canvas {
        id: grid
        anchors.fill: parent
        opacity: 0.18
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = "#5b7aa0"
            ctx.lineWidth = 1
            for (let x = 0; x < width; x += 32) {
                ctx.beginPath()
                ctx.moveTo(x, 0)
                ctx.lineTo(x, height)
                ctx.stroke()
            }
            for (let y = 0; y < height; y += 32) {
                ctx.beginPath()
                ctx.moveTo(0, y)
                ctx.lineTo(width, y)
                ctx.stroke()
            }
        }
    }

    Item {
        id: stageSlot
        objectName: "stageSlot"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 48
        anchors.bottomMargin: stage.note !== "" ? 36 : 16
    }

    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 12
        height: 26
        width: liveRow.implicitWidth + 20
        radius: 13
        color: Qt.rgba(0, 0, 0, 0.45)

        Row {
            id: liveRow
            anchors.centerIn: parent
            spacing: 6

            Rectangle {
                id: liveDot
                objectName: "liveDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: stage.live ? Theme.accent : Theme.textMuted

                // Only while the stage can be seen: a running animation
                // anywhere makes every shown window draw at the screen's rate.
                SequentialAnimation on opacity {
                    objectName: "liveBlink"
                    running: stage.live && stage.visible && stage.Window.window !== null && stage.Window.window.visible
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.3; duration: 700 }
                    NumberAnimation { to: 1; duration: 700 }
                }
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("LIVE PREVIEW")
                font.pixelSize: 11
                font.bold: true
                font.letterSpacing: 1.2
                color: Theme.text
            }
        }
    }

    Label {
        objectName: "stageNote"
        visible: stage.note !== ""
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        text: stage.note
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        horizontalAlignment: Text.AlignRight
        font.pixelSize: 12
        color: Theme.textMuted
    }
}
