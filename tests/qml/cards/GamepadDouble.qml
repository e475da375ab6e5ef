// The members of the gamepad reader that the controller card reads, at rest
// with no controller open. A change of an input sends the reader's signal
// for it, as its poll does.
import QtQuick

QtObject {
    property bool enabled: false
    property bool connected: false
    property int buttons: 0
    property real leftX: 0
    property real leftY: 0
    property real rightX: 0
    property real rightY: 0
    property real l2: 0
    property real r2: 0
    property quaternion orientation: Qt.quaternion(1, 0, 0, 0)
    property real rumbleLow: 0
    property real rumbleHigh: 0
    property real rumbleLeftTrigger: 0
    property real rumbleRightTrigger: 0
    property real hapticLeft: 0
    property real hapticRight: 0
    property bool view3d: false
}
