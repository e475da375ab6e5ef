// The program's logo and name on the game. Fixed content: nothing to start
// or stop, and its colours keep to the logo's own, whatever the accent.
import QtQuick

Rectangle {
    id: card

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 52
    radius: 12
    color: "#b30b0f14"

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10

        // Rasterised once at twice its size, sharp up to a card scale of 2.
        Image {
            objectName: "logo"
            width: 40
            height: 40
            sourceSize: Qt.size(80, 80)
            source: "res/korvel.svg"
        }
        Text {
            objectName: "name"
            anchors.verticalCenter: parent.verticalCenter
            text: "KORVEL"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 19
            font.bold: true
        }
    }
}
