// The members of the input monitor that the keys and aim cards read and
// write, at rest at first. A change of an aim figure sends aimChanged, as
// the monitor's tick does.
import QtQml

QtObject {
    id: monitor
    property bool enabled: false
    property bool chatHide: true
    property bool typing: false
    property var pressed: ({})
    property int kps: 0
    property var spray: []
    property var ghost: []
    property bool firing: false
    property int sprayMs: 0
    property int pull: 0
    property int drift: 0
    property int speed: 0
    property point direction: Qt.point(0, 0)
    signal stateChanged()
    signal aimChanged()

    onPressedChanged: stateChanged()
    onTypingChanged: stateChanged()
    onKpsChanged: stateChanged()
    onSprayChanged: aimChanged()
    onGhostChanged: aimChanged()
    onFiringChanged: aimChanged()
    onSpeedChanged: aimChanged()
    onDirectionChanged: aimChanged()

    // Points from [x, y] pairs.
    function points(pairs) {
        return pairs.map(function (p) { return Qt.point(p[0], p[1]) })
    }
}
