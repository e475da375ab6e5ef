// A framed glass panel for live monitors: a header line (title at the left, a
// styled-text note at the right that elides instead of widening the panel)
// over a drawing area that takes what a page puts inside the panel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: mp

    property string title: ""
    property string rightText: ""
    property bool showHeader: true
    default property alias content: mpBody.data

    Layout.fillWidth: true
    implicitHeight: 104
    radius: 14
    border.width: 1
    border.color: Theme.glassBorder
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.lighter(Theme.surface, 1.12) }
        GradientStop { position: 1; color: Theme.surface }
    }

    // The glow along the top edge.
    Rectangle {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        height: 1
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.55) }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6

        RowLayout {
            visible: mp.showHeader
            Layout.fillWidth: true

            Label {
                text: mp.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Label {
                text: mp.rightText
                textFormat: Text.StyledText
                font.pixelSize: 11
                color: Theme.textMuted
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        Item {
            id: mpBody
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
