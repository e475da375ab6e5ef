// A hairline between two rows of a card. Give it the visibility condition of
// the row below it, so that neither leaves a gap.
import QtQuick
import QtQuick.Layouts

Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Theme.border
    opacity: 0.7
}
