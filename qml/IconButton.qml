import QtQuick

// A round icon-only button for the play bars and the arrows back. Its user
// names it: the accessible name starts empty.
Rectangle {
    id: button

    property string icon: ""
    property string accessibleName: ""

    signal clicked()

    readonly property bool hovered: mouse.containsMouse

    implicitWidth: 30
    implicitHeight: 30
    radius: 15
    color: mouse.containsMouse ? Theme.surfaceHover : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: button.clicked()

    Image {
        objectName: "icon"
        anchors.centerIn: parent
        width: 18
        height: 18
        source: button.icon
        sourceSize: Qt.size(36, 36)
        fillMode: Image.PreserveAspectFit
        smooth: true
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
