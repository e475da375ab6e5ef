// A small round dial for one angle in degrees: a needle that turns clockwise
// for positive values, the signed number inside the face, and a caption (a
// label and an optional hint) below.
import QtQuick
import QtQuick.Controls
import Korvel

Item {
    id: dial

    property string label: ""
    property string hint: ""
    property real angle: 0
    property color color: "white"

    implicitWidth: 132
    implicitHeight: face.height + caption.implicitHeight + 8

    Rectangle {
        id: face
        objectName: "face"
        width: 104
        height: 104
        radius: width / 2
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        color: "#0e131a"
        border.width: 2
        border.color: Qt.rgba(dial.color.r, dial.color.g, dial.color.b, 0.55)

        Repeater {
            model: 12
            Item {
                required property int index
                anchors.fill: parent
                rotation: index * 30
                Rectangle {
                    objectName: "tick" + index
                    width: 2
                    height: index % 3 === 0 ? 9 : 5
                    radius: 1
                    x: face.width / 2 - 1
                    y: 4
                    color: index === 0 ? dial.color : Theme.textMuted
                }
            }
        }

        Item {
            id: needle
            objectName: "needle"
            anchors.fill: parent
            rotation: dial.angle
            Rectangle {
                objectName: "shaft"
                width: 4
                height: needle.height / 2 - 12
                radius: 2
                x: needle.width / 2 - 2
                y: 12
                color: dial.color
            }
            Rectangle {
                objectName: "tail"
                width: 4
                height: 14
                radius: 2
                x: needle.width / 2 - 2
                y: needle.height / 2
                color: Qt.rgba(dial.color.r, dial.color.g, dial.color.b, 0.4)
            }
        }

        Rectangle {
            objectName: "hub"
            width: 12
            height: 12
            radius: 6
            anchors.centerIn: parent
            color: "#0e131a"
            border.width: 2
            border.color: dial.color
        }

        Label {
            objectName: "value"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            text: (dial.angle > 0 ? "+" : "") + Math.round(dial.angle) + "°"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.bold: true
            color: Theme.text
        }
    }

    Column {
        id: caption
        objectName: "caption"
        anchors.top: face.bottom
        anchors.topMargin: 6
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 1

        Label {
            objectName: "labelText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: dial.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: dial.color
        }
        Label {
            objectName: "hintText"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: dial.hint !== ""
            text: dial.hint
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.textMuted
        }
    }
}
