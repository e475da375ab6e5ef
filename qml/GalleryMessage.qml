import QtQuick

// The page's message line: the last result or failure, for 2600 ms.
Text {
    required property var page

    visible: page.toast !== ""
    text: page.toast
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    color: Theme.accentSoft
    font.pixelSize: 13
    font.weight: Font.DemiBold
    Accessible.role: Accessible.StaticText
    Accessible.name: "Gallery message " + page.toast
}
