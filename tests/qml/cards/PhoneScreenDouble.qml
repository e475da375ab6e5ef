// The phone screen session as the settings pages read it: off until a test
// makes it live, and every quality request recorded. Shaped as DeckCamera
// in screen mode.
import QtQml

QtObject {
    property string state: "off"
    property string phone: ""
    property bool mic: false
    property size videoSize: Qt.size(-1, -1)
    property int fps: 0
    property int kbps: 0
    property string quality: ""
    property string codec: ""
    property bool everStarted: false
    readonly property bool screen: true
    property QtObject videoSink: null
    property var monitor: ({})
    property real levelL: -60
    property real levelR: -60
    // 32 band values from 0 to 1.
    property var spectrum: []

    // The session's own change signal (state, phone, size, …); a test
    // emits it after changing them.
    signal changed()

    property bool requestQualityResult: true
    property var qualityRequests: []
    function requestQuality(name) {
        qualityRequests = qualityRequests.concat([name])
        return requestQualityResult
    }
}
