import QtQuick
import QtQuick.Controls
import Korvel

// The Clip Studio timeline's buttons, used as TimelineButtons.PillIcon and
// so on by its bars: a frameless icon button for framed groups, a selection
// button with its key, a record (and stop) button and a button of the ADD
// bar. They draw themselves from their properties and report a click.
QtObject {
    component PillIcon: Item {
        id: pi
        property string icon: ""
        property string label: ""
        property string accessibleName: label
        property string tip: ""
        property int w: 30
        signal clicked()

        width: label === "" ? w : piRow.implicitWidth + 18
        height: 28
        opacity: enabled ? 1 : 0.32
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: if (pi.enabled) pi.clicked()

        Rectangle {
            objectName: "piBack"
            anchors.fill: parent
            anchors.margins: 1
            radius: 7
            color: piMouse.pressed ? Theme.border : piMouse.containsMouse ? Theme.surfaceHover : "transparent"
        }
        Row {
            id: piRow
            anchors.centerIn: parent
            spacing: 5
            Image {
                objectName: "piIcon"
                anchors.verticalCenter: parent.verticalCenter
                source: pi.icon
                sourceSize: Qt.size(32, 32)
                width: pi.label === "" ? 15 : 14
                height: width
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                visible: pi.label !== ""
                text: pi.label
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.text
            }
        }
        MouseArea {
            id: piMouse
            objectName: "piMouse"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: pi.clicked()
        }
        ToolTip.visible: tip !== "" && piMouse.containsMouse
        ToolTip.delay: 500
        ToolTip.text: tip
    }

    component SelButton: Rectangle {
        id: sb
        property string icon: ""
        property string text: ""
        property string kbd: ""
        property bool iconRight: false
        signal clicked()

        implicitWidth: sbRow.implicitWidth + 20
        implicitHeight: 32
        radius: 10
        color: sbMouse.containsMouse ? Theme.surfaceHover : Theme.surfaceRaised
        border.width: 1
        border.color: Theme.border
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: sb.clicked()

        Row {
            id: sbRow
            anchors.centerIn: parent
            spacing: 7
            layoutDirection: sb.iconRight ? Qt.RightToLeft : Qt.LeftToRight
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: sb.icon
                sourceSize: Qt.size(30, 30)
                width: 15
                height: 15
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: sb.text
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Rectangle {
                objectName: "sbChip"
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                radius: 4
                color: Theme.bg
                border.width: 1
                border.color: Theme.border
                Label {
                    anchors.centerIn: parent
                    text: sb.kbd
                    font.pixelSize: 10
                    font.weight: Font.Bold
                    color: Theme.textMuted
                }
            }
        }
        MouseArea {
            id: sbMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: sb.clicked()
        }
    }

    component RecButton: Rectangle {
        id: rb
        property string text: ""
        property string accessibleName: text
        property bool stop: false
        signal clicked()

        readonly property color danger: Theme.danger
        implicitWidth: rbRow.implicitWidth + 20
        implicitHeight: 32
        radius: 10
        color: stop ? Qt.rgba(danger.r, danger.g, danger.b, rbMouse.containsMouse ? 0.3 : 0.2)
                    : rbMouse.containsMouse ? Theme.surfaceHover : Theme.surfaceRaised
        border.width: 1
        border.color: Qt.rgba(danger.r, danger.g, danger.b, stop ? 0.7 : 0.35)
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: rb.clicked()

        Row {
            id: rbRow
            anchors.centerIn: parent
            spacing: 7
            Rectangle {
                objectName: "rbDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 9
                height: 9
                radius: rb.stop ? 2 : 5
                color: Theme.danger
            }
            Label {
                objectName: "rbLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: rb.text
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: rb.stop ? "white" : "#ffb4b4"
            }
        }
        MouseArea {
            id: rbMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: rb.clicked()
        }
    }

    component AddButton: Rectangle {
        id: ab
        property string icon: ""
        property string glyph: ""
        property color tint: Theme.text
        property string text: ""
        property string accessibleName: text
        signal clicked()

        implicitWidth: abRow.implicitWidth + 20
        implicitHeight: 32
        radius: 10
        color: abMouse.containsMouse ? Theme.surfaceHover : Theme.surfaceRaised
        border.width: 1
        border.color: Theme.border
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: ab.clicked()

        Row {
            id: abRow
            anchors.centerIn: parent
            spacing: 7
            Rectangle {
                objectName: "abTile"
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                radius: 5
                color: Qt.rgba(ab.tint.r, ab.tint.g, ab.tint.b, 0.2)
                Label {
                    objectName: "abGlyph"
                    anchors.centerIn: parent
                    visible: ab.glyph !== ""
                    text: ab.glyph
                    font.pixelSize: 11
                    font.weight: Font.Black
                    color: ab.tint
                }
                Image {
                    objectName: "abIcon"
                    anchors.centerIn: parent
                    visible: ab.icon !== ""
                    source: ab.icon
                    sourceSize: Qt.size(24, 24)
                    width: 12
                    height: 12
                }
            }
            Label {
                objectName: "abLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: "＋ " + ab.text
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.text
            }
        }
        MouseArea {
            id: abMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: ab.clicked()
        }
    }
}
