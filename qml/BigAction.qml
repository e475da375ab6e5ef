// A large tile for a main task of a page: an icon disc, a title and a detail
// line. `on` gives it the running look in its tint; while not `active` it is
// dimmed and answers neither clicks nor the press action.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: tile

    property string icon: ""
    property string title: ""
    property string detail: ""
    property color tint: Theme.accent
    property bool on: false
    property bool active: true
    signal clicked()

    Layout.fillWidth: true
    implicitHeight: 92
    radius: 14
    opacity: active ? 1 : 0.45
    color: on ? Qt.rgba(tint.r, tint.g, tint.b, 0.16)
              : (tileMouse.containsMouse && active) ? Theme.surfaceHover : Theme.surfaceRaised
    Behavior on color { ColorAnimation { duration: Theme.durFast } }
    border.width: on ? 2 : 1
    border.color: on ? tint : Theme.border

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (tile.active) tile.clicked()

    // Placed by hand rather than by a layout: the detail wraps, and a
    // wrapping text whose height feeds back into a row that sets its width
    // lays the row out again and again where there is little room (a page
    // not shown yet has none).
    Rectangle {
        id: disc
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        width: 52
        height: 52
        radius: 26
        color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.22)

        Image {
            anchors.centerIn: parent
            visible: tile.icon !== ""
            source: tile.icon
            sourceSize: Qt.size(56, 56)
            width: 28
            height: 28
        }
    }

    Column {
        x: disc.x + disc.width + 16
        width: Math.max(0, tile.width - x - 18)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Label {
            objectName: "tileTitle"
            width: parent.width
            text: tile.title
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.bold: true
            color: Theme.text
            elide: Text.ElideRight
        }
        Caption {
            objectName: "tileDetail"
            width: parent.width
            text: tile.detail
            visible: tile.detail !== ""
        }
    }

    MouseArea {
        id: tileMouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: tile.active
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.clicked()
    }
}
