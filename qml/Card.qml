// A titled panel of a settings page. What a page declares inside it is
// stacked top to bottom under the upper-cased heading; an empty heading takes
// no line, so the first item then starts 20 px below the top edge.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: cardRoot

    property string heading: ""
    default property alias content: body.data

    Layout.fillWidth: true
    implicitHeight: body.implicitHeight + 40
    radius: Theme.radiusCard
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 14

        Label {
            text: cardRoot.heading.toUpperCase()
            textFormat: Text.PlainText
            visible: cardRoot.heading !== ""
            font.pixelSize: 12
            font.bold: true
            font.letterSpacing: 1.2
            color: Theme.accentSoft
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
