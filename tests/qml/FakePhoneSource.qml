// Test double of a phone camera or screen session as the picker reads it.
// Shaped as DeckCamera: a test sets the properties, then emits changed() as
// the session does.
import QtQml

QtObject {
    property string state: "off"
    property string phone: ""
    property string facing: "back"
    property bool mic: false
    property bool torch: false
    property size videoSize: Qt.size(-1, -1)
    property int fps: 0
    property int kbps: 0
    property string quality: ""
    property bool everStarted: false
    property bool screen: false
    property QtObject videoSink: null
    property string codec: ""
    // The sink handed over by setSink.
    property var sink: null

    signal changed()

    function setSink(s) {
        sink = s
    }
}
