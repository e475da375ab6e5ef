// The phone camera session as the settings pages read it: waiting for the
// phone until a test makes it live.
import QtQml

QtObject {
    property string state: "waiting"
    property string phone: ""
    property bool mic: false
    property size videoSize: Qt.size(0, 0)
    property string facing: "front"
    property real fps: 0
}
