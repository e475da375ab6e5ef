// Muted explanatory text of the settings pages: a card's lead-in, a row's
// explanation, the page header's subtitle. Wraps between words and fills the
// width of its layout. Plain text unless a page asks for styled text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Label {
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    color: Theme.textMuted
    font.pixelSize: 13
    lineHeight: 1.15
    lineHeightMode: Text.ProportionalHeight
    Layout.fillWidth: true
}
