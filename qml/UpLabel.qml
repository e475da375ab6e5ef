import QtQuick

// A caption of the upload dialog; its user gives the text in capitals.
Text {
    font.pixelSize: 11
    font.bold: true
    font.letterSpacing: 1.2
    color: Theme.textMuted
}
