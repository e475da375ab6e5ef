import QtQuick

// The small label over thumbnails: a kind, a duration, a count, "DRAFT".
// The fill is see-through; the text stays opaque.
Rectangle {
    id: badge

    property alias text: label.text
    property color tint: Theme.text

    implicitWidth: label.implicitWidth + 12
    implicitHeight: 19
    radius: 6
    color: Qt.rgba(Theme.bg.r, Theme.bg.g, Theme.bg.b, 0.82)

    Text {
        id: label
        anchors.centerIn: parent
        color: badge.tint
        font.pixelSize: 10
        font.bold: true
        font.letterSpacing: 0.8
    }
}
