// The phone camera session as the settings pages read it: waiting for the
// phone until a test makes it live. Shaped as DeckCamera.
import QtQml

QtObject {
    property string state: "waiting"
    property string phone: ""
    property string facing: "front"
    property bool mic: false
    property bool torch: false
    property size videoSize: Qt.size(-1, -1)
    property int fps: 0
    property int kbps: 0
    property string quality: ""
    property bool everStarted: false
    readonly property bool screen: false
    property QtObject videoSink: null
    property string codec: ""
}
