// One setting of a card: its name and explanation on the left, its control on
// the right. The control keeps its own implicit size (the slot is a plain
// item sized to its child) and the name column takes the rest of the width.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: row

    property string label: ""
    property string description: ""
    default property alias control: slot.data

    Layout.fillWidth: true
    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: 2

        Label {
            text: row.label
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.text
            Layout.fillWidth: true
        }
        Caption {
            text: row.description
            visible: row.description !== ""
        }
    }

    Item {
        id: slot
        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
