// The members of the gamepad reader that the controller card and the
// Controller page read, at rest with no controller open, with the page's
// calls and writes logged. A change of an input sends the reader's signal
// for it, as its poll does.
import QtQuick

QtObject {
    property bool enabled: false
    property bool connected: false
    property string name: ""
    property bool motion: false
    property int buttons: 0
    property real leftX: 0
    property real leftY: 0
    property real rightX: 0
    property real rightY: 0
    property real l2: 0
    property real r2: 0
    property quaternion orientation: Qt.quaternion(1, 0, 0, 0)
    property bool canRumble: false
    property bool canTriggerRumble: false
    property string rumblePattern: ""
    property real rumbleLow: 0
    property real rumbleHigh: 0
    property real rumbleLeftTrigger: 0
    property real rumbleRightTrigger: 0
    property int rumbleStrength: 100
    property bool rumbleBoost: false
    property real hapticLeft: 0
    property real hapticRight: 0
    property string hapticsDevice: ""
    property bool view3d: false

    // What the page asked for: testRumble's keys, and "stop" for
    // stopRumble(); every value written to rumbleStrength.
    property var rumbleCalls: []
    property var strengthWrites: []
    onRumbleStrengthChanged: strengthWrites = strengthWrites.concat([rumbleStrength])

    function testRumble(key) {
        rumbleCalls = rumbleCalls.concat([key])
        rumblePattern = key
    }
    function stopRumble() {
        rumbleCalls = rumbleCalls.concat(["stop"])
        rumblePattern = ""
    }
}
