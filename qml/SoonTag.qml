// The small "SOON" tag beside a platform or feature that is announced but
// not there yet: a tinted pill 12 px wider than its word.
import QtQuick
import QtQuick.Controls

Rectangle {
    // The word, for pages that name it.
    property alias label: word

    implicitWidth: word.implicitWidth + 12
    implicitHeight: 20
    radius: 6
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)

    Label {
        id: word
        anchors.centerIn: parent
        text: qsTr("SOON")
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.bold: true
        color: Theme.accentSoft
    }
}
