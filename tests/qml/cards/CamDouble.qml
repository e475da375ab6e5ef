// Test double of the facecam content: its own view, and the view of another
// card set that it would show instead of opening the camera.
import QtQuick

Item {
    property bool active: false
    property Item mirrorFrom: null
    readonly property Item view: ownView
    readonly property real frameRadius: 140
    implicitWidth: 280
    implicitHeight: 280

    Rectangle {
        id: ownView
        anchors.fill: parent
        radius: width / 2
        color: "#cc2e2a1c"
    }
}
