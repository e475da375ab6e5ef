import QtQuick
import Korvel

// The section heading of the Clip Studio inspector: every upper-case
// heading of the panel is one.
Text {
    font.pixelSize: 10
    font.bold: true
    font.letterSpacing: 1.2
    color: Theme.textMuted
    textFormat: Text.PlainText
}
