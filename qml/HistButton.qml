import QtQuick
import QtQuick.Controls

// A flat icon-and-label button with a tool tip (Undo, Redo, History). It
// takes the item's own enabled state: disabled, it is faded and takes no
// clicks.
Item {
    id: button

    property string icon: ""
    property string text: ""
    property string accessibleName: text
    property string tip: ""
    property bool iconRight: false

    signal clicked()

    readonly property bool hovered: mouse.containsMouse

    implicitWidth: 16 + row.spacing + histLabel.implicitWidth + 22
    implicitHeight: 32
    opacity: enabled ? 1.0 : 0.35

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: {
        if (button.enabled)
            button.clicked()
    }

    ToolTip.visible: tip !== "" && button.enabled && mouse.containsMouse
    ToolTip.delay: 400
    ToolTip.text: tip

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        anchors.margins: 1
        radius: 8
        color: mouse.pressed ? Theme.border : mouse.containsMouse ? Theme.surfaceHover : "transparent"
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        layoutDirection: button.iconRight ? Qt.RightToLeft : Qt.LeftToRight

        Image {
            objectName: "icon"
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            source: button.icon
            sourceSize: Qt.size(32, 32)
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        Text {
            id: histLabel
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: Theme.text
            font.pixelSize: 12
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
        }
    }

    MouseArea {
        id: mouse
        objectName: "mouse"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
