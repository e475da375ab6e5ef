// A status chip: a lamp (lit in `onColor` with a halo while `on`), a caption
// line and a state line. It only shows what its properties say.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: chip

    property string label: ""
    property string value: ""
    property bool on: false
    property color onColor: Theme.success

    Layout.fillWidth: true
    implicitHeight: 50
    radius: 12
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.03)
    border.width: 1
    border.color: Theme.glassBorder

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 12
        spacing: 10

        Item {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 8
            implicitHeight: 8

            Rectangle {
                objectName: "halo"
                visible: chip.on
                anchors.centerIn: parent
                width: 16
                height: 16
                radius: 8
                color: "transparent"
                border.width: 3
                border.color: chip.onColor
                opacity: 0.25
            }
            Rectangle {
                objectName: "lamp"
                anchors.fill: parent
                radius: 4
                color: chip.on ? chip.onColor : Theme.textMuted
                opacity: chip.on ? 1 : 0.5
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1

            Label {
                text: chip.label
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.letterSpacing: 1.4
                font.weight: Font.DemiBold
                color: Theme.textMuted
            }
            Label {
                text: chip.value
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: chip.on ? Theme.text : Theme.textMuted
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }
}
